// The rip batch through the real window on a disc image: every mode with both encoder
// types, aborts that land mid-track or mid-conversion, failures, and the finishing of
// dropped files. Results are judged by outside tools (ffprobe, ffmpeg, soxi, mutagen).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/mm/mmio.h"
#include "platform/ui/userinterface.h"
#include "platform/win/registry.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/app/uihooks.h"
#include "ripper/audio/mmacmdlg.h"
#include "ripper/audio/trigger.h"
#include "ripper/cd/cdreader.h"
#include "tests/fixtures/quillet_home.h"
#include "tests/support/acm_layer3.h"
#include "tests/support/grabs.h"
#include "tests/support/pump.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Stereo sample frames in one CD sector: 2352 bytes of 4 bytes each. 75 sectors make 44100, one
// second.
constexpr int kSectorSamples = 588;
// Track lengths in sectors, the same numbers as the --tracks list in SetUp; change both together.
// Track 1 has 242 * 588 = 142296 frames, about 3.2 seconds.
const std::vector<int32_t> kLengths = {242, 190, 303};  // neither 15 nor 26 divides them

void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected text
// notices a deleted file as well as a changed one.
std::string ReadText(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The image's tone of a track: left and right pitch in Hz.
double LeftHz(int Track) { return 9.0 * (100 + 7 * Track); }
// Track 1 has 963 Hz on the left and 1449 Hz on the right, track 3 has 1089 and 1647. No pitch
// occurs twice among the three tracks and two channels, so a tone tells both track and side.
double RightHz(int Track) { return 9.0 * (150 + 11 * Track); }

// The Goertzel filter: the power of one frequency in one channel of interleaved stereo. i starts
// at the channel's number and steps by 2 to stay on that side. The result is not scaled and grows
// with the length, so compare values from the same buffer only.
double Goertzel(const std::vector<int16_t>& Samples, int Channel, double Hz) {
  const double w = 2 * M_PI * Hz / 44100.0, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = Channel; i < Samples.size(); i += 2) {
    const double s = Samples[i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Asks ffprobe for one entry, printed without its key, and keeps the first line, as the tool may
// print more than one. If the tool gives nothing the result is empty and the caller's comparison
// fails.
std::string Probe(const std::string& File, const std::string& Entry) {
  std::string out;
  fixtures::RunTool("/usr/bin/ffprobe",
                    {"-v", "error", "-show_entries", Entry, "-of", "default=nw=1:nk=1", File}, ".",
                    &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const size_t nl = out.find('\n');
  return nl == std::string::npos ? out : out.substr(0, nl);
}

// The tag as mutagen reads it: version|title|artist|album|year|comment|track|genre.
std::string MutagenTag(const std::string& File) {
  // A frame that the tag lacks gives an empty field, so the count of bars stays the same. The
  // comment is found by prefix, because mutagen's key for it also carries description and
  // language. A version of (1, 1) stands for an ID3v1.1 tag.
  std::string out;
  fixtures::RunTool(
      "/usr/bin/python3",
      {"-c",
       "import sys, mutagen.id3 as i\n"
       "t = i.ID3(sys.argv[1])\n"
       "g = lambda k: str(t[k]) if k in t else ''\n"
       "c = [str(f) for k, f in t.items() if k.startswith('COMM')]\n"
       "print('%s|%s|%s|%s|%s|%s|%s|%s' % (t.version, g('TIT2'), g('TPE1'), g('TALB'), "
       "g('TDRC'), c[0] if c else '', g('TRCK'), g('TCON')))",
       File},
      ".", &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A hold on a chain's worker: the Nth call from a thread other than the UI thread waits
// until released.
struct TGate {
  // Lock guards Released alone; the other fields are atomic because the test's thread sets and
  // reads them while a worker passes. HoldAt of -1 holds nobody, since the first counted call
  // already has number 1.
  std::mutex Lock;
  std::condition_variable Cv;
  std::atomic<int> Calls{0};
  std::atomic<bool> Held{false};
  std::atomic<int> HoldAt{-1};
  bool Released = false;

  void Pass() {
    // The UI thread neither counts nor waits. It is the thread that later calls Release, so
    // holding it here would hang the test.
    if (QThread::currentThread() == qApp->thread()) return;
    // Compared for equality, so one call alone is held; those before and after it go straight
    // through.
    if (++Calls != HoldAt) return;
    std::unique_lock l(Lock);
    // Set just before the wait, so a test that sees Held knows the worker has reached the gate.
    // Release needs Lock, which the wait gives up, and therefore cannot slip in between.
    Held = true;
    Cv.wait(l, [&] { return Released; });
  }
  // The flag is changed under Lock, so the worker cannot miss it between testing it and falling
  // asleep. Once open the gate stays open, and a release with nobody waiting does no harm, which
  // TearDown relies on.
  void Release() {
    std::lock_guard l(Lock);
    Released = true;
    Cv.notify_all();
  }
};

class BatchTest : public fixtures::QuilletHomeTest {
 protected:
  void SetUp() override {
    QuilletHomeTest::SetUp();
    // A failed ASSERT in the base's SetUp returns from that function only; without this test the
    // setup would go on with no home to work in.
    if (HasFatalFailure()) return;
    // Put in place before any window exists, so that message boxes land in the script, where tests
    // answer and count them, and do not wait for a user.
    ui::SetUserInterface(&Ui);
    Change([&](TQuillet_Reg& R) {
      R.Show_Tips = false;
      R.Output.Use_Desktop = false;
      R.Output.Alt_Path = Out;
    });
    // The lengths must equal kLengths, and the tone pattern is what LeftHz and RightHz describe.
    Image = fixtures::MakeDiscImage(Folder, "disc",
                                    {"--tracks", "242,190,303", "--patterns", "tone,tone,tone"});
    Ui.ClearCalls();
  }
  void TearDown() override {
    // Both gates open before the window goes: a test that left through a failed ASSERT may still
    // have a worker waiting, and taking down the window could then wait for it without end.
    for (TGate* g : {&RipGate, &ConvertGate}) g->Release();
    // The window is destroyed while the free-space function and the scripted interface are still
    // in place, and these are taken back afterwards.
    W.reset();
    SetDiskFreeSpaceFunc(nullptr);
    ui::SetUserInterface(nullptr);
    QuilletHomeTest::TearDown();
  }

  // Loads the stored settings, lets Body alter some and stores the whole record again, so that
  // fields Body does not touch keep the values of earlier calls.
  template <typename F>
  void Change(F Body) {
    TQuillet_Reg r;
    LoadSettings(r);
    Body(r);
    SaveSettings(r);
  }

  // Mode 0 encodes while ripping; 1 rips a track to WAV and converts it before the next; 2 rips
  // all the tracks and then converts them; 3 stops at the WAVs. Bitrate 9 goes with the 160 kbit/s
  // that the mode test expects of encoder 0, while encoder 1 takes its rate from the stored wave
  // format.
  void Settings(int Mode, int Encoder, bool DeleteWav = true) {
    Change([&](TQuillet_Reg& R) {
      R.Encode_MP3 = static_cast<uint8_t>(Mode);
      R.Encoder_Type = static_cast<uint8_t>(Encoder);
      R.Delete_Wav = DeleteWav;
      R.Bitrate = 9;
    });
    if (Encoder == 1) {
      // The ASSERT on an empty format reports a system without the codec here, before a batch
      // could fail for a reason harder to see.
      const std::vector<uint8_t> f = acmtest::Layer3(3);  // 128 kbit/s, 44.1 kHz, stereo
      ASSERT_FALSE(f.empty()) << "no Layer-3 codec";
      SaveWaveFormat(HKEY_CURRENT_USER, kSettingsKey, "WAVEFORMAT",
                     reinterpret_cast<const WAVEFORMATEX*>(f.data()));
    }
  }

  // The window on the image, with names, tags and the given tracks checked.
  void Open(const std::set<int>& Checked) {
    W = std::make_unique<TFMain>();
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    // The rows are not counted on right after the window shows, so the list is awaited. Titles and
    // check marks set before the three rows exist would have nowhere to go.
    ASSERT_TRUE(PumpUntil([&] { return W->xlvTracks->topLevelItemCount() == 3; }, 10000));
    W->eArtist->setText("Band");
    W->eAlbum->setText("Album");
    W->eTag_Year->setText("1999");
    W->cbTag_Genre->setCurrentIndex(W->cbTag_Genre->findText("Rock"));
    const char* titles[] = {"Intro", "Middle", "Outro"};
    // Checked holds track numbers from 1, the rows count from 0: {1, 3} marks rows 0 and 2.
    for (int i = 0; i < 3; ++i) {
      W->xlvTracks->topLevelItem(i)->setText(0, titles[i]);
      W->xlvTracks->topLevelItem(i)->setCheckState(
          0, Checked.count(i + 1) ? Qt::Checked : Qt::Unchecked);
    }
    // Counts each return to the idle page. A batch must bring exactly one; a second one would mean
    // that the window went idle between two tracks and let the user in.
    QObject::connect(W->PageControl1, &QStackedWidget::currentChanged, W.get(), [this](int) {
      if (W->PageControl1->currentWidget() == W->TabSheet1) ++IdleTurns;
    });
    // The two gates hang on the reader and on the conversion's trigger. With HoldAt at -1 they let
    // everything through, so tests that hold nothing run at full speed.
    W->MMCDReader1->OnDataRead = [this](TObject*) { RipGate.Pass(); };
    W->MMTrigger2->OnBufferFilled = [this](TObject*, PMMWaveHdr) { ConvertGate.Pass(); };
    // Lines that were in the log before the batch. Log() leaves this many off the old end.
    mMessagesBase = W->mMessages->toPlainText().split('\n').size();
  }

  // Clicks Quillet! and waits for the window to be idle again.
  void RunBatch(int TimeoutMs = 120000) {
    // Set to zero before the click, so that the count afterwards belongs to this batch alone.
    IdleTurns = 0;
    QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
    WaitIdle(TimeoutMs);
  }
  void WaitIdle(int TimeoutMs = 120000) {
    // Waits by pumping events, since the batch moves on in the window's own event handling; a
    // blocking wait here would stop it.
    ASSERT_TRUE(PumpUntil([&] { return !W->Busy(); }, TimeoutMs)) << "still busy";
    // Nothing still pending may turn it busy again or log more.
    QTest::qWait(50);
    EXPECT_FALSE(W->Busy());
  }

  // The log lines of the batch, newest first, without their time stamps.
  std::vector<std::string> Log() const {
    // The newest line stands on top, so the batch's lines are the first ones, up to the total less
    // the base. Each has an eight-character time and a tab in front, hence the cut at 9.
    QStringList lines = W->mMessages->toPlainText().split('\n');
    std::vector<std::string> out;
    for (int i = 0; i < lines.size() - mMessagesBase; ++i) {
      const QString& l = lines[i];
      EXPECT_TRUE(l.size() > 9 && l[8] == '\t') << l.toStdString();
      out.push_back(l.mid(9).toStdString());
    }
    return out;
  }

  // One number per queue entry, in queue order. As the cases below show, 0 is not begun, 1 a rip
  // that broke off, 2 a track file still under its first name (also after Abort Current), and 5 a
  // named and tagged MP3.
  std::vector<int> States() const {
    std::vector<int> s;
    for (int i = 0; i < W->FQueue.Count(); ++i) s.push_back(W->FQueue.GetItem(i)->State);
    return s;
  }

  // Bare names, folders included. The set makes the order of the directory irrelevant, and
  // comparing it whole means that one leftover temporary file fails the test.
  std::set<std::string> OutFiles() const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(Out)) s.insert(e.path().filename().string());
    return s;
  }

  std::vector<uint8_t> DataChunk(const std::string& File) const {
    const std::vector<uint8_t> f = fixtures::ReadFile(File);
    // Walks the RIFF chunks; the first one begins at 12, after "RIFF", the size and "WAVE". The
    // loop needs 8 bytes for a chunk's name and length, and a file without a data chunk gives an
    // empty result.
    for (size_t pos = 12; pos + 8 <= f.size();) {
      const uint32_t len =
          f[pos + 4] | f[pos + 5] << 8 | f[pos + 6] << 16 | uint32_t(f[pos + 7]) << 24;
      // The end is held to the file's size, so a header that claims more than was written yields
      // the bytes that are there.
      if (std::memcmp(&f[pos], "data", 4) == 0)
        return std::vector<uint8_t>(f.begin() + pos + 8,
                                    f.begin() + std::min<size_t>(f.size(), pos + 8 + len));
      // RIFF chunks begin at even offsets, so an odd length has one pad byte after it: a chunk of
      // 5 bytes moves pos by 8 + 5 + 1 = 14.
      pos += 8 + len + (len & 1);
    }
    return {};
  }

  // An MP3 of the batch: RIFF-wrapped Layer 3 of the track's tones, its length, one tag.
  void CheckMp3(const std::string& Name, int Track, int Kbps, const std::string& Title) {
    SCOPED_TRACE(Name);
    const std::string file = Out + "/" + Name;
    ASSERT_TRUE(fs::is_regular_file(file));
    // The container must read as wav and the codec as mp3: the stream sits in a RIFF file although
    // its name ends in .mp3.
    EXPECT_EQ(Probe(file, "format=format_name"), "wav");
    EXPECT_EQ(Probe(file, "stream=codec_name"), "mp3");
    EXPECT_EQ(Probe(file, "stream=sample_rate"), "44100");
    EXPECT_EQ(Probe(file, "stream=channels"), "2");
    EXPECT_EQ(Probe(file, "stream=bit_rate"), std::to_string(Kbps * 1000));
    const std::string raw = Folder + "/decoded.raw";
    // Decoded by ffmpeg to bare 16-bit stereo, so length and tones are judged on sound and not on
    // what a header states.
    ASSERT_TRUE(fixtures::RunTool(
        "/usr/bin/ffmpeg",
        {"-v", "error", "-y", "-i", file, "-f", "s16le", "-ac", "2", "-ar", "44100", raw}, "."));
    const std::string bytes = ReadText(raw);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    // pcm holds left and right in turn, so half its size is the count of frames. For track 1 that
    // is to be near 142296.
    const double samples = pcm.size() / 2.0;
    const double expected = kLengths[Track - 1] * kSectorSamples;
    // Within one frame of 1152 samples, beside the encoder's fixed delay and padding.
    EXPECT_NEAR(samples, expected, 1152 + 1152) << "decoded samples";
    // A track that is not the one under test, for the comparison: 3 for track 1, and 1 for the
    // others.
    const int other = Track == 1 ? 3 : 1;
    // A factor of 100 in power is 20 dB. The track's own pitch must stand that far above the pitch
    // of the other track.
    EXPECT_GT(Goertzel(pcm, 0, LeftHz(Track)), 100 * Goertzel(pcm, 0, LeftHz(other)));
    EXPECT_GT(Goertzel(pcm, 1, RightHz(Track)), 100 * Goertzel(pcm, 1, RightHz(other)));
    // The right channel must hardly contain the left channel's pitch, which shows that the two
    // sides were neither swapped nor mixed.
    EXPECT_GT(Goertzel(pcm, 1, RightHz(Track)), 100 * Goertzel(pcm, 1, LeftHz(Track)));
    const std::vector<uint8_t> f = fixtures::ReadFile(file);
    ASSERT_GT(f.size(), 256u);
    // An ID3v1 tag is the last 128 bytes. The next check looks 128 bytes further up, where a
    // second tag would stand if the file had been tagged twice.
    EXPECT_EQ(std::string(f.end() - 128, f.end() - 125), "TAG");
    EXPECT_NE(std::string(f.end() - 256, f.end() - 253), "TAG");
    // The title is given by the caller; the other values are those that Open typed into the
    // window, plus the fixed comment and the track's number.
    EXPECT_EQ(MutagenTag(file), "(1, 1)|" + Title + "|Band|Album|1999|MP3 Quillet! Digital|" +
                                    std::to_string(Track) + "|Rock");
  }

  ui::TScriptedUserInterface Ui;
  std::unique_ptr<TFMain> W;
  fixtures::DiscImage Image;
  // Handlers of W use these two gates. Members go in reverse order, which would take the gates
  // before the window, so TearDown resets W itself.
  TGate RipGate, ConvertGate;
  int IdleTurns = 0;
  int mMessagesBase = 0;
};

// ---------------------------------------------------------------------------------------
// Every mode with both encoders, tracks 1 and 3 of 3.

struct TModeCase {
  int Mode;
  int Encoder;
};

class BatchModes : public BatchTest, public ::testing::WithParamInterface<TModeCase> {};

// Builds the log in the order of events and returns it reversed, because Log() puts the newest
// first. Modes 1 and 2 have the same 13 lines in another order: 1 converts before the next rip, 2
// after the line that ends the ripping. Mode 0 has 11 lines and mode 3 has 9.
std::vector<std::string> ExpectedLog(int Mode) {
  std::vector<std::string> rips;  // oldest first
  rips = {"Setting up Encoder Parameters...Done", "Setting up Internal Audio Data Path...Done",
          "Setting CDRom Reader Parameters...Done"};
  for (int t : {1, 3}) {
    char n[8];
    std::snprintf(n, sizeof n, "%02d", t);
    rips.push_back("Setting CDRom Copy Parameters...Done");
    rips.push_back(std::string("Quilling Track ") + n);
    if (Mode == 0) rips.push_back("Tagging and Renaming...Done");
    if (Mode == 1) {
      rips.push_back("Setting up Internal Data Conversion Path...Done");
      rips.push_back(std::string("Converting Track ") + n);
    }
  }
  rips.push_back("Track(s) successfully quilled!");
  if (Mode == 2)
    for (const char* n : {"01", "03"}) {
      rips.push_back("Setting up Internal Data Conversion Path...Done");
      rips.push_back(std::string("Converting Track ") + n);
    }
  rips.push_back("Successfully Quilled 2 Tracks.");
  return std::vector<std::string>(rips.rbegin(), rips.rend());
}

TEST_P(BatchModes, RipsTracksOneAndThreeToNamedTaggedFiles) {
  const TModeCase c = GetParam();
  // Stored before Open, as the window is built on the settings it finds.
  Settings(c.Mode, c.Encoder);
  Open({1, 3});
  RunBatch();
  EXPECT_EQ(IdleTurns, 1) << "the window went idle during the batch";
  EXPECT_EQ(Log(), ExpectedLog(c.Mode));
  EXPECT_TRUE(Ui.Calls().empty()) << Ui.Calls().front().Text;
  EXPECT_TRUE(W->tbQuillet->isEnabled());
  // Mode 3 encodes nothing, so both encoder types must give the same untagged WAVs, and the
  // entries end at 2 instead of 5.
  if (c.Mode == 3) {
    EXPECT_EQ(OutFiles(), (std::set<std::string>{"Track01.wav", "Track03.wav"}));
    EXPECT_EQ(States(), (std::vector<int>{2, 2}));
    for (int t : {1, 3}) {
      SCOPED_TRACE(t);
      char name[16];
      std::snprintf(name, sizeof name, "Track%02d.wav", t);
      const std::string file = Out + "/" + name;
      const fixtures::ImageTrack& tr = Image.Tracks[t - 1];
      // The sound must be the image's sectors byte for byte, so one lost, doubled or shifted
      // sector fails here.
      EXPECT_TRUE(DataChunk(file) == Image.BinSlice(tr.Start, tr.Length));
      std::string soxi;
      fixtures::RunTool("/usr/bin/soxi", {"-r", file}, ".", &soxi);
      EXPECT_EQ(soxi, "44100\n");
      fixtures::RunTool("/usr/bin/soxi", {"-c", file}, ".", &soxi);
      EXPECT_EQ(soxi, "2\n");
      fixtures::RunTool("/usr/bin/soxi", {"-b", file}, ".", &soxi);
      EXPECT_EQ(soxi, "16\n");
      const std::vector<uint8_t> f = fixtures::ReadFile(file);
      // The tag belongs to MP3s; a WAV of mode 3 must not get those 128 bytes at its end.
      EXPECT_NE(std::string(f.end() - 128, f.end() - 125), "TAG");
    }
    return;
  }
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"[Band] 01 Intro.mp3", "[Band] 03 Outro.mp3"}));
  EXPECT_EQ(States(), (std::vector<int>{5, 5}));
  // Encoder 0 runs at the rate of the Bitrate setting, encoder 1 at that of the Layer-3 format
  // Settings has stored.
  const int kbps = c.Encoder == 0 ? 160 : 128;
  CheckMp3("[Band] 01 Intro.mp3", 1, kbps, "Intro");
  CheckMp3("[Band] 03 Outro.mp3", 3, kbps, "Outro");
  testsupport::SaveGrab(W.get(), "batch-done");
}

INSTANTIATE_TEST_SUITE_P(All, BatchModes,
                         ::testing::Values(TModeCase{0, 0}, TModeCase{0, 1}, TModeCase{1, 0},
                                           TModeCase{1, 1}, TModeCase{2, 0}, TModeCase{2, 1},
                                           TModeCase{3, 0}, TModeCase{3, 1}),
                         [](const auto& I) {
                           // Turns a case into a test name such as Mode2Encoder1; names must
                           // differ within the suite, which the pair of numbers ensures.
                           return "Mode" + std::to_string(I.param.Mode) + "Encoder" +
                                  std::to_string(I.param.Encoder);
                         });

// "Copy (Clear the original-bit)": a checked Copy clears the frames' original bit.
TEST_F(BatchTest, TheCopyOptionClearsTheOriginalBit) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy);
    Settings(0, 0);
    Change([&](TQuillet_Reg& R) { R.Copy = copy; });
    Open({1});
    RunBatch();
    const std::vector<uint8_t> data = DataChunk(Out + "/[Band] 01 Intro.mp3");
    // Looks for the first frame by its sync, eleven set bits: an FF and then a byte whose top
    // three bits are set. If there is none, i stops where four bytes no longer fit and the ASSERT
    // below reports it.
    size_t i = 0;
    while (i + 4 <= data.size() && !(data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0)) ++i;
    ASSERT_LE(i + 4, data.size()) << "no MPEG frame in the data chunk";
    // In an MPEG audio header the value 0x04 of the fourth byte is the "original" flag; it must be
    // set exactly when Copy is off.
    EXPECT_EQ((data[i + 3] & 0x04) != 0, !copy);
    // The second pass writes a file of the same name, so the first one is removed and cannot be
    // taken for its result.
    std::filesystem::remove(Out + "/[Band] 01 Intro.mp3");
    // Open makes the new window before it replaces W, so without this reset two windows would
    // exist for a while.
    W.reset();
  }
}

