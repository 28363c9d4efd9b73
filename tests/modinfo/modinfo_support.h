// Fixtures of the module-info tests: outside tools run by argument list, Windows modules
// built with the mingw-w64 tools and windres, and pefile's view of them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// RunTool hands this to the child, so a program it starts sees the caller's environment as it
// stands at that moment, including a TZ set by a test.
extern char** environ;

namespace modinfotest {

struct TRun {
  int ExitCode = -1;  // -1 when the program could not start or overran its time
  std::string Out;
  std::string Err;
};

// Runs Argv[0] (a path) with its arguments, no shell; posix_spawn, so that a threaded test
// program stays clean under ThreadSanitizer.
inline TRun RunTool(const std::vector<std::string>& Argv, int Seconds = 120) {
  // ExitCode stays -1 on the early returns below, so a caller needs to test only that one field.
  TRun r;
  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of the child and out of children started by other
  // threads, where a stray write end would hold back end-of-file. The dup2 actions below make
  // copies without the flag, so descriptors 1 and 2 survive the exec.
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, which is why the callers pass full paths.
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write ends, or read would never report end-of-file and the loop would
  // run on to the deadline.
  close(out[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  bool overran = false;
  // Both pipes are drained together. Reading one to its end first could stall a child that has
  // filled the other.
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Counts the streams not yet at end-of-file. It is zero after a failed spawn, which skips the
  // loop.
  int open = rc == 0 ? 2 : 0;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      overran = true;
      break;
    }
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // afresh.
    if (poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so it leads to a read too, and only a
      // read of zero bytes or an error ends the stream.
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        // poll ignores negative descriptors, so a finished stream no longer wakes the loop.
        p[i].fd = -1;
        --open;
      } else {
        (i ? r.Err : r.Out).append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(out[0]);
  close(err[0]);
  // No child exists here and pid is still -1. With that value waitpid would collect any other
  // child of the process.
  if (rc != 0) return r;
  if (overran) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal also gives -1. One that exits with 3 in time gives 3.
  r.ExitCode = !overran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& Path, const std::string& Data) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Data;
}

inline std::string SourceDir() { return QUILLET_SOURCE_DIR_PATH; }

enum class TArch { Pe32, Pe32Plus };

inline const char* ArchName(TArch A) { return A == TArch::Pe32 ? "PE32" : "PE32+"; }

// Builds Folder/Name, a DLL with the resource script Rc (none when empty) and the extra linker
// flags LinkFlags; empty on failure, with the tools' errors in *Errors.
inline std::string MakeWindowsDll(const std::string& Folder, const std::string& Name, TArch Arch,
                                  const std::string& Rc, std::string* Errors = nullptr,
                                  const std::vector<std::string>& LinkFlags = {}) {
  const std::string prefix =
      Arch == TArch::Pe32 ? "/usr/bin/i686-w64-mingw32-" : "/usr/bin/x86_64-w64-mingw32-";
  const std::string base = Folder + "/" + Name;
  // With -nostdlib there is no runtime startup code, so the module supplies the entry point
  // itself; returning 1 lets it load. The side files are named after the DLL (t.dll.c, t.dll.rc,
  // t.dll.res.o), so modules in one folder need distinct names.
  WriteBytes(base + ".c",
             "int __stdcall DllMainCRTStartup(void* h, unsigned r, void* p) {\n"
             "  (void)h; (void)r; (void)p; return 1;\n}\n");
  std::vector<std::string> link = {prefix + "gcc", "-shared", "-nostdlib", "-o", base, base + ".c"};
  link.insert(link.end(), LinkFlags.begin(), LinkFlags.end());
  if (!Rc.empty()) {
    WriteBytes(base + ".rc", Rc);
    // Code page 65001 is UTF-8, so strings in Rc may hold UTF-8 bytes.
    const TRun rc =
        RunTool({prefix + "windres", "-c", "65001", "-i", base + ".rc", "-o", base + ".res.o"});
    if (rc.ExitCode != 0) {
      if (Errors) *Errors = "windres: " + rc.Err;
      return {};
    }
    link.push_back(base + ".res.o");
  }
  const TRun ld = RunTool(link);
  if (ld.ExitCode != 0) {
    if (Errors) *Errors = "gcc: " + ld.Err;
    return {};
  }
  return base;
}

// A VERSIONINFO resource script with a version, one translation and its strings; the
// resource is named 1 (VS_VERSION_INFO).
inline std::string VersionScript(const std::string& Version, const std::string& Translation,
                                 const std::vector<std::pair<std::string, std::string>>& Strings) {
  std::string commas = Version;
  for (char& c : commas)
    if (c == '.') c = ',';
  std::ostringstream s;
  s << "1 VERSIONINFO\nFILEVERSION " << commas << "\nPRODUCTVERSION " << commas
    << "\nFILEOS 0x4\nFILETYPE 0x2\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \""
    << Translation << "\"\n    BEGIN\n";
  // Keys and values go in unescaped, so quotes and backslashes must already be written the way the
  // resource compiler expects.
  for (const auto& [k, v] : Strings) s << "      VALUE \"" << k << "\", \"" << v << "\"\n";
  // Translation must be eight hex digits, language then code page: "040904E4" gives 0x0409,
  // 0x04E4.
  s << "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x"
    << Translation.substr(0, 4) << ", 0x" << Translation.substr(4, 4) << "\n  END\nEND\n";
  return s.str();
}

// What pefile reads from a module.
struct TPeView {
  bool Ran = false;
  bool HasFixed = false;
  uint32_t Ms = 0, Ls = 0;
  std::string Translation;
  std::map<std::string, std::string> Strings;  // "TABLE\\Key" -> value
};

// Parses one record per output line: "fixed" with two eight-digit hex numbers, "translation" with
// the key, "string" with table, key and value. Just the first translation is kept, and other lines
// are skipped.
inline TPeView PefileView(const std::string& Path) {
  TPeView v;
  const TRun r = RunTool({"/usr/bin/python3", SourceDir() + "/tests/modinfo/pe_view.py", Path});
  v.Ran = r.ExitCode == 0;
  std::istringstream in(r.Out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("fixed ", 0) == 0) {
      v.HasFixed = true;
      v.Ms = static_cast<uint32_t>(std::stoul(line.substr(6, 8), nullptr, 16));
      v.Ls = static_cast<uint32_t>(std::stoul(line.substr(15, 8), nullptr, 16));
    } else if (line.rfind("translation ", 0) == 0 && v.Translation.empty()) {
      v.Translation = line.substr(12);
    } else if (line.rfind("string ", 0) == 0) {
      const size_t eq = line.find('=');
      // For "string 040904E4 CompanyName=Ardentix" the first '=' is at 27, so the key is the 11
      // characters from 16. A value may itself contain '='.
      v.Strings[line.substr(7, 8) + "\\" + line.substr(16, eq - 16)] = line.substr(eq + 1);
    }
  }
  return v;
}

}  // namespace modinfotest
