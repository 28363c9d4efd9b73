// The playlist editor's windows with real widgets (offscreen), the hand-over to a player
// library, the host's INI file and the host stand-in opening the editor.
#include "plugins/playlist/editor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/host/plugin.h"
#include "platform/ui/userinterface.h"
#include "platform/win/entries.h"
#include "platform/win/loader.h"
#include "plugins/playlist/entries.inc"
#include "plugins/playlist/halvio.h"
#include "plugins/playlist/player.h"
#include "plugins/playlist/playlist.h"
#include "plugins/playlist/vellorini.h"
#include "tests/support/grabs.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

using namespace playlist;
using TKind = ui::TScriptedUserInterface::TKind;

// As the fake player library records a call.
struct TFakeRioCall {
  // The same struct is declared again in the fake player library, and its vector crosses the
  // library boundary by pointer. Field types and order must therefore change in both places at
  // once.
  HWND Dialog;
  // Read from the dialog's widget while the call runs. A handle with no widget behind it counts as
  // enabled, so a wrong handle fails the check for a disabled editor.
  bool DialogEnabled;
  intptr_t HostValue;
  // A copy of the whole table, 1024 entries of 264 bytes, taken during the call, so later edits of
  // the table do not change what was recorded.
  std::vector<unsigned char> Table;
  // Which command was meant: 0 for feeding, 1 for info and 2 for init.
  int32_t Mode;
};

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected text then
// fails instead of throwing.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held before. The folder must exist already, and the stream closes on
// return, so the code under test can read the file at once.
void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary);
  out << Bytes;
}

// The records live inside the fake library and are reached through its exported getter. The tests
// rely on the editor's own load of that library writing to this same vector, so both must end up
// at one loaded copy.
std::vector<TFakeRioCall>& FakeCalls() {
  static HMODULE fake = LoadLibrary(FAKERIO_LIBRARY);
  using TGet = std::vector<TFakeRioCall>* (*)();
  auto get = reinterpret_cast<TGet>(GetProcAddress(fake, "fake_rio_calls"));
  // Without the getter there is no vector to refer to, so the run ends here.
  if (!get) std::abort();
  return *get();
}

// Runs a program with its arguments; its standard output.
std::string RunTool(const QString& Program, const QStringList& Args, int* Status = nullptr) {
  QProcess p;
  p.start(Program, Args);
  // A program that cannot be started also ends up here. Status is then left as the caller set it,
  // which is why a caller that checks it starts from a value such as -1.
  if (!p.waitForFinished(60000)) return "(time-out)";
  if (Status) *Status = p.exitCode();
  return p.readAllStandardOutput().toStdString();
}

// The table, options, keys, library overrides and user interface are process-wide, so the fixture
// resets them before each test and lets go of its own objects after it. Dialogs are answered from
// a script: a test queues the answer first, then triggers the command, then looks at the recorded
// calls.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes the temporary folder the place of VELLOR.INI, so a test can write the file there and
    // read back what the editor made of it.
    setenv("QUILLET_WINDOWS_DIR", FDir.Path().c_str(), 1);
    ui::SetUserInterface(&FUi);
    ui::SetLauncher(&FLauncher);
    ClearTable();
    // Options and keys outlive an editor window. Left alone, a NoPathOnSave ticked in one test
    // would change the text another test saves.
    Options() = TOptions();
    EditorKeys() = TEditorKeys();
    ResetLibraryOverrides();
    // An empty value drops the forced answer about the system; the library name is then the one
    // for NT unless a test sets false.
    SetPlatformIsNT(std::nullopt);
    // The fake library stays loaded between tests, and its list would go on growing.
    FakeCalls().clear();
  }
  void TearDown() override {
    ResetLibraryOverrides();
    SetPlatformIsNT(std::nullopt);
    ClearTable();
    // The interface and the launcher are members of the fixture and die after this method, so the
    // global pointers must be cleared first.
    ui::SetUserInterface(nullptr);
    ui::SetLauncher(nullptr);
    unsetenv("QUILLET_WINDOWS_DIR");
  }

  template <typename T>
  T* Child(QWidget* Parent, int Id) {
    // Widgets and actions carry their numeric id as object name, and the search goes down through
    // all levels. T also has to match: an id held by a label is not found when a button is asked
    // for.
    T* w = Parent->findChild<T*>(QString::number(Id));
    EXPECT_NE(w, nullptr) << Id;
    return w;
  }
  void Click(QWidget* Parent, int Id) { Child<QAbstractButton>(Parent, Id)->click(); }
  void Menu(QWidget* Parent, int Id) { Child<QAction>(Parent, Id)->trigger(); }

  // Reads the texts from the list widget and not from the table, so a command that changes the
  // table without refreshing the window is noticed.
  std::vector<std::string> Rows(QWidget* Editor) {
    std::vector<std::string> r;
    auto* list = Child<QListWidget>(Editor, 1019);
    for (int i = 0; i < list->count(); ++i) r.push_back(list->item(i)->text().toStdString());
    return r;
  }
  // Choosers are recorded in the same list of calls; only the message boxes are kept here, in the
  // order they appeared, so Boxes()[1] is the second box whatever came between.
  std::vector<ui::TScriptedUserInterface::TCall> Boxes() const {
    std::vector<ui::TScriptedUserInterface::TCall> b;
    for (const auto& c : FUi.Calls())
      if (c.Kind == TKind::MessageBox) b.push_back(c);
    return b;
  }
  // Fills the table directly, past any open editor, which shows the new rows only after its next
  // refresh. The files need not exist. A failed assertion leaves this helper but not the calling
  // test.
  void Put(std::initializer_list<const char*> Paths) {
    for (const char* p : Paths) ASSERT_TRUE(add_playlist_file(p));
  }

  testsupport::TTempDir FDir;
  ui::TScriptedUserInterface FUi;
  ui::TRecordingLauncher FLauncher;
};

