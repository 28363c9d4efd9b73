/*
 * Covers the side of the ACM that picks, describes and stores formats. A TMMACM counts the
 * installed drivers when it is created and passes the formats for a tag to a callback one at a
 * time; free functions put a format into words or move it to and from the registry. The message
 * hook, the loaded ACM and the environment variables are shared by the whole process, so tests
 * that change them must restore them.
 */
#include "ripper/audio/mmacmdlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/ripper/audio/acm_support.h"
#include "tests/support/audiotools.h"

using namespace acmtest;

namespace {

const char* const SettingsKey = "\\Software\\Morvane Software\\MP3_Quillet_Digital";

// Records the messages shown during its lifetime. It has to be created before the TMMACM under
// test, because the warnings come from that object's construction. The hook holds a pointer to
// this object, so the destructor removes it.
struct TMessages {
  std::vector<std::string> shown;
  TMessages() {
    SetACMMessageProc([this](const std::string& t) { shown.push_back(t); });
  }
  ~TMessages() { SetACMMessageProc(nullptr); }
};

// What one enumeration delivered. The two lists grow together, so an index means the same format
// in both.
struct TEnumLog {
  std::vector<std::string> texts;
  std::vector<int> sizes;
  int stopAfter = 1000;
};

// The handler keeps a reference to the log, which must therefore outlive the enumeration. With
// stopAfter at 2, the first format gives 1 < 2 and goes on, and the second gives 2 < 2 and ends
// the listing.
void Collect(TMMACM& acm, TEnumLog& log) {
  acm.OnFormatEnum = [&log](TObject*, WAVEFORMATEX* f, const std::string& text, bool& go) {
    log.texts.push_back(text);
    log.sizes.push_back(SizeOfWaveFormat(f));
    go = static_cast<int>(log.texts.size()) < log.stopAfter;
  };
}

}  // namespace

TEST(ACMChooserTest, CountsTheDriversAndListsLayer3FormatsInOrder) {
  TMessages messages;
  TMMACM acm;
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(acm.ACMPresent());
  // The total is made up of the two codecs and the one converter counted below.
  EXPECT_EQ(acm.NumDrivers(), 3);
  EXPECT_EQ(acm.NumCodecs(), 2);
  EXPECT_EQ(acm.NumConverters(), 1);
  EXPECT_EQ(acm.NumFilters(), 0);
  EXPECT_EQ(acm.Title(), "Select...");
  acm.SetNumDrivers(99);  // stored values are ignored
  EXPECT_EQ(acm.NumDrivers(), 3);

  TEnumLog all;
  Collect(acm, all);
  ASSERT_TRUE(acm.EnumerateFormats(WAVE_FORMAT_MPEGLAYER3));
  ASSERT_GT(all.texts.size(), 46u);
  EXPECT_EQ(all.texts[8], "160 kBit/s, 44,100 Hz, Stereo");
  for (int s : all.sizes) EXPECT_EQ(s, 30);

  // The kind of enumeration must change neither the selection nor the order of this list.
  for (TMMACMEnumFormats kind : {efConvert, efSuggest, efRestrict}) {
    SCOPED_TRACE(kind);
    acm.SetEnumFormats(kind);
    TEnumLog again;
    Collect(acm, again);
    EXPECT_TRUE(acm.EnumerateFormats(WAVE_FORMAT_MPEGLAYER3));
    EXPECT_EQ(again.texts, all.texts);
  }

  TEnumLog first;
  first.stopAfter = 1;
  // Since the handler leaves the flag alone and just one format arrives, the flag must start out
  // as false: a handler has to ask for the next format. Ending early still counts as success.
  acm.OnFormatEnum = [&first](TObject*, WAVEFORMATEX*, const std::string& text, bool&) {
    first.texts.push_back(text);  // never sets Continue
  };
  EXPECT_TRUE(acm.EnumerateFormats(WAVE_FORMAT_MPEGLAYER3));
  EXPECT_EQ(first.texts.size(), 1u);
}

