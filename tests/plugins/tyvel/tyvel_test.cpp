// tyvel: the path helpers, the import walk over table layouts, the capture through a fake
// decoder library that pushes a known ramp, the modes and failure texts, and real VQF files
// through the TwinVQ decoder library checked against ffprobe and ffmpeg.
#include "plugins/tyvel/tyvel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/codecs/imagehlp.h"
#include "platform/host/progressdialog.h"
#include "platform/host/settings.h"
#include "platform/win/loader.h"
#include "tests/plugins/tyvel/fake_decoder.h"
#include "tests/support/mp3check.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TRun {
  int32_t Result = -1;
  std::vector<std::string> Trace, Boxes;
};

TRun Decode(const std::string& Source, const std::string& Destination, int32_t Mode = 0,
            const host::THostSettings& Settings = {}, int AbortPercent = -1) {
  host::TRecordingDialog dialog;
  if (AbortPercent >= 0) dialog.AbortAtPercent(AbortPercent);
  dialog.BeginCall();
  TRun r;
  r.Result = do_vqf_decode(dialog.Handle(), Source.c_str(), Destination.c_str(), dialog.AbortFlag(),
                           Settings.Data(), "title", Mode);
  dialog.EndCall();
  r.Trace = dialog.Trace();
  for (const std::string& line : r.Trace)
    if (line.rfind("box ", 0) == 0) r.Boxes.push_back(line);
  return r;
}

