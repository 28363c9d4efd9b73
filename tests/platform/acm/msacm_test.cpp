/*
 * These tests drive the ACM interface from driver enumeration through format lists and suggestions
 * to full stream conversions. ListEntry fetches a format from a driver picked by manufacturer id,
 * Wfx views those bytes as a WAVEFORMATEX, and Convert takes a pair of such formats through a
 * stream and returns the output. A stream has to be opened, have its header prepared, convert,
 * have the header unprepared with the lengths it was prepared with, and be closed, in that order.
 * Results are compared byte for byte with the lame and mpg123 tools where possible, and otherwise
 * measured for tone, level and length.
 */
#include "platform/acm/msacm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/audiotools.h"

using namespace audiotools;

namespace {

// The derived fields follow from the three arguments: 44100 Hz, 2 channels and 16 bits give a
// block of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes a second. cbSize stays 0, as PCM
// carries no extra bytes.
WAVEFORMATEX Pcm(int rate, int channels, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

// Entry Index of a driver's tag list (driver by manufacturer id).
std::vector<uint8_t> ListEntry(WORD mid, WORD tag, DWORD index) {
  // Travels through the enumeration's instance argument: the wanted manufacturer id goes in, the
  // driver id comes out, and a null id afterwards means that no driver matched.
  struct Find {
    WORD mid;
    HACMDRIVERID id = nullptr;
  } find{mid};
  // The callback is a plain function pointer, so the lambda captures nothing and gets its state
  // through the instance value.
  acmDriverEnum(
      [](HACMDRIVERID id, DWORD_PTR inst, DWORD) -> BOOL {
        auto* f = reinterpret_cast<Find*>(inst);
        ACMDRIVERDETAILSA d{};
        d.cbStruct = sizeof d;
        if (acmDriverDetailsA(id, &d, 0) == 0 && d.wMid == f->mid) {
          f->id = id;
          // Returning false ends the enumeration, so the first driver with the id wins.
          return false;
        }
        return true;
      },
      reinterpret_cast<DWORD_PTR>(&find), 0);
  HACMDRIVER had = nullptr;
  // An empty vector stands for every failure: no such driver, a driver that does not open, or an
  // index outside the list. Callers that dereference the result depend on the entry being there.
  if (!find.id || acmDriverOpen(&had, find.id, 0) != 0) return {};
  // 64 bytes leave room for the largest format the layer reports, which the metrics test puts at
  // 40.
  std::vector<uint8_t> buf(64);
  ACMFORMATDETAILSA fd{};
  fd.cbStruct = sizeof fd;
  fd.dwFormatTag = tag;
  fd.dwFormatIndex = index;
  fd.pwfx = reinterpret_cast<WAVEFORMATEX*>(buf.data());
  fd.cbwfx = static_cast<DWORD>(buf.size());
  const MMRESULT r = acmFormatDetailsA(had, &fd, ACM_FORMATDETAILSF_INDEX);
  // The driver is closed before the result is looked at, so the failure return below does not
  // leave it open.
  acmDriverClose(had, 0);
  if (r != 0) return {};
  // Cut to the bytes the format really has: the 18 of WAVEFORMATEX plus cbSize, so a Layer-3 entry
  // with 12 extra bytes comes back as 30. Callers check this size.
  buf.resize(sizeof(WAVEFORMATEX) + fd.pwfx->cbSize);
  return buf;
}

// The pointer looks into the vector's own storage, so the vector has to outlive it and must not be
// empty when the result is read.
const WAVEFORMATEX* Wfx(const std::vector<uint8_t>& b) {
  return reinterpret_cast<const WAVEFORMATEX*>(b.data());
}

// Converts In through one stream in pieces of the sizes Next gives, carrying what a call
// leaves unconsumed, then flushes with the end flag until no output comes.
template <typename NextSize>
std::vector<uint8_t> Convert(const WAVEFORMATEX* src, const WAVEFORMATEX* dst,
                             const std::vector<uint8_t>& in, NextSize Next, DWORD maxPiece = 65536,
                             DWORD openFlags = 0) {
  // Next must give at least 1, or the loop below never advances, and at most maxPiece, since the
  // source buffer holds one such piece plus an equal amount of carried bytes.
  std::vector<uint8_t> out;
  HACMSTREAM has = nullptr;
  // EXPECT is used all through this helper because a gtest ASSERT can only return from a function
  // without a result. The null check after it does the early return instead.
  EXPECT_EQ(acmStreamOpen(&has, nullptr, const_cast<WAVEFORMATEX*>(src),
                          const_cast<WAVEFORMATEX*>(dst), nullptr, 0, 0, openFlags),
            0u);
  if (!has) return out;
  DWORD dstSize = 0;
  // The output buffer is sized for a completely full source buffer, so a carried rest plus a new
  // piece still has room for its result.
  EXPECT_EQ(acmStreamSize(has, maxPiece * 2, &dstSize, ACM_STREAMSIZEF_SOURCE), 0u);
  std::vector<uint8_t> sbuf(maxPiece * 2), dbuf(dstSize);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = sbuf.data();
  h.cbSrcLength = static_cast<DWORD>(sbuf.size());
  h.pbDst = dbuf.data();
  h.cbDstLength = dstSize;
  // Prepared at full capacity. The calls below may pass a shorter source, but the header has to
  // show these same lengths again when it is unprepared.
  EXPECT_EQ(acmStreamPrepareHeader(has, &h, 0), 0u);
  size_t pos = 0, kept = 0;
  while (pos < in.size()) {
    const size_t n = std::min<size_t>(Next(), in.size() - pos);
    // New bytes go behind the carried ones, which keeps the input in order across calls.
    std::memcpy(sbuf.data() + kept, in.data() + pos, n);
    pos += n;
    h.cbSrcLength = static_cast<DWORD>(kept + n);
    EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
    EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    out.insert(out.end(), dbuf.begin(), dbuf.begin() + h.cbDstLengthUsed);
    // With 4-byte blocks, a source of 1002 bytes has 1000 used and 2 kept; those 2 become the
    // start of the next source. The ranges may overlap when they are moved to the front, hence
    // memmove.
    kept = h.cbSrcLength - h.cbSrcLengthUsed;
    std::memmove(sbuf.data(), sbuf.data() + h.cbSrcLengthUsed, kept);
  }
  // The last carried bytes go along with the first end call, the only one that still has input.
  h.cbSrcLength = static_cast<DWORD>(kept);
  // The limit turns a stream that never stops giving output into a finished loop instead of a
  // hanging test.
  for (int guard = 0; guard < 1000; ++guard) {
    EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_END), 0u);
    out.insert(out.end(), dbuf.begin(), dbuf.begin() + h.cbDstLengthUsed);
    // The rest has been handed over once; leaving the length as it was would convert the same
    // bytes again on the next turn.
    h.cbSrcLength = 0;
    if (h.cbDstLengthUsed == 0) break;
  }
  // Back to the prepared lengths, without which the unprepare call is refused with an invalid
  // parameter error, as HeadersMustKeepThePreparedLengths shows.
  h.cbSrcLength = static_cast<DWORD>(sbuf.size());
  h.cbDstLength = dstSize;
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), 0u);
  EXPECT_EQ(acmStreamClose(has, 0), 0u);
  return out;
}

}  // namespace