TEST(ACMChooserTest, MissingOrOldAcmIsToldOnceAtCreation) {
  TInstalledACM restore;
  struct {
    const char* name;
    std::string file;
    bool hidden;
    std::string text;
  } cases[] = {
      {"no library", "", true,
       "The Audio Compression Manager (ACM) is not installed on this system. Most features of this "
       "application will not be available."},
      {"version 1.02", OLD_ACM, false,
       "This application requires Version 2.00 or greater of the Audio Compression Manager (ACM). "
       "The "
       "version installed on this system is Version 1.02. Most features of this application will "
       "not be "
       "available."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadACM(c.file, c.hidden);
    TMessages messages;
    TMMACM acm;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], c.text);
    EXPECT_FALSE(acm.ACMPresent());
    EXPECT_EQ(acm.NumDrivers(), 0);
    EXPECT_EQ(acm.NumCodecs(), 0);
    TEnumLog log;
    Collect(acm, log);
    // False here means that there is no usable ACM. That differs from a working ACM without a
    // matching codec, which returns true and lists nothing.
    EXPECT_FALSE(acm.EnumerateFormats(WAVE_FORMAT_MPEGLAYER3));
    EXPECT_TRUE(log.texts.empty());

    std::string name, text;
    const WAVEFORMATEX pcm = Pcm(44100, 2, 16);
    // Plain PCM can still be described without the ACM.
    ASSERT_TRUE(GetACMFormatDescription(&pcm, name, text));
    EXPECT_EQ(name, "PCM");
    EXPECT_EQ(text, "44.100 kHz, 16 Bit, Stereo");
  }
}

TEST(ACMChooserTest, WithoutTheLayer3CodecNoFormatIsListed) {
  // Set before the TMMACM is created, as the drivers are counted for that object. One of the two
  // codecs disappears while the manager itself stays present.
  setenv("QUILLET_ACM_HIDE_DRIVERS", "MPEG Layer-3", 1);
  TMMACM acm;
  EXPECT_TRUE(acm.ACMPresent());
  EXPECT_EQ(acm.NumCodecs(), 1);
  TEnumLog log;
  Collect(acm, log);
  EXPECT_TRUE(acm.EnumerateFormats(WAVE_FORMAT_MPEGLAYER3));
  EXPECT_TRUE(log.texts.empty());
  // The variable would hide the codec from later tests too. The checks above are all EXPECT, so a
  // failed one does not return before this line.
  unsetenv("QUILLET_ACM_HIDE_DRIVERS");
}

TEST(ACMChooserTest, DescriptionsComeFromTheAcm) {
  std::string name, text;
  EXPECT_FALSE(GetACMFormatDescription(nullptr, name, text));
  const WAVEFORMATEX pcm = Pcm(22050, 1, 8);
  ASSERT_TRUE(GetACMFormatDescription(&pcm, name, text));
  EXPECT_EQ(name, "PCM");
  EXPECT_EQ(text, GetFormatDescription(&pcm));  // the same text with and without the ACM
  const auto mp3 = Layer3(24);
  ASSERT_TRUE(GetACMFormatDescription(Wfx(mp3), name, text));
  EXPECT_EQ(name, "MPEG Layer-3");
  EXPECT_EQ(text, "40 kBit/s, 22,050 Hz, Stereo");
}

TEST(ACMChooserTest, SourceIsClearedWhenItsComponentGoes) {
  TMMACM acm;
  auto* other = new TMMWaveFile(nullptr);
  acm.SetSource(other);
  EXPECT_EQ(acm.Source(), other);
  // Without a notice of this, the chooser would be left with a pointer to a freed component.
  other->Free();
  EXPECT_EQ(acm.Source(), nullptr);
}

class ACMStoredFormatTest : public ::testing::Test {
 protected:
  // Points the registry at a file in a temporary folder before the test body runs. The fixture is
  // built anew for each test, so stored values do not carry over from one to the next.
  void SetUp() override { setenv("QUILLET_REGISTRY_FILE", dir.File("registry.reg").c_str(), 1); }
  void TearDown() override { unsetenv("QUILLET_REGISTRY_FILE"); }
  audiotools::TTempDir dir;
};