TEST_F(EditorTest, ControlsMenuAndTooltipsCarryTheirIdsAndTexts) {
  TPlaylistEditor editor(0);
  editor.show();
  EXPECT_EQ(editor.objectName(), "104");
  EXPECT_TRUE(editor.windowTitle().startsWith("Playlisteditor - "));
  EXPECT_TRUE(editor.acceptDrops());
  struct TControl {
    int Id;
    const char* Text;
    const char* Tip;
  };
  // Texts and tooltips are compared exactly, spelling included, so a change of wording in the
  // editor has to be made here as well.
  const TControl controls[] = {
      {1, "OK", ""},
      {2, "Cancel", ""},
      {1028, "Incl. subdirs when inserting directory",
       "Search subdirectories when inserting files from directory"},
      {1000, "Include drive information", "Include drive information when saving playlist"},
      {1003, "No path information when saving",
       "No path path information is included when saving the filename(s)"},
      {1020, "&up", "Move one track up"},
      {1021, "&down", "Move track one position down"},
      {1022, "&delete", "Delete track from playlist"},
      {1002, "Sort", "Sort the playlist alphabethical"},
      {1006, "RIO init", "Delete all tracks on RIO"},
      {1005, "RIO info", "Show availabale tracks on RIO"},
      {1001, "RIO feeding", "Feed the RIO with the playlist"},
  };
  for (const TControl& c : controls) {
    SCOPED_TRACE(c.Id);
    auto* b = Child<QAbstractButton>(&editor, c.Id);
    // Ends the test before the null pointer is used; the trace above names the id that was not
    // found.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text().toStdString(), c.Text);
    EXPECT_EQ(b->toolTip().toStdString(), c.Tip);
  }
  auto* list = Child<QListWidget>(&editor, 1019);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(Child<QLabel>(&editor, 1007)->text(), "0 MB");
  const std::pair<int, const char*> menu[] = {
      {40001, "&New"},
      {40002, "&Load playlist"},
      {40003, "&Save playlist"},
      {40004, "&Insert MPx file"},
      {40005, "Insert MPx files from &directory"},
      {40007, "Insert &RA file"},
      {40008, "Insert RA &files from directory"},
      {40010, "&Options"},
      {40006, "&Exit"},
      {40009, "&About"},
  };
  for (const auto& [id, text] : menu) EXPECT_EQ(Child<QAction>(&editor, id)->text(), text);
  EXPECT_NE(editor.findChild<QWidget*>("105"), nullptr);
  EXPECT_TRUE(testsupport::SaveGrab(&editor, "playlist_editor_empty"));
}

TEST_F(EditorTest, OptionsAreKeptBetweenOpenings) {
  {
    // The inner block destroys the first editor, so the second one can only learn the ticks from
    // Options(). Boxes 1003 and 1028 are clicked; 1000 is left alone to show that the others do
    // not touch it.
    TPlaylistEditor editor(0);
    Child<QCheckBox>(&editor, 1003)->click();
    Child<QCheckBox>(&editor, 1028)->click();
  }
  EXPECT_TRUE(Options().NoPathOnSave);
  EXPECT_TRUE(Options().InclSubdirs);
  EXPECT_FALSE(Options().IncludeDrive);
  TPlaylistEditor again(0);
  EXPECT_TRUE(Child<QCheckBox>(&again, 1003)->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(&again, 1000)->isChecked());
}

