// Runs an outside program from a test with an argument list, never through a shell, and
// collects its exit code, standard output and standard error.
//
// posix_spawn rather than QProcess: it needs no event loop, may be called from any thread,
// and a fork from a threaded program trips ThreadSanitizer. Each call is independent; the
// calling thread blocks until the program ends or its time is up.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

struct TRunOptions {
  std::string Input = {};   // written to the program's standard input, which then ends
  int TimeoutMs = 60000;    // the program is killed past this
  std::string Folder = {};  // the working folder; empty: the test's own
  // "NAME=value" sets or replaces a variable; "NAME" alone removes it.
  std::vector<std::string> Env = {};
};

struct TRunResult {
  bool Started = false;   // false: the program could not be started (Err says why)
  bool TimedOut = false;  // killed when its time was up
  int ExitCode = -1;      // -1 unless the program exited by itself
  int Signal = 0;         // the signal that ended it, if one did
  std::string Out;
  std::string Err;

  bool Ok() const { return ExitCode == 0; }
};

namespace detail {

inline std::vector<std::string> Environment(const std::vector<std::string>& Changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& change : Changes) {
    const size_t eq = change.find('=');
    const std::string prefix = change.substr(0, eq) + "=";
    std::erase_if(env,
                  [&](const std::string& v) { return v.compare(0, prefix.size(), prefix) == 0; });
    if (eq != std::string::npos) env.push_back(change);
  }
  return env;
}

inline std::vector<char*> Pointers(std::vector<std::string>& Strings) {
  std::vector<char*> p;
  for (std::string& s : Strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
inline int ProcessDescriptor(pid_t Pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
#else
  (void)Pid;
  return -1;
#endif
}

class TFd {
 public:
  TFd() = default;
  explicit TFd(int Fd) : FFd(Fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd = -1;
};

}  // namespace detail

// Program is a path (no search on PATH); Args are its arguments after argv[0].
inline TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                             const TRunOptions& Options = {}) {
  using Clock = std::chrono::steady_clock;
  TRunResult r;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return r;
  detail::TFd inRead(in[0]), inWrite(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  detail::TFd outRead(out[0]), outWrite(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return r;
  detail::TFd errRead(err[0]), errWrite(err[1]);

  std::vector<std::string> argv{Program};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::vector<std::string> env = detail::Environment(Options.Env);
  std::vector<char*> cargv = detail::Pointers(argv);
  std::vector<char*> cenv = detail::Pointers(env);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inRead.Get(), 0);
  posix_spawn_file_actions_adddup2(&fa, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&fa, errWrite.Get(), 2);
  if (!Options.Folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, Options.Folder.c_str());
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, Program.c_str(), &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  if (rc != 0) {
    r.Err = "cannot start " + Program + ": " + std::strerror(rc);
    return r;
  }
  r.Started = true;

  // A program that stops reading its input must not end the test with SIGPIPE.
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  ::fcntl(inWrite.Get(), F_SETFL, O_NONBLOCK);

  detail::TFd exited(detail::ProcessDescriptor(pid));
  const auto deadline = Clock::now() + std::chrono::milliseconds(Options.TimeoutMs);
  size_t written = 0;
  if (Options.Input.empty()) inWrite.Close();
  bool ended = false;
  int status = 0;
  char buf[65536];
  while (!ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      r.TimedOut = true;
      break;
    }
    pollfd fds[4];
    nfds_t n = 0;
    if (inWrite.Get() >= 0) fds[n++] = {inWrite.Get(), POLLOUT, 0};
    if (outRead.Get() >= 0) fds[n++] = {outRead.Get(), POLLIN, 0};
    if (errRead.Get() >= 0) fds[n++] = {errRead.Get(), POLLIN, 0};
    const bool pipesOpen = n > 0;
    if (!pipesOpen && exited.Get() >= 0) fds[n++] = {exited.Get(), POLLIN, 0};
    // Without a process descriptor, look at the process every few milliseconds.
    const int wait = n == 0 ? std::min<int>(static_cast<int>(left), 10) : static_cast<int>(left);
    if (::poll(fds, n, wait) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      if (fd == inWrite.Get()) {
        const ssize_t w =
            ::write(fd, Options.Input.data() + written, Options.Input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == Options.Input.size())
          inWrite.Close();
      } else if (fd == outRead.Get() || fd == errRead.Get()) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
          (fd == outRead.Get() ? r.Out : r.Err).append(buf, static_cast<size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          (fd == outRead.Get() ? outRead : errRead).Close();
        }
      }
    }
    if (!pipesOpen) ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  inWrite.Close();
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // A SIGPIPE raised for this thread while it was blocked is dropped, not delivered later.
  timespec none{0, 0};
  while (sigtimedwait(&pipeSet, nullptr, &none) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);

  if (!r.TimedOut && WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  return r;
}

}  // namespace testsupport
