// The program and a plug-in it loads share one runtime: one application object, one
// user-interface seam, one UI thread, and a plug-in worker's blocking call is served while
// the program waits on its UI thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/syncobjs.h"
#include "platform/ui/userinterface.h"

namespace {

// Loads the plug-in anew for each test and unloads it afterwards. RTLD_NOW makes an unresolved
// symbol fail at load time rather than at the first call, and RTLD_LOCAL keeps the plug-in's
// symbols out of later lookups by other libraries.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLib = dlopen(RUNTIME_FIXTURE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FLib, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp has failed, and then there is no handle to
    // close.
    if (FLib) dlclose(FLib);
  }
  // F must be the exact function pointer type of the exported function: dlsym returns an untyped
  // address and the cast checks nothing.
  template <class F>
  F Entry(const char* Name) {
    void* p = dlsym(FLib, Name);
    EXPECT_NE(p, nullptr) << Name;
    return reinterpret_cast<F>(p);
  }
  void* FLib = nullptr;
};

TEST_F(RuntimeTest, PluginSeesTheProgramsApplicationAndUserInterface) {
  EXPECT_EQ(Entry<const void* (*)()>("fixture_application")(), Application());
  ui::TScriptedUserInterface scripted;
  ui::SetUserInterface(&scripted);
  EXPECT_EQ(Entry<const void* (*)()>("fixture_user_interface")(), &scripted);
  // The scripted interface is a local, so the shared seam must let go of it before the test
  // returns.
  ui::SetUserInterface(nullptr);
}

TEST_F(RuntimeTest, PluginKnowsTheUIThread) {
  auto isUI = Entry<bool (*)()>("fixture_is_ui_thread");
  EXPECT_TRUE(isUI());
  bool onWorker = true;
  std::thread([&] { onWorker = isUI(); }).join();
  EXPECT_FALSE(onWorker);
}

TEST_F(RuntimeTest, PluginWorkersBlockingCallIsServedWhileTheProgramWaits) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Entry<void (*)()>("fixture_start_worker")();
    auto done = Entry<bool (*)()>("fixture_worker_done");
    ASSERT_TRUE(WaitUntil([&] { return done(); }, 5000)) << "the blocking call was never served";
    // The worker is joined in every round because the plug-in assigns a new thread to the same
    // variable, and assigning over a joinable std::thread ends the program.
    Entry<void (*)()>("fixture_join_worker")();
    EXPECT_TRUE(Entry<bool (*)()>("fixture_worker_ran_on_ui_thread")());
  }
}

TEST_F(RuntimeTest, PluginWorkersBlockingCallIsServedWhileThePluginWaits) {
  auto run = Entry<bool (*)(unsigned)>("fixture_run_worker_and_wait");
  for (int round = 0; round < 20; ++round) EXPECT_TRUE(run(5000)) << round;
}

}  // namespace