TEST_F(EditorTest, ButtonsMoveDeleteAndSortRows) {
  // The capital B is there for the sort: its byte 0x42 comes before a (0x61) and c (0x63), while
  // an order that ignores case would put it in the middle.
  const std::string a = FDir / "a.mp3", b = FDir / "B.mp3", c = FDir / "c.mp3";
  // The sizes add up to 2097152 + 1 + 1048576 = 3145729 bytes, shown as 3 MB because only whole
  // megabytes count. The files are written before they are added, since adding takes their size.
  WriteFile(a, std::string(2 * 1048576, 'a'));
  WriteFile(b, "b");
  WriteFile(c, std::string(1048576, 'c'));
  for (const std::string& p : {c, a, b}) ASSERT_TRUE(add_playlist_file(p));
  TPlaylistEditor editor(0);
  editor.show();
  auto* list = Child<QListWidget>(&editor, 1019);
  auto* total = Child<QLabel>(&editor, 1007);
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"c", "a", "B"}));
  EXPECT_EQ(total->text(), "3 MB");

  Click(&editor, 1020);  // nothing selected: nothing moves
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"c", "a", "B"}));
  // The selection has to travel with the track: "a" goes from row 1 to row 0 and stays current, so
  // further clicks act on the same track without a new selection.
  list->setCurrentRow(1);
  Click(&editor, 1020);
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"a", "c", "B"}));
  EXPECT_EQ(list->currentRow(), 0);
  Click(&editor, 1020);  // at row 0
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"a", "c", "B"}));
  // Two moves take "a" from row 0 to row 2: a c B becomes c a B, then c B a.
  Click(&editor, 1021);
  Click(&editor, 1021);
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"c", "B", "a"}));
  EXPECT_EQ(list->currentRow(), 2);
  Click(&editor, 1021);  // at the last row
  EXPECT_EQ(list->currentRow(), 2);

  Click(&editor, 1002);
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"B", "a", "c"}));  // byte order
  // The table itself is sorted and not just the view, because saving and feeding read the table.
  EXPECT_STREQ(PlaylistTable[0].Path, b.c_str());

  list->setCurrentRow(0);
  // Deletes "B", the file of one byte. The total falls from 3145729 to 3145728 bytes, which is
  // still exactly 3 MB.
  Click(&editor, 1022);
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"a", "c"}));
  // After a deletion the row that moved up is current and selected, so the next click deletes "a"
  // without another choice and leaves the 1 MB of "c".
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(list->item(0)->isSelected());
  EXPECT_EQ(total->text(), "3 MB");
  Click(&editor, 1022);
  EXPECT_EQ(total->text(), "1 MB");
  EXPECT_EQ(EntryCount(), 1);
  EXPECT_TRUE(testsupport::SaveGrab(&editor, "playlist_editor_rows"));
  EXPECT_TRUE(Boxes().empty());

  // Removes the last track, so that the sort after it meets an empty list. Up to here no command
  // has shown a box.
  Click(&editor, 1022);
  Click(&editor, 1002);  // empty now
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "Nothing to do");
  EXPECT_EQ(Boxes()[0].Caption, "VELLOR Error");
  EXPECT_EQ(Boxes()[0].Owner, editor.Handle());
}

TEST_F(EditorTest, NewEmptiesTheListOnlyAfterYes) {
  TPlaylistEditor editor(0);
  Menu(&editor, 40001);  // empty list: no question
  EXPECT_TRUE(FUi.Calls().empty());
  Put({"/m/a.mp3", "/m/b.mp3"});
  // The tracks were added past the open editor, so it has to rebuild its rows from the table.
  editor.Refresh(-1);
  FUi.AnswerButton(ui::btNo);
  Menu(&editor, 40001);
  EXPECT_EQ(EntryCount(), 2);
  FUi.AnswerButton(ui::btYes);
  Menu(&editor, 40001);
  EXPECT_EQ(EntryCount(), 0);
  EXPECT_TRUE(Rows(&editor).empty());
  EXPECT_EQ(Child<QLabel>(&editor, 1007)->text(), "0 MB");
  // The first New met an empty list and asked nothing; the two boxes belong to the refused and the
  // confirmed attempt.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].Text, "Do you really want to remove the current list?");
  EXPECT_EQ(Boxes()[1].Caption, "VELLOR");
  EXPECT_EQ(Boxes()[1].Buttons, ui::btYes | ui::btNo);
}

TEST_F(EditorTest, DroppedFilesAreAddedWhateverTheListKind) {
  // Starts as an RA list on purpose. The insert commands would refuse MPx files here, but a drop
  // takes both kinds.
  Put({"/r/talk.ra"});
  TPlaylistEditor editor(0);
  editor.show();
  QMimeData data;
  // The text file is to be skipped without a box, and the upper-case extension shows that case
  // does not matter.
  data.setUrls({QUrl::fromLocalFile("/d/one.mp3"), QUrl::fromLocalFile("/d/readme.txt"),
                QUrl::fromLocalFile("/d/two.RA")});
  const QPoint at(50, 50);
  // The events are sent by hand in the order a real drag gives them: enter, move, drop. The enter
  // event must be accepted, as a window that refuses it would get no drop from a real drag.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&editor, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&editor, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&editor, &drop);
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"talk", "one", "two"}));
}

TEST_F(EditorTest, InsertCommandsRefuseTheOtherKindAndKeepTheLastFolder) {
  TPlaylistEditor editor(0);
  const std::string song = FDir / "song.mp3";
  WriteFile(song, "123");
  FUi.AnswerFiles({song});
  Menu(&editor, 40004);
  EXPECT_EQ(Rows(&editor), std::vector<std::string>{"song"});
  // The folder of the chosen file is remembered with its final separator, ready to be the start of
  // the next dialog.
  EXPECT_EQ(EditorKeys().LastPath, FDir.Path() + "/");
  EXPECT_EQ(FUi.Calls().back().Text, "");  // the first dialog starts at an empty LastPath

  FUi.ClearCalls();
  Menu(&editor, 40007);
  Menu(&editor, 40008);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].Text, "Playlist includes already MPx files");
  EXPECT_EQ(Boxes()[1].Text, "Playlist includes already MPx files");
  EXPECT_EQ(Boxes()[0].Caption, "VELLOR Error");
  // Both calls are the boxes counted above, so the refusal comes before any chooser opens.
  EXPECT_EQ(FUi.Calls().size(), 2u);  // no chooser

  // The table is swapped without a refresh of the window. The refusals that follow show that the
  // kind is worked out from the table and not from the rows on view.
  ClearTable();
  Put({"/r/talk.ra"});
  FUi.ClearCalls();
  Menu(&editor, 40004);
  Menu(&editor, 40005);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].Text, "Playlist includes already RA files");

  // A folder of RA files, chosen in the folder browser.
  std::filesystem::create_directories(FDir / "ra");
  WriteFile(FDir / "ra/x.ra", "x");
  // Lies in the same folder as x.ra and must be left out, as the command takes RA files only.
  WriteFile(FDir / "ra/y.mp3", "y");
  FUi.ClearCalls();
  FUi.AnswerText(FDir / "ra");
  Menu(&editor, 40008);
  ASSERT_EQ(FUi.Calls().size(), 1u);
  EXPECT_EQ(FUi.Calls()[0].Kind, TKind::ChooseFolder);
  EXPECT_EQ(FUi.Calls()[0].Caption, "Choose a directory which includes RA files");
  // The command rebuilds the whole list, so "talk", which was put in past the editor, shows up now
  // along with "x".
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"talk", "x"}));
}