TEST_F(BatchTest, KeepsTheWavWhenDeleteWavIsOff) {
  // With the third argument false, the WAV stays beside the finished MP3, under its track name and
  // not under the title.
  Settings(1, 0, false);
  Open({1});
  RunBatch();
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"Track01.wav", "[Band] 01 Intro.mp3"}));
}

TEST_F(BatchTest, RefusesWithoutInputsOrTracks) {
  Settings(0, 0);
  Open({});
  // Two fields are emptied at once, yet a single box must come up. After both are filled again the
  // second click gets as far as the check for tracks.
  W->eAlbum->clear();
  W->eTag_Title->clear();
  QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
  ASSERT_EQ(Ui.Calls().size(), 1u);
  // The last empty field's message wins.
  EXPECT_EQ(Ui.Calls()[0].Text,
            "Oops! In order to Quillet!, you need to specify an ID3 Tag Title. I suggest %S.");
  W->eAlbum->setText("Album");
  W->eTag_Title->setText("%S");
  QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
  ASSERT_EQ(Ui.Calls().size(), 2u);
  EXPECT_EQ(Ui.Calls()[1].Text, "You need to select a track or tracks you want to Quill.");
  // A refused click must leave no trace: not busy, and no file in the output folder.
  EXPECT_FALSE(W->Busy());
  EXPECT_TRUE(OutFiles().empty());
}

