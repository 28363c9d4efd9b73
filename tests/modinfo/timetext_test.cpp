/*
 * Checks the time text and the current time against outside references: a Python script's output,
 * fixed strings and the system clock. The zone comes from TZ, which belongs to the whole process,
 * so the fixture saves it before each formatting test and restores it afterwards. Tests set TZ
 * first and then format, mostly through a helper that also checks the returned pointer. The
 * byte-level test calls the function directly, to see what lies beyond the text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "modinfo/kelmaro.h"
#include "tests/modinfo/modinfo_support.h"

using namespace modinfotest;

namespace {

// Sets TZ for one test and puts the old value back.
class TimeTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Kept apart from the value, since an unset TZ and an empty one are different states to
    // restore.
    FHad = old != nullptr;
    // Copied because a later setenv may invalidate the pointer from getenv.
    if (old) FOld = old;
  }
  void TearDown() override {
    if (FHad) {
      setenv("TZ", FOld.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library take up the restored zone at once.
    tzset();
  }
  bool FHad = false;
  std::string FOld;
};

std::string Format(int32_t Time) {
  char buffer[64];
  // The non-zero fill exposes a missing terminator: strnlen would then run past the 25 characters
  // of text to the end of the buffer.
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(kmGetFormatedTime(Time, buffer, sizeof buffer), buffer);
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

}  // namespace

TEST_F(TimeTextTest, TextMatchesStrftimeInTheCLocaleUnderEveryZone) {
  const std::vector<int32_t> times = {0,
                                      1,
                                      -1,
                                      86400 * 4,
                                      951782400,  // 2000-02-29
                                      1000000000,
                                      1711846799,
                                      1711846800,  // Berlin springs forward
                                      1730595599,
                                      1730595600,  // New York falls back
                                      1712415600,
                                      1696089600,  // Lord Howe's half hours
                                      -2147483647 - 1,
                                      2147483647,
                                      -86400 * 365 * 40,
                                      1234567890,
                                      1700000000};
  for (const char* tz : {"UTC0", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                         "Asia/Kathmandu", "EST5EDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(tz);
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     SourceDir() + "/tests/modinfo/time_text.py", tz};
    // The script gets all the times in one run and is expected to print one line for each, in the
    // same order.
    for (int32_t t : times) argv.push_back(std::to_string(t));
    const TRun r = RunTool(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    setenv("TZ", tz, 1);
    std::istringstream expected(r.Out);
    for (int32_t t : times) {
      SCOPED_TRACE(t);
      std::string line;
      ASSERT_TRUE(std::getline(expected, line));
      // getline drops the newline that ends the formatted text, so it is put back.
      EXPECT_EQ(Format(t), line + "\n");
    }
  }
}

TEST_F(TimeTextTest, EpochInUtcIsTheAsctimeTextWithAZeroPaddedDay) {
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(Format(0), "Thu Jan 01 00:00:00 1970\n");
  EXPECT_EQ(Format(-1), "Wed Dec 31 23:59:59 1969\n");
  EXPECT_EQ(Format(-2147483647 - 1), "Fri Dec 13 20:45:52 1901\n");
  EXPECT_EQ(Format(2147483647), "Tue Jan 19 03:14:07 2038\n");
  // The zone is read again at each call.
  setenv("TZ", "JST-9", 1);
  EXPECT_EQ(Format(0), "Thu Jan 01 09:00:00 1970\n");
}

// strncpy's rule: exactly `length` bytes; a terminator and zeros only past 25.
TEST_F(TimeTextTest, CopyWritesExactlyLengthBytes) {
  setenv("TZ", "UTC0", 1);
  const std::string text = "Thu Jan 01 00:00:00 1970\n";
  // Length 10 gives "Thu Jan 01" with no terminator, 26 the whole text and one zero, 64 the text
  // and 39 zeros. Zero and -5 write nothing.
  for (int32_t length : {-5, 0, 1, 10, 24, 25, 26, 27, 64}) {
    SCOPED_TRACE(length);
    unsigned char buffer[80];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(kmGetFormatedTime(0, reinterpret_cast<char*>(buffer), length),
              reinterpret_cast<char*>(buffer));
    for (int i = 0; i < 80; ++i) {
      SCOPED_TRACE(i);
      if (i >= length) {
        ASSERT_EQ(buffer[i], 0xAA);  // untouched
      } else if (i < 25) {
        ASSERT_EQ(buffer[i], static_cast<unsigned char>(text[i]));
      } else {
        ASSERT_EQ(buffer[i], 0);
      }
    }
  }
  EXPECT_EQ(kmGetFormatedTime(0, nullptr, 64), nullptr);
}

TEST(CurrentTimeTest, IsTheSystemClockInSeconds) {
  const time_t before = std::time(nullptr);
  const int32_t now = kmGetCurrentTime();
  const time_t after = std::time(nullptr);
  // The clock may tick between the calls, so the result is held between two readings, not compared
  // with one.
  EXPECT_GE(now, static_cast<int32_t>(before));
  EXPECT_LE(now, static_cast<int32_t>(after));
}