std::string Soxi(const std::string& Flag, const std::string& Path) {
  std::string out = RunProgram({"/usr/bin/soxi", Flag, Path}).Out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The header read by python's struct, as "riff data channels rate bits".
std::string PythonHeader(const std::string& Path) {
  const std::string code =
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read(44)\n"
      "r=struct.unpack('<4sI4s4sIHHIIHH4sI',b)\n"
      "print(r[1],r[12],r[6],r[7],r[10])\n";
  std::string out = RunProgram({"/usr/bin/python3", "-c", code, Path}).Out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void ExpectTrueHeader(const std::string& Path, uint16_t Channels = 2, uint32_t Rate = 44100,
                      uint16_t Bits = 16) {
  const size_t length = std::filesystem::file_size(Path);
  EXPECT_EQ(PythonHeader(Path), std::to_string(length - 8) + " " + std::to_string(length - 44) +
                                    " " + std::to_string(Channels) + " " + std::to_string(Rate) +
                                    " " + std::to_string(Bits));
}

bool NoCaptureLeft(const std::string& Dir) {
  for (const auto& e : std::filesystem::directory_iterator(Dir))
    if (e.path().string().find(".$$$") != std::string::npos) return false;
  return true;
}

// --- path helpers ---------------------------------------------------------------------

TEST(TyvelPaths, ForwardSlashesOnlyFromTwoBackslashes) {
  struct {
    std::string in;
    bool fits;
    std::string out;
  } rows[] = {
      {"C:\\song.vqf", true, "C:\\song.vqf"},
      {"C:\\music\\song.vqf", true, "C:/music/song.vqf"},
      {"/home/u/song.vqf", true, "/home/u/song.vqf"},
      {"a\\b/c\\d", true, "a/b/c/d"},
      {"", true, ""},
      {std::string(259, 'x'), true, std::string(259, 'x')},
      {std::string(260, 'x'), false, ""},
      {std::string(300, '\\'), false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in.substr(0, 40));
    char out[tyvel::PathBufferBytes];
    EXPECT_EQ(tyvel::to_forward_slashes(row.in.c_str(), out), row.fits);
    EXPECT_EQ(std::string(out), row.out);
  }
}

TEST(TyvelPaths, CaptureNameReplacesOnlyTheFileNamesLastExtension) {
  struct {
    const char* destination;
    const char* capture;
  } rows[] = {
      {"C:\\out\\song.wav", "C:\\out\\song.$$$"}, {"/out/song.wav", "/out/song.$$$"},
      {"/out/song.WAV", "/out/song.$$$"},         {"/out/song", "/out/song.$$$"},
      {"/x.wav.d/song.wav", "/x.wav.d/song.$$$"}, {"/x.wav.d/song", "/x.wav.d/song.$$$"},
      {"/out/a.b.wav", "/out/a.b.$$$"},           {"/out/.hidden", "/out/.hidden.$$$"},
      {"/out/song.$$$", "/out/song.$$$.$$$"},
  };
  for (const auto& row : rows) EXPECT_EQ(tyvel::CaptureName(row.destination), row.capture);
}

// --- the import walk ------------------------------------------------------------------

int F0() { return 0; }
int F1() { return 1; }

struct TLayout {
  const char* name;
  int before, after, wave, shortBy, foreign;
  bool nt;
  int written;  // 9 or 0
};

// Builds a table of exactly its reported size on the heap, reports it through the status
// routine as the binding pass would, and redirects.
void CheckLayout(const TLayout& L) {
  SCOPED_TRACE(testing::Message() << L.name << (L.nt ? " NT" : " other"));
  std::vector<const char*> dlls;
  std::vector<void*> bound;
  std::vector<std::string> procs;
  procs.reserve(64);
  static int waveFns[9];
  auto group = [&](const char* Dll, int Count, bool Wave) {
    for (int i = 0; i < Count; ++i) {
      dlls.push_back(Dll);
      procs.push_back(std::string(Dll) + std::to_string(i));
      bound.push_back(Wave ? static_cast<void*>(&waveFns[i]) : reinterpret_cast<void*>(&F0));
    }
    dlls.push_back(Dll);
    procs.push_back("");
    bound.push_back(nullptr);
  };
  for (int g = 0; g < L.before; ++g) group(g % 2 ? "USER32.dll" : "KERNEL32.dll", 2, false);
  const size_t waveFirst = bound.size();
  group("WINMM.dll", L.wave, true);
  for (int g = 0; g < L.after; ++g) group("GDI32.dll", 2, false);
  const size_t slots = bound.size() - static_cast<size_t>(L.shortBy);
  std::unique_ptr<void*[]> table(new void*[slots]);
  for (size_t i = 0; i < slots; ++i) table[i] = bound[i];
  if (L.foreign >= 0) table[waveFirst + L.foreign] = reinterpret_cast<void*>(&F1);
  const std::vector<void*> before(table.get(), table.get() + slots);

  tyvel::ImportRecord() = tyvel::TImportRecord();
  for (size_t i = 0; i < bound.size(); ++i)
    if (!procs[i].empty()) {
      EXPECT_EQ(tyvel::collect_wave_imports(BindImportProcedure, "decode32.dll", dlls[i],
                                            reinterpret_cast<ULONG_PTR>(bound[i]),
                                            reinterpret_cast<ULONG_PTR>(procs[i].c_str())),
                1);
    }
  ASSERT_EQ(tyvel::ImportRecord().Wave.size(), static_cast<size_t>(L.wave));
  EXPECT_EQ(tyvel::ImportRecord().Wave.empty() ? 0u : tyvel::ImportRecord().Wave[0].Position,
            static_cast<uint32_t>(L.before * 2));

  EXPECT_EQ(
      tyvel::RedirectWaveImports(table.get(), slots * sizeof(void*), tyvel::ImportRecord(), L.nt),
      L.written);
  for (size_t i = 0; i < slots; ++i) {
    const bool replaced = L.written && i >= waveFirst && i < waveFirst + 9;
    EXPECT_EQ(table[i], replaced ? tyvel::ReplacementFunctions[i - waveFirst] : before[i]) << i;
  }
}

TEST(TyvelImports, LayoutsOfTheImportTable) {
  const TLayout rows[] = {
      {"group first", 0, 3, 9, 0, -1, true, 9},
      {"group last", 3, 0, 9, 0, -1, true, 9},
      {"group between", 2, 2, 9, 0, -1, true, 9},
      {"only eight", 2, 1, 8, 0, -1, true, 0},
      {"table ends inside the group", 2, 0, 9, 3, -1, true, 0},
      {"table ends at the group's last slot", 2, 0, 9, 1, -1, true, 9},
      {"a foreign address in the group", 2, 1, 9, 0, 4, true, 0},
      {"foreign first slot", 2, 1, 9, 0, 0, true, 0},
      // Slot 4 + position: right where four groups come first, refused elsewhere.
      {"four groups first", 4, 1, 9, 0, -1, false, 9},
      {"two groups first", 2, 1, 9, 0, -1, false, 0},
      {"group first, other", 0, 3, 9, 0, -1, false, 0},
      {"four groups, table too short", 4, 0, 9, 3, -1, false, 0},
      {"four groups, foreign", 4, 0, 9, 0, 8, false, 0},
  };
  for (const TLayout& row : rows) CheckLayout(row);
}

TEST(TyvelImports, TheStatusRoutineCountsEveryProcedureAndKeepsOnlyWaveImports) {
  tyvel::ImportRecord() = tyvel::TImportRecord();
  int a, b;
  EXPECT_EQ(tyvel::collect_wave_imports(BindImportModule, "x", "WINMM.dll", 0, 0), 1);
  tyvel::collect_wave_imports(BindImportProcedure, "x", "KERNEL32.dll", 1, 0);
  tyvel::collect_wave_imports(BindImportProcedure, "x", "WINMM.dll",
                              reinterpret_cast<ULONG_PTR>(&a),
                              reinterpret_cast<ULONG_PTR>("waveOutWrite"));
  tyvel::collect_wave_imports(BindImportProcedure, "x", "winmm.dll",
                              reinterpret_cast<ULONG_PTR>(&b), 0);  // the test is case-exact
  tyvel::collect_wave_imports(BindImportProcedure, "x", "MY_WINMM_EXTRA.dll",
                              reinterpret_cast<ULONG_PTR>(&b), 0);
  const tyvel::TImportRecord& r = tyvel::ImportRecord();
  EXPECT_EQ(r.Count, 4u);
  ASSERT_EQ(r.Wave.size(), 2u);
  EXPECT_EQ(r.Wave[0].Position, 1u);
  EXPECT_EQ(r.Wave[0].Address, reinterpret_cast<ULONG_PTR>(&a));
  EXPECT_EQ(r.Wave[0].Name, "waveOutWrite");
  EXPECT_EQ(r.Wave[1].Position, 3u);
}

// --- through the fake decoder library -------------------------------------------------

class TyvelFake : public ::testing::Test {
 protected:
  void SetUp() override {
    Handle = dlopen(FAKE_DECODER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Handle, nullptr) << dlerror();
    Fake = reinterpret_cast<TFakeDecoder* (*)()>(dlsym(Handle, "FakeDecoder"))();
    LayOut = reinterpret_cast<void (*)()>(dlsym(Handle, "FakeDecoderLayOut"));
    Fake->Reset();
    ResetLibraryOverrides();
    ReplaceLibrary("decode32.dll", FAKE_DECODER);
    HideLibrary("vvs.dll");
    tyvel::SetSleep([this](unsigned Ms) { Waits.push_back({Ms, Fake->Stops.load()}); });
  }
  void TearDown() override {
    tyvel::SetSleep({});
    tyvel::SetPlatformIsNT(std::nullopt);
    ResetLibraryOverrides();
    if (Handle) dlclose(Handle);
  }

  // The waits of a run without the polling ones (10 ms): the time waited before the
  // decoder's stop and after it, each wait made of slices that serve the dialog.
  std::vector<unsigned> LongWaits() const {
    std::vector<unsigned> w;
    for (const auto& [ms, stops] : Waits) {
      if (ms == 10) continue;
      if (w.size() < static_cast<size_t>(stops) + 1) w.resize(static_cast<size_t>(stops) + 1);
      w[static_cast<size_t>(stops)] += ms;
    }
    return w;
  }

  void* Handle = nullptr;
  TFakeDecoder* Fake = nullptr;
  void (*LayOut)() = nullptr;
  std::vector<std::pair<unsigned, int>> Waits;  // the wait, and the decoder's stops before it
  testsupport::TTempDir Dir;
};

TEST_F(TyvelFake, CapturesTheRampByteForByteIntoTheDestination) {
  LayOut();
  const std::string out = Dir / "song.wav";
  WriteBytes(out, "old contents", 12);
  host::THostSettings s;
  s.SetLog(true, Dir / "log.txt");
  const TRun r = Decode(Dir / "song.vqf", out, 0, s);
  ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
  EXPECT_TRUE(r.Boxes.empty());
  const Bytes b = ReadBytes(out);
  ASSERT_EQ(b.size(), 44u + 100 * 4096);
  bool same = true;
  for (size_t i = 44; i < b.size() && same; ++i) same = b[i] == RampByte(i - 44);
  EXPECT_TRUE(same);
  ExpectTrueHeader(out);
  EXPECT_EQ(Soxi("-r", out), "44100");
  EXPECT_EQ(Soxi("-c", out), "2");
  EXPECT_EQ(Soxi("-b", out), "16");
  EXPECT_EQ(Fake->DefaultCalls, 0);
  EXPECT_EQ(Fake->Starts, 1);
  EXPECT_EQ(Fake->Stops, 1);
  EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
  EXPECT_EQ(LongWaits(), (std::vector<unsigned>{1000, 1000}));
  EXPECT_EQ(r.Trace[0], "1199 text title");
  EXPECT_EQ(r.Trace[1], "1059 pos 1");
  EXPECT_NE(std::find(r.Trace.begin(), r.Trace.end(), "1060 text 100 %"), r.Trace.end());
  std::ifstream log(Dir / "log.txt");
  std::string a, e;
  std::getline(log, a);
  std::getline(log, e);
  EXPECT_EQ(a.rfind("Starting VQF decompression " + Dir / "song.vqf", 0), 0u) << a;
  EXPECT_EQ(e.rfind("VQF Decompression ended 0:", 0), 0u) << e;

  // The library's own functions are back in its table: it stays loaded here, and a second
  // call redirects it again.
  const TRun again = Decode(Dir / "song.vqf", out);
  EXPECT_EQ(again.Result, 0) << testing::PrintToString(again.Boxes);
  EXPECT_EQ(std::filesystem::file_size(out), 44u + 100 * 4096);
  EXPECT_EQ(Fake->DefaultCalls, 0);
}

TEST_F(TyvelFake, PathsReachTheLibraryConverted) {
  LayOut();
  const std::string dir = Dir.Path();
  const TRun r = Decode(dir + "\\music\\song.vqf", Dir / "p.wav");
  EXPECT_EQ(r.Result, 0);
  EXPECT_EQ(std::string(Fake->InfoSource), dir + "/music/song.vqf");
  EXPECT_EQ(std::string(Fake->StartSource), dir + "/music/song.vqf");
  Decode("C:\\song.vqf", Dir / "p.wav");
  EXPECT_EQ(std::string(Fake->InfoSource), "C:\\song.vqf");
  // The destination's file keeps its name as given.
  const std::string odd = Dir / "a\\b\\c.wav";
  EXPECT_EQ(Decode(Dir / "s.vqf", odd).Result, 0);
  EXPECT_TRUE(std::filesystem::exists(odd));
  EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
}

// Layouts the walk can't redirect: refused before the decoder starts, nothing written.
TEST_F(TyvelFake, LayoutsThatCantBeRedirectedAreRefused) {
  struct {
    const char* name;
    int before, after, wave, shortBy, foreign;
    bool nt, ok;
  } rows[] = {
      {"group first", 0, 2, 9, 0, -1, true, true},
      {"group last", 3, 0, 9, 0, -1, true, true},
      {"four groups first, other platform", 4, 1, 9, 0, -1, false, true},
      {"only eight", 2, 1, 8, 0, -1, true, false},
      {"too short", 2, 0, 9, 2, -1, true, false},
      {"foreign", 2, 1, 9, 0, 3, true, false},
      {"two groups first, other platform", 2, 1, 9, 0, -1, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake->Reset();
    Fake->GroupsBefore = row.before;
    Fake->GroupsAfter = row.after;
    Fake->WaveImports = row.wave;
    Fake->ShortBy = row.shortBy;
    Fake->ForeignSlot = row.foreign;
    LayOut();
    tyvel::SetPlatformIsNT(row.nt);
    const std::string out = Dir / "l.wav";
    std::remove(out.c_str());
    const TRun r = Decode(Dir / "l.vqf", out);
    if (row.ok) {
      EXPECT_EQ(r.Result, 0);
      EXPECT_TRUE(r.Boxes.empty());
      EXPECT_EQ(std::filesystem::file_size(out), 44u + 100 * 4096);
      EXPECT_EQ(Fake->DefaultCalls, 0);
    } else {
      EXPECT_EQ(r.Result, 1);
      EXPECT_EQ(r.Boxes, std::vector<std::string>{
                             "box dialog VELLOR Error: Can't redirect the decoder's sound output"});
      EXPECT_EQ(Fake->Starts, 0);
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
  }
}

TEST_F(TyvelFake, InformationModeOnlyAsksTheLibrary) {
  LayOut();
  Fake->Status = 7;
  host::THostSettings s;
  s.SetLog(true, Dir / "info.log");
  s.SetPriority(6);
  const TRun r = Decode(Dir / "i.vqf", Dir / "i.wav", 2, s);
  EXPECT_EQ(r.Result, 7);
  EXPECT_TRUE(r.Trace.empty()) << testing::PrintToString(r.Trace);
  EXPECT_EQ(Fake->Infos, 1);
  EXPECT_EQ(Fake->Starts, 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / "i.wav"));
  EXPECT_FALSE(std::filesystem::exists(Dir / "info.log"));
  EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
}

TEST_F(TyvelFake, FailureTexts) {
  LayOut();
  struct {
    const char* name;
    std::function<void()> arrange;
    std::string source, destination, box;
  } rows[] = {
      {"no library", [] { HideLibrary("decode32.dll"); }, Dir / "a.vqf", Dir / "a.wav",
       "Can't load decoder module"},
      {"0 frames", [this] { Fake->Frames = 0; }, Dir / "a.vqf", Dir / "a.wav",
       "Status info returned 0 frames"},
      {"capture can't be made", [] {}, Dir / "a.vqf", Dir / "nofolder/a.wav",
       "Can't open output file " + Dir / "nofolder/a.$$$"},
      {"source path too long", [] {}, "/" + std::string(300, 'v'), Dir / "a.wav",
       "Path too long: /" + std::string(300, 'v')},
      {"destination path too long", [] {}, Dir / "a.vqf", "/" + std::string(300, 'w'),
       "Path too long: /" + std::string(300, 'w')},
      {"decoder doesn't start", [this] { Fake->StartFails = true; }, Dir / "a.vqf", Dir / "a.wav",
       "Can't start decoding " + Dir / "a.vqf"},
      {"format it can't write", [this] { Fake->Format = {3, 2, 44100, 352800, 8, 32, 0}; },
       Dir / "a.vqf", Dir / "a.wav", "Unsuitable WAV format for file " + Dir / "a.vqf"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake->Reset();
    ResetLibraryOverrides();
    ReplaceLibrary("decode32.dll", FAKE_DECODER);
    HideLibrary("vvs.dll");
    row.arrange();
    const TRun r = Decode(row.source, row.destination);
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Boxes, std::vector<std::string>{"box dialog VELLOR Error: " + row.box});
    EXPECT_FALSE(std::filesystem::exists(Dir / "a.wav"));
    EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
  }
}

TEST_F(TyvelFake, TheSecondNameServesWhenTheFirstIsMissing) {
  LayOut();
  ResetLibraryOverrides();
  HideLibrary("decode32.dll");
  ReplaceLibrary("vvs.dll", FAKE_DECODER);
  const TRun r = Decode(Dir / "v.vqf", Dir / "v.wav");
  EXPECT_EQ(r.Result, 0) << testing::PrintToString(r.Boxes);
  EXPECT_EQ(Fake->DefaultCalls, 0);
  EXPECT_EQ(std::filesystem::file_size(Dir / "v.wav"), 44u + 100 * 4096);
}

// The format the decoder opened with is the one the header gives.
TEST_F(TyvelFake, TheHeaderGivesTheFormatTheDecoderOpened) {
  Fake->Format = {1, 1, 22050, 44100, 2, 16, 0};
  LayOut();
  const TRun r = Decode(Dir / "m.vqf", Dir / "m.wav");
  ASSERT_EQ(r.Result, 0);
  ExpectTrueHeader(Dir / "m.wav", 1, 22050, 16);
  EXPECT_EQ(Soxi("-r", Dir / "m.wav"), "22050");
}

// An abort: the decoder stopped once, result 0, the cancel line and the end line, and what
// was captured so far in a valid WAV.
TEST_F(TyvelFake, AbortKeepsWhatWasCapturedAndReturnsZero) {
  Fake->Endless = true;
  Fake->Frames = 3000;
  LayOut();
  host::THostSettings s;
  s.SetLog(true, Dir / "abort.log");
  host::TRecordingDialog dialog;
  dialog.AbortAtPump(3);
  dialog.BeginCall();
  const int32_t result =
      do_vqf_decode(dialog.Handle(), (Dir / "a.vqf").c_str(), (Dir / "a.wav").c_str(),
                    dialog.AbortFlag(), s.Data(), "t", 1);
  dialog.EndCall();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Fake->Stops, 1);
  ExpectTrueHeader(Dir / "a.wav");
  EXPECT_EQ(std::filesystem::file_size(Dir / "a.wav") - 44, uint64_t{Fake->Pushed} * 4096);
  std::ifstream log(Dir / "abort.log");
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Operation canceled by user");
  EXPECT_EQ(lines[2].rfind("VQF Decompression ended 0:", 0), 0u);
  // Compact variant: its own controls only.
  for (const std::string& l : dialog.Trace())
    EXPECT_TRUE(l.rfind("pump", 0) == 0 || l.rfind("10", 0) == 0) << l;
  EXPECT_EQ(dialog.Trace()[0], "1029 text t");
  EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
}

std::string Text(const std::string& Path) {
  const Bytes b = ReadBytes(Path);
  return std::string(b.begin(), b.end());
}

// A destination that names the source, however spelt, or a folder: refused before the
// library is asked, the source and the folder as they were.
TEST_F(TyvelFake, ADestinationThatIsTheSourceOrAFolderIsRefused) {
  LayOut();
  const std::string src = Dir / "song.vqf";
  WriteBytes(src, "the source", 10);
  ASSERT_EQ(::symlink(src.c_str(), (Dir / "link.wav").c_str()), 0);
  ASSERT_EQ(::link(src.c_str(), (Dir / "hard.wav").c_str()), 0);
  std::filesystem::create_directory(Dir / "folder.wav");
  std::filesystem::create_directory(Dir / "full.wav");
  WriteBytes(Dir / "full.wav/inside", "x", 1);
  ASSERT_EQ(::symlink((Dir / "folder.wav").c_str(), (Dir / "tofolder.wav").c_str()), 0);
  const std::string rows[] = {
      src,
      Dir.Path() + "/./song.vqf",
      Dir.Path() + "/../" + std::filesystem::path(Dir.Path()).filename().string() + "/song.vqf",
      Dir / "link.wav",
      Dir / "hard.wav",
      Dir / "folder.wav",
      Dir / "full.wav",
      Dir / "tofolder.wav",
  };
  for (const std::string& destination : rows) {
    SCOPED_TRACE(destination);
    Fake->Reset();
    const TRun r = Decode(src, destination);
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Boxes, std::vector<std::string>{"box dialog VELLOR Error: Can't open output file " +
                                                destination});
    EXPECT_EQ(Fake->Infos, 0);
    EXPECT_EQ(Text(src), "the source");
    EXPECT_TRUE(std::filesystem::is_symlink(Dir / "link.wav"));
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "folder.wav"));
    EXPECT_TRUE(std::filesystem::exists(Dir / "full.wav/inside"));
    EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
  }
  // Only asked about, the source may be named twice.
  EXPECT_EQ(Decode(src, src, 2).Result, 0);
  EXPECT_EQ(Text(src), "the source");
}