TEST(AcmLayerTest, InstalledDriversShowTheIdentitiesCallersLookFor) {
  // The vectors run in parallel, one position per driver in the order of enumeration, so index 0
  // is the same driver in all four.
  struct Seen {
    std::vector<std::string> names;
    std::vector<int> mids, pids;
    std::vector<DWORD> support;
  } seen;
  ASSERT_EQ(acmDriverEnum(
                [](HACMDRIVERID id, DWORD_PTR inst, DWORD support) -> BOOL {
                  auto* s = reinterpret_cast<Seen*>(inst);
                  ACMDRIVERDETAILSA d{};
                  d.cbStruct = sizeof d;
                  EXPECT_EQ(acmDriverDetailsA(id, &d, 0), 0u);
                  // The support flags reach a caller by two ways, as the callback's argument and
                  // in the details, and both must agree.
                  EXPECT_EQ(d.fdwSupport, support);
                  s->names.push_back(d.szShortName);
                  s->mids.push_back(d.wMid);
                  s->pids.push_back(d.wPid);
                  s->support.push_back(support);
                  return true;
                },
                reinterpret_cast<DWORD_PTR>(&seen), 0),
            0u);
  // Asserted, not just expected, because the fixed subscripts below would run past the vectors
  // with fewer drivers.
  ASSERT_EQ(seen.names.size(), 3u);
  // The order counts as well as the set: the PCM converter comes first, then the two codecs.
  EXPECT_EQ(seen.support[0], ACMDRIVERDETAILS_SUPPORTF_CONVERTER);
  EXPECT_NE(seen.names[1].find("MPEG Layer-3"), std::string::npos);
  EXPECT_EQ(seen.mids[1], 172);
  EXPECT_EQ(seen.pids[1], 13);
  EXPECT_NE(seen.names[2].find("QDesign MPEG"), std::string::npos);
  EXPECT_EQ(seen.mids[2], 194);
  EXPECT_EQ(seen.pids[2], 1);
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(seen.support[i], ACMDRIVERDETAILS_SUPPORTF_CODEC);

  // The high word holds the major and minor version, so 0x0200 asks for 2.0 or later.
  EXPECT_GE(acmGetVersion() >> 16, 0x0200u);
  // The counts match the enumeration above: 2 codecs and 1 converter make 3 drivers. The largest
  // format is the 40 bytes of a Layer-2 entry, against 30 for Layer-3.
  struct {
    UINT metric;
    DWORD value;
  } metrics[] = {{ACM_METRIC_COUNT_DRIVERS, 3},
                 {ACM_METRIC_COUNT_CODECS, 2},
                 {ACM_METRIC_COUNT_CONVERTERS, 1},
                 {ACM_METRIC_COUNT_FILTERS, 0},
                 {ACM_METRIC_MAX_SIZE_FORMAT, 40}};
  for (const auto& m : metrics) {
    SCOPED_TRACE(m.metric);
    // 99 is none of the expected values, so a metric that is never written fails, even the filter
    // count whose right answer is 0.
    DWORD v = 99;
    EXPECT_EQ(acmMetrics(nullptr, m.metric, &v), 0u);
    EXPECT_EQ(v, m.value);
  }
}