TEST_F(EditorTest, LoadTakesEveryChosenPlaylistAndSaveAppendsTheExtension) {
  // One list ends its lines with LF and the other with CR LF; the names must come out without
  // either.
  WriteFile(FDir / "one.m3u", "/a/first.mp3\n");
  WriteFile(FDir / "two.m3u", "/a/second.mp3\r\n/a/third.mp3\r\n");
  TPlaylistEditor editor(0);
  // Both playlists come from a single dialog and are appended in the order chosen. The last track
  // added, row 2, becomes the current one.
  FUi.AnswerFiles({FDir / "one.m3u", FDir / "two.m3u"});
  Menu(&editor, 40002);
  EXPECT_EQ(Rows(&editor), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(Child<QListWidget>(&editor, 1019)->currentRow(), 2);

  // The name has no extension, so the editor adds .m3u for a list of MPx files. The lines are
  // written with LF even though one source used CR LF.
  FUi.AnswerText(FDir / "saved");
  Menu(&editor, 40003);
  EXPECT_EQ(ReadFile(FDir / "saved.m3u"), "/a/first.mp3\n/a/second.mp3\n/a/third.mp3\n");

  ClearTable();
  // With the default options the drive is dropped and the RA list gets its prefix: C:\r\talk.RA is
  // written as FILE:\r\talk.RA. The chosen name ends in .ram already and stays as it is.
  Put({"C:\\r\\talk.RA"});
  FUi.AnswerText(FDir / "talks.ram");
  Menu(&editor, 40003);
  EXPECT_EQ(ReadFile(FDir / "talks.ram"), "FILE:\\r\\talk.RA\n");

  ClearTable();
  FUi.ClearCalls();
  Menu(&editor, 40003);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "Nothing to do");
  EXPECT_EQ(Boxes()[0].Caption, "VELLOR");
}

TEST_F(EditorTest, ThePlayerGetsTheTableTheHostValueAndTheModeWhileTheEditorIsDisabled) {
  // The editor asks for the library by its usual name and gets the fake one, which notes its
  // arguments and returns 0.
  ReplaceLibrary("halviont.dll", FAKERIO_LIBRARY);
  Put({"/m/a.mp3", "/m/b.mp2"});
  // Four different bytes, so the checks further down can tell in which order the size is stored.
  PlaylistTable[1].Size = 0x01020304;
  TPlaylistEditor editor(0x7fff1234);
  editor.show();
  Click(&editor, 1001);
  Click(&editor, 1005);
  // Erasing asks first. A No must not reach the library, so the four clicks give three calls.
  FUi.AnswerButton(ui::btNo);
  Click(&editor, 1006);
  FUi.AnswerButton(ui::btYes);
  Click(&editor, 1006);
  auto& calls = FakeCalls();
  ASSERT_EQ(calls.size(), 3u);
  // The calls come in the order of the clicks: feeding, info, init.
  const int32_t modes[] = {0, 1, 2};
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].Mode, modes[i]);
    // The editor must be disabled before the library is entered and enabled again afterwards,
    // which the check after the loop covers.
    EXPECT_FALSE(calls[i].DialogEnabled);
    EXPECT_EQ(calls[i].Dialog, editor.Handle());
    EXPECT_EQ(calls[i].HostValue, 0x7fff1234);
    // 1024 entries of 264 bytes make 270336. The library gets the whole table and not just the
    // part in use, so nothing has to pass the count along.
    ASSERT_EQ(calls[i].Table.size(), 270336u);
    EXPECT_EQ(std::memcmp(calls[i].Table.data(), PlaylistTable, 270336), 0);
  }
  const unsigned char* t = calls[0].Table.data();
  // The second entry starts 264 bytes in: 260 bytes of path and then 4 of size. The size
  // 0x01020304 lies as 04 03 02 01 at offsets 260 to 263.
  EXPECT_STREQ(reinterpret_cast<const char*>(t + 264), "/m/b.mp2");
  EXPECT_EQ(t[264 + 260], 0x04);  // little-endian size after the 260-byte path
  EXPECT_EQ(t[264 + 263], 0x01);
  // A path whose first byte is 0 marks the end; after two tracks that is entry 2.
  EXPECT_EQ(t[2 * 264], 0);  // the list ends
  EXPECT_TRUE(editor.isEnabled());
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].Text, "Do you really want to erase all tracks?");
  EXPECT_EQ(Boxes()[0].Caption, "VELLOR Error");
}