TEST_F(BatchTest, SkipsADataTrackWithALogLine) {
  Settings(3, 0);
  // SetUp's image is replaced by one with a data track after the three audio tracks. The window is
  // then made by hand, because Open waits for exactly three rows.
  fs::remove(Image.CuePath);
  Image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "242,190,303", "--data"});
  W = std::make_unique<TFMain>();
  W->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  ASSERT_TRUE(PumpUntil([&] { return W->xlvTracks->topLevelItemCount() == 4; }, 10000));
  mMessagesBase = W->mMessages->toPlainText().split('\n').size();
  W->xlvTracks->topLevelItem(0)->setCheckState(0, Qt::Checked);
  W->xlvTracks->topLevelItem(3)->setCheckState(0, Qt::Checked);
  RunBatch();
  const std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Successfully Quilled 1 Tracks.");
  // Log() is newest first, so back() is the oldest line: the data track is skipped before any
  // ripping is logged. The closing count then speaks of the one audio track.
  EXPECT_EQ(log.back(), "Skipping Track 04: it is a data track.");
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"Track01.wav"}));
}

TEST_F(BatchTest, RefusesTheAnalogueRipper) {
  Settings(0, 0);
  // Ripper type 0 is refused on the click itself, before the window turns busy, so no waiting is
  // needed.
  Change([](TQuillet_Reg& R) { R.Ripper_Type = 0; });
  Open({1});
  QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_NE(Ui.Calls()[0].Text.find("Analogue ripping is not implemented"), std::string::npos);
  EXPECT_FALSE(W->Busy());
}

// ---------------------------------------------------------------------------------------
// Aborts, held mid-track on the reader or mid-conversion on the convert chain.

struct TAbortCase {
  // One abort and its outcome: the exact files left in the folder, the state of each of the three
  // queue entries, and the log's newest line.
  const char* Name;
  int Mode;
  bool DuringConversion;
  bool All;  // Abort All, else Abort Current
  std::set<std::string> Files;
  std::vector<int> States;
  const char* Newest;
};

