// The host's Qt progress dialog: its controls by id, the progress-bar messages with the
// clamp of the native control, plain-text labels, and Cancel, Esc and the close button
// that only set the abort flag. Each variant's window is saved as a picture.
#include "platform/host/qtprogressdialog.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "platform/host/progressids.h"
#include "tests/support/grabs.h"

using namespace host;

namespace {

// Turns a picture that could not be saved into a test failure.
void SaveGrab(QWidget& W, const char* Name) { EXPECT_TRUE(testsupport::SaveGrab(&W, Name)); }

TEST(QtProgressDialog, FullVariantControlsByIdAndObjectName) {
  TQtProgressDialog d(TVariant::Full);
  d.show();
  const HWND h = d.Handle();
  // Each control is reachable in two ways: by its number through the Win32-style call, and as a Qt
  // child whose object name is that number in decimal.
  for (int id :
       {idFullProgress, idFullTitle, idFullPercent, idElapsed, idEstimate, idSpeedFactor}) {
    EXPECT_NE(GetDlgItem(h, id), 0u) << id;
    EXPECT_NE(d.findChild<QWidget*>(QString::number(id)), nullptr) << id;
  }
  // The two variants use separate ids, and a control of the other variant gives handle 0.
  for (int id : {idCompactProgress, idCompactTitle, idCompactPercent})
    EXPECT_EQ(GetDlgItem(h, id), 0u) << id;
  SendDlgItemMessage(h, idFullProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessage(h, idFullProgress, PBM_SETPOS, 1, 0);
  // The position moves from 1 to 26. The next step would reach 126 and stops at the range's end,
  // 100.
  SendDlgItemMessage(h, idFullProgress, PBM_DELTAPOS, 25, 0);
  EXPECT_EQ(d.Bar()->value(), 26);
  SendDlgItemMessage(h, idFullProgress, PBM_DELTAPOS, 100, 0);  // past the end: clamped
  EXPECT_EQ(d.Bar()->value(), 100);
  // Titles may hold characters that look like markup. The label must show them literally, hence
  // the check for PlainText as well as for the text.
  SetDlgItemText(h, idFullTitle, "<b>Track</b> & more");
  SetDlgItemText(h, idFullPercent, "25 %");
  SetDlgItemText(h, idElapsed, "1:15");
  SetDlgItemText(h, idEstimate, "5:00");
  SetDlgItemText(h, idSpeedFactor, "5.0");
  EXPECT_EQ(d.Label(idFullTitle)->text(), "<b>Track</b> & more");
  EXPECT_EQ(d.Label(idFullTitle)->textFormat(), Qt::PlainText);
  EXPECT_EQ(d.Label(idEstimate)->text(), "5:00");
  // The handle leads back to the very same widget, not to a wrapper.
  EXPECT_EQ(GetDialogWidget(h), static_cast<QWidget*>(&d));
  SaveGrab(d, "host_progress_full");
}

TEST(QtProgressDialog, CompactVariantHasItsThreeControls) {
  TQtProgressDialog d(TVariant::Compact);
  d.show();
  for (int id : {idCompactProgress, idCompactTitle, idCompactPercent})
    EXPECT_NE(GetDlgItem(d.Handle(), id), 0u);
  for (int id : {idFullProgress, idElapsed, idSpeedFactor})
    EXPECT_EQ(GetDlgItem(d.Handle(), id), 0u);
  SetDlgItemText(d.Handle(), idCompactTitle, "Song.mp3");
  SetDlgItemText(d.Handle(), idCompactPercent, "40 %");
  // No range or position was sent before, so 40 shows that the bar starts at 0 with room for it.
  SendDlgItemMessage(d.Handle(), idCompactProgress, PBM_DELTAPOS, 40, 0);
  EXPECT_EQ(d.Bar()->value(), 40);
  SaveGrab(d, "host_progress_compact");
}

TEST(QtProgressDialog, CancelEscAndCloseOnlySetTheAbortFlag) {
  struct {
    const char* how;
    std::function<void(TQtProgressDialog&)> act;
  } rows[] = {
      {"Cancel", [](TQtProgressDialog& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }},
      {"Esc", [](TQtProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close", [](TQtProgressDialog& d) { d.close(); }},
  };
  // A fresh dialog for each row, because the flag stays at 1 once set and would hide a later row
  // that does nothing.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.how);
    TQtProgressDialog d(TVariant::Full);
    d.show();
    EXPECT_EQ(*d.AbortFlag(), 0);
    r.act(d);
    // Lets Qt deliver whatever the action queued before the flag and the visibility are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(*d.AbortFlag(), 1);
    // Even d.close() must leave the window up: the request to close is turned into an abort.
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.CancelButton()->objectName(), "Cancel");
  }
}

}  // namespace