// Whatever is at the capture's name stays as it was: the capture is made new under another
// name, and the WAV lands at the destination only.
TEST_F(TyvelFake, WhatIsAtTheCaptureNameIsNeverTouched) {
  LayOut();
  const std::string out = Dir / "song.wav", capture = Dir / "song.$$$";
  const std::string elsewhere = Dir / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  struct {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> check;
  } rows[] = {
      {"a file", [&] { WriteBytes(capture, "keep me", 7); },
       [&] { EXPECT_EQ(Text(capture), "keep me"); }},
      {"a link to a file",
       [&] {
         WriteBytes(elsewhere + "/target", "target", 6);
         ASSERT_EQ(::symlink((elsewhere + "/target").c_str(), capture.c_str()), 0);
       },
       [&] {
         EXPECT_EQ(Text(elsewhere + "/target"), "target");
         EXPECT_TRUE(std::filesystem::is_symlink(capture));
       }},
      {"a dangling link",
       [&] { ASSERT_EQ(::symlink((elsewhere + "/new").c_str(), capture.c_str()), 0); },
       [&] { EXPECT_FALSE(std::filesystem::exists(elsewhere + "/new")); }},
      {"a file and the next name too",
       [&] {
         WriteBytes(capture, "keep me", 7);
         WriteBytes(Dir / "song.1.$$$", "me too", 6);
       },
       [&] {
         EXPECT_EQ(Text(capture), "keep me");
         EXPECT_EQ(Text(Dir / "song.1.$$$"), "me too");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& e : std::filesystem::directory_iterator(Dir.Path()))
      if (e.path() != elsewhere) std::filesystem::remove(e.path());
    for (const auto& e : std::filesystem::directory_iterator(elsewhere))
      std::filesystem::remove(e.path());
    Fake->Reset();
    row.arrange();
    const auto before = std::distance(std::filesystem::directory_iterator(Dir.Path()),
                                      std::filesystem::directory_iterator());
    const TRun r = Decode(Dir / "song.vqf", out);
    EXPECT_EQ(r.Result, 0) << testing::PrintToString(r.Boxes);
    row.check();
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out)));
    EXPECT_EQ(std::filesystem::file_size(out), 44u + 100 * 4096);
    ExpectTrueHeader(out);
    // Nothing of the run is left beside the destination.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()),
                            std::filesystem::directory_iterator()),
              before + 1);
  }
}