TEST_F(EditorTest, PlayerCallsAreRefusedWithTheirTexts) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Entries;
    int Button;
    // Runs after the defaults are in place, so a case states only what differs from a working
    // set-up.
    std::function<void()> Setup;
    const char* Text;
    const char* Caption;
  };
  // A single RA track is enough to refuse the whole list. The info command needs no tracks, so its
  // case gets as far as loading the library with an empty list. The last case loads a library that
  // exists but exports a different entry, so only the search for the function fails.
  const TCase cases[] = {
      {"empty list", {}, 1001, [] {}, "Nothing to do", "VELLOR"},
      {"RA list",
       {"/r/a.ra", "/m/b.mp3"},
       1001,
       [] {},
       "Realaudio files can't be handled by the RIO",
       "VELLOR Error"},
      {"upper-case RA",
       {"/r/A.RA"},
       1001,
       [] {},
       "Realaudio files can't be handled by the RIO",
       "VELLOR Error"},
      {"NT library missing",
       {"/m/a.mp3"},
       1001,
       [] { HideLibrary("halviont.dll"); },
       "Can't load halviont.dll!",
       "VELLOR Error"},
      {"9x library missing",
       {},
       1005,
       [] {
         // Without this the editor would ask for halviont.dll, which is replaced by the fake
         // library, and the call would go through.
         SetPlatformIsNT(false);
         HideLibrary("halvio.dll");
       },
       "Can't load halvio.dll!",
       "VELLOR Error"},
      {"entry missing",
       {"/m/a.mp3"},
       1001,
       [] { ReplaceLibrary("halviont.dll", PLISTOR_LIBRARY); },
       "Can't get function address!",
       "VELLOR Error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Overrides last until they are reset, so a library hidden by one case would still be missing
    // in the next.
    ResetLibraryOverrides();
    ReplaceLibrary("halviont.dll", FAKERIO_LIBRARY);
    ReplaceLibrary("halvio.dll", FAKERIO_LIBRARY);
    SetPlatformIsNT(std::nullopt);
    c.Setup();
    ClearTable();
    for (const char* e : c.Entries) ASSERT_TRUE(add_playlist_file(e));
    FUi.ClearCalls();
    TPlaylistEditor editor(0);
    Click(&editor, c.Button);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].Text, c.Text);
    EXPECT_EQ(Boxes()[0].Caption, c.Caption);
    // A refusal must not leave the window disabled, wherever the call was given up.
    EXPECT_TRUE(editor.isEnabled());
  }
  // None of the refused cases got through to the player function.
  EXPECT_TRUE(FakeCalls().empty());
}