class BatchAborts : public BatchTest, public ::testing::WithParamInterface<TAbortCase> {};

TEST_P(BatchAborts, StopWhatRunsAndKeepFinishedFiles) {
  const TAbortCase c = GetParam();
  Settings(c.Mode, 0);
  Open({1, 2, 3});
  // Rips: held in the second track; conversions: held in the first.
  if (c.DuringConversion) {
    // Held at the second buffer, the conversion has begun its output, so an unfinished Track01.mp3
    // is there to be found among the files.
    ConvertGate.HoldAt = 2;
  } else {
    // The reader's third buffer in the second track, whenever the trigger's start
    // returns: its worker may be far into the track by then.
    RipGate.HoldAt = 3;
    // Replaces the handler that Open set. Only reads whose copy starts at track 2 (Tracks[1],
    // counted from 0) reach the gate, so the reads of track 1 do not use up its count.
    W->MMCDReader1->OnDataRead = [this](TObject*) {
      if (W->MMCDReader1->CopyStart() == Image.Tracks[1].Start) RipGate.Pass();
    };
  }
  IdleTurns = 0;
  // Clicked directly, not through RunBatch, which would come back only after the batch had ended.
  QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
  TGate& gate = c.DuringConversion ? ConvertGate : RipGate;
  // From here on the worker stands still inside the track, so the abort lands at the same point
  // however fast the machine is.
  ASSERT_TRUE(PumpUntil([&] { return gate.Held.load(); }, 60000));
  EXPECT_TRUE(W->Busy());
  // The abort is given while the worker is held and the gate opens after it, so the worker cannot
  // finish the track first. This needs a click handler that returns without waiting for the held
  // worker.
  QTest::mouseClick(c.All ? W->mmbAbort : W->mmbAbort_Current, Qt::LeftButton);
  gate.Release();
  WaitIdle();
  EXPECT_EQ(IdleTurns, 1);
  EXPECT_EQ(OutFiles(), c.Files);
  EXPECT_EQ(States(), c.States);
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front(), c.Newest);
  // Both chains must be closed after an abort, whichever one was running.
  EXPECT_FALSE(W->MMTrigger1->IsOpened());
  EXPECT_FALSE(W->MMTrigger2->IsOpened());
  // A new batch starts cleanly afterwards.
  Settings(3, 0);
  // Leaves track 1 alone checked, so the closing line must count 1 and not the three tracks of the
  // aborted batch.
  for (int i = 0; i < 3; ++i)
    W->xlvTracks->topLevelItem(i)->setCheckState(0, i == 0 ? Qt::Checked : Qt::Unchecked);
  // The gates keep their counts from the first batch; -1 keeps a later number from meeting HoldAt.
  RipGate.HoldAt = -1;
  ConvertGate.HoldAt = -1;
  RunBatch();
  EXPECT_EQ(Log().front(), "Successfully Quilled 1 Tracks.");
}

// Abort Current gives up one track and goes on; Abort All ends the batch. After Abort Current in
// the second rip, mode 1 leaves Track02.wav as it is, while mode 2 still converts what was ripped
// and ends with three MP3s. After Abort All the cut track stands at 1 and the one behind it at 0.
INSTANTIATE_TEST_SUITE_P(
    All, BatchAborts,
    ::testing::Values(
        TAbortCase{"Mode1CurrentOnRip2",
                   1,
                   false,
                   false,
                   {"[Band] 01 Intro.mp3", "Track02.wav", "[Band] 03 Outro.mp3"},
                   {5, 2, 5},
                   "Successfully Quilled 2 Tracks."},
        TAbortCase{"Mode2CurrentOnRip2",
                   2,
                   false,
                   false,
                   {"[Band] 01 Intro.mp3", "[Band] 02 Middle.mp3", "[Band] 03 Outro.mp3"},
                   {5, 5, 5},
                   "Successfully Quilled 3 Tracks."},
        TAbortCase{"Mode0AllOnRip2",
                   0,
                   false,
                   true,
                   {"[Band] 01 Intro.mp3", "Track02.wav"},
                   {5, 1, 0},
                   "Aborted by User!"},
        TAbortCase{"Mode3AllOnRip2",
                   3,
                   false,
                   true,
                   {"Track01.wav", "Track02.wav"},
                   {2, 1, 0},
                   "Aborted by User!"},
        TAbortCase{"Mode2AllOnConversion1",
                   2,
                   true,
                   true,
                   {"Track01.mp3", "Track01.wav", "Track02.wav", "Track03.wav"},
                   {2, 2, 2},
                   "Aborted by User!"},
        TAbortCase{"Mode1CurrentOnConversion1",
                   1,
                   true,
                   false,
                   {"Track01.mp3", "Track01.wav", "[Band] 02 Middle.mp3", "[Band] 03 Outro.mp3"},
                   {2, 5, 5},
                   "Successfully Quilled 2 Tracks."}),
    [](const auto& I) { return std::string(I.param.Name); });

// ---------------------------------------------------------------------------------------
// Failures end the batch with an error line, and what was written stays.

TEST_F(BatchTest, AnUndeletableOldTrackFileEndsTheBatch) {
  Settings(3, 0);
  // A folder with the track file's name cannot be deleted as a file, whoever runs the test, so the
  // failure needs no special rights.
  fs::create_directories(Out + "/Track01.wav");
  Open({1, 3});
  RunBatch();
  EXPECT_EQ(IdleTurns, 1);
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text, "Error!\r\nUnable to DeleteFile(" + Out + "/Track01.wav)");
  EXPECT_EQ(Log().front(), "Error! MP3 Quillet! did not sucessfully quill the tracks.");
  // The folder is still there and Track03.wav is not: the batch ended before the second track.
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"Track01.wav"}));
}

// A folder at Track01.mp3, there before the batch or made while the track is ripped, is
// never moved or renamed: the batch ends as for a Track01.wav it cannot delete.
struct TFolderCase {
  // DuringRip chooses when the folder appears. Found before the rip, it stops the batch with both
  // entries at 0. Made during the rip, it leaves the first entry at 2 with its sound in
  // Track01.wav.
  const char* Name;
  int Mode;
  int Encoder;
  bool DuringRip;
  std::set<std::string> Files;
  std::vector<int> States;
};

class BatchFolderAtTempName : public BatchTest,
                              public ::testing::WithParamInterface<TFolderCase> {};

TEST_P(BatchFolderAtTempName, EndsTheBatchAndLeavesTheFolderAsItIs) {
  const TFolderCase c = GetParam();
  Settings(c.Mode, c.Encoder);
  const std::string folder = Out + "/Track01.mp3";
  if (!c.DuringRip) {
    fs::create_directories(folder);
    // A file inside the folder shows later that it is still the same one, and not one that was
    // moved away and made anew.
    WriteAll(folder + "/inside.txt", "inside");
  }
  Open({1, 3});
  // Wraps the stop handler: the folder is made after the sound has been written and before the
  // window's own handler gives the file its next name. orig is copied before the assignment, so it
  // is the window's handler and not this one.
  if (c.DuringRip)
    W->MMTrigger1->OnStop = [&, orig = W->MMTrigger1->OnStop](TObject* S) {
      fs::create_directories(folder);
      WriteAll(folder + "/inside.txt", "inside");
      orig(S);
    };
  RunBatch();
  EXPECT_EQ(IdleTurns, 1);
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text, "Error!\r\nUnable to DeleteFile(" + folder + ")");
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front(), "Error! MP3 Quillet! did not sucessfully quill the tracks.");
  EXPECT_EQ(OutFiles(), c.Files);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ReadText(folder + "/inside.txt"), "inside");
  EXPECT_EQ(States(), c.States);
  if (c.DuringRip) {
    // The real MP3 keeps its first name and is not tagged.
    EXPECT_EQ(Probe(Out + "/Track01.wav", "stream=codec_name"), "mp3");
    // In mode 0 the encoder writes its MP3 under Track01.wav, and the .mp3 name comes afterwards.
    // With that name taken, the file must not get a tag either.
    const std::vector<uint8_t> f = fixtures::ReadFile(Out + "/Track01.wav");
    ASSERT_GT(f.size(), 128u);
    EXPECT_NE(std::string(f.end() - 128, f.end() - 125), "TAG");
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, BatchFolderAtTempName,
    ::testing::Values(
        TFolderCase{"Mode0Before", 0, 0, false, {"Track01.mp3"}, {0, 0}},
        TFolderCase{"Mode0AcmBefore", 0, 1, false, {"Track01.mp3"}, {0, 0}},
        TFolderCase{"Mode1Before", 1, 0, false, {"Track01.mp3"}, {0, 0}},
        TFolderCase{"Mode2Before", 2, 0, false, {"Track01.mp3"}, {0, 0}},
        TFolderCase{"Mode0DuringRip", 0, 0, true, {"Track01.mp3", "Track01.wav"}, {2, 0}},
        TFolderCase{"Mode0AcmDuringRip", 0, 1, true, {"Track01.mp3", "Track01.wav"}, {2, 0}}),
    [](const auto& I) { return std::string(I.param.Name); });