// The capture is removed on every failure after it was made, and a destination that is
// there keeps its contents; one that turns into a folder during the decoding stays one.
TEST_F(TyvelFake, TheCaptureIsRemovedOnEveryFailure) {
  LayOut();
  const std::string out = Dir / "song.wav";
  struct {
    const char* name;
    std::function<void()> arrange;
    std::string box;
  } rows[] = {
      {"the decoder doesn't start", [this] { Fake->StartFails = true; },
       "Can't start decoding " + Dir / "song.vqf"},
      {"a format it can't write", [this] { Fake->Format = {3, 2, 44100, 352800, 8, 32, 0}; },
       "Unsuitable WAV format for file " + Dir / "song.vqf"},
      {"a folder at the destination by the end",
       [&] {
         std::filesystem::remove(out);
         tyvel::SetSleep([&](unsigned) { std::filesystem::create_directory(out); });
       },
       "Can't open output file " + out},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake->Reset();
    std::filesystem::remove(out);
    WriteBytes(out, "old contents", 12);
    row.arrange();
    const TRun r = Decode(Dir / "song.vqf", out);
    tyvel::SetSleep([](unsigned) {});
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Boxes, std::vector<std::string>{"box dialog VELLOR Error: " + row.box});
    EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
    if (std::filesystem::is_directory(out)) {
      EXPECT_TRUE(std::filesystem::is_empty(out));
    } else {
      EXPECT_EQ(Text(out), "old contents");
    }
  }
}