TEST_F(EditorTest, TheVersionAnswerPicksThePlayerLibrary) {
  EXPECT_STREQ(PlayerLibraryName(), "halviont.dll");
  SetPlatformIsNT(false);
  ReplaceLibrary("halvio.dll", FAKERIO_LIBRARY);
  // Hiding the NT name shows that the editor does not try it first or fall back on it.
  HideLibrary("halviont.dll");
  TPlaylistEditor editor(5);
  Click(&editor, 1005);  // info goes out even for an empty list
  ASSERT_EQ(FakeCalls().size(), 1u);
  EXPECT_EQ(FakeCalls()[0].Mode, 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EditorTest, HostIniKeepsItsOtherLinesAndReadsBackInConfigparser) {
  const std::string ini = FDir / "VELLOR.INI";
  // The text is awkward on purpose: a comment, spaces at a line's end, spaces round an equals
  // sign, a blank line, and a section after [Vellor]. New keys have to go in before [Last], and
  // everything else must stay byte for byte.
  const std::string before =
      "; host settings\r\n"
      "[Settings]\r\n"
      "Speed=8\r\n"
      "Path=C:\\CDCOPY\\  \r\n"
      "\r\n"
      "[Vellor]\r\n"
      "Drive = E\r\n"
      "RIOport=0\r\n"
      "[Last]\r\n"
      "Name=x\r\n";
  WriteFile(ini, before);
  ReadEditorKeys();
  // The file says 0, and reading turns that into 888, the port of the first radio button.
  EXPECT_EQ(EditorKeys().RIOport, 888);
  {
    TPlaylistEditor editor(0);
    TRioOptions options(&editor);
    EXPECT_TRUE(Child<QRadioButton>(&options, 1009)->isChecked());  // 0 counts as LPT1
    EXPECT_EQ(options.objectName(), "111");
    Child<QRadioButton>(&options, 1010)->click();
    // The folder is answered with a final slash, and the field shows it without one.
    FUi.AnswerText(FDir / "player/");
    Click(&options, 1013);
    EXPECT_EQ(Child<QLineEdit>(&options, 1012)->text().toStdString(), FDir / "player");
    EXPECT_TRUE(testsupport::SaveGrab(&options, "playlist_rio_options"));
    // OK stores the port and the folder in the file. LastPath has its own write further down,
    // which must keep these two.
    Click(&options, 1);
  }
  EditorKeys().LastPath = "/music/new/";
  WriteLastPath();
  const std::string after = ReadFile(ini);
  // RIOport exists and is changed where it stands, from 0 to 632. RIOSPath and LastPath are new
  // and go to the end of their section in the order they were written. The line ends stay CR LF.
  const std::string expected =
      "; host settings\r\n"
      "[Settings]\r\n"
      "Speed=8\r\n"
      "Path=C:\\CDCOPY\\  \r\n"
      "\r\n"
      "[Vellor]\r\n"
      "Drive = E\r\n"
      "RIOport=632\r\n"
      "RIOSPath=" +
      (FDir / "player") +
      "\r\n"
      "LastPath=/music/new/\r\n"
      "[Last]\r\n"
      "Name=x\r\n";
  EXPECT_EQ(after, expected);
  // A second, independent reader checks the file. Interpolation is off so that a percent sign in a
  // path means nothing special, and optionxform=str keeps the case of the keys.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "v=c['Vellor']\n"
      "print(v['RIOport'],v['RIOSPath'],v['LastPath'],v['Drive'],c['Settings']['Speed'],"
      "c['Last']['Name'],sep='|')\n";
  // Any value but 0 will do: if the program does not finish, it stays and the check fails.
  int status = -1;
  const std::string out =
      RunTool("/usr/bin/python3",
              {"-c", QString::fromStdString(script), QString::fromStdString(ini)}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "632|" + (FDir / "player") + "|/music/new/|E|8|x\n");

  // A typed folder counts, and the read adds the final separator.
  {
    TRioOptions options(nullptr);
    // The field shows the folder stored before, and typed keys would be added to that text.
    Child<QLineEdit>(&options, 1012)->setText("");
    QTest::keyClicks(Child<QLineEdit>(&options, 1012), "/typed/folder");
    Child<QRadioButton>(&options, 1011)->click();
    Click(&options, 1);
  }
  // Reads the file again, so the checks see what was stored and not what the dialog left in
  // memory. The typed /typed/folder comes back as /typed/folder/.
  ReadEditorKeys();
  EXPECT_EQ(EditorKeys().RIOSPath, "/typed/folder/");
  EXPECT_EQ(EditorKeys().RIOport, 616);
  EXPECT_EQ(EditorKeys().LastPath, "/music/new/");
}

TEST_F(EditorTest, AnIniThatCannotBeWrittenSaysSo) {
  // A folder of that name makes opening the file for writing fail whoever runs the test, which
  // file permissions would not do for root.
  std::filesystem::create_directories(FDir / "VELLOR.INI");  // a folder in its place
  TRioOptions options(nullptr);
  Click(&options, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "Can't write " + (FDir / "VELLOR.INI"));
}

TEST_F(EditorTest, AboutLinksOpenThroughTheLauncher) {
  TAboutBox about(nullptr);
  EXPECT_EQ(about.objectName(), "110");
  EXPECT_EQ(about.windowTitle(), "About");
  about.show();
  for (int id : {1004, 1008, 1014}) {
    auto* link = Child<QLabel>(&about, id);
    QTest::mouseClick(link, Qt::LeftButton);
  }
  ASSERT_EQ(FLauncher.Launches().size(), 3u);
  // A search backwards from position 0 can match only at the very start, so this asks whether the
  // third target begins with mailto:.
  EXPECT_EQ(FLauncher.Launches()[2].Target.rfind("mailto:", 0), 0u);
  EXPECT_TRUE(testsupport::SaveGrab(&about, "playlist_about"));
}

TEST_F(EditorTest, TheHostOpensTheEditorWhichHandsItsListToThePlayer) {
  ReplaceLibrary("halviont.dll", FAKERIO_LIBRARY);
  // LastPath has no final slash here; the chooser must still start at "/old/", as reading adds it.
  WriteFile(FDir / "VELLOR.INI", "[Vellor]\r\nLastPath=/old\r\n");
  const std::string song = FDir / "song.mp3";
  WriteFile(song, "abc");
  bool seen = false;
  // The call further down blocks in the editor's own event loop. A timer of zero, set before it,
  // fires inside that loop and plays the user.
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w->objectName() != "104") return;
    // Tells a run through the real editor window from one where some other window, or none, was
    // found.
    seen = true;
    // The editor's own "Insert MPx file" starts at LastPath as read (with its "/").
    FUi.AnswerFiles({song});
    w->findChild<QAction*>("40004")->trigger();
    w->findChild<QPushButton*>("1001")->click();
    testsupport::SaveGrab(w, "playlist_editor_host");
    // Closing the editor ends the blocking call. The variables captured by reference are still
    // alive then, because this function has not gone on.
    w->findChild<QPushButton*>("1")->click();
  });
  std::string error;
  EXPECT_EQ(host::RunPlaylistEditor(PLISTOR_LIBRARY, 4242, error), 1) << error;
  EXPECT_TRUE(seen);
  ASSERT_EQ(FakeCalls().size(), 1u);
  EXPECT_EQ(FakeCalls()[0].HostValue, 4242);
  // The first entry's path sits at offset 0 of the table and ends with a zero byte, so the
  // recorded bytes read as a plain string.
  EXPECT_STREQ(reinterpret_cast<const char*>(FakeCalls()[0].Table.data()), song.c_str());
  EXPECT_EQ(FUi.Calls()[0].Text, "/old/");
  // LastPath is written when the editor closes.
  EXPECT_EQ(ReadFile(FDir / "VELLOR.INI"), "[Vellor]\r\nLastPath=" + FDir.Path() + "/\r\n");
}

