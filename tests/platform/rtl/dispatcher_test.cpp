/*
 * Exercises the UI-thread dispatcher through hidden windows whose procedures run when the queue is
 * pumped. Worker threads post or send messages and make blocking calls, while the test's own
 * thread, which is the UI thread, delivers them by ProcessMessages, PumpUntil, the Qt event loop
 * or a wait on an event. Handlers capture locals by reference, so a test has to finish with its
 * worker and its messages before those locals go.
 */
#include "platform/rtl/dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/rtl/application.h"
#include "platform/rtl/syncobjs.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/pump.h"

TEST(DispatcherTest, MainThreadIsTheUIThread) {
  EXPECT_TRUE(TDispatcher::IsUIThread());
  bool worker = true;
  std::thread([&] { worker = TDispatcher::IsUIThread(); }).join();
  EXPECT_FALSE(worker);
}

TEST(DispatcherTest, PostedMessagesArriveInOrderOnTheUIThread) {
  std::vector<uint32_t> got;
  std::vector<bool> onUi;
  THiddenWindow wnd([&](TMessage& m) {
    got.push_back(m.Msg);
    onUi.push_back(TDispatcher::IsUIThread());
  });
  std::thread worker([&] {
    for (uint32_t i = 0; i < 100; ++i)
      PostMessage(wnd.Handle(), 32769 + i, i, -static_cast<intptr_t>(i));
  });
  // Posting does not wait for delivery: the worker can be joined before anything is pumped, and
  // the 100 messages stay queued until PumpUntil runs.
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 100; }));
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(got[i], 32769 + i);
  EXPECT_EQ(std::count(onUi.begin(), onUi.end(), true), 100);
}

TEST(DispatcherTest, AWindowsPendingMessagesDieWithIt) {
  int calls = 0;
  auto* wnd = new THiddenWindow([&](TMessage&) { ++calls; });
  // The handle is copied out first because it is still needed after the window object is deleted.
  HWND h = wnd->Handle();
  EXPECT_TRUE(PostMessage(h, 32769));
  TDispatcher::Post(h, [&] { ++calls; });
  delete wnd;
  EXPECT_FALSE(PostMessage(h, 32769));
  TDispatcher::ProcessMessages();
  EXPECT_EQ(calls, 0);
}

TEST(DispatcherTest, RemovePostedMessagesTakesOnlyTheRangeAsked) {
  std::vector<uint32_t> got;
  THiddenWindow wnd([&](TMessage& m) { got.push_back(m.Msg); });
  for (uint32_t m : {32778u, 100u, 32778u, 200u}) PostMessage(wnd.Handle(), m);
  // Counting leaves the queue as it was, so the removal on the next line still finds both 32778
  // messages; 100 and 200 fall outside the range and are delivered in order.
  EXPECT_EQ(PendingMessageCount(wnd.Handle(), 32778, 32778), 2);
  EXPECT_EQ(RemovePostedMessages(wnd.Handle(), 32778, 32778), 2);
  TDispatcher::ProcessMessages();
  EXPECT_EQ(got, (std::vector<uint32_t>{100, 200}));
}

TEST(DispatcherTest, TheQtEventLoopDeliversPostedMessages) {
  int got = 0;
  THiddenWindow wnd([&](TMessage&) {
    ++got;
    QCoreApplication::exit(0);
  });
  // The join ends before exec starts, so the message is already pending when the loop begins. The
  // handler then exits with 0, and the timer's exit code 1 marks a delivery that failed to come
  // within five seconds.
  std::thread([&] { PostMessage(wnd.Handle(), 45557); }).join();
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(got, 1);
}

TEST(DispatcherTest, BlockingCallRunsOnTheUIThreadAndCarriesItsExceptionBack) {
  std::atomic<bool> ranOnUi{false};
  std::string caught;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    TDispatcher::CallBlocking([&] { ranOnUi = TDispatcher::IsUIThread(); });
    try {
      TDispatcher::CallBlocking([] { throw Exception("Trigger:\n\rfailed"); });
    } catch (const Exception& e) {
      caught = e.Message();
    }
    done = true;
  });
  // Pumping has to come before the join: a plain thread join serves no blocking calls, so the
  // worker would stay stuck in CallBlocking.
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnUi);
  EXPECT_EQ(caught, "Trigger:\n\rfailed");
}

TEST(DispatcherTest, BlockingCallFromAWorkerIsServedWhileTheUIThreadWaitsForThatWorker) {
  // The UI thread waits for an event that the worker sets only after its blocking
  // call has run: without the wait serving the call, both would hang.
  TEvent finished(true, false);
  int value = 0;
  std::thread worker([&] {
    TDispatcher::CallBlocking([&] { value = 42; });
    finished.SetEvent();
  });
  EXPECT_EQ(WaitForSingleObject(finished, 5000), WAIT_OBJECT_0);
  worker.join();
  EXPECT_EQ(value, 42);
}

TEST(DispatcherTest, NestedProcessMessagesInsideAHandlerKeepsDelivering) {
  std::vector<int> got;
  THiddenWindow wnd([&](TMessage& m) {
    got.push_back(static_cast<int>(m.WParam));
    if (m.WParam == 1) {
      TDispatcher::ProcessMessages();  // delivers 2 from inside 1
    }
  });
  PostMessage(wnd.Handle(), 5, 1);
  PostMessage(wnd.Handle(), 5, 2);
  TDispatcher::ProcessMessages();
  // Message 1 is recorded before its handler pumps, so the nested call adds 2 after it, and the
  // outer call has nothing left to deliver twice.
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(DispatcherTest, SendMessageFromAWorkerReturnsTheWindowsResult) {
  THiddenWindow wnd([](TMessage& m) { m.Result = static_cast<intptr_t>(m.WParam * 2); });
  std::atomic<intptr_t> result{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // The worker blocks here until the pumping UI thread has run the procedure, which turns WParam
    // 21 into the result 42.
    result = SendMessage(wnd.Handle(), 7, 21);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(result, 42);
}

TEST(DispatcherTest, AnExceptionInAHandlerReachesTheApplicationDisplay) {
  std::string shown;
  Application()->OnShowException = [&](const std::string& m) { shown = m; };
  THiddenWindow wnd([](TMessage&) { throw Exception("boom"); });
  PostMessage(wnd.Handle(), 1);
  TDispatcher::ProcessMessages();
  // The handler refers to the local string, so it is taken off the shared application object
  // before the test returns.
  Application()->OnShowException = nullptr;
  EXPECT_EQ(shown, "boom");
}