TEST(AcmLayerTest, HiddenDriversAreNotSeen) {
  // The setting is a colon-separated list matched without regard to case: the lower-case name
  // hides the driver that calls itself MPEG Layer-3, while the second entry fits no driver and
  // changes nothing.
  setenv("QUILLET_ACM_HIDE_DRIVERS", "mpeg layer-3:nothing", 1);
  int seen = 0;
  acmDriverEnum(
      [](HACMDRIVERID id, DWORD_PTR inst, DWORD) -> BOOL {
        ACMDRIVERDETAILSA d{};
        d.cbStruct = sizeof d;
        acmDriverDetailsA(id, &d, 0);
        EXPECT_EQ(std::string(d.szShortName).find("MPEG Layer-3"), std::string::npos);
        ++*reinterpret_cast<int*>(inst);
        return true;
      },
      reinterpret_cast<DWORD_PTR>(&seen), 0);
  // One of the three drivers is gone from the enumeration, and one of the two codecs from the
  // metric below.
  EXPECT_EQ(seen, 2);
  DWORD codecs = 0;
  acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &codecs);
  EXPECT_EQ(codecs, 1u);
  WAVEFORMATEX pcm = Pcm(44100, 2, 16);
  std::vector<uint8_t> buf(64, 0);
  auto* f = reinterpret_cast<WAVEFORMATEX*>(buf.data());
  f->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  // With the codec hidden, nobody offers a format of its tag, so the suggestion has to fail as on
  // a system without that driver.
  EXPECT_NE(acmFormatSuggest(nullptr, &pcm, f, 64, ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
  // Later tests in this process need the driver, so the variable has to go again. Only EXPECT
  // checks stand before this line, so a failed check cannot return past it.
  unsetenv("QUILLET_ACM_HIDE_DRIVERS");
  // The same call succeeds at once, which shows that the setting is read anew and not kept from
  // the first use.
  EXPECT_EQ(acmFormatSuggest(nullptr, &pcm, f, 64, ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
}

TEST(AcmLayerTest, Layer3ListHasTheIndexesAndTextsCallersSelect) {
  // Callers pick these entries by number, so a reordered list would give them another bit rate
  // without any error.
  struct {
    DWORD index;
    int kbps;
    DWORD rate;
  } fixed[] = {{3, 128, 44100}, {4, 112, 44100}, {5, 96, 44100},  {6, 256, 44100}, {7, 192, 44100},
               {8, 160, 44100}, {24, 40, 22050}, {44, 64, 44100}, {45, 56, 44100}, {46, 48, 44100}};
  for (const auto& c : fixed) {
    SCOPED_TRACE(c.index);
    const std::vector<uint8_t> f = ListEntry(172, WAVE_FORMAT_MPEGLAYER3, c.index);
    // 18 bytes of WAVEFORMATEX and 12 of Layer-3 data. The assertion also keeps the cast below off
    // an empty result.
    ASSERT_EQ(f.size(), 30u);
    const auto* m = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(f.data());
    EXPECT_EQ(m->wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(m->wfx.nChannels, 2);
    EXPECT_EQ(m->wfx.nSamplesPerSec, c.rate);
    // One kbit/s is 1000 / 8 = 125 bytes a second, so 128 kbit/s has to read 16000.
    EXPECT_EQ(m->wfx.nAvgBytesPerSec, static_cast<DWORD>(c.kbps * 125));
    // Compressed formats carry no sample width; the enumeration by bits further down relies on
    // this 0.
    EXPECT_EQ(m->wfx.wBitsPerSample, 0);
    EXPECT_EQ(m->wfx.cbSize, 12);
    EXPECT_EQ(m->wID, MPEGLAYER3_ID_MPEG);
  }

  // The whole list through the enumeration, unfiltered: every entry 30 bytes, texts as
  // the configuration window matches them.
  struct Walk {
    std::vector<std::string> texts;
    std::vector<DWORD> indexes;
  } all;
  std::vector<uint8_t> buf(40);
  ACMFORMATDETAILSA fd{};
  fd.cbStruct = sizeof fd;
  fd.dwFormatTag = WAVE_FORMAT_MPEGLAYER3;
  fd.pwfx = reinterpret_cast<WAVEFORMATEX*>(buf.data());
  // The enumeration takes its filter values from this format, not only from the details structure
  // around it.
  fd.pwfx->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  fd.cbwfx = 40;
  // One callback serves several walks: the instance value says which Walk gets the entry. It
  // captures nothing, so that it converts to the function pointer the call wants.
  auto collect = [](HACMDRIVERID, ACMFORMATDETAILSA* d, DWORD_PTR inst, DWORD) -> BOOL {
    auto* w = reinterpret_cast<Walk*>(inst);
    EXPECT_EQ(d->pwfx->cbSize, 12);
    w->texts.push_back(d->szFormat);
    w->indexes.push_back(d->dwFormatIndex);
    return true;
  };
  ASSERT_EQ(acmFormatEnumA(nullptr, &fd, collect, reinterpret_cast<DWORD_PTR>(&all),
                           ACM_FORMATENUMF_WFORMATTAG),
            0u);
  // Asserted before the subscripts below. 46 is the highest index in the table above, so the list
  // must hold at least 47 entries.
  ASSERT_GT(all.texts.size(), 46u);
  EXPECT_EQ(all.texts[8], "160 kBit/s, 44,100 Hz, Stereo");
  EXPECT_EQ(all.texts[3], "128 kBit/s, 44,100 Hz, Stereo");
  EXPECT_EQ(all.texts[24], "40 kBit/s, 22,050 Hz, Stereo");
  EXPECT_NE(std::find(all.texts.begin(), all.texts.end(), "32 kBit/s, 22,050 Hz, Mono"),
            all.texts.end());
  EXPECT_NE(std::find(all.texts.begin(), all.texts.end(), "8 kBit/s, 8,000 Hz, Mono"),
            all.texts.end());
  // Someone who searches the list by text stops at the first match, and that has to be entry 8,
  // the same one that callers reach by index.
  int first160 = -1;
  for (size_t i = 0; i < all.texts.size(); ++i)
    if (all.texts[i] == "160 kBit/s, 44,100 Hz, Stereo" && first160 < 0)
      first160 = static_cast<int>(i);
  EXPECT_EQ(first160, 8);

  // A filter by channels, rate and bits keeps the entries' own indexes.
  Walk filtered;
  // The buffer holds the filter on the way in and may hold an entry after a walk, so it is cleared
  // before new filter values are set.
  std::memset(buf.data(), 0, buf.size());
  fd.pwfx->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  // The bits field is also part of this filter. It stays 0 from the clearing, which is what the
  // Layer-3 entries carry.
  fd.pwfx->nChannels = 2;
  fd.pwfx->nSamplesPerSec = 22050;
  ASSERT_EQ(acmFormatEnumA(nullptr, &fd, collect, reinterpret_cast<DWORD_PTR>(&filtered),
                           ACM_FORMATENUMF_NCHANNELS | ACM_FORMATENUMF_NSAMPLESPERSEC |
                               ACM_FORMATENUMF_WBITSPERSAMPLE),
            0u);
  EXPECT_NE(std::find(filtered.indexes.begin(), filtered.indexes.end(), 24u),
            filtered.indexes.end());
  for (const std::string& t : filtered.texts)
    EXPECT_NE(t.find("22,050 Hz, Stereo"), std::string::npos) << t;

  // A callback that stops at once sees one format; the walk still succeeds.
  Walk one;
  std::memset(buf.data(), 0, buf.size());
  fd.pwfx->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  ASSERT_EQ(acmFormatEnumA(
                nullptr, &fd,
                [](HACMDRIVERID, ACMFORMATDETAILSA* d, DWORD_PTR inst, DWORD) -> BOOL {
                  reinterpret_cast<Walk*>(inst)->texts.push_back(d->szFormat);
                  return false;
                },
                reinterpret_cast<DWORD_PTR>(&one), ACM_FORMATENUMF_WFORMATTAG),
            0u);
  EXPECT_EQ(one.texts.size(), 1u);
}

TEST(AcmLayerTest, DetailsDescribeFormatsInAndOutOfTheLists) {
  struct {
    std::vector<uint8_t> format;
    const char* tag;
    const char* text;
  } cases[] = {
      {ListEntry(172, WAVE_FORMAT_MPEGLAYER3, 8), "MPEG Layer-3", "160 kBit/s, 44,100 Hz, Stereo"},
      {ListEntry(194, WAVE_FORMAT_MPEG, 3), "MPEG", "128 kBit/s, 44,100 Hz, Stereo"},
      {ListEntry(194, WAVE_FORMAT_MPEG, 30), "MPEG", "32 kBit/s, 44,100 Hz, Mono"},
  };
  WAVEFORMATEX pcm = Pcm(44100, 2, 16);
  const auto* pb = reinterpret_cast<const uint8_t*>(&pcm);
  std::vector<uint8_t> pcmBytes(pb, pb + 18);
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An entry that could not be fetched is empty, and Wfx would then read through a pointer to
    // nothing.
    ASSERT_FALSE(c.format.empty());
    ACMFORMATTAGDETAILSA td{};
    td.cbStruct = sizeof td;
    td.dwFormatTag = Wfx(c.format)->wFormatTag;
    // No driver handle is given, so the layer has to find the responsible driver from the tag
    // alone.
    ASSERT_EQ(acmFormatTagDetailsA(nullptr, &td, ACM_FORMATTAGDETAILSF_FORMATTAG), 0u);
    EXPECT_STREQ(td.szFormatTag, c.tag);
    ACMFORMATDETAILSA fd{};
    fd.cbStruct = sizeof fd;
    fd.dwFormatTag = td.dwFormatTag;
    // With the FORMAT flag these bytes are the question, not the answer: the entry is described
    // from its content and no list index is given.
    fd.pwfx = reinterpret_cast<WAVEFORMATEX*>(c.format.data());
    fd.cbwfx = static_cast<DWORD>(c.format.size());
    ASSERT_EQ(acmFormatDetailsA(nullptr, &fd, ACM_FORMATDETAILSF_FORMAT), 0u);
    EXPECT_STREQ(fd.szFormat, c.text);
  }
  ACMFORMATDETAILSA fd{};
  fd.cbStruct = sizeof fd;
  fd.dwFormatTag = WAVE_FORMAT_PCM;
  fd.pwfx = &pcm;
  fd.cbwfx = 18;
  ASSERT_EQ(acmFormatDetailsA(nullptr, &fd, ACM_FORMATDETAILSF_FORMAT), 0u);
  // PCM texts have a style of their own, with kHz and three decimals where the MPEG texts write Hz
  // with a thousands comma.
  EXPECT_STREQ(fd.szFormat, "44.100 kHz, 16 Bit, Stereo");

  // A Layer-3 format as another program writes it (block align 1152): still described.
  MPEGLAYER3WAVEFORMAT other{};
  // The vector is a temporary that lives to the end of this statement, long enough for the copy.
  // 30 bytes fill the whole structure.
  std::memcpy(&other, ListEntry(172, WAVE_FORMAT_MPEGLAYER3, 3).data(), 30);
  other.wfx.nBlockAlign = 1152;
  fd.dwFormatTag = WAVE_FORMAT_MPEGLAYER3;
  fd.pwfx = &other.wfx;
  fd.cbwfx = 30;
  ASSERT_EQ(acmFormatDetailsA(nullptr, &fd, ACM_FORMATDETAILSF_FORMAT), 0u);
  EXPECT_STREQ(fd.szFormat, "128 kBit/s, 44,100 Hz, Stereo");
}

TEST(AcmLayerTest, SuggestionsAndQueriesFollowWhatEachDriverConverts) {
  const std::vector<uint8_t> mp3 = ListEntry(172, WAVE_FORMAT_MPEGLAYER3, 3);  // 128k 44.1 stereo
  const std::vector<uint8_t> mp3lo = ListEntry(172, WAVE_FORMAT_MPEGLAYER3, 29);  // 32k 22.05 mono
  const std::vector<uint8_t> mp2 = ListEntry(194, WAVE_FORMAT_MPEG, 3);
  // Entry 29 is the target of the mono query below, which works only if its rate equals that of
  // the 22050 Hz source.
  ASSERT_EQ(Wfx(mp3lo)->nSamplesPerSec, 22050u);
  WAVEFORMATEX s16 = Pcm(44100, 2, 16), s8 = Pcm(44100, 2, 8), m22 = Pcm(22050, 1, 16),
               s48 = Pcm(48000, 2, 16);
  // 24-bit stereo has 2 * 3 = 6 bytes to a block. The fields are consistent, so a refusal is about
  // the width and not about a malformed format.
  WAVEFORMATEX s24 = Pcm(44100, 2, 16);
  s24.wBitsPerSample = 24;
  s24.nBlockAlign = 6;
  s24.nAvgBytesPerSec = 44100 * 6;
  // The table pins the division of work. A codec takes or gives 16-bit PCM at the rate and
  // channels of its compressed side, while the PCM converter changes rate, channels and width
  // between 8 and 16 bits.
  struct {
    const char* name;
    const WAVEFORMATEX* src;
    const WAVEFORMATEX* dst;
    bool ok;
  } queries[] = {
      {"16-bit PCM to MP3", &s16, Wfx(mp3), true},
      {"8-bit PCM to MP3", &s8, Wfx(mp3), false},
      {"PCM at another rate to MP3", &m22, Wfx(mp3), false},
      {"MP3 to PCM", Wfx(mp3), &s16, true},
      {"MP3 to PCM at another rate", Wfx(mp3), &s48, false},
      {"MP3 to 8-bit PCM", Wfx(mp3), &s8, false},
      {"PCM to PCM of another rate, bits and channels", &s8, &m22, true},
      {"PCM to 24-bit PCM", &s16, &s24, false},
      {"16-bit PCM to MP2", &s16, Wfx(mp2), true},
      {"MP2 to PCM", Wfx(mp2), &s16, true},
      {"mono PCM to mono MP3", &m22, Wfx(mp3lo), true},
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.name);
    // The query flag only asks whether the conversion is possible, so no handle is passed and
    // nothing needs closing.
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, const_cast<WAVEFORMATEX*>(q.src),
                            const_cast<WAVEFORMATEX*>(q.dst), nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
              q.ok ? 0u : ACMERR_NOTPOSSIBLE);
  }

  // PCM source, tag left 0: the PCM converter answers with the flagged fields.
  std::vector<uint8_t> big(1025);
  auto* d = reinterpret_cast<WAVEFORMATEX*>(big.data());
  d->nChannels = 1;
  d->nSamplesPerSec = 22050;
  ASSERT_EQ(acmFormatSuggest(nullptr, &s8, d, 1025,
                             ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC),
            0u);
  EXPECT_EQ(d->wFormatTag, WAVE_FORMAT_PCM);
  // The width was not flagged, so it is taken from the 8-bit source. The block follows from the
  // result: 1 channel * 8 bits / 8 = 1 byte.
  EXPECT_EQ(d->wBitsPerSample, 8);
  EXPECT_EQ(d->nChannels, 1);
  EXPECT_EQ(d->nSamplesPerSec, 22050u);
  EXPECT_EQ(d->nBlockAlign, 1);

  // Compressed source: PCM at its own rate and channels only.
  std::memset(big.data(), 0, big.size());
  d->wFormatTag = WAVE_FORMAT_PCM;
  d->nChannels = 2;
  // The MP3 entry is at 44100 Hz, so this request would need a change of rate, which the codec
  // refuses as in the queries above.
  d->nSamplesPerSec = 48000;
  EXPECT_EQ(acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(Wfx(mp3)), d, 1025, 0x70000),
            ACMERR_NOTPOSSIBLE);
  // Now only the tag is binding. Whatever rate the buffer holds is not part of the request, and
  // the answer takes 44100 Hz from the source.
  ASSERT_EQ(acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(Wfx(mp3)), d, 1025,
                             ACM_FORMATSUGGESTF_WFORMATTAG),
            0u);
  EXPECT_EQ(d->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(d->nSamplesPerSec, 44100u);
  EXPECT_EQ(d->wBitsPerSample, 16);
  EXPECT_EQ(d->nChannels, 2);

  // PCM to the codec's tag: a whole format of the tag, and a buffer too small is refused.
  std::memset(big.data(), 0, big.size());
  d->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  ASSERT_EQ(acmFormatSuggest(nullptr, &s16, d, 1025, ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
  EXPECT_EQ(d->cbSize, 12);
  EXPECT_EQ(d->nSamplesPerSec, 44100u);
  // A bare WAVEFORMATEX offers 18 bytes where a Layer-3 format needs 30, so writing a whole one
  // would run past its end.
  WAVEFORMATEX small{};
  small.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  EXPECT_NE(acmFormatSuggest(nullptr, &s16, &small, 18, ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
}

TEST(AcmLayerTest, HeadersMustKeepThePreparedLengths) {
  WAVEFORMATEX a = Pcm(44100, 2, 16), b = Pcm(22050, 1, 16);
  HACMSTREAM has = nullptr;
  ASSERT_EQ(acmStreamOpen(&has, nullptr, &a, &b, nullptr, 0, 0, 0), 0u);
  std::vector<uint8_t> s(4096), d(4096);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = s.data();
  h.cbSrcLength = 4096;
  h.pbDst = d.data();
  h.cbDstLength = 4096;
  // The header is complete but not yet prepared, and that alone has to be enough for a refusal.
  EXPECT_EQ(acmStreamConvert(has, &h, 0), ACMERR_UNPREPARED);
  ASSERT_EQ(acmStreamPrepareHeader(has, &h, 0), 0u);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
  // One byte more than was prepared. Shorter lengths are allowed, as the next call shows, but
  // longer ones are not.
  h.cbSrcLength = 4097;
  EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_INVALPARAM);
  h.cbSrcLength = 1002;  // not whole blocks: the broken block stays with the caller
  ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
  // The source block is 4 bytes, so 1002 bytes hold 250 whole blocks, or 1000 bytes.
  EXPECT_EQ(h.cbSrcLengthUsed, 1000u);
  // The length still reads 1002 from the last call and not the prepared 4096, so the header is
  // refused until the length is restored.
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_INVALPARAM);
  h.cbSrcLength = 4096;
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), 0u);
  EXPECT_EQ(acmStreamClose(has, 0), 0u);
  // A handle that was already closed has to be recognised and reported.
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmLayerTest, EncodingIsTheSameInAnyPiecesAndEqualsTheLameTool) {
  TTempDir tmp;
  const std::vector<uint8_t> pcm = SoxTone(3, 44100, 2, 16, 440);
  // 44100 Hz * 4 bytes is 176400 bytes a second, so the tone is exactly three seconds long.
  ASSERT_EQ(pcm.size(), 3u * 176400);
  WriteWav(tmp.File("in.wav"), pcm, 44100, 2, 16);
  // The options have to give the stream the codec makes for list entry 3: constant 128 kbit/s in
  // joint stereo. With -t lame writes no info frame, which would be an extra frame at the start
  // and spoil the comparison.
  ASSERT_TRUE(RunProgram("/usr/bin/lame", {"--quiet", "-t", "--cbr", "-b", "128", "-m", "j",
                                           tmp.File("in.wav"), tmp.File("ref.mp3")})
                  .Ok());
  const std::vector<uint8_t> ref = ReadBytes(tmp.File("ref.mp3"));
  // Three seconds at 128 kbit/s are about 48000 bytes, so this floor catches an empty or broken
  // reference before anything is compared with it.
  ASSERT_GT(ref.size(), 40000u);

  WAVEFORMATEX src = Pcm(44100, 2, 16);
  const std::vector<uint8_t> mp3 = ListEntry(172, WAVE_FORMAT_MPEGLAYER3, 3);
  // maxPiece is raised to the whole input, so that a single call takes everything.
  const auto whole = Convert(
      &src, Wfx(mp3), pcm, [&] { return pcm.size(); }, static_cast<DWORD>(pcm.size()));
  const auto blocks = Convert(&src, Wfx(mp3), pcm, [] { return 8192u; });
  // The fixed seed gives the same sizes in each run. Sizes from 1 to 5000 mostly break the 4-byte
  // blocks, which puts the carrying of leftovers to work; the added 1 rules out a size of 0.
  std::mt19937 rng(7);
  const auto random = Convert(&src, Wfx(mp3), pcm, [&] { return 1 + rng() % 5000; });
  EXPECT_EQ(whole, ref);
  EXPECT_EQ(blocks, ref);
  EXPECT_EQ(random, ref);
}