class BatchDiskFull : public BatchTest, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(BatchDiskFull, FreeSpaceThatRunsOutIsAnError) {
  const TModeCase c = GetParam();
  Settings(c.Mode, c.Encoder);
  Open({1, 3});
  // The first four questions are told 2^34 bytes, 16 GiB, and from the fifth on there is nothing
  // left. The start of the batch passes and the rip fails on its way. The count is atomic, so a
  // worker may ask as well.
  std::atomic<int> asks{0};
  SetDiskFreeSpaceFunc([&](const std::string&, uint64_t& Free) {
    Free = ++asks > 4 ? 0 : (uint64_t(1) << 34);
    return true;
  });
  RunBatch();
  EXPECT_EQ(IdleTurns, 1);
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  // Newest first: the broken copy is the last thing logged, after the line on the batch as a
  // whole. Mode 3 has one more line before these, with the file and the system's reason.
  EXPECT_EQ(log[0], "Error! Copy not completed.");
  EXPECT_EQ(log[1], "Error! MP3 Quillet! did not sucessfully quill the tracks.");
  if (c.Mode == 3) {
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], "Error! Can't write to file, disk full? '" + Out +
                          "/Track01.wav': " + std::strerror(ENOSPC));
  }
  // What was written stays under its first name, and the state of 0 for the second entry shows
  // that track 3 was not tried.
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"Track01.wav"}));
  EXPECT_EQ(States(), (std::vector<int>{1, 0}));
  const std::vector<uint8_t> f = fixtures::ReadFile(Out + "/Track01.wav");
  ASSERT_GT(f.size(), 128u);
  EXPECT_NE(std::string(f.end() - 128, f.end() - 125), "TAG") << "a failed file is not tagged";
  if (c.Mode == 3) {
    std::string soxi;
    // Even after the failure the WAV must have a header that soxi can read.
    EXPECT_TRUE(fixtures::RunTool("/usr/bin/soxi", {"-r", Out + "/Track01.wav"}, ".", &soxi));
    EXPECT_EQ(soxi, "44100\n");
  }
}

INSTANTIATE_TEST_SUITE_P(All, BatchDiskFull, ::testing::Values(TModeCase{3, 0}, TModeCase{0, 0}),
                         [](const auto& I) {
                           return "Mode" + std::to_string(I.param.Mode) + "Encoder" +
                                  std::to_string(I.param.Encoder);
                         });

// A file that cannot be made or written is reported when it happens, with the file and the
// system's reason after the fixed text: a full disk (a small tmpfs where one can be
// mounted, else a file system that reports no free space), a read-only folder and a
// folder typed into the Output edit that does not exist.
enum class TWriteTrouble { DiskFull, NoSpaceReported, ReadOnly, Missing };

// Start is the fixed beginning of the message; the test adds the file and the reason itself. InLog
// tells whether the message is looked for in the log or expected as the one error box.
struct TWriteErrorCase {
  const char* Name;
  int Mode;
  int Encoder;
  TWriteTrouble Trouble;
  const char* Start;  // the fixed text the message begins with
  bool InLog;         // a log line, else an error box
};

class BatchWriteErrors : public BatchTest, public ::testing::WithParamInterface<TWriteErrorCase> {
 protected:
  void TearDown() override {
    RemoveMessageHooks();
    // Taken off before the folder's rights are set and before the base clears up, so that both
    // reach the real folder and not the mounted one. MNT_DETACH lets the unmount succeed although
    // the window, closed later by the base, may still have a file open there.
    if (Mounted) umount2(Out.c_str(), MNT_DETACH);
    // The read-only case took the owner's write right away; without giving it back the folder
    // could not be emptied.
    if (fs::exists(Out)) fs::permissions(Out, fs::perms::owner_all);
    BatchTest::TearDown();
  }
  bool Mounted = false;
};

TEST_P(BatchWriteErrors, SayWhichFileAndWhy) {
  const TWriteErrorCase c = GetParam();
  Settings(c.Mode, c.Encoder);
  fs::create_directories(Out);
  std::string reason;
  std::string folder = Out;
  // DiskFull runs on into NoSpaceReported on purpose: both end with the same reason, and the mount
  // is tried for DiskFull alone. If it does not work, both use the free-space function.
  switch (c.Trouble) {
    case TWriteTrouble::DiskFull:
      // Room for the file's start, not for the whole track.
    case TWriteTrouble::NoSpaceReported:
      // The sizes lie below what track 1 needs: as WAV 242 * 2352 = 569184 bytes against 256k; as
      // MP3 about 64 kB at 160 kbit/s, or 52 kB at 128, against 40k.
      Mounted =
          c.Trouble == TWriteTrouble::DiskFull &&
          ::mount("tmpfs", Out.c_str(), "tmpfs", 0, c.Mode == 0 ? "size=40k" : "size=256k") == 0;
      if (!Mounted)
        SetDiskFreeSpaceFunc(
            [n = std::make_shared<std::atomic<int>>(0)](const std::string&, uint64_t& Free) {
              // Two answers of 150000 bytes, then none. The counter sits behind a shared pointer
              // because an atomic cannot be copied, while the function that holds it must be.
              Free = ++*n > 2 ? 0 : 150000;
              return true;
            });
      reason = std::strerror(ENOSPC);
      break;
    case TWriteTrouble::ReadOnly:
      // Root may write whatever the permission bits say, so for root a read-only mount is used and
      // the reason is EROFS; any other user loses the write right and gets EACCES. Where root
      // cannot mount, the case is skipped.
      if (::geteuid() == 0) {
        Mounted = ::mount("tmpfs", Out.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        if (!Mounted) GTEST_SKIP() << "no read-only folder for root here";
        reason = std::strerror(EROFS);
      } else {
        fs::permissions(Out, fs::perms::owner_read | fs::perms::owner_exec);
        reason = std::strerror(EACCES);
      }
      break;
    case TWriteTrouble::Missing:
      folder = Folder + "/no/such/folder";
      reason = std::strerror(ENOENT);
      break;
  }
  Open({1, 3});
  InstallMessageHooks();
  if (c.Trouble == TWriteTrouble::Missing) {
    W->eOutput_Path->clear();
    QTest::keyClicks(W->eOutput_Path, QString::fromStdString(folder));
    QTest::keyClick(W->eOutput_Path, Qt::Key_Return);
    // Whatever entering the path has made there is removed again, so the folder is surely missing
    // when the batch starts.
    fs::remove_all(Folder + "/no");
  }
  RunBatch();
  EXPECT_EQ(IdleTurns, 1);
  const std::string file = folder + "/Track01.wav";
  // The whole message, for example: Unable to create file '<folder>/Track01.wav': No such file or
  // directory. The file bears the .wav name in mode 0 too, since the MP3 is first written under
  // it.
  const std::string want = std::string(c.Start) + " '" + file + "': " + reason;
  const std::vector<std::string> log = Log();
  // In the log the line may stand anywhere, as closing lines follow it; a box must be the only
  // one.
  if (c.InLog) {
    EXPECT_NE(std::find(log.begin(), log.end(), want), log.end()) << want;
  } else {
    ASSERT_EQ(Ui.Calls().size(), 1u);
    EXPECT_EQ(Ui.Calls()[0].Text, want);
    EXPECT_EQ(Ui.Calls()[0].Icon, ui::TIcon::Error);
  }
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().rfind("Error!", 0), 0u) << log.front();
  // The second entry is still at 0, so track 3 was not begun.
  EXPECT_EQ(States()[1], 0) << "the batch ends at the failure";
  if (c.Trouble == TWriteTrouble::DiskFull || c.Trouble == TWriteTrouble::NoSpaceReported) {
    // Reported at the failure, not at the end of the track: the rip stopped early.
    EXPECT_LT(W->mgExtract->value(), W->mgExtract->maximum());
  }
}

