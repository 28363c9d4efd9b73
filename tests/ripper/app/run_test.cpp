// scripts/run on a machine without a CD drive: under a virtual display it makes the demo
// disc once and quillet shows it; without any display it says so and ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/disc_image.h"

namespace {

namespace fs = std::filesystem;

// The check follows links, so a /dev/cdrom link that points to nothing does not count as a drive.
bool HasDrive() {
  for (const char* d : {"/dev/sr0", "/dev/sr1", "/dev/cdrom"})
    if (fs::exists(d)) return true;
  return false;
}

// The tests steer the script through this process's environment. SetUp saves and clears what the
// host session may have set, and TearDown puts it back.
class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    H = Home.path().toStdString();
    Saved = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CDDA_IMAGE_PATH",
             "HOME",    "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "QUILLET_REGISTRY_FILE"};
    for (const std::string& n : Saved) {
      const char* v = std::getenv(n.c_str());
      // An unset variable is kept as nullopt, apart from an empty one, so TearDown can unset it
      // again. Values stays parallel to Saved by index.
      Values.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n.c_str());
    }
    // This must follow the loop, which clears HOME and XDG_CONFIG_HOME. XDG_DATA_HOME stays unset,
    // which is why the demo disc is expected under .local/share in the home.
    setenv("HOME", H.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (H + "/config").c_str(), 1);
    setenv("QUILLET_SPLASH_MS", "200", 1);
    setenv("QUILLET_RUN_PROGRAM", QUILLET_PROGRAM, 1);
    Script = std::string(QUILLET_SOURCE) + "/scripts/run";
  }
  void TearDown() override {
    // If SetUp stopped at its first check, Saved is empty and nothing is touched here.
    for (size_t i = 0; i < Saved.size(); ++i)
      Values[i] ? setenv(Saved[i].c_str(), Values[i]->c_str(), 1) : unsetenv(Saved[i].c_str());
    unsetenv("QUILLET_SPLASH_MS");
    unsetenv("QUILLET_RUN_PROGRAM");
    unsetenv("QUILLET_SMOKE_REPORT");
  }

  QTemporaryDir Home;
  std::string H, Script;
  std::vector<std::string> Saved;
  std::vector<std::optional<std::string>> Values;
};

TEST_F(RunScriptTest, UnderAVirtualDisplayTheDemoDiscIsMadeOnceAndShown) {
  if (HasDrive()) GTEST_SKIP() << "this machine has a CD drive";
  const std::string report = H + "/report.txt";
  setenv("QUILLET_SMOKE_REPORT", report.c_str(), 1);
  std::string out, err;
  // The -a option lets xvfb-run pick a free display number, so other virtual displays do not
  // collide with this one.
  ASSERT_TRUE(fixtures::RunTool("/usr/bin/xvfb-run", {"-a", Script}, H, &out, 90000, &err))
      << out << err;
  const std::string demo = H + "/.local/share/quillet/demo/demo.cue";
  EXPECT_TRUE(fs::exists(demo));
  EXPECT_NE(out.find("made a demo disc"), std::string::npos) << out;
  QFile f(QString::fromStdString(report));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << out << err;
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains("drive: D: Image demo.cue")) << text.toStdString();
  EXPECT_TRUE(text.contains("track: Song 01\t01\t00:12")) << text.toStdString();
  EXPECT_TRUE(text.contains("track: Song 03\t03\t00:18")) << text.toStdString();
  EXPECT_TRUE(text.contains("visible: yes"));
  // The main window comes only after the splash's time (200 ms here).
  const QRegularExpressionMatch splash = QRegularExpression("splash: (\\d+) ms").match(text);
  ASSERT_TRUE(splash.hasMatch()) << text.toStdString();
  EXPECT_GE(splash.captured(1).toInt(), 200);
  EXPECT_TRUE(fs::exists(report + ".png"));
  // The home folder is deleted after the test, so the picture is copied out when a build folder is
  // given.
  if (const char* build = std::getenv("QUILLET_BINARY_DIR")) {
    fs::create_directories(std::string(build) + "/grabs");
    fs::copy_file(report + ".png", std::string(build) + "/grabs/run-demo.png",
                  fs::copy_options::overwrite_existing);
  }

  // The second start finds the disc it made.
  const auto made = fs::last_write_time(demo);
  // Text from the first run must not remain, since the check below looks for the absence of its
  // message.
  out.clear();
  ASSERT_TRUE(fixtures::RunTool("/usr/bin/xvfb-run", {"-a", Script}, H, &out, 90000, &err)) << err;
  EXPECT_EQ(out.find("made a demo disc"), std::string::npos) << out;
  // An unchanged time shows that the file was not written again, which the missing message alone
  // would not prove.
  EXPECT_EQ(fs::last_write_time(demo), made);
}

TEST_F(RunScriptTest, WithoutADisplayItSaysSoAndEnds) {
  std::string out, err;
  // SetUp has removed DISPLAY and WAYLAND_DISPLAY, and the script runs without xvfb-run, so it has
  // no display to find.
  EXPECT_FALSE(fixtures::RunTool("/bin/bash", {Script}, H, &out, 30000, &err));
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_NE(err.find("xvfb-run -a scripts/run"), std::string::npos) << err;
  // No demo folder may appear, so the script has to give up before it makes the disc.
  EXPECT_FALSE(fs::exists(H + "/.local/share/quillet/demo"));
}

}  // namespace