TEST(AcmLayerTest, DecodingEqualsTheMpg123Tool) {
  TTempDir tmp;
  const std::vector<uint8_t> pcm = SoxTone(3, 44100, 2, 16, 1000);
  WriteWav(tmp.File("in.wav"), pcm, 44100, 2, 16);
  ASSERT_TRUE(RunProgram("/usr/bin/lame", {"--quiet", "-t", "--cbr", "-b", "128",
                                           tmp.File("in.wav"), tmp.File("in.mp3")})
                  .Ok());
  const std::vector<uint8_t> mp3 = ReadBytes(tmp.File("in.mp3"));
  const std::vector<uint8_t> ref = Mpg123Raw(tmp.File("in.mp3"));
  // Without an info frame the decoder cannot tell the encoder's delay and padding from music, so
  // the decoded stream is longer than the tone that went in.
  ASSERT_GT(ref.size(), pcm.size());

  const std::vector<uint8_t> fmt = ListEntry(172, WAVE_FORMAT_MPEGLAYER3, 3);
  WAVEFORMATEX dst = Pcm(44100, 2, 16);
  const auto got = Convert(Wfx(fmt), &dst, mp3, [] { return 8192u; });
  EXPECT_EQ(got.size(), ref.size());
  EXPECT_TRUE(got == ref);
}

