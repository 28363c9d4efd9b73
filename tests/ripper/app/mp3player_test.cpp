// The player lookup in a private XDG home, checked against xdg-mime, which reads the same
// files with its own code.
#include "ripper/app/mp3player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/desktopapps.h"
#include "tests/support/tempdir.h"

namespace {

// The parent folders come first because an output stream does not create them. The stream is a
// temporary, so the file is flushed and closed when the statement ends, before a caller changes
// its mode or another process reads it.
void Write(const std::string& Path, const std::string& Text) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

// A home of its own: the XDG folders and PATH point into it while it lives.
class THome {
 public:
  THome() {
    // The old PATH has to be read before Set replaces it below.
    const char* path = std::getenv("PATH");
    FSavedPath = path ? path : "";
    Set("HOME", FDir.Path());
    Set("XDG_CONFIG_HOME", FDir / "config");
    Set("XDG_DATA_HOME", FDir / "data");
    Set("XDG_CONFIG_DIRS", FDir / "etc");
    Set("XDG_DATA_DIRS", FDir / "share");
    // The private bin folder comes first, so a stub there wins over a system program of the same
    // name. The system folders stay because xdg-mime is a shell script that needs the usual tools.
    Set("PATH", FDir / "bin" + ":/usr/bin:/bin");
    // A desktop name would let desktop-specific lists of defaults take part in the lookup. The
    // child needs no such step: FEnv starts empty and holds only what Set puts in.
    unsetenv("XDG_CURRENT_DESKTOP");
    std::filesystem::create_directories(FDir / "config");
    std::filesystem::create_directories(FDir / "data/applications");
  }
  ~THome() {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
      unsetenv(v);
    setenv("PATH", FSavedPath.c_str(), 1);
  }

  // Writes a stub that succeeds at once and returns its full path. A second call with the same
  // name rewrites the same file and returns the same path, so a case may call it again just to get
  // the path.
  std::string Program(const std::string& Name) {
    const std::string p = FDir / "bin/" + Name;
    Write(p, "#!/bin/sh\nexit 0\n");
    chmod(p.c_str(), 0755);
    return p;
  }
  // File is both the file name and the id that the lookups return. More goes last, so its lines
  // still belong to the [Desktop Entry] group.
  void Desktop(const std::string& File, const std::string& Exec, const std::string& More = "") {
    Write(FDir / "data/applications/" + File, "[Desktop Entry]\nType=Application\nName=" + File +
                                                  "\nExec=" + Exec + "\nMimeType=audio/mpeg;\n" +
                                                  More);
  }
  // Folder "config" is the user's level and "etc" the system's, as set up in the constructor. List
  // is written as given, so the caller decides on separators and a trailing semicolon.
  void Defaults(const std::string& Folder, const std::string& List) {
    Write(FDir / Folder + "/mimeapps.list", "[Default Applications]\naudio/mpeg=" + List + "\n");
  }

  // What xdg-mime answers in this home.
  std::string XdgMime() {
    QProcess p;
    p.setProcessEnvironment(FEnv);
    p.start("/usr/bin/xdg-mime", {"query", "default", "audio/mpeg"});
    EXPECT_TRUE(p.waitForFinished(20000));
    // Trimming removes the newline after the id. No answer becomes an empty string, which is what
    // the "nothing set" case expects.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
  }

 private:
  // Each value goes to this process and to the child's environment, so both lookups work on the
  // same home.
  void Set(const char* Name, const std::string& Value) {
    setenv(Name, Value.c_str(), 1);
    FEnv.insert(Name, QString::fromStdString(Value));
  }

  testsupport::TTempDir FDir;
  QProcessEnvironment FEnv;
  std::string FSavedPath;
};

TEST(Mp3PlayerTest, DefaultHandlerAgreesWithXdgMime) {
  struct TCase {
    const char* Name;
    // Builds the home; gives the expected desktop file and player.
    std::function<std::pair<std::string, std::string>(THome&)> Setup;
  } cases[] = {
      {"nothing set", [](THome&) { return std::pair<std::string, std::string>{}; }},
      {"user default",
       [](THome& h) {
         const std::string play = h.Program("fakeplay");
         h.Desktop("fakeplay.desktop", play + " --enqueue %U");
         h.Defaults("config", "fakeplay.desktop;");
         return std::pair{std::string("fakeplay.desktop"), play};
       }},
      {"system default",
       [](THome& h) {
         const std::string play = h.Program("fakeplay");
         h.Desktop("fakeplay.desktop", play);
         h.Defaults("etc", "fakeplay.desktop");
         return std::pair{std::string("fakeplay.desktop"), play};
       }},
      {"user default over the system one",
       [](THome& h) {
         const std::string play = h.Program("fakeplay"), other = h.Program("other");
         h.Desktop("fakeplay.desktop", play);
         h.Desktop("other.desktop", other);
         h.Defaults("etc", "fakeplay.desktop");
         h.Defaults("config", "other.desktop");
         return std::pair{std::string("other.desktop"), other};
       }},
      {"program found on the path",
       [](THome& h) {
         const std::string play = h.Program("byname");
         // The Exec line has a bare name, yet the expected player is the full path in the private
         // bin folder.
         h.Desktop("byname.desktop", "byname %U");
         h.Defaults("config", "byname.desktop");
         return std::pair{std::string("byname.desktop"), play};
       }},
      {"no default: the preferred application that takes the type",
       [](THome& h) {
         h.Desktop("a.desktop", h.Program("a"));
         // Both files claim the type and "a" comes first by name, so "b" can win only through its
         // preference.
         h.Desktop("b.desktop", h.Program("b"), "InitialPreference=5\n");
         return std::pair{std::string("b.desktop"), h.Program("b")};
       }},
      {"the default's program is missing",
       [](THome& h) {
         // The stub "x" exists, but the Exec line names "x-gone", which is never created.
         h.Desktop("broken.desktop", h.Program("x") + "-gone %U");
         h.Defaults("config", "broken.desktop");
         // Both fall back to the installed application, whose program is gone.
         return std::pair{std::string("broken.desktop"), std::string()};
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new home for each case, so no desktop file or default leaks into the next one.
    THome home;
    const auto [id, player] = c.Setup(home);
    EXPECT_EQ(home.XdgMime(), id);
    EXPECT_EQ(ui::DefaultApplicationFor("audio/mpeg"), id);
    EXPECT_EQ(GetMp3PlayerPath(), player);
  }
}

TEST(Mp3PlayerTest, LaterEntryOfTheListWhenTheFirstIsNotInstalled) {
  THome home;
  const std::string other = home.Program("other");
  home.Desktop("other.desktop", other + " %F");
  // No gone.desktop is ever written, so the lookup has to pass over the first id and take the
  // second.
  home.Defaults("config", "gone.desktop;other.desktop;");
  EXPECT_EQ(ui::DefaultApplicationFor("audio/mpeg"), "other.desktop");
  EXPECT_EQ(GetMp3PlayerPath(), other);
}

TEST(Mp3PlayerTest, CommandKeepsTheFixedArguments) {
  THome home;
  const std::string play = home.Program("fakeplay");
  // The quotes around the program must go and the field code %U must be dropped, while --enqueue
  // stays as an argument of its own.
  home.Desktop("fakeplay.desktop", "\"" + play + "\" --enqueue %U");
  home.Defaults("config", "fakeplay.desktop");
  EXPECT_EQ(GetMp3PlayerCommand(), (std::vector<std::string>{play, "--enqueue"}));
}

}  // namespace