// Cancel while tyvel waits after starting the decoder stops it there, as in the loop:
// result 0, the cancel line and an end line, and only what was captured before the stop.
// The decoder here finishes inside that wait once it is let go. Cancel in the wait after
// the stop still gives the cancel line.
TEST_F(TyvelFake, CancelDuringTheWaitsIsSeen) {
  LayOut();
  tyvel::SetSleep([this](unsigned) {
    if (Fake->Stops > 0) return;
    Fake->Hold = false;
    for (int i = 0; i < 10000 && Fake->Pushed < Fake->Buffers; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Pumps 1 to 21 come in the first wait, then one a pass of the loop, then 21 in the wait
  // after the stop.
  struct {
    int abortAtPump;
    bool whole;  // the decoder finished before the cancel
    int pumps;   // at least
  } rows[] = {
      {1, false, 1 + 21}, {5, true, 5 + 21}, {30, true, 21 + 1 + 21}, {0, true, 21 + 1 + 21}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.abortAtPump);
    Fake->Reset();
    Fake->Hold = true;
    host::THostSettings s;
    const std::string log = Dir / ("cancel" + std::to_string(row.abortAtPump) + ".log");
    s.SetLog(true, log);
    host::TRecordingDialog dialog;
    if (row.abortAtPump) dialog.AbortAtPump(row.abortAtPump);
    dialog.BeginCall();
    const int32_t result =
        do_vqf_decode(dialog.Handle(), (Dir / "c.vqf").c_str(), (Dir / "c.wav").c_str(),
                      dialog.AbortFlag(), s.Data(), "t", 0);
    dialog.EndCall();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Fake->Stops, 1);
    ExpectTrueHeader(Dir / "c.wav");
    EXPECT_EQ(std::filesystem::file_size(Dir / "c.wav"), 44u + (row.whole ? 100 * 4096 : 0));
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), row.abortAtPump ? 3u : 2u);
    if (row.abortAtPump) {
      EXPECT_EQ(lines[1], "Operation canceled by user");
    }
    EXPECT_EQ(lines.back().rfind("VQF Decompression ended 0:", 0), 0u);
    // The dialog is served through both waits, not only in the loop.
    const auto pumps = std::count_if(dialog.Trace().begin(), dialog.Trace().end(),
                                     [](const std::string& l) { return l.rfind("pump", 0) == 0; });
    EXPECT_GE(pumps, row.pumps);
    EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
  }
}

