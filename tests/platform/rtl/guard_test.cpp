// Freeing from one's own event: the component guard and windows destroyed by their own
// procedure. Run under ASan, which sees any touch of what was freed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/dispatcher.h"

TEST(ComponentGuardTest, FalseOnceTheComponentGoesHoweverItGoes) {
  enum How { kFree, kOwnerFreed, kDelete };
  const std::pair<const char*, How> cases[] = {
      {"Free", kFree}, {"owner freed", kOwnerFreed}, {"delete", kDelete}};
  for (const auto& [name, how] : cases) {
    SCOPED_TRACE(name);
    auto* owner = how == kOwnerFreed ? new TComponent : nullptr;
    auto* comp = new TComponent(owner);
    const TComponentGuard guard(comp);
    const TComponentGuard copy = guard;
    EXPECT_TRUE(guard);
    switch (how) {
      case kFree:
        comp->Free();
        break;
      case kOwnerFreed:
        owner->Free();
        break;
      case kDelete:
        delete comp;
        break;
    }
    EXPECT_FALSE(guard);
    EXPECT_FALSE(copy);
  }
}

namespace {

// A component with a hidden window and an event, calling its handler the way the
// chain's components do: guard, handler, return if gone.
class TFiring : public TComponent {
 public:
  explicit TFiring(std::vector<std::string>& Log)
      : FLog(Log), FWindow([this](TMessage& M) { WndProc(M); }) {}

  void Fire() {
    const TComponentGuard alive(this);
    if (OnFire) OnFire(this);
    if (!alive) return;
    FLog.push_back("survived");
  }
  HWND Handle() const { return FWindow.Handle(); }

  TNotifyEvent OnFire;
  bool* seenInDestroy = nullptr;

 protected:
  // Free has begun the destruction: a guard taken now already reads false.
  void Destroy() override {
    if (seenInDestroy) *seenInDestroy = static_cast<bool>(TComponentGuard(this));
    TComponent::Destroy();
  }

 private:
  void WndProc(TMessage&) {
    std::vector<std::string>& log = FLog;  // outlives the component
    Fire();
    log.push_back("delivered");
  }

  std::vector<std::string>& FLog;
  THiddenWindow FWindow;
};

}  // namespace

TEST(ComponentGuardTest, AHandlerMayFreeItsComponent) {
  std::vector<std::string> log;
  auto* comp = new TFiring(log);
  bool seen = true;
  comp->seenInDestroy = &seen;
  comp->Fire();
  comp->OnFire = [](TObject* Sender) { static_cast<TFiring*>(Sender)->Free(); };
  comp->Fire();
  EXPECT_FALSE(seen);
  EXPECT_EQ(log, (std::vector<std::string>{"survived"}));
}

TEST(ComponentGuardTest, AComponentMayBeFreedFromAMessageOfItsOwnWindow) {
  std::vector<std::string> log;
  auto* comp = new TFiring(log);
  comp->OnFire = [](TObject* Sender) { static_cast<TFiring*>(Sender)->Free(); };
  const HWND wnd = comp->Handle();
  ASSERT_TRUE(PostMessage(wnd, 32769));
  ASSERT_TRUE(PostMessage(wnd, 32769));  // dropped with the window
  TDispatcher::ProcessMessages();
  TDispatcher::ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"delivered"}));
  EXPECT_FALSE(PostMessage(wnd, 32769));
}

TEST(HiddenWindowTest, AProcedureMayDestroyItsOwnWindow) {
  // The procedure's captures live in the window's table: they must outlive the delivery.
  for (bool send : {false, true}) {
    SCOPED_TRACE(send ? "sent" : "posted");
    THiddenWindow* wnd = nullptr;
    auto count = std::make_shared<int>(0);
    wnd = new THiddenWindow([&wnd, count](TMessage& M) {
      delete wnd;
      wnd = nullptr;
      ++*count;  // a capture of the destroyed window's procedure
      M.Result = *count;
    });
    const HWND h = wnd->Handle();
    if (send) {
      EXPECT_EQ(SendMessage(h, 32769), 1);
    } else {
      ASSERT_TRUE(PostMessage(h, 32769));
      TDispatcher::ProcessMessages();
    }
    EXPECT_EQ(wnd, nullptr);
    EXPECT_EQ(*count, 1);
    EXPECT_EQ(count.use_count(), 1);  // the procedure went once the delivery returned
  }
}
