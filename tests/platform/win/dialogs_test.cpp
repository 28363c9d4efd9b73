// Dialog handles and controls, the control messages, and the message pump: posted
// messages come out in order, the dialog's own are taken as dialog messages, and a worker's
// blocking call is served inside the pump.
#include "platform/win/dialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Dialogs, ControlsAreReachedByIdOnTheirDialogOnly) {
  std::vector<std::string> got;
  TDialogWindow dialog;
  const HWND title = dialog.AddControl(1199, [&](TMessage& m) {
    if (m.Msg == WM_SETTEXT) got.push_back(reinterpret_cast<const char*>(m.LParam));
  });
  EXPECT_NE(title, 0u);
  EXPECT_EQ(GetDlgItem(dialog.Handle(), 1199), title);
  EXPECT_EQ(GetDlgItem(dialog.Handle(), 1060), 0u);
  EXPECT_EQ(GetDlgItem(0, 1199), 0u);
  EXPECT_TRUE(SetDlgItemText(dialog.Handle(), 1199, "Track 1"));
  EXPECT_FALSE(SetDlgItemText(dialog.Handle(), 1060, "lost"));
  EXPECT_FALSE(SetDlgItemText(0, 1199, "lost"));
  EXPECT_EQ(SendDlgItemMessage(0, 1059, PBM_SETPOS, 1, 0), 0);
  EXPECT_EQ(got, std::vector<std::string>{"Track 1"});
  EXPECT_EQ(GetDialogWidget(dialog.Handle()), nullptr);
  int widget;
  dialog.SetWidget(&widget);
  EXPECT_EQ(GetDialogWidget(dialog.Handle()), &widget);
}

TEST(Dialogs, AGoneDialogHasNoControls) {
  HWND handle;
  {
    TDialogWindow dialog;
    dialog.AddControl(5, [](TMessage&) {});
    handle = dialog.Handle();
  }
  EXPECT_EQ(GetDlgItem(handle, 5), 0u);
}

TEST(MessagePump, PostedMessagesComeOutInOrderAndTheDialogTakesItsOwn) {
  std::vector<std::string> seen;
  TDialogWindow dialog([&](TMessage& m) { seen.push_back("dialog " + std::to_string(m.Msg)); });
  dialog.AddControl(7, [&](TMessage& m) { seen.push_back("control " + std::to_string(m.Msg)); });
  THiddenWindow other([&](TMessage& m) { seen.push_back("other " + std::to_string(m.Msg)); });
  int pumps = 0;
  SetMessagePumpHook([&] { ++pumps; });
  PostMessage(other.Handle(), WM_USER + 1);
  PostMessage(dialog.Handle(), WM_COMMAND);
  PostMessage(GetDlgItem(dialog.Handle(), 7), WM_USER + 2);
  PostMessage(other.Handle(), WM_USER + 3);
  MSG msg;
  std::vector<std::string> left;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (IsDialogMessage(dialog.Handle(), &msg)) continue;
    left.push_back(std::to_string(msg.message));
    DispatchMessage(&msg);
  }
  SetMessagePumpHook({});
  EXPECT_EQ(seen,
            (std::vector<std::string>{"other 1025", "dialog 273", "control 1026", "other 1027"}));
  EXPECT_EQ(left, (std::vector<std::string>{"1025", "1027"}));
  EXPECT_EQ(pumps, 1);
}

TEST(MessagePump, FiltersAndPeekingLeaveTheRest) {
  int count = 0;
  THiddenWindow a([&](TMessage&) { ++count; });
  THiddenWindow b([&](TMessage&) { ++count; });
  PostMessage(a.Handle(), WM_USER + 1);
  PostMessage(b.Handle(), WM_USER + 2);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, b.Handle(), 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2);
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b.Handle());
  EXPECT_FALSE(PeekMessage(&msg, b.Handle(), 0, 0, PM_REMOVE));
  EXPECT_EQ(PendingMessageCount(a.Handle()), 1);
  EXPECT_EQ(RemovePostedMessages(a.Handle()), 1);
  EXPECT_EQ(count, 0);
}

// A worker that calls into the UI thread while the UI thread pumps is served by the pump.
TEST(MessagePump, ServesAWorkersBlockingCall) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<bool> done{false};
    bool onUI = false;
    std::thread worker([&] {
      TDispatcher::CallBlocking([&] { onUI = TDispatcher::IsUIThread(); });
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    MSG msg;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      std::this_thread::yield();
    }
    ASSERT_TRUE(done.load()) << "round " << round;
    worker.join();
    EXPECT_TRUE(onUI);
  }
}

}  // namespace
