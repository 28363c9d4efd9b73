/*
 * Runs small system programs through RunProgram and checks what comes back in TRunResult: output,
 * error text, exit code, signal and timeout flag. Programs with predictable behaviour, such as
 * printf, cat and sleep, each put one part of the helper under load: argument passing, pipe
 * traffic, the deadline or the child's environment. The tests share no state, and those that need
 * files make their own TTempDir.
 */
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

using testsupport::RunProgram;
using testsupport::TRunOptions;
using testsupport::TRunResult;

namespace {

// printf '%s\n' prints every argument on a line of its own, exactly as it arrived.
std::string Lines(const std::vector<std::string>& Args) {
  std::string s;
  for (const std::string& a : Args) s += a + "\n";
  return s;
}

}  // namespace

TEST(ProcessTest, ArgumentsArriveUntouchedByAnyShell) {
  const std::vector<std::string> table[] = {
      {"plain"},
      {"two words", "  leading and trailing  "},
      {"'single'", "\"double\"", "it's", "say \"hi\""},
      {"$HOME", "${PATH}", "$(id)", "`id`", "a;b", "a|b", "a&&b", "> out", "*", "~"},
      {"back\\slash", "tab\there", "new\nline", ""},
  };
  for (const auto& args : table) {
    SCOPED_TRACE(Lines(args));
    // The format is the first argument after argv[0]; printf reuses it until the arguments run
    // out, so even an empty last one gives a line.
    std::vector<std::string> argv{"%s\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    const TRunResult r = RunProgram("/usr/bin/printf", argv);
    ASSERT_TRUE(r.Started) << r.Err;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, Lines(args));
  }
}

TEST(ProcessTest, PathsWithSpacesAndQuotesAreOneArgument) {
  testsupport::TTempDir tmp;
  const std::string dir = tmp / "a folder with 'quotes' and $dollar";
  std::filesystem::create_directory(dir);
  const std::string file = dir + "/file \"name\".txt";
  ASSERT_TRUE(RunProgram("/usr/bin/touch", {file}).Ok());
  EXPECT_TRUE(std::filesystem::exists(file));
  // With its output going to a pipe, ls prints the name raw, without the quoting it may add on a
  // terminal.
  const TRunResult r = RunProgram("/usr/bin/ls", {dir});
  EXPECT_EQ(r.Out, "file \"name\".txt\n");
}

TEST(ProcessTest, InputReachesTheProgramAndOutputComesBackWhole) {
  std::string input(3 * 1024 * 1024 + 7, '\0');  // far more than a pipe holds, with NUL bytes
  // The pattern repeats every 251 bytes, which does not divide the 65536-byte read buffer: losing
  // one full buffer shifts the rest by 25 places and the comparison fails.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 31 % 251);
  const TRunResult r = RunProgram("/usr/bin/cat", {}, {.Input = input});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.Out == input) << "got " << r.Out.size() << " bytes of " << input.size();
}

TEST(ProcessTest, EmptyInputIsAnImmediateEnd) {
  // With no Input, RunProgram closes the write end before its first poll, so wc meets end of file
  // at once.
  const TRunResult r = RunProgram("/usr/bin/wc", {"-c"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "0\n");
}

TEST(ProcessTest, ErrorsAndExitCodeAreKeptApartFromOutput) {
  testsupport::TTempDir tmp;
  const TRunResult r = RunProgram("/usr/bin/ls", {tmp.Path(), tmp / "missing"});
  EXPECT_EQ(r.ExitCode, 2);
  // Given two operands, ls heads the folder with its name, and an empty folder adds nothing below
  // it.
  EXPECT_EQ(r.Out, tmp.Path() + ":\n");
  EXPECT_NE(r.Err.find("missing"), std::string::npos) << r.Err;
  EXPECT_FALSE(r.Ok());
}

TEST(ProcessTest, BothStreamsFullAtOnceDoNotStall) {
  // cat copies its input to standard output and names a missing file on standard error.
  const std::string input(2 * 1024 * 1024, 'x');
  testsupport::TTempDir tmp;
  // Writing all the input before reading would deadlock here: cat would block on its full output
  // pipe and stop reading.
  const TRunResult r = RunProgram("/usr/bin/cat", {"-", tmp / "missing"}, {.Input = input});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out.size(), input.size());
  EXPECT_NE(r.Err.find("missing"), std::string::npos);
}

TEST(ProcessTest, AProgramThatIgnoresItsInputDoesNotKillTheTest) {
  const TRunResult r =
      RunProgram("/usr/bin/true", {}, {.Input = std::string(4 * 1024 * 1024, 'y')});
  EXPECT_EQ(r.ExitCode, 0);
}

TEST(ProcessTest, AMissingProgramIsReportedNotRun) {
  const TRunResult r = RunProgram("/no/such/program", {"x"});
  EXPECT_FALSE(r.Started);
  EXPECT_EQ(r.ExitCode, -1);
  EXPECT_NE(r.Err.find("/no/such/program"), std::string::npos);
}

TEST(ProcessTest, AProgramPastItsTimeIsKilled) {
  const auto start = std::chrono::steady_clock::now();
  const TRunResult r = RunProgram("/usr/bin/sleep", {"60"}, {.TimeoutMs = 200});
  EXPECT_TRUE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, -1);
  EXPECT_EQ(r.Signal, SIGKILL);
  // The bound is loose for slow machines but below the 60 seconds of sleep, so it holds only if
  // the program was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(ProcessTest, ASignalEndIsNotAnExitCode) {
  const TRunResult r = RunProgram(
      "/usr/bin/python3", {"-c", "import os, signal; os.kill(os.getpid(), signal.SIGTERM)"});
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, -1);
  EXPECT_EQ(r.Signal, SIGTERM);
}

TEST(ProcessTest, FolderAndEnvironmentApplyToTheProgramOnly) {
  testsupport::TTempDir tmp;
  setenv("QUILLET_PROCESS_TEST_GONE", "1", 1);
  const TRunResult r = RunProgram(
      "/usr/bin/env", {},
      {.Folder = tmp.Path(), .Env = {"QUILLET_PROCESS_TEST=a b $c", "QUILLET_PROCESS_TEST_GONE"}});
  // The added newline lets the searches match whole names at the start of a line, the first line
  // included.
  const std::string lines = "\n" + r.Out;
  EXPECT_NE(lines.find("\nQUILLET_PROCESS_TEST=a b $c\n"), std::string::npos) << r.Out;
  EXPECT_EQ(lines.find("\nQUILLET_PROCESS_TEST_GONE="), std::string::npos);
  EXPECT_EQ(RunProgram("/usr/bin/pwd", {}, {.Folder = tmp.Path()}).Out,
            std::filesystem::canonical(tmp.Path()).string() + "\n");
  EXPECT_STREQ(getenv("QUILLET_PROCESS_TEST_GONE"), "1");
  unsetenv("QUILLET_PROCESS_TEST_GONE");
}

TEST(ProcessTest, SeveralThreadsRunProgramsAtOnce) {
  // The async policy forces a thread per run; a deferred one would wait for get() and run them one
  // by one.
  std::vector<std::future<TRunResult>> runs;
  for (int i = 0; i < 8; ++i)
    runs.push_back(std::async(std::launch::async, [i] {
      return RunProgram("/usr/bin/printf", {"%s", "run " + std::to_string(i)});
    }));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(runs[i].get().Out, "run " + std::to_string(i));
}
