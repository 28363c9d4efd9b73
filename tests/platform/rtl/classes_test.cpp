/*
 * Checks the lifetime rules of TComponent: owners free what they own, interested components hear
 * of a removal, and loading spans a whole tree. TSpy overrides the virtual hooks to append a line
 * to gLog as well as calling the base, so a test can compare the order of events. The log is
 * global, so each test clears it first.
 */
#include "platform/rtl/classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gLog;

class TSpy : public TComponent {
 public:
  TSpy(TComponent* owner, std::string name) : TComponent(owner) { SetName(std::move(name)); }
  // Name() still works here because the base part is destroyed after this body.
  ~TSpy() override { gLog.push_back("delete " + Name()); }
  TComponent* watched = nullptr;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opRemove && c == watched) {
      gLog.push_back(Name() + " lost " + (c ? "watched" : "?"));
      // Drops the pointer while c is being removed, so it never dangles.
      watched = nullptr;
    }
  }
  void Destroy() override {
    // The suffix records that csDestroying is already set when Destroy runs.
    gLog.push_back("destroy " + Name() + (InState(csDestroying) ? " (destroying)" : ""));
    TComponent::Destroy();
  }
  void Loaded() override {
    gLog.push_back("loaded " + Name() + (InState(csReading) ? " reading" : ""));
    TComponent::Loaded();
  }
};

}  // namespace

TEST(ComponentTest, OwnerFreesOwnedComponentsAfterItsOwnDestroyBody) {
  gLog.clear();
  auto* form = new TSpy(nullptr, "form");
  new TSpy(form, "a");
  new TSpy(form, "b");
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->FindComponent("b")->Name(), "b");
  form->Free();
  // Owned components go in reverse order of creation, each destroyed and deleted before the next,
  // and the owner is deleted last.
  EXPECT_EQ(gLog, (std::vector<std::string>{"destroy form (destroying)", "destroy b (destroying)",
                                            "delete b", "destroy a (destroying)", "delete a",
                                            "delete form"}));
}

TEST(ComponentTest, SiblingsAreNotifiedOfARemovedComponent) {
  gLog.clear();
  TSpy form(nullptr, "form");
  auto* a = new TSpy(&form, "a");
  auto* b = new TSpy(&form, "b");
  b->watched = a;
  a->Free();
  EXPECT_EQ(b->watched, nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_NE(std::find(gLog.begin(), gLog.end(), "b lost watched"), gLog.end());
}

TEST(ComponentTest, FreeNotificationReachesAComponentOfAnotherOwner) {
  gLog.clear();
  TSpy f1(nullptr, "f1"), f2(nullptr, "f2");
  auto* a = new TSpy(&f1, "a");
  auto* b = new TSpy(&f2, "b");
  b->watched = a;
  // a and b have different owners, so b has to be registered to hear of the removal.
  a->FreeNotification(b);
  a->Free();
  EXPECT_EQ(b->watched, nullptr);
}

TEST(ComponentTest, DeletingWithoutFreeStillFreesOwnedAndLeavesOwner) {
  gLog.clear();
  TSpy form(nullptr, "form");
  auto* a = new TSpy(&form, "a");
  new TSpy(a, "a1");
  delete a;
  EXPECT_EQ(form.ComponentCount(), 0);
  EXPECT_NE(std::find(gLog.begin(), gLog.end(), "delete a1"), gLog.end());
}

TEST(ComponentTest, LoadingMarksStateAndCallsLoadedOnceReadingEnds) {
  gLog.clear();
  TSpy form(nullptr, "form");
  auto* a = new TSpy(&form, "a");
  form.BeginLoading();
  EXPECT_TRUE(a->InState(csLoading | csReading));
  form.EndLoading();
  // The owned component comes before its owner, and the missing "reading" suffix shows that
  // csReading was cleared first.
  EXPECT_EQ(gLog, (std::vector<std::string>{"loaded a", "loaded form"}));
  EXPECT_FALSE(a->InState(csLoading | csReading));
}
