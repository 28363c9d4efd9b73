/*
 * Checks that messages from the application object and from the audio and CD components end up as
 * message boxes of the installed user interface. Each test sets a scripted interface, installs the
 * hooks, triggers messages and compares the recorded calls. The interface pointer and the hooks
 * are global, so each test removes them at its end, before the scripted object on its stack is
 * destroyed.
 */
#include "ripper/app/uihooks.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/rtl/application.h"
#include "platform/ui/userinterface.h"
#include "ripper/audio/hitimer.h"
#include "ripper/audio/mmacm.h"
#include "ripper/audio/mmacmdlg.h"
#include "ripper/audio/wavein.h"
#include "ripper/cd/cdreader.h"

namespace {

TEST(MessageHooksTest, ComponentMessagesBecomeMessageBoxesOfTheSeam) {
  ui::TScriptedUserInterface s;
  ui::SetUserInterface(&s);
  // The title becomes the caption of the box for an unhandled exception.
  Application()->SetTitle("MP3 Quillet! Digital");
  InstallMessageHooks();

  Application()->HandleException(std::make_exception_ptr(std::runtime_error("Disk full")));
  // The hook has to be set before it can be called on the next line.
  ASSERT_TRUE(TMMCDReader::ShowLoadError);
  TMMCDReader::ShowLoadError("Unable to load MMCDDA32.DLL");
  // With an empty caption the box says "Information"; the next call shows that a given caption is
  // kept.
  MMMessageBox("This is a read-only property, please use SelectFormat.", "");
  MMMessageBox("\"CallBacks\" ...", "TMMWaveIn");
  ASSERT_TRUE(TMMHiTimer::MessageBox);
  // Caption first, text second, the reverse of MMMessageBox.
  TMMHiTimer::MessageBox("TMMHiTimer", "timer text");

  const struct {
    const char* Caption;
    const char* Text;
    ui::TIcon Icon;
  } expected[] = {
      {"MP3 Quillet! Digital", "Disk full", ui::TIcon::Error},
      {"Error", "Unable to load MMCDDA32.DLL", ui::TIcon::Error},
      {"Information", "This is a read-only property, please use SelectFormat.",
       ui::TIcon::Information},
      {"TMMWaveIn", "\"CallBacks\" ...", ui::TIcon::Information},
      {"TMMHiTimer", "timer text", ui::TIcon::Warning},
  };
  // Must hold before the loop indexes the calls; their order is the order of the triggers above.
  ASSERT_EQ(s.Calls().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Text);
    EXPECT_EQ(s.Calls()[i].Kind, ui::TScriptedUserInterface::TKind::MessageBox);
    EXPECT_EQ(s.Calls()[i].Caption, expected[i].Caption);
    EXPECT_EQ(s.Calls()[i].Text, expected[i].Text);
    EXPECT_EQ(s.Calls()[i].Icon, expected[i].Icon);
    EXPECT_EQ(s.Calls()[i].Buttons, static_cast<uint32_t>(ui::btOK));
  }

  RemoveMessageHooks();
  EXPECT_FALSE(Application()->OnShowException);
  EXPECT_FALSE(TMMCDReader::ShowLoadError);
  ui::SetUserInterface(nullptr);
}

TEST(MessageHooksTest, TheACMComponentsInformationBoxReachesTheSeam) {
  ui::TScriptedUserInterface s;
  ui::SetUserInterface(&s);
  InstallMessageHooks();
  // Without the ACM library the chooser says so in an information box.
  const bool loaded = ACMLibraryLoaded;
  ACMLibraryLoaded = false;
  // Creating the component is enough to bring up the box.
  TMMACM* acm = new TMMACM(nullptr);
  acm->Free();
  // Restored ahead of the ASSERT, which leaves the test on failure and would otherwise let the
  // changed global reach later tests.
  ACMLibraryLoaded = loaded;
  ASSERT_EQ(s.Calls().size(), 1u);
  EXPECT_EQ(s.Calls()[0].Caption, "Information");
  EXPECT_EQ(s.Calls()[0].Icon, ui::TIcon::Information);
  EXPECT_FALSE(s.Calls()[0].Text.empty());
  RemoveMessageHooks();
  ui::SetUserInterface(nullptr);
}

}  // namespace