TEST(AcmLayerTest, EndFlushesOnceAndStartBeginsAfresh) {
  const std::vector<uint8_t> pcm = SoxTone(1, 44100, 2, 16, 440);
  WAVEFORMATEX src = Pcm(44100, 2, 16);
  const std::vector<uint8_t> mp3 = ListEntry(172, WAVE_FORMAT_MPEGLAYER3, 3);
  // The expected bytes of an undisturbed run, against which the run after the reset is held.
  const auto reference = Convert(&src, Wfx(mp3), pcm, [] { return 8192u; });

  HACMSTREAM has = nullptr;
  ASSERT_EQ(
      acmStreamOpen(&has, nullptr, &src, const_cast<WAVEFORMATEX*>(Wfx(mp3)), nullptr, 0, 0, 0),
      0u);
  // One second at 128 kbit/s is about 16000 bytes, so the output buffer is far larger than a whole
  // run and one call can take the full source.
  std::vector<uint8_t> s(pcm), d(400000);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = s.data();
  h.cbSrcLength = static_cast<DWORD>(s.size());
  h.pbDst = d.data();
  h.cbDstLength = static_cast<DWORD>(d.size());
  ASSERT_EQ(acmStreamPrepareHeader(has, &h, 0), 0u);
  // Half a run, then a reset: the new run owes nothing to the old one.
  h.cbSrcLength = 40000;
  ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
  h.cbSrcLength = 0;
  // Start together with end and no input drops what the encoder still holds from the 40000 bytes
  // instead of flushing it, hence no output.
  ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END), 0u);
  EXPECT_EQ(h.cbDstLengthUsed, 0u);

  std::vector<uint8_t> out;
  h.cbSrcLength = static_cast<DWORD>(s.size());
  ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
  out.insert(out.end(), d.begin(), d.begin() + h.cbDstLengthUsed);
  h.cbSrcLength = 0;
  // The encoder keeps back its last samples until it is told that the input is over, so this call
  // has to give something.
  ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_END), 0u);
  EXPECT_GT(h.cbDstLengthUsed, 0u);
  out.insert(out.end(), d.begin(), d.begin() + h.cbDstLengthUsed);
  ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_END), 0u);
  EXPECT_EQ(h.cbDstLengthUsed, 0u);  // a second end gives nothing more
  // A single sample left over from the dropped run would shift the stream and change these bytes.
  EXPECT_EQ(out, reference);
  h.cbSrcLength = static_cast<DWORD>(s.size());
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), 0u);
  acmStreamClose(has, 0);
}

