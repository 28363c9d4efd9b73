// A settings store that cannot be written, met at each place where a window saves: every
// such save ends in an error box, only that operation stops, and the program goes on.
// Real widgets on the offscreen platform, with the boxes and prompts scripted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/userinterface.h"
#include "ripper/app/config.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/cd/cdinfo.h"
#include "tests/fixtures/quillet_home.h"
#include "tests/support/modal.h"

namespace {

namespace fs = std::filesystem;
using TKind = ui::TScriptedUserInterface::TKind;

// The store's texts for a save that failed: the whole settings, or one value.
bool SaysCannotWrite(const std::string& Text) {
  return Text.find("Unable to write the settings to") != std::string::npos ||
         Text.find("Failed to set data for") != std::string::npos;
}

class SaveFailureTest : public fixtures::QuilletHomeTest {
 protected:
  void SetUp() override {
    QuilletHomeTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(Folder + "/store");
    setenv("QUILLET_REGISTRY_FILE", Store().c_str(), 1);
    ui::SetUserInterface(&Ui);
    TQuillet_Reg r;
    LoadSettings(r);
    r.Show_Tips = false;
    r.Output.Use_Desktop = false;
    r.Output.Alt_Path = Out;
    r.CDDB_Server = "127.0.0.1";
    r.CDDB_Port = 1;
    SaveSettings(r);
    Ui.ClearCalls();
  }
  void TearDown() override {
    if (FConfig && FConfig->parent() == W.get()) FConfig = nullptr;
    W.reset();
    ui::SetUserInterface(nullptr);
    QuilletHomeTest::TearDown();
  }

  std::string Store() const { return Folder + "/store/registry.reg"; }

 public:
  // The file stays readable, but a save cannot take its lock.
  void LockCannotBeTaken() {
    fs::remove(Store() + ".lock");
    fs::create_directories(Store() + ".lock");
  }
  // The store's folder is a regular file: nothing can be read or written there.
  void BelowARegularFile() {
    std::ofstream(Folder + "/plain") << "not a folder";
    setenv("QUILLET_REGISTRY_FILE", (Folder + "/plain/registry.reg").c_str(), 1);
  }

 protected:
  void Open() {
    W = std::make_unique<TFMain>();
    W->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  }

  // Error boxes that say the settings could not be written.
  int WriteErrorBoxes() const {
    int n = 0;
    for (const auto& c : Ui.Calls())
      if (c.Kind == TKind::MessageBox && c.Icon == ui::TIcon::Error && SaysCannotWrite(c.Text)) ++n;
    return n;
  }

  ui::TScriptedUserInterface Ui;
  std::unique_ptr<TFMain> W;
};

TEST_F(SaveFailureTest, EverySavePointShowsABoxAndTheProgramGoesOn) {
  struct TCase {
    const char* Name;
    bool BreakBeforeStart;  // else after the window is up
    void (SaveFailureTest::*Break)();
    std::function<void()> Act;  // null: the start-up is the save point
    bool Closes;
  };
  const TCase cases[] = {
      {"start-up, the store below a regular file", true, &SaveFailureTest::BelowARegularFile,
       nullptr, false},
      {"start-up, no lock", true, &SaveFailureTest::LockCannotBeTaken, nullptr, false},
      {"leaving the Output edit", false, &SaveFailureTest::LockCannotBeTaken,
       [this] {
         W->eOutput_Path->setText(QString::fromStdString(Folder + "/typed"));
         QTest::keyClick(W->eOutput_Path, Qt::Key_Return);
       },
       false},
      {"closing the window", false, &SaveFailureTest::LockCannotBeTaken,
       [this] { EXPECT_TRUE(W->close()); }, true},
      {"closing the window, the store below a regular file", false,
       &SaveFailureTest::BelowARegularFile, [this] { EXPECT_TRUE(W->close()); }, true},
      {"accepting the configuration window", false, &SaveFailureTest::LockCannotBeTaken,
       [this] {
         TFConfig* config = FConfig ? FConfig : (FConfig = new TFConfig(W.get()));
         WhenShown(config, [config] { QTest::mouseClick(config->gbAccept, Qt::LeftButton); });
         QTest::mouseClick(W->tbOptions, Qt::LeftButton);
         EXPECT_FALSE(config->isVisible());
       },
       false},
      {"answering the e-mail prompt", false, &SaveFailureTest::LockCannotBeTaken,
       [this] {
         Ui.AnswerText("me@example.com");
         QTest::mouseClick(W->tbCDDB, Qt::LeftButton);
         bool asked = false;
         for (const auto& c : Ui.Calls()) asked = asked || c.Kind == TKind::InputBox;
         EXPECT_TRUE(asked);
         EXPECT_FALSE(W->mMessages->toPlainText().contains("CDDB> Finding Host"))
             << "the lookup stops with the failed save";
         EXPECT_TRUE(W->tbCDDB->isEnabled());
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    setenv("QUILLET_REGISTRY_FILE", Store().c_str(), 1);
    fs::remove_all(Store() + ".lock");
    Ui.ClearCalls();
    if (c.BreakBeforeStart) (this->*c.Break)();
    // A failure that escapes the window's handlers would end the program.
    try {
      Open();
      ASSERT_TRUE(W->isVisible());
      if (!c.BreakBeforeStart) {
        (this->*c.Break)();
        Ui.ClearCalls();
        c.Act();
      }
    } catch (...) {
      ADD_FAILURE() << "the failed save escaped the window";
      W.reset();
      continue;
    }
    EXPECT_GE(WriteErrorBoxes(), 1);
    for (const auto& call : Ui.Calls())
      if (call.Kind == TKind::MessageBox && call.Icon == ui::TIcon::Error) {
        EXPECT_TRUE(SaysCannotWrite(call.Text)) << call.Text;
      }
    // The window still works, or it closed as it was asked to.
    EXPECT_EQ(W->isVisible(), !c.Closes);
    if (c.Closes) {
      EXPECT_FALSE(W->MMCDInfo1->Enabled()) << "the close went on after the box";
    }
    W->AddStatus("still here");
    EXPECT_TRUE(W->mMessages->toPlainText().contains("still here"));
    if (FConfig && FConfig->parent() == W.get()) FConfig = nullptr;
    W.reset();
  }
}

}  // namespace
