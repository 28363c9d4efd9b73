#include "ripper/app/utils.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/userinterface.h"
#include "tests/support/tempdir.h"

namespace {

TEST(ProperCaseTest, UpperCasesTheStartOfEveryWord) {
  // The rest of a word is put in lower case, so "UNKNOWN" becomes "Unknown". Blanks, underscores,
  // round and curly brackets, slashes, and signs such as * : , . and - start a new word; an
  // apostrophe does not. Letters outside ASCII change case as well.
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"UNKNOWN", "Unknown"},
      {"the_BEST of (live)", "The_Best Of (Live)"},
      {"rock'n'roll", "Rock'n'roll"},
      {"a*b{c/d:e,f.g-h", "A*B{C/D:E,F.G-H"},
      {"x[y]z;w", "X[y]z;w"},  // brackets and semicolons start no word
      {"  two  blanks", "  Two  Blanks"},
      {"", ""},
      {"été ÉCOLE", "Été École"},
      {"ÖSTERREICH/übung", "Österreich/Übung"},
      {"straße", "Straße"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(ProperCase(c.In), c.Out);
  }
}

TEST(TrimTest, DropsBlanksOnlyOnItsSide) {
  const struct {
    const char* In;
    const char* Left;
    const char* Right;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},  // blanks only give the empty text on both sides
      {"  a ", "a ", "  a"},
      {"a", "a", "a"},
      {"\ta\t", "\ta\t", "\ta\t"},  // tabs are no blanks here
      {" a b ", "a b ", " a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.In + "'");
    EXPECT_EQ(TrimLeftSpaces(c.In), c.Left);
    EXPECT_EQ(TrimRightSpaces(c.In), c.Right);
  }
}

TEST(NumberTest, IntegerOfTheWholeTextElseZero) {
  // Leading blanks and one sign are accepted, but anything after the digits, even a blank, gives
  // 0. A number outside 32 bits also gives 0 and is not clamped. The lowest value is written as
  // -2147483647 - 1 because 2147483648 does not fit an int before the minus applies.
  const struct {
    const char* In;
    int32_t Out;
  } cases[] = {
      {"12", 12},        {"-5", -5},
      {"+7", 7},         {"  42", 42},
      {"12a", 0},        {"", 0},
      {"a", 0},          {"42 ", 0},
      {"-", 0},          {"+-5", 0},
      {"--5", 0},        {"2147483647", 2147483647},
      {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
      {"0x10", 0},       {"1.5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.In + "'");
    EXPECT_EQ(StrToIntSafe(c.In), c.Out);
  }
}

TEST(NumberTest, FloatWithAPointWhateverTheLocale) {
  // A locale with a decimal comma must not change the reading.
  const char* old = setlocale(LC_ALL, nullptr);
  // Copied, since the text returned by setlocale may be overwritten by the next call.
  const std::string saved = old ? old : "C";
  setlocale(LC_ALL, "de_DE.UTF-8");
  // A decimal comma, the words inf and nan, and an overflow such as 1e999 all give 0, as does any
  // leftover text.
  const struct {
    const char* In;
    double Out;
  } cases[] = {
      {"1.5", 1.5}, {"-0.25", -0.25}, {"+3", 3.0}, {".5", 0.5}, {"1e3", 1000.0},
      {"4,50", 0},  {"", 0},          {"1.5x", 0}, {"inf", 0},  {"nan", 0},
      {"1e999", 0}, {" 2.5", 2.5},    {"-", 0},    {"+-1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.In + "'");
    EXPECT_DOUBLE_EQ(StrToFloatSafe(c.In), c.Out);
  }
  setlocale(LC_ALL, saved.c_str());
}

TEST(IifTest, ChoosesByTheFlag) {
  EXPECT_EQ(IifStr(true, "a", "b"), "a");
  EXPECT_EQ(IifStr(false, "a", "b"), "b");
  EXPECT_EQ(IifInt(true, 1, 2), 1);
  EXPECT_EQ(IifInt(false, 1, 2), 2);
}

TEST(LaunchFileTest, OpensThroughTheDesktopAndReportsAFailure) {
  ui::TScriptedUserInterface s;
  ui::TRecordingLauncher l;
  ui::SetUserInterface(&s);
  ui::SetLauncher(&l);

  LaunchFile("https://example.invalid/page");
  EXPECT_TRUE(s.Calls().empty());
  // The launcher still records the request when it reports failure, so two launches are expected
  // but only one box.
  l.Result = false;
  LaunchFile("/no/such 'file'.txt");
  ASSERT_EQ(l.Launches().size(), 2u);
  EXPECT_TRUE(l.Launches()[0].Document);
  EXPECT_EQ(l.Launches()[0].Target, "https://example.invalid/page");
  EXPECT_EQ(l.Launches()[1].Target, "/no/such 'file'.txt");
  ASSERT_EQ(s.Calls().size(), 1u);
  // The target goes into the message unchanged, its own quotes included.
  EXPECT_EQ(s.Calls()[0].Text, "Unable to launch: '/no/such 'file'.txt'");
  EXPECT_EQ(s.Calls()[0].Icon, ui::TIcon::Error);
  EXPECT_EQ(s.Calls()[0].Buttons, static_cast<uint32_t>(ui::btOK));

  ui::SetLauncher(nullptr);
  ui::SetUserInterface(nullptr);
}

TEST(WindowsDirTest, IsAPerUserFolderAndNeverTheRoot) {
  testsupport::TTempDir dir;
  // This variable could otherwise decide the folder in place of XDG_DATA_HOME.
  unsetenv("QUILLET_WINDOWS_DIR");
  setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  EXPECT_EQ(GetWindowsDir(), dir.Path() + "/quillet/windows");
  EXPECT_TRUE(DirectoryExists(dir.Path() + "/quillet/windows"));
  // A folder that cannot be made (a file stands in the way) is still no fallback to "/".
  testsupport::TTempDir other;
  // A regular file takes the name "quillet", so the folder below it cannot be created.
  std::FILE* f = std::fopen((other.Path() + "/quillet").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  setenv("XDG_DATA_HOME", other.Path().c_str(), 1);
  const std::string blocked = GetWindowsDir();
  EXPECT_NE(blocked, "/");
  // rfind with position 0 tests for a prefix: the result stays below the chosen data folder even
  // though it does not exist.
  EXPECT_EQ(blocked.rfind(other.Path(), 0), 0u);
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask.
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  // With the relative path ignored, the result comes from HOME plus .local/share, which is why
  // HOME is redirected too.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", dir.Path().c_str(), 1);
  EXPECT_EQ(GetWindowsDir(), dir.Path() + "/.local/share/quillet/windows");
  setenv("HOME", savedHome.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