// The loop ends only when the library reports the last frame (or 0), and shows the
// frame's share of the count.
TEST_F(TyvelFake, PercentageFollowsTheFrameNumber) {
  Fake->Frames = 3000;
  Fake->Buffers = 3000;
  Fake->BufferBytes = 64;
  LayOut();
  const TRun r = Decode(Dir / "f.vqf", Dir / "f.wav");
  ASSERT_EQ(r.Result, 0);
  EXPECT_EQ(std::filesystem::file_size(Dir / "f.wav"), 44u + 3000 * 64);
  int sum = 1, last = 0;
  for (const std::string& l : r.Trace) {
    if (l.rfind("1059 delta ", 0) == 0) sum += std::stoi(l.substr(11));
    if (l.rfind("1060 text ", 0) == 0) {
      const int p = std::stoi(l.substr(10));
      EXPECT_GT(p, last);
      last = p;
    }
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(sum, 101);
}

// --- the TwinVQ decoder library on real VQF files -------------------------------------

class TyvelReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLibraryOverrides();
    ReplaceLibrary("decode32.dll", DECODE32_LIBRARY);
    tyvel::SetSleep([](unsigned) {});
  }
  void TearDown() override {
    tyvel::SetSleep({});
    ResetLibraryOverrides();
  }
  std::string Make(const std::string& Name, std::vector<std::string> Args) {
    std::vector<std::string> argv = {"/usr/bin/python3", MAKE_VQF, Dir / Name};
    argv.insert(argv.end(), Args.begin(), Args.end());
    EXPECT_EQ(RunProgram(argv).ExitCode, 0);
    return Dir / Name;
  }
  static uint32_t Packets(const std::string& Path) {
    const std::string out =
        RunProgram({"/usr/bin/ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0",
                    "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", Path})
            .Out;
    return static_cast<uint32_t>(std::stoul(out));
  }
  static std::string FfmpegPcm(const std::string& Path) {
    return RunProgram({"/usr/bin/ffmpeg", "-v", "quiet", "-i", Path, "-f", "s16le", "-ar", "44100",
                       "-ac", "2", "-"},
                      120)
        .Out;
  }
  testsupport::TTempDir Dir;
};

