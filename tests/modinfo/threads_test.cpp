// The exports and the translation key called from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "modinfo/kelmaro.h"
#include "modinfo/verblock.h"
#include "tests/modinfo/modinfo_support.h"
#include "tests/support/tempdir.h"

using namespace modinfotest;

TEST(KelmaroThreadsTest, ExportsGiveTheSameResultsOnManyThreadsAtOnce) {
  testsupport::TTempDir dir;
  const std::string dll = MakeWindowsDll(dir.Path(), "t.dll", TArch::Pe32Plus,
                                         VersionScript("7.8.9.10", "041104B0", {}));
  ASSERT_FALSE(dll.empty());
  // The zone is set before the threads start, because changing the environment while others read
  // it is a data race. The expected texts are made under the same zone.
  setenv("TZ", "Europe/Berlin", 1);
  // What one thread gets, before any other runs.
  const int32_t times[] = {0, 1711846800, -86400, 2147483647};
  std::vector<std::string> expected;
  for (int32_t t : times) {
    char b[32];
    kmGetFormatedTime(t, b, sizeof b);
    expected.emplace_back(b);
  }
  // Both blocks are loaded once and shared, four threads to each.
  kelmaro::TVerBlockPtr own = kelmaro::VerLoadBlock(KELMARO_LIBRARY);
  kelmaro::TVerBlockPtr other = kelmaro::VerLoadBlock(dll.c_str());
  ASSERT_TRUE(own && other);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; ++n) {
    // n is captured by value because the loop goes on changing it. The rest is by reference and
    // must outlive the join.
    threads.emplace_back([&, n] {
      const kelmaro::TVerBlock* block = n % 2 ? own.get() : other.get();
      const char* key = n % 2 ? "040904E4" : "041104B0";
      for (int i = 0; i < 40; ++i) {
        uint32_t ms = 0, ls = 0;
        const bool mine = n % 2;
        if (kmGetModuleVersion(mine ? KELMARO_LIBRARY : dll.c_str(), &ms, &ls, 0) != 1 ||
            ms != (mine ? 0x00010003u : 0x00070008u) || ls != (mine ? 0u : 0x0009000Au))
          ++failures;
        // The offset by n makes neighbouring threads format different times at the same step, so a
        // buffer shared between them would show.
        const size_t k = static_cast<size_t>(i + n) % 4;
        char b[32];
        if (expected[k] != kmGetFormatedTime(times[k], b, sizeof b)) ++failures;
        if (kmGetCurrentTime() <= 0) ++failures;
        // Each thread's key stays its own while others build theirs.
        const char* built = kelmaro::VerTranslationKey(block);
        // Yielding between building and comparing gives a thread with the other key a chance to
        // run.
        std::this_thread::yield();
        if (std::strcmp(built, key) != 0) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  unsetenv("TZ");
}