// Failing to create a file brings a box in each mode. A full disk brings a box for encoder 0's MP3
// and a log line for the WAV and for encoder 1.
INSTANTIATE_TEST_SUITE_P(
    All, BatchWriteErrors,
    ::testing::Values(TWriteErrorCase{"Mp3DiskFull", 0, 0, TWriteTrouble::DiskFull,
                                      "Unable to write file", false},
                      TWriteErrorCase{"Mp3ReadOnly", 0, 0, TWriteTrouble::ReadOnly,
                                      "Unable to create file", false},
                      TWriteErrorCase{"Mp3Missing", 0, 0, TWriteTrouble::Missing,
                                      "Unable to create file", false},
                      TWriteErrorCase{"Mp3NoSpaceReported", 0, 0, TWriteTrouble::NoSpaceReported,
                                      "Unable to write file", false},
                      TWriteErrorCase{"AcmDiskFull", 0, 1, TWriteTrouble::DiskFull,
                                      "Error! Can't write to file, disk full?", true},
                      TWriteErrorCase{"WavDiskFull", 3, 0, TWriteTrouble::DiskFull,
                                      "Error! Can't write to file, disk full?", true},
                      TWriteErrorCase{"WavNoSpaceReported", 3, 0, TWriteTrouble::NoSpaceReported,
                                      "Error! Can't write to file, disk full?", true},
                      TWriteErrorCase{"WavReadOnly", 3, 0, TWriteTrouble::ReadOnly,
                                      "Unable to create wave file", false},
                      TWriteErrorCase{"WavMissing", 3, 0, TWriteTrouble::Missing,
                                      "Unable to create wave file", false}),
    [](const auto& I) { return std::string(I.param.Name); });

TEST_F(BatchTest, AConversionThatCannotStartEndsTheBatch) {
  Settings(2, 0);
  Open({1, 3});
  // Track01.wav goes away before the conversions: the first one cannot open its source.
  W->MMTrigger1->OnStop = [this, orig = W->MMTrigger1->OnStop](TObject* S) {
    // Current counts from 0, so 1 is the second queued track, number 3. When its rip stops,
    // Track01.wav has long been complete, and in mode 2 the conversions come next.
    if (W->FQueue.Current == 1) fs::remove(Out + "/Track01.wav");
    orig(S);
  };
  RunBatch();
  EXPECT_EQ(IdleTurns, 1);
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Log().front(), "Error! MP3 Quillet! did not sucessfully convert the tracks.");
  // Nothing is tagged or deleted from a stale end of an earlier chain.
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"Track03.wav"}));
  const std::vector<uint8_t> f = fixtures::ReadFile(Out + "/Track03.wav");
  EXPECT_TRUE(DataChunk(Out + "/Track03.wav") ==
              Image.BinSlice(Image.Tracks[2].Start, Image.Tracks[2].Length));
  EXPECT_EQ(States(), (std::vector<int>{2, 2}));
  EXPECT_FALSE(W->MMTrigger2->IsOpened());
}

TEST_F(BatchTest, AnEncoderWriteFailureKeepsTheWavUntagged) {
  Settings(1, 0);
  Open({1});
  std::atomic<bool> full{false};
  SetDiskFreeSpaceFunc([&](const std::string&, uint64_t& Free) {
    Free = full ? 0 : (uint64_t(1) << 34);
    return true;
  });
  // The disk fills as the conversion starts, after the rip had all the room it needed. The flag is
  // set before the window's own handler runs, so the encoder's first question already gets 0.
  W->MMTrigger2->OnStart = [&, orig = W->MMTrigger2->OnStart](TObject* S) {
    full = true;
    orig(S);
  };
  InstallMessageHooks();
  RunBatch();
  RemoveMessageHooks();
  EXPECT_EQ(IdleTurns, 1);
  // The box names the file and the reason.
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text,
            "Unable to write file '" + Out + "/Track01.mp3': " + std::strerror(ENOSPC));
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 3u);
  // In mode 1 a failed conversion does not end the batch at once; the closing line still comes,
  // with a count of 0.
  EXPECT_EQ(log[0], "Successfully Quilled 0 Tracks.");
  EXPECT_EQ(log[1], "Track(s) successfully quilled!");
  EXPECT_EQ(log[2], "Error! Convert not completed.");
  EXPECT_EQ(log[3], "Error! MP3 Quillet! did not sucessfully convert the tracks.");
  // The broken Track01.mp3 stays under its first name beside the WAV, which is kept although
  // Delete_Wav is on, because it is the only good copy of the sound.
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"Track01.mp3", "Track01.wav"}));
  const std::vector<uint8_t> mp3 = fixtures::ReadFile(Out + "/Track01.mp3");
  // The file may have been cut off below the length of a tag, and reading 128 bytes back from its
  // end would then go past its start.
  if (mp3.size() >= 128) {
    EXPECT_NE(std::string(mp3.end() - 128, mp3.end() - 125), "TAG");
  }
  EXPECT_TRUE(DataChunk(Out + "/Track01.wav") ==
              Image.BinSlice(Image.Tracks[0].Start, Image.Tracks[0].Length));
  EXPECT_EQ(States(), (std::vector<int>{2}));
}

TEST_F(BatchTest, AHostileArtistNeverLeavesTheOutputFolder) {
  Settings(0, 0);
  const std::string sentinel = Folder + "/sentinel.mp3";
  WriteAll(sentinel, "keep me");
  Open({1});
  // Put into the mask as it stands, this artist would give the output folder, then "..", then
  // sentinel.mp3: a path one folder up. The sentinel's text and the single file in the output
  // folder show that the name stayed inside.
  W->eArtist->setText("..\\sentinel");
  W->eFilename_Mask->setText("%O\\%A.mp3");
  RunBatch();
  EXPECT_EQ(ReadText(sentinel), "keep me");
  const std::set<std::string> files = OutFiles();
  ASSERT_EQ(files.size(), 1u);
  // The Finished line below must still count one track: the name is made usable, the track is not
  // refused.
  EXPECT_EQ(files.begin()->find('/'), std::string::npos);
  EXPECT_EQ(Log().front(), "Successfully Quilled 1 Tracks.");
}

// A batch holds its output folder: a second batch into it (another window here, another
// program alike) is refused with the reason and leaves the first one's files alone; once
// the first has ended, the second runs.
TEST_F(BatchTest, ASecondBatchIntoTheSameFolderIsRefusedWhileTheFirstRuns) {
  Settings(3, 0);
  Open({1});
  // Holds the first batch at its second read, so it is surely running, with its track file begun,
  // when the other window tries.
  RipGate.HoldAt = 2;
  IdleTurns = 0;
  QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return RipGate.Held.load(); }, 60000));
  ASSERT_TRUE(W->Busy());

  // Made by hand and filled like Open does, because Open would put the new window in the place of
  // W, whose batch is still held.
  auto second = std::make_unique<TFMain>();
  second->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
  ASSERT_TRUE(PumpUntil([&] { return second->xlvTracks->topLevelItemCount() == 3; }, 10000));
  second->eArtist->setText("Band");
  second->eAlbum->setText("Album");
  second->eTag_Year->setText("1999");
  second->cbTag_Genre->setCurrentIndex(second->cbTag_Genre->findText("Rock"));
  second->xlvTracks->topLevelItem(0)->setCheckState(0, Qt::Checked);
  Ui.ClearCalls();
  QTest::mouseClick(second->tbQuillet, Qt::LeftButton);
  // The refusal comes on the click itself, so there is nothing to wait for; the first window's
  // worker is still at the gate.
  EXPECT_FALSE(second->Busy());
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text,
            "Another batch is writing into the output folder '" + Out +
                "'. Two batches in one folder would delete each other's Track files: wait "
                "until it has finished, or choose another output folder.");
  EXPECT_EQ(Ui.Calls()[0].Icon, ui::TIcon::Error);

  RipGate.Release();
  WaitIdle();
  EXPECT_EQ(IdleTurns, 1);
  EXPECT_EQ(Log().front(), "Successfully Quilled 1 Tracks.");
  const fixtures::ImageTrack& tr = Image.Tracks[0];
  // Compared after the first batch ended: the refused one has neither deleted nor overwritten its
  // track file.
  EXPECT_TRUE(DataChunk(Out + "/Track01.wav") == Image.BinSlice(tr.Start, tr.Length));

  // The first has ended: the second may run now, and a batch after it as well.
  Ui.ClearCalls();
  // The first pass shows that the end of the other window's batch freed the folder, the second
  // pass that this window frees it after its own.
  for (int run = 0; run < 2; ++run) {
    QTest::mouseClick(second->tbQuillet, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return !second->Busy(); }, 60000));
  }
  EXPECT_TRUE(Ui.Calls().empty()) << Ui.Calls().front().Text;
  EXPECT_TRUE(DataChunk(Out + "/Track01.wav") == Image.BinSlice(tr.Start, tr.Length));
  second.reset();
}

