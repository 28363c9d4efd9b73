// tyvel under the host's Qt progress dialog: a click on Cancel while tyvel waits after
// starting the decoder reaches it and stops the decoder there. The window is saved as a
// picture.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/host/progressids.h"
#include "platform/host/qtprogressdialog.h"
#include "platform/host/settings.h"
#include "platform/win/loader.h"
#include "plugins/tyvel/tyvel.h"
#include "tests/plugins/tyvel/fake_decoder.h"
#include "tests/support/grabs.h"
#include "tests/support/tempdir.h"

namespace {

TEST(TyvelWindow, CancelClickedWhileTyvelWaitsStopsTheDecoder) {
  void* handle = dlopen(FAKE_DECODER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  TFakeDecoder* fake = reinterpret_cast<TFakeDecoder* (*)()>(dlsym(handle, "FakeDecoder"))();
  fake->Reset();
  reinterpret_cast<void (*)()>(dlsym(handle, "FakeDecoderLayOut"))();
  ResetLibraryOverrides();
  ReplaceLibrary("decode32.dll", FAKE_DECODER);
  HideLibrary("vvs.dll");
  // The decoder runs only once the host's thread sleeps, and is done within that sleep.
  tyvel::SetSleep([fake](unsigned) {
    if (fake->Stops > 0) return;
    fake->Hold = false;
    for (int i = 0; i < 10000 && fake->Pushed < fake->Buffers; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  fake->Hold = true;

  testsupport::TTempDir dir;
  const std::string out = dir / "song.wav";
  host::TQtProgressDialog dialog(host::TVariant::Full);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTimer::singleShot(0, &dialog, [&] { QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton); });
  dialog.BeginCall();
  const int32_t result =
      do_vqf_decode(dialog.Handle(), (dir / "song.vqf").c_str(), out.c_str(), dialog.AbortFlag(),
                    host::THostSettings().Data(), "Song title", 0);
  dialog.EndCall();
  EXPECT_TRUE(dialog.Aborted());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(fake->Stops, 1);
  EXPECT_EQ(fake->Pushed, 0u);
  EXPECT_EQ(std::filesystem::file_size(out), 44u);
  EXPECT_EQ(dialog.Label(host::idFullTitle)->text(), "Song title");
  EXPECT_TRUE(dialog.isVisible());
  testsupport::SaveGrab(&dialog, "tyvel_cancelled");

  tyvel::SetSleep({});
  ResetLibraryOverrides();
  dlclose(handle);
}

}  // namespace