TEST_F(ACMStoredFormatTest, FormatsRoundTripAtTheirOwnSize) {
  WAVEFORMATEX pcm = Pcm(44100, 2, 16);
  // Taken at its word, this would mean 18 + 40 = 58 bytes, although the structure has just 18;
  // saving by that size would read past its end.
  pcm.cbSize = 40;  // a PCM format is stored as 18 bytes with cbSize 0
  SaveWaveFormat(HKEY_CURRENT_USER, SettingsKey, "WAVEFORMAT", &pcm);
  TRegistry reg;
  // Opened without permission to create, so success shows that the save made the key.
  ASSERT_TRUE(reg.OpenKey(SettingsKey, false));
  EXPECT_EQ(reg.GetDataSize("WAVEFORMAT"), 18);
  PWaveFormatEx back = LoadWaveFormat(HKEY_CURRENT_USER, SettingsKey, "WAVEFORMAT");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cbSize, 0);
  EXPECT_EQ(back->nSamplesPerSec, 44100u);

  const auto mp3 = Layer3(8);
  SaveWaveFormat(HKEY_CURRENT_USER, SettingsKey, "WAVEFORMAT", Wfx(mp3));
  EXPECT_EQ(reg.GetDataSize("WAVEFORMAT"), 30);
  back = LoadWaveFormat(HKEY_CURRENT_USER, SettingsKey, "WAVEFORMAT");
  ASSERT_TRUE(back);
  EXPECT_EQ(SizeOfWaveFormat(back.get()), 30);
  EXPECT_EQ(std::memcmp(back.get(), mp3.data(), 30), 0);

  // Saving no format must not leave an empty value behind.
  SaveWaveFormat(HKEY_CURRENT_USER, SettingsKey, "NOTHING", nullptr);
  EXPECT_FALSE(reg.ValueExists("NOTHING"));
}

TEST_F(ACMStoredFormatTest, AStoreThatCannotBeWrittenIsReportedNotPassedOver) {
  // The registry file's folder is a plain file: nothing can be saved there.
  audiotools::WriteBytes(dir.File("blocked"), {1});
  // Replaces the path from SetUp; TearDown clears the variable in either case.
  setenv("QUILLET_REGISTRY_FILE", dir.File("blocked/registry.reg").c_str(), 1);
  const WAVEFORMATEX pcm = Pcm(44100, 2, 16);
  EXPECT_THROW(SaveWaveFormat(HKEY_CURRENT_USER, SettingsKey, "WAVEFORMAT", &pcm),
               ERegistryException);
}

TEST_F(ACMStoredFormatTest, AnythingButAWholeFormatReadsAsNone) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
  std::vector<uint8_t> ten(10, 1);
  // Ten bytes are fewer than the 18 of the smallest format accepted here.
  reg.WriteBinaryData("SHORT", ten.data(), 10);
  WAVEFORMATEX claims{};
  claims.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  // Claims 18 + 100 = 118 bytes while just 18 are stored, so trusting the field would mean reading
  // beyond the data.
  claims.cbSize = 100;
  reg.WriteBinaryData("CLAIMS", &claims, 18);
  std::vector<uint8_t> huge(2000, 0);
  // The zeros give a cbSize of 0, which accounts for 18 of the 2000 bytes.
  reg.WriteBinaryData("HUGE", huge.data(), 2000);
  // A value of the wrong type, text instead of binary data.
  reg.WriteString("TEXT", "not a format");
  reg.CloseKey();
  for (const char* name : {"SHORT", "CLAIMS", "HUGE", "TEXT", "MISSING"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(LoadWaveFormat(HKEY_CURRENT_USER, SettingsKey, name));
  }
  // A missing key gives the same answer as a missing value, with no exception.
  EXPECT_FALSE(LoadWaveFormat(HKEY_CURRENT_USER, "\\Software\\Nobody", "WAVEFORMAT"));
}