TEST_F(TyvelReal, DecodesLikeFfmpegAtCdFormat) {
  struct {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"quiet.vqf", {"200"}},
      {"damaged.vqf", {"200", "--random", "3"}},
      {"mono22.vqf", {"100", "--mono", "--rate", "22", "--kbps", "32"}},
      {"short.vqf", {"3"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string src = Make(row.name, row.args), out = Dir / "out.wav";
    const TRun r = Decode(src, out);
    ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Boxes);
    ExpectTrueHeader(out);
    const Bytes ours = ReadBytes(out);
    const std::string theirs = FfmpegPcm(src);
    EXPECT_EQ(ours.size() - 44, theirs.size());
    EXPECT_TRUE(Bytes(ours.begin() + 44, ours.end()) == Bytes(theirs.begin(), theirs.end()));
    EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
  }
}

TEST_F(TyvelReal, InformationGivesTheFrameCountAndTheName) {
  void* lib = dlopen(DECODE32_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto info = reinterpret_cast<int32_t (*)(TVqInfoRecord*)>(dlsym(lib, "DllDecoderGetInfo"));
  struct {
    std::vector<std::string> args;
    const char* name;
  } rows[] = {{{"200", "--name", "Quiet song"}, "Quiet song"},
              {{"57", "--random", "9", "--name", "Noise"}, "Noise"}};
  for (const auto& row : rows) {
    const std::string src = Make("i.vqf", row.args);
    char texts[5][VqTextBytes] = {};
    TVqInfoRecord rec{};
    rec.Source = rec.Source2 = src.c_str();
    rec.TextA = texts[0];
    rec.TextB = texts[1];
    rec.TextC = texts[2];
    rec.TextD = texts[3];
    rec.TextE = texts[4];
    EXPECT_EQ(info(&rec), VqStatusRead);
    EXPECT_EQ(rec.Status, VqStatusRead);
    EXPECT_EQ(rec.Frames, Packets(src));
    EXPECT_EQ(std::string(texts[0]), row.name);
  }
  char texts[5][VqTextBytes] = {};
  TVqInfoRecord rec{};
  const std::string missing = Dir / "missing.vqf", text = Dir / "text.vqf";
  WriteBytes(text, "not a vqf", 9);
  for (const auto& [path, status] : std::vector<std::pair<std::string, int32_t>>{
           {missing, VqStatusNoFile}, {text, VqStatusNotVqf}}) {
    rec = TVqInfoRecord{};
    rec.Source = path.c_str();
    rec.TextA = texts[0];
    EXPECT_EQ(info(&rec), status);
    EXPECT_EQ(rec.Frames, 0u);
  }
  dlclose(lib);
}

// The mode-2 value for a file that isn't VQF, and the 0-frames box through the plug-in.
TEST_F(TyvelReal, ModeTwoAndNoFrames) {
  const std::string text = Dir / "text.vqf";
  WriteBytes(text, "not a vqf", 9);
  EXPECT_EQ(Decode(text, Dir / "x.wav", 2).Result, VqStatusNotVqf);
  EXPECT_EQ(Decode(Make("q.vqf", {"20"}), Dir / "x.wav", 2).Result, VqStatusRead);
  const TRun r = Decode(text, Dir / "x.wav");
  EXPECT_EQ(r.Result, 1);
  EXPECT_EQ(r.Boxes,
            std::vector<std::string>{"box dialog VELLOR Error: Status info returned 0 frames"});
}

// Should a call block in the open of a FIFO, opens and closes the FIFO's other end after a
// while, again and again until the call is done, so that the test fails instead of hanging.
class TFifoWatchdog {
 public:
  explicit TFifoWatchdog(std::string Fifo) : FFifo(std::move(Fifo)), FThread([this] { Run(); }) {}
  ~TFifoWatchdog() {
    {
      const std::lock_guard<std::mutex> lock(FLock);
      FDone = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  bool Fired() const { return FFired; }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(FLock);
    if (FWake.wait_for(lock, std::chrono::seconds(5), [this] { return FDone; })) return;
    while (!FWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return FDone; })) {
      const int fd = ::open(FFifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        FFired = true;
        ::close(fd);
      }
    }
  }
  std::string FFifo;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FDone = false;
  std::atomic<bool> FFired{false};
  std::thread FThread;
};