// A relative output folder, typed into the edit or found in the store, is taken under the
// working folder once: the temporary files and the named MP3 land in the same folder.
TEST_F(BatchTest, ARelativeOutputFolderIsTakenOnce) {
  // The working folder belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  const fs::path before = fs::current_path();
  fs::current_path(Folder);
  for (const bool fromEdit : {false, true}) {
    SCOPED_TRACE(fromEdit ? "typed into the edit" : "from the store");
    // The stored form ends with a slash and the typed one does not, so both spellings are covered.
    const std::string rel = fromEdit ? "typed/mp3" : "stored/mp3/";
    // Out is pointed at the folder that the relative name should lead to, as OutFiles() looks
    // there.
    Out = Folder + "/" + (fromEdit ? "typed/mp3" : "stored/mp3");
    fs::create_directories(Out);
    Settings(0, 0);
    if (!fromEdit) Change([&](TQuillet_Reg& R) { R.Output.Alt_Path = rel; });
    Open({1});
    if (fromEdit) {
      W->eOutput_Path->clear();
      QTest::keyClicks(W->eOutput_Path, QString::fromStdString(rel));
      QTest::keyClick(W->eOutput_Path, Qt::Key_Return);
    }
    // lexically_normal drops doubled separators but keeps a slash at the end, so the stored case
    // is compared with one.
    EXPECT_EQ(fs::path(W->eOutput_Path->text().toStdString()).lexically_normal(),
              fs::path(Out + (fromEdit ? "" : "/")).lexically_normal());
    RunBatch();
    EXPECT_EQ(Log().front(), "Successfully Quilled 1 Tracks.");
    // Just the named MP3 may be there. If the relative name were put under the working folder a
    // second time, the file would land elsewhere and this set would be empty.
    EXPECT_EQ(OutFiles(), (std::set<std::string>{"[Band] 01 Intro.mp3"}));
    W.reset();
  }
  fs::current_path(before);
}

// ---------------------------------------------------------------------------------------
// Dropped files.

bool DropFiles(QWidget* Target, const QStringList& Files) {
  // Plays a drag from outside by sending enter, move and drop in turn, as Qt would. data may live
  // on the stack, since sendEvent returns after the event is handled. True means that the drop was
  // taken; the question or refusal about the files comes later, so callers pump events for it.
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& f : Files) urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  const QPoint at(10, 10);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &enter);
  // A target that refuses the enter event gets no drop in a real drag either.
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &drop);
  return drop.isAccepted();
}

TEST(DroppedFileRule, AcceptsOnlyTrackNamedWavAndMp3Files) {
  testsupport::TTempDir dir;
  // The number is two characters read as the class library reads a number: blanks before
  // it and a sign are taken, anything else gives 0 and refuses the file.
  struct {
    // "TRACK 7.WAV" gives the two characters blank and 7; "TRACK  7.WAV" has one more blank before
    // them and gives 7 too. "TRACK 007.WAV" has a character too many. A minus sign and plain zero
    // are refused, for a track number must be above 0.
    const char* Name;
    int Track;  // 0: refused
  } cases[] = {
      {"TRACK03.WAV", 3},  {"track03.wav", 3},   {"Track07.mp3", 7},   {"TRACK07.wAv", 7},
      {"TRACK99.WAV", 99}, {"TRACK 12.MP3", 12}, {"track 12.mp3", 12}, {"TRACK 07.WAV", 7},
      {"TRACK 7.WAV", 7},  {"track 7.wav", 7},   {"Track 7.Mp3", 7},   {"TRACK  7.WAV", 7},
      {"TRACK+7.WAV", 7},  {"TRACK 99.mp3", 99}, {"TRACK00.WAV", 0},   {"TRACK 0.WAV", 0},
      {"TRACK  0.WAV", 0}, {"TRACKX1.WAV", 0},   {"TRACK-1.WAV", 0},   {"TRACK-7.WAV", 0},
      {"TRACK7 .WAV", 0},  {"TRACK 9 .WAV", 0},  {"TRACK  .WAV", 0},   {"TRACK3.WAV", 0},
      {"TRACK007.WAV", 0}, {"TRACK 007.WAV", 0}, {"TRACKS07.WAV", 0},  {"notes.txt", 0},
      {"TRACK03.OGG", 0},  {"TRACK03.WAVE", 0},  {"TRACK 3.WA", 0},    {"XTRACK03.WAV", 0},
  };
  for (const auto& c : cases) {
    WriteAll(dir.File(c.Name), "x");
    // Starts at a value that no accepted file can give, so a call that accepts without setting the
    // number is caught. For a refused file the number is not looked at.
    int32_t track = -1;
    EXPECT_EQ(TFMain::AcceptDroppedFile(dir.File(c.Name), track), c.Track > 0) << c.Name;
    if (c.Track > 0) {
      EXPECT_EQ(track, c.Track) << c.Name;
    }
  }
  // The names of these two are good; the first file does not exist and the second is a folder, so
  // the name alone must not be enough.
  int32_t track = 0;
  EXPECT_FALSE(TFMain::AcceptDroppedFile(dir.File("TRACK09.WAV"), track)) << "missing";
  fs::create_directories(dir.File("TRACK08.WAV"));
  EXPECT_FALSE(TFMain::AcceptDroppedFile(dir.File("TRACK08.WAV"), track)) << "a folder";
}

class FinishUpTest : public BatchTest {
 protected:
  void MakeFiles() {
    Drops = Folder + "/drops";
    fs::create_directories(Drops);
    // One name without a blank and one with it, so both spellings pass through the window. The
    // files lie outside the output folder, which shows whether they are moved.
    Wav = Drops + "/TRACK02.WAV";
    Mp3 = Drops + "/TRACK 03.MP3";
    ASSERT_TRUE(fixtures::RunTool("/usr/bin/sox",
                                  {"-n", "-r", "44100", "-c", "2", "-b", "16", Wav, "synth", "2",
                                   "sine", "963", "sine", "1449"},
                                  "."));
    // A bare MP3 stream without RIFF around it, unlike those the batch makes; the format check
    // after finishing depends on that.
    ASSERT_TRUE(fixtures::RunTool("/usr/bin/lame", {"--quiet", "-b", "128", Wav, Mp3}, "."));
  }
  std::string Drops, Wav, Mp3;
};

TEST_F(FinishUpTest, FinishesADroppedWavAndMp3) {
  Settings(0, 0);
  MakeFiles();
  Open({});
  // The answer is laid ready before the drop, because the question comes up while the test is
  // pumping events and could not be answered then.
  Ui.AnswerButton(ui::btYes);
  IdleTurns = 0;
  ASSERT_TRUE(DropFiles(W->xlvTracks->viewport(),
                        {QString::fromStdString(Wav), QString::fromStdString(Mp3)}));
  // Waits for the closing line and not for the idle state: right after the drop the window is not
  // busy yet, so that wait would end at once.
  ASSERT_TRUE(PumpUntil(
      [&] { return !Log().empty() && Log().front() == "Successfully Finished 2 Tracks."; }, 60000));
  WaitIdle();
  EXPECT_EQ(IdleTurns, 1);
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text,
            "Are you want Quillet! to 'Finish-Up' the following files?\r\n\r\n" + Wav + "\r\n" +
                Mp3 + "\r\n");
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"[Band] 02 Middle.mp3", "[Band] 03 Outro.mp3"}));
  EXPECT_TRUE(fs::is_empty(Drops)) << "the converted WAV is deleted, the MP3 moved";
  const std::string a = Out + "/[Band] 02 Middle.mp3";
  EXPECT_EQ(Probe(a, "format=format_name"), "wav");
  EXPECT_EQ(Probe(a, "stream=codec_name"), "mp3");
  // The title comes from row 2 of the track list, by the number in the file's name, although no
  // track is checked.
  EXPECT_EQ(MutagenTag(a), "(1, 1)|Middle|Band|Album|1999|MP3 Quillet! Digital|2|Rock");
  const std::string b = Out + "/[Band] 03 Outro.mp3";
  // The dropped MP3 keeps its own form, a bare stream; it is renamed and tagged but not encoded
  // again.
  EXPECT_EQ(Probe(b, "format=format_name"), "mp3");
  EXPECT_EQ(MutagenTag(b), "(1, 1)|Outro|Band|Album|1999|MP3 Quillet! Digital|3|Rock");
  EXPECT_EQ(States(), (std::vector<int>{5, 5}));
}