TEST(AcmLayerTest, PcmConverterKeepsToneAndLevel) {
  struct {
    // Rate, channels and bits, first of the source and then of the target. The cases cover both
    // directions of rate, channel count and width.
    int r1, c1, b1, r2, c2, b2;
  } cases[] = {
      {44100, 2, 16, 22050, 2, 16}, {22050, 1, 8, 44100, 2, 16}, {44100, 2, 16, 44100, 1, 16},
      {48000, 1, 16, 8000, 1, 16},  {44100, 2, 16, 44100, 2, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r1 << "/" << c.c1 << "/" << c.b1 << " -> " << c.r2 << "/"
                                    << c.c2 << "/" << c.b2);
    // 700 Hz lies well below half of the lowest target rate, 8000 Hz, so the tone has to survive
    // every conversion here.
    const std::vector<uint8_t> in = SoxTone(2, c.r1, c.c1, c.b1, 700);
    WAVEFORMATEX a = Pcm(c.r1, c.c1, c.b1), b = Pcm(c.r2, c.c2, c.b2);
    std::vector<uint8_t> out = Convert(&a, &b, in, [] { return 8192u; });
    const size_t frames = out.size() / b.nBlockAlign;
    // Two seconds of target frames within one percent of a second: 44100 frames give or take 220
    // for a 22050 Hz target.
    EXPECT_NEAR(static_cast<double>(frames), 2.0 * c.r2, c.r2 * 0.01);
    if (c.b2 == 8) {  // to 16 bits for the measures
      std::vector<uint8_t> wide;
      for (uint8_t v : out) {
        // 8-bit WAV samples are unsigned around 128, so 128 becomes 0, 255 becomes 32512 and 0
        // becomes -32768. The two lines after it store the low byte first.
        const int16_t s = static_cast<int16_t>((v - 128) << 8);
        wide.push_back(static_cast<uint8_t>(s & 0xff));
        wide.push_back(static_cast<uint8_t>(s >> 8));
      }
      out = wide;
    }
    // Channels are measured one by one, so a silent or missing side cannot hide behind the other.
    for (int ch = 0; ch < c.c2; ++ch) {
      const auto x = Channel16(out, c.c2, ch);
      EXPECT_NEAR(PeakFrequency(x, c.r2, 300, 1200), 700, 2);
      // A sine with a peak of 0.5 has an RMS of 0.5 / sqrt(2), about 0.354; a channel mix that
      // doubled or halved the level would fall outside 0.03.
      EXPECT_NEAR(Rms(x), 0.5 / std::sqrt(2.0), 0.03);
    }
  }
}