// A source that is no regular file (a FIFO, a folder, a device) is refused at once, by the
// plug-in and by the library itself, in every mode: nothing waits for a FIFO's writer.
TEST_F(TyvelReal, SourcesThatAreNoRegularFilesAreRefusedWithoutBlocking) {
  const std::string fifo = Dir / "fifo.vqf", folder = Dir / "folder.vqf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  void* lib = dlopen(DECODE32_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto info = reinterpret_cast<int32_t (*)(TVqInfoRecord*)>(dlsym(lib, "DllDecoderGetInfo"));
  auto start = reinterpret_cast<int32_t (*)(TVqStartRecord*)>(dlsym(lib, "DllDecoderStart"));
  auto stop = reinterpret_cast<int32_t (*)()>(dlsym(lib, "DllDecoderStop"));
  for (const std::string& source : {fifo, folder, std::string("/dev/null")}) {
    SCOPED_TRACE(source);
    const TFifoWatchdog watchdog(fifo);
    const TRun r = Decode(source, Dir / "out.wav");
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Boxes, std::vector<std::string>{"box dialog VELLOR Error: Can't open source file " +
                                                source});
    EXPECT_EQ(Decode(source, Dir / "out.wav", 2).Result, VqStatusNoFile);
    TVqInfoRecord rec{};
    rec.Source = rec.Source2 = source.c_str();
    EXPECT_EQ(info(&rec), VqStatusNoFile);
    EXPECT_EQ(rec.Frames, 0u);
    TVqStartRecord play{};
    play.Source = play.Source2 = source.c_str();
    play.Play = 1;
    EXPECT_EQ(start(&play), 0);
    stop();
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_FALSE(std::filesystem::exists(Dir / "out.wav"));
    EXPECT_TRUE(NoCaptureLeft(Dir.Path()));
  }
  dlclose(lib);
}

// The whole way through the host stand-in, with its real waits, progress and an abort.
TEST_F(TyvelReal, ThroughTheHostWithProgressAndAbort) {
  const std::string src = Make("h.vqf", {"400"}), out = Dir / "h.wav";
  TRunResult r = RunProgram({VELLOR_HOST, "--record", "TYVEL.DLL", src, out}, 120);
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_NE(r.Out.find("1060 text 100 %"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(out) - 44, FfmpegPcm(src).size());
  r = RunProgram({VELLOR_HOST, "--record", "--abort-at-pump", "1", "--log", Dir / "h.log",
                  "TYVEL.DLL", src, out},
                 120);
  EXPECT_EQ(r.ExitCode, 2) << r.Out;  // cancelled, whatever the plug-in returned
  EXPECT_NE(r.Out.find("result 0"), std::string::npos) << r.Out;
  ExpectTrueHeader(out);
  std::ifstream log(Dir / "h.log");
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Operation canceled by user");
}

// Cancel in the host's first pump, which comes while tyvel waits after starting the
// decoder: the decoder is stopped long before the end of a file of minutes (that it decodes
// in a fraction of the wait).
TEST_F(TyvelReal, CancelInTheFirstWaitThroughTheHostStopsTheDecoder) {
  const std::string src = Make("long.vqf", {"8000"}), out = Dir / "long.wav";
  const TRunResult r = RunProgram({VELLOR_HOST, "--record", "--abort-at-pump", "1", "--log",
                                   Dir / "long.log", "TYVEL.DLL", src, out},
                                  120);
  EXPECT_EQ(r.ExitCode, 2) << r.Out;
  EXPECT_NE(r.Out.find("result 0"), std::string::npos) << r.Out;
  ExpectTrueHeader(out);
  EXPECT_LT(std::filesystem::file_size(out) - 44, FfmpegPcm(src).size() / 2);
  std::ifstream log(Dir / "long.log");
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Operation canceled by user");
}

}  // namespace