// One-digit numbers after the blank read as the track: dropped on the window, they are
// finished like any other.
TEST_F(FinishUpTest, ADroppedTrackWithAOneDigitNumberIsFinished) {
  Settings(0, 0);
  MakeFiles();
  const std::string three = Drops + "/TRACK 3.WAV", two = Drops + "/track 2.Wav";
  fs::rename(Wav, three);
  // Both dropped files have the same sound, so the names and tags below can come only from the
  // numbers 3 and 2 in the file names. TRACK02.WAV is gone after the rename.
  fs::copy_file(three, two);
  Open({});
  Ui.AnswerButton(ui::btYes);
  IdleTurns = 0;
  ASSERT_TRUE(DropFiles(W->xlvTracks->viewport(),
                        {QString::fromStdString(three), QString::fromStdString(two)}));
  // The window first goes busy and then returns to its idle page, so a turn to that page marks the
  // end of the run, whether it went well or not.
  ASSERT_TRUE(PumpUntil([&] { return IdleTurns > 0; }, 60000));
  WaitIdle();
  ASSERT_FALSE(Ui.Calls().empty());
  EXPECT_EQ(Ui.Calls()[0].Text,
            "Are you want Quillet! to 'Finish-Up' the following files?\r\n\r\n" + three + "\r\n" +
                two + "\r\n");
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front(), "Successfully Finished 2 Tracks.");
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"[Band] 02 Middle.mp3", "[Band] 03 Outro.mp3"}));
  EXPECT_EQ(MutagenTag(Out + "/[Band] 03 Outro.mp3"),
            "(1, 1)|Outro|Band|Album|1999|MP3 Quillet! Digital|3|Rock");
  EXPECT_EQ(MutagenTag(Out + "/[Band] 02 Middle.mp3"),
            "(1, 1)|Middle|Band|Album|1999|MP3 Quillet! Digital|2|Rock");
}

TEST_F(FinishUpTest, NoLeavesEveryFileAsItWas) {
  Settings(0, 0);
  MakeFiles();
  Open({});
  // The bytes are kept from before the drop, so a file that was tagged or rewritten in place is
  // noticed too.
  const std::string wavBytes = ReadText(Wav), mp3Bytes = ReadText(Mp3);
  Ui.AnswerButton(ui::btNo);
  ASSERT_TRUE(DropFiles(W->xlvTracks->viewport(),
                        {QString::fromStdString(Wav), QString::fromStdString(Mp3)}));
  ASSERT_TRUE(PumpUntil([&] { return Ui.Calls().size() == 1; }, 10000));
  // Gives a run that started in spite of the answer time to show itself before the files are
  // looked at.
  QTest::qWait(50);
  EXPECT_FALSE(W->Busy());
  EXPECT_EQ(ReadText(Wav), wavBytes);
  EXPECT_EQ(ReadText(Mp3), mp3Bytes);
  EXPECT_TRUE(OutFiles().empty());
  // The two files were queued before the question and stay in the queue after a No; only the work
  // on them is left out.
  EXPECT_EQ(W->FQueue.Count(), 2);
}

TEST_F(FinishUpTest, ARefusedFileRefusesTheWholeDrop) {
  Settings(0, 0);
  MakeFiles();
  WriteAll(Drops + "/notes.txt", "x");
  Open({});
  // The drop itself is taken, hence the ASSERT_TRUE; the files are judged afterwards. The single
  // box names only the bad file, and no question follows for the good one.
  ASSERT_TRUE(DropFiles(W->xlvTracks->viewport(), {QString::fromStdString(Wav),
                                                   QString::fromStdString(Drops + "/notes.txt")}));
  ASSERT_TRUE(PumpUntil([&] { return Ui.Calls().size() == 1; }, 10000));
  EXPECT_EQ(Ui.Calls()[0].Text,
            "I'm sorry, but the following files can not be Drag 'n Dropped on Quillet!\r\n\r\n" +
                Drops +
                "/notes.txt\r\n\r\nQuillet! can only 'Finish-Up' .WAV or .MP3's. "
                "Inaddition, the filename mst be like 'TRACK02.WAV'.");
  EXPECT_TRUE(fs::exists(Wav));
  EXPECT_TRUE(OutFiles().empty());
}

// A dropped WAV that cannot be converted is reported by name, stays as it is, and the run
// goes on with the next file.
TEST_F(FinishUpTest, AFileThatCannotBeConvertedIsReportedAndTheRunGoesOn) {
  Settings(0, 0);
  MakeFiles();
  const std::string good = ReadText(Wav);
  std::string garbage(5000, '\0');
  // A fixed pattern, beginning 7, 138, 13, so the file does not start with RIFF and is the same in
  // each run.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  const struct {
    const char* Name;
    std::string Bytes;
  } bad[] = {
      {"TRACK01.WAV", ""},                        // zero-length
      {"TRACK03.WAV", garbage},                   // no RIFF at all
      {"TRACK04.WAV", good.substr(0, 30)},        // cut short inside its format
      {"TRACK05.WAV", "RIFF\x10\0\0\0WAVEfmt "},  // cut short after the chunk's name
      {"TRACK06.WAV", ""},                        // 8-bit, 22050 Hz: the encoder refuses it
  };
  QStringList drops;
  for (const auto& b : bad) {
    const std::string file = Drops + "/" + b.Name;
    // This one must be a real WAV, mono and 8-bit, so that opening it succeeds and the encoder is
    // what turns it down; the others are written from the bytes in the table.
    if (std::string(b.Name) == "TRACK06.WAV")
      ASSERT_TRUE(fixtures::RunTool(
          "/usr/bin/sox",
          {"-n", "-r", "22050", "-c", "1", "-b", "8", file, "synth", "0.5", "sine", "440"}, "."));
    else
      WriteAll(file, b.Bytes);
    drops << QString::fromStdString(file);
  }
  // The good file comes last, so it is reached only if the run goes on after each of the five
  // failures.
  drops << QString::fromStdString(Wav);  // TRACK02.WAV, good, last
  std::vector<std::string> before;
  for (const auto& b : bad) before.push_back(ReadText(Drops + "/" + b.Name));
  Open({});
  Ui.AnswerButton(ui::btYes);
  IdleTurns = 0;
  ASSERT_TRUE(DropFiles(W->xlvTracks->viewport(), drops));
  // The run's end, or the window idle without it (a run that stopped early).
  ASSERT_TRUE(PumpUntil([&] { return IdleTurns > 0; }, 60000));
  WaitIdle();
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front().rfind("Successfully Finished", 0), 0u) << Log().front();
  EXPECT_EQ(IdleTurns, 1);
  EXPECT_EQ(OutFiles(), (std::set<std::string>{"[Band] 02 Middle.mp3"}));
  EXPECT_EQ(MutagenTag(Out + "/[Band] 02 Middle.mp3"),
            "(1, 1)|Middle|Band|Album|1999|MP3 Quillet! Digital|2|Rock");
  // One question and then one error box for each bad file, six in all, in the order of the drop;
  // so the box of bad[i] is number 1 + i.
  ASSERT_EQ(Ui.Calls().size(), 1 + std::size(bad));
  for (size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(bad[i].Name);
    const std::string file = Drops + "/" + bad[i].Name;
    EXPECT_NE(Ui.Calls()[1 + i].Text.find(file), std::string::npos) << Ui.Calls()[1 + i].Text;
    EXPECT_EQ(Ui.Calls()[1 + i].Icon, ui::TIcon::Error);
    EXPECT_EQ(ReadText(file), before[i]) << "the dropped file changed";
    // No half-made MP3 may stay beside the source: the four characters of the extension are cut
    // off and .mp3 is put in their place.
    EXPECT_FALSE(fs::exists(file.substr(0, file.size() - 4) + ".mp3"));
  }
  EXPECT_FALSE(fs::exists(Wav)) << "the converted WAV is deleted";
  // The failed entries remain at 0, as if not begun, and the good one reaches 5.
  EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0, 0, 5}));
}

TEST_F(FinishUpTest, AbortAllEndsTheRun) {
  Settings(0, 0);
  MakeFiles();
  const std::string wav2 = Drops + "/TRACK01.WAV";
  // A copy under another number gives the run a second file, which must not be begun after the
  // abort.
  fs::copy_file(Wav, wav2);
  Open({});
  Ui.AnswerButton(ui::btYes);
  // The first file's conversion is held at its second buffer, so the abort comes in the middle of
  // a conversion.
  ConvertGate.HoldAt = 2;
  IdleTurns = 0;
  ASSERT_TRUE(DropFiles(W->xlvTracks->viewport(),
                        {QString::fromStdString(wav2), QString::fromStdString(Wav)}));
  ASSERT_TRUE(PumpUntil([&] { return ConvertGate.Held.load(); }, 60000));
  QTest::mouseClick(W->mmbAbort, Qt::LeftButton);
  ConvertGate.Release();
  WaitIdle();
  EXPECT_EQ(IdleTurns, 1);
  EXPECT_EQ(Log().front(), "Aborted by User!");
  // Neither source may be deleted: the first was not converted to its end and the second was not
  // reached. Nothing may have arrived in the output folder either.
  EXPECT_TRUE(fs::exists(wav2));
  EXPECT_TRUE(fs::exists(Wav));
  EXPECT_TRUE(OutFiles().empty());
}

}  // namespace