TEST(AcmLayerTest, Layer2EncodesWhatMpegToolsRead) {
  TTempDir tmp;
  const std::vector<uint8_t> pcm = SoxTone(3, 44100, 2, 16, 440);
  struct {
    // Rates and channel counts are strings because they are compared with the text that the probe
    // returns.
    DWORD index;
    const char* bitrate;
    const char* channels;
  } cases[] = {{3, "128000", "2"}, {15, "192000", "2"}, {37, "128000", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const std::vector<uint8_t> fmt = ListEntry(194, WAVE_FORMAT_MPEG, c.index);
    // A Layer-2 entry has 22 extra bytes after the 18 of WAVEFORMATEX.
    ASSERT_EQ(fmt.size(), 40u);
    const WAVEFORMATEX* f = Wfx(fmt);
    std::vector<uint8_t> in = pcm;
    // Entry 37 is mono, and the codec does not mix channels, so the source has to be mono as well.
    if (f->nChannels == 1) in = SoxTone(3, 44100, 1, 16, 440);
    WAVEFORMATEX src = Pcm(44100, f->nChannels, 16);
    const auto mp2 = Convert(&src, f, in, [] { return 8192u; });
    WriteBytes(tmp.File("out.mp2"), mp2);
    EXPECT_EQ(Probe(tmp.File("out.mp2"), "codec_name"), "mp2");
    EXPECT_EQ(Probe(tmp.File("out.mp2"), "bit_rate"), c.bitrate);
    EXPECT_EQ(Probe(tmp.File("out.mp2"), "channels"), c.channels);
    WAVEFORMATEX back = Pcm(44100, f->nChannels, 16);
    const auto dec = Convert(f, &back, mp2, [] { return 4096u; });
    // A Layer-2 frame holds 1152 samples, so the encoder's delay and padding may move the length
    // by two frames around the 132300 that went in.
    EXPECT_NEAR(static_cast<double>(dec.size() / back.nBlockAlign), 3.0 * 44100, 2 * 1152);
    EXPECT_NEAR(PeakFrequency(Channel16(dec, f->nChannels, 0), 44100, 300, 600), 440, 2);
  }
}