TEST_F(EditorTest, EachOpeningStartsWithAnEmptyTableAndTotal) {
  const std::string big = FDir / "big.mp3";
  WriteFile(big, std::string(2 * 1048576, 'b'));
  // Leaves a track of 2 MB in the table before the editor opens. A start without clearing would
  // show one row and "2 MB".
  ASSERT_TRUE(add_playlist_file(big));
  // Both stay empty if the timer finds no window, and then the checks for "0 MB" and "0" fail.
  std::string total, rows;
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    total = w->findChild<QLabel*>("1007")->text().toStdString();
    rows = std::to_string(w->findChild<QListWidget*>("1019")->count());
    w->findChild<QPushButton*>("2")->click();
  });
  // The result is 1 although the window is left through Cancel.
  EXPECT_EQ(RunPlaylistEditor(0), 1);
  EXPECT_EQ(total, "0 MB");
  EXPECT_EQ(rows, "0");
  EXPECT_EQ(EntryCount(), 0);
}

TEST_F(EditorTest, ThePlayerStandInCopiesListsAndEmptiesItsFolder) {
  const std::string player = FDir / "player";
  // No override is set in this test, so the player library found under its own name is used. It
  // copies into the folder named here, which does not exist yet and has to be made by the feeding.
  WriteFile(FDir / "VELLOR.INI", "[Vellor]\r\nRIOSPath=" + player + "\r\n");
  std::filesystem::create_directories(FDir / "music");
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    std::string bytes(100000 + i * 777, '\0');
    // The contents differ from file to file through i, and the shift changes them every 128 bytes,
    // so swapped, shortened or misplaced blocks alter the checksum.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 31 + i) ^ (k >> 7));
    files.push_back(FDir / ("music/t" + std::to_string(i) + ".mp3"));
    WriteFile(files.back(), bytes);
    ASSERT_TRUE(add_playlist_file(files.back()));
  }
  // Can be listed though the file does not exist. It has to be named in the report without
  // stopping the other copies.
  ASSERT_TRUE(add_playlist_file(FDir / "music/missing.mp3"));
  TPlaylistEditor editor(0);
  Click(&editor, 1001);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string copy = player + "/t" + std::to_string(i) + ".mp3";
    const std::string want = RunTool("/usr/bin/sha256sum", {QString::fromStdString(files[i])});
    const std::string got = RunTool("/usr/bin/sha256sum", {QString::fromStdString(copy)});
    // Two failed runs would both give short texts that might be equal, so a full checksum is
    // required first. Only its 64 digits are compared, because the file name printed after it
    // differs.
    ASSERT_GE(want.size(), 64u);
    EXPECT_EQ(got.substr(0, 64), want.substr(0, 64));
  }
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].Text.find("3 file(s) copied"), std::string::npos);
  EXPECT_NE(Boxes()[0].Text.find("missing.mp3"), std::string::npos);
  EXPECT_EQ(Boxes()[0].Owner, editor.Handle());

  FUi.ClearCalls();
  Click(&editor, 1005);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].Text.find("Tracks on the player (" + player + "): 3"), std::string::npos);
  EXPECT_NE(Boxes()[0].Text.find("t2.mp3"), std::string::npos);

  // Erasing removes the files of the player folder but leaves a folder inside it alone.
  std::filesystem::create_directories(player + "/keep");
  FUi.ClearCalls();
  FUi.AnswerButton(ui::btYes);
  Click(&editor, 1006);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(player))
    left.push_back(e.path().filename().native());
  EXPECT_EQ(left, std::vector<std::string>{"keep"});
  for (const std::string& f : files) EXPECT_TRUE(std::filesystem::exists(f));
}

