// Test entry for widget tests: a QApplication on the main thread, the UI thread of the
// dispatcher.
//
// A failed QTest check (QVERIFY, QCOMPARE, the QTRY_ waits) only returns from the function
// it stands in and reports nothing to gtest; the run is failed here instead, naming the
// first test where one failed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdio>

namespace {

class TQtCheckListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& Info) override {
    if (Failed || !QTest::currentTestFailed()) return;
    Failed = true;
    std::fprintf(stderr, "A QTest check failed in %s.%s (it returned without a gtest failure)\n",
                 Info.test_suite_name(), Info.name());
  }
  bool Failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  auto* checks = new TQtCheckListener;  // owned by the listener list
  ::testing::UnitTest::GetInstance()->listeners().Append(checks);
  const int result = RUN_ALL_TESTS();
  return result != 0 ? result : checks->Failed ? 1 : 0;
}