// Entries of one name from different folders would land on one file of the player: the
// first one copied stays, each later one is reported, and the count is what the folder holds.
TEST_F(EditorTest, FeedingKeepsTheFirstFileOfANameAndCountsWhatThePlayerHolds) {
  struct {
    const char* what;
    std::vector<std::string> entries;          // under music/
    std::vector<std::string> earlier;          // in the player from an earlier feeding
    // An empty entry means that the file is the one left by the earlier feeding.
    std::map<std::string, std::string> holds;  // player file -> the entry it must be
    std::vector<std::pair<std::string, std::string>> clashes;  // entry refused, entry kept
  } cases[] = {
      {"one name in two folders",
       {"a/x.mp3", "b/x.mp3"},
       {},
       {{"x.mp3", "a/x.mp3"}},
       {{"b/x.mp3", "a/x.mp3"}}},
      {"one entry twice",
       {"a/x.mp3", "a/x.mp3"},
       {},
       {{"x.mp3", "a/x.mp3"}},
       {{"a/x.mp3", "a/x.mp3"}}},
      {"three of one name among others",
       {"a/x.mp3", "b/y.mp3", "b/x.mp3", "c/x.mp3"},
       {},
       {{"x.mp3", "a/x.mp3"}, {"y.mp3", "b/y.mp3"}},
       {{"b/x.mp3", "a/x.mp3"}, {"c/x.mp3", "a/x.mp3"}}},
      {"names that differ in case",
       {"a/x.mp3", "b/X.mp3"},
       {},
       {{"x.mp3", "a/x.mp3"}, {"X.mp3", "b/X.mp3"}},
       {}},
      {"a file of an earlier feeding is replaced",
       {"a/x.mp3"},
       {"x.mp3"},
       {{"x.mp3", "a/x.mp3"}},
       {}},
      {"an earlier file, then one name twice",
       {"b/x.mp3", "a/x.mp3"},
       {"x.mp3", "z.mp3"},
       {{"x.mp3", "b/x.mp3"}, {"z.mp3", ""}},
       {{"a/x.mp3", "b/x.mp3"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a root of its own, so files copied by one case are not taken for earlier
    // files by the next.
    const std::string root = FDir / ("feed" + std::to_string(n++));
    const std::string player = root + "/player";
    std::filesystem::create_directories(player);
    WriteFile(FDir / "VELLOR.INI", "[Vellor]\r\nRIOSPath=" + player + "\r\n");
    for (const std::string& e : c.earlier) WriteFile(player + "/" + e, "from an earlier feeding");
    ClearTable();
    for (const std::string& e : c.entries) {
      const std::string path = root + "/music/" + e;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      // Each source's bytes are its own.
      std::string bytes(50000 + e.size() * 311, '\0');
      // The entries are all 7 characters long, so each source has 50000 + 7 * 311 = 52177 bytes.
      // The folder's letter shifts every byte: a/x.mp3 and b/x.mp3 have equal sizes, and only the
      // contents tell which one was copied.
      for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>(k * 7 + static_cast<unsigned char>(e[0]) * 13);
      WriteFile(path, bytes);
      ASSERT_TRUE(add_playlist_file(path));
    }
    FUi.ClearCalls();
    TPlaylistEditor editor(0);
    Click(&editor, 1001);

    std::set<std::string> held;
    for (const auto& f : std::filesystem::directory_iterator(player))
      held.insert(f.path().filename().native());
    std::set<std::string> want;
    for (const auto& [name, entry] : c.holds) want.insert(name);
    // The whole folder is compared, so an extra file, such as a clash stored under a new name,
    // fails as well.
    EXPECT_EQ(held, want);
    for (const auto& [name, entry] : c.holds) {
      SCOPED_TRACE(name);
      const std::string got =
          testsupport::RunProgram("/usr/bin/sha256sum", {player + "/" + name}).Out.substr(0, 64);
      // For a file of the earlier feeding the same text is written once more outside the player
      // folder, to have something to compare with.
      const std::string source = entry.empty() ? FDir / "earlier" : root + "/music/" + entry;
      if (entry.empty()) WriteFile(source, "from an earlier feeding");
      const std::string expected =
          testsupport::RunProgram("/usr/bin/sha256sum", {source}).Out.substr(0, 64);
      ASSERT_EQ(expected.size(), 64u);
      EXPECT_EQ(got, expected);
    }
    ASSERT_EQ(Boxes().size(), 1u);
    const std::string text = Boxes()[0].Text;
    // Files left from an earlier feeding are held but were not copied now. In the last case the
    // player holds x.mp3 and z.mp3, and the count must be 1.
    size_t copied = 0;
    for (const auto& [name, entry] : c.holds) copied += entry.empty() ? 0 : 1;
    EXPECT_EQ(text.rfind(std::to_string(copied) + " file(s) copied to the player folder", 0), 0u)
        << text;
    for (const auto& [refused, kept] : c.clashes) {
      // Each refused entry has a line that names both full paths, since the file name alone would
      // not tell the two apart.
      EXPECT_NE(
          text.find("\n" + root + "/music/" + refused +
                    ": a file of this name was already copied from " + root + "/music/" + kept),
          std::string::npos)
          << text;
    }
    EXPECT_EQ(Boxes()[0].Caption, c.clashes.empty() ? "VELLOR" : "VELLOR Error");
  }
}

TEST_F(EditorTest, TheLibrariesExportOnlyTheirEntries) {
  // The expected names come from the same entry list the plugin's sources include, so a new entry
  // does not need to be repeated here.
  const std::vector<std::string> player = {HALVIO_ENTRY_LIST(ENTRY_NAME)};
  const std::pair<std::string, std::set<std::string>> libraries[] = {
      {PLISTOR_LIBRARY, {"playlist_editor"}},
      {HALVIONT_LIBRARY, {player.begin(), player.end()}},
      {FindLibrary("halvio.dll"), {player.begin(), player.end()}},
  };
  for (const auto& [file, names] : libraries) {
    SCOPED_TRACE(file);
    ASSERT_FALSE(file.empty());
    // Lists the symbols each library defines for others to link to, with the name as the first
    // word of each line.
    const std::string out = RunTool(
        "/usr/bin/nm", {"-D", "--defined-only", "--format=posix", QString::fromStdString(file)});
    std::set<std::string> found;
    size_t pos = 0;
    while (pos < out.size()) {
      const size_t end = out.find('\n', pos);
      // On a last line without a line end, end is npos and the length becomes huge; substr cuts it
      // at the end of the text.
      const std::string line = out.substr(pos, end - pos);
      pos = end == std::string::npos ? out.size() : end + 1;
      if (!line.empty()) found.insert(line.substr(0, line.find(' ')));
    }
    // The sets must be equal, so a helper that becomes visible by accident fails just like an
    // entry that is gone.
    EXPECT_EQ(found, names);
  }
}

}  // namespace
