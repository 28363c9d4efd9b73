// The Audio Compression Manager: installed drivers, their format tags and formats,
// format suggestion and conversion streams. The functions live in the shared library that
// stands for "MSACM32.DLL" (libquillet_msacm32.so); programs load it by name and bind the
// entries below by their names, or link it.
//
// Installed drivers, in priority order (the order in which a call without a driver asks
// them):
//   1. "PCM Converter": PCM to PCM of 8 or 16 bits, 1 or 2 channels, any rate.
//   2. "MPEG Layer-3 Codec" (manufacturer 172, product 13): 16-bit PCM <-> MPEG Layer-3
//      (tag 85) at the same rate and channels.
//   3. "QDesign MPEG Codec" (manufacturer 194, product 1): 16-bit PCM <-> MPEG Layer II
//      (tag 80) at the same rate and channels.
// $QUILLET_ACM_HIDE_DRIVERS (colon-separated parts of short names, e.g. "MPEG Layer-3")
// hides installed drivers, as on a machine without them.
// Streams are synchronous: a conversion is done (ACMSTREAMHEADER_STATUSF_DONE) when
// acmStreamConvert returns. A stream takes all the source it is given (whole source blocks
// with ACM_STREAMCONVERTF_BLOCKALIGN), keeps output that does not fit for the next call,
// flushes its codec at ACM_STREAMCONVERTF_END and starts afresh at ..._START. Different
// streams may be used on different threads at once; one stream by one thread at a time.
//
// Record sizes: cbStruct is this platform's sizeof of each record (pointers are native).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mm/mmsystem.h"

using BOOL = int;
using UINT = unsigned int;
using DWORD_PTR = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct HACMDRIVERID__;
struct HACMDRIVER__;
struct HACMSTREAM__;
using HACMDRIVERID = HACMDRIVERID__*;
using HACMDRIVER = HACMDRIVER__*;
using HACMSTREAM = HACMSTREAM__*;
using HACMOBJ = void*;

constexpr WORD WAVE_FORMAT_MPEG = 0x0050;

// Result codes besides the MMSYSERR_ ones.
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_BUSY = 513;
constexpr MMRESULT ACMERR_UNPREPARED = 514;
constexpr MMRESULT ACMERR_CANCELED = 515;

// acmMetrics
constexpr UINT ACM_METRIC_COUNT_DRIVERS = 1;
constexpr UINT ACM_METRIC_COUNT_CODECS = 2;
constexpr UINT ACM_METRIC_COUNT_CONVERTERS = 3;
constexpr UINT ACM_METRIC_COUNT_FILTERS = 4;
constexpr UINT ACM_METRIC_COUNT_DISABLED = 5;
constexpr UINT ACM_METRIC_COUNT_HARDWARE = 6;
constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
constexpr UINT ACM_METRIC_MAX_SIZE_FILTER = 51;
constexpr UINT ACM_METRIC_DRIVER_SUPPORT = 100;

// Driver support bits.
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x1;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x2;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_FILTER = 0x4;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_HARDWARE = 0x8;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_ASYNC = 0x10;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_DISABLED = 0x80000000;

// Format tag details, format details.
constexpr DWORD ACM_FORMATTAGDETAILSF_INDEX = 0x0;
constexpr DWORD ACM_FORMATTAGDETAILSF_FORMATTAG = 0x1;
constexpr DWORD ACM_FORMATTAGDETAILSF_LARGESTSIZE = 0x2;
constexpr DWORD ACM_FORMATDETAILSF_INDEX = 0x0;
constexpr DWORD ACM_FORMATDETAILSF_FORMAT = 0x1;

// Format enumeration and suggestion: the fields of the given format that must match.
constexpr DWORD ACM_FORMATENUMF_WFORMATTAG = 0x10000;
constexpr DWORD ACM_FORMATENUMF_NCHANNELS = 0x20000;
constexpr DWORD ACM_FORMATENUMF_NSAMPLESPERSEC = 0x40000;
constexpr DWORD ACM_FORMATENUMF_WBITSPERSAMPLE = 0x80000;
constexpr DWORD ACM_FORMATENUMF_CONVERT = 0x100000;
constexpr DWORD ACM_FORMATENUMF_SUGGEST = 0x200000;
constexpr DWORD ACM_FORMATENUMF_HARDWARE = 0x400000;
constexpr DWORD ACM_FORMATENUMF_INPUT = 0x800000;
constexpr DWORD ACM_FORMATENUMF_OUTPUT = 0x1000000;
constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x10000;
constexpr DWORD ACM_FORMATSUGGESTF_NCHANNELS = 0x20000;
constexpr DWORD ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x40000;
constexpr DWORD ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x80000;
constexpr DWORD ACM_FORMATSUGGESTF_TYPEMASK = 0xFF0000;

// Streams.
constexpr DWORD ACM_STREAMOPENF_QUERY = 0x1;
constexpr DWORD ACM_STREAMOPENF_ASYNC = 0x2;
constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x4;
constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x0;
constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x1;
constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
constexpr DWORD ACM_STREAMCONVERTF_START = 0x10;
constexpr DWORD ACM_STREAMCONVERTF_END = 0x20;
constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x10000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x20000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_INQUEUE = 0x100000;

constexpr int ACMDRIVERDETAILS_SHORTNAME_CHARS = 32;
constexpr int ACMDRIVERDETAILS_LONGNAME_CHARS = 128;
constexpr int ACMDRIVERDETAILS_COPYRIGHT_CHARS = 80;
constexpr int ACMDRIVERDETAILS_LICENSING_CHARS = 128;
constexpr int ACMDRIVERDETAILS_FEATURES_CHARS = 512;
constexpr int ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;
constexpr int ACMFORMATDETAILS_FORMAT_CHARS = 128;

struct ACMDRIVERDETAILSA {
  DWORD cbStruct;
  FOURCC fccType;
  FOURCC fccComp;
  WORD wMid;
  WORD wPid;
  DWORD vdwACM;
  DWORD vdwDriver;
  DWORD fdwSupport;
  DWORD cFormatTags;
  DWORD cFilterTags;
  void* hicon;
  char szShortName[ACMDRIVERDETAILS_SHORTNAME_CHARS];
  char szLongName[ACMDRIVERDETAILS_LONGNAME_CHARS];
  char szCopyright[ACMDRIVERDETAILS_COPYRIGHT_CHARS];
  char szLicensing[ACMDRIVERDETAILS_LICENSING_CHARS];
  char szFeatures[ACMDRIVERDETAILS_FEATURES_CHARS];
};

struct ACMFORMATTAGDETAILSA {
  DWORD cbStruct;
  DWORD dwFormatTagIndex;
  DWORD dwFormatTag;
  DWORD cbFormatSize;
  DWORD fdwSupport;
  DWORD cStandardFormats;
  char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};
static_assert(sizeof(ACMFORMATTAGDETAILSA) == 72);

struct ACMFORMATDETAILSA {
  DWORD cbStruct;
  DWORD dwFormatIndex;
  DWORD dwFormatTag;
  DWORD fdwSupport;
  WAVEFORMATEX* pwfx;
  DWORD cbwfx;
  char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
};

struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  uint8_t* pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  uint8_t* pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[10];
};

#pragma pack(push, 1)

// MPEG Layer-3 (tag 85): 30 bytes, cbSize 12.
constexpr WORD MPEGLAYER3_WFX_EXTRA_BYTES = 12;
constexpr WORD MPEGLAYER3_ID_MPEG = 1;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_ISO = 0;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_ON = 1;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_OFF = 2;
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

// MPEG audio (tag 80): 40 bytes, cbSize 22.
constexpr WORD ACM_MPEG_LAYER1 = 1;
constexpr WORD ACM_MPEG_LAYER2 = 2;
constexpr WORD ACM_MPEG_LAYER3 = 4;
constexpr WORD ACM_MPEG_STEREO = 1;
constexpr WORD ACM_MPEG_JOINTSTEREO = 2;
constexpr WORD ACM_MPEG_DUALCHANNEL = 4;
constexpr WORD ACM_MPEG_SINGLECHANNEL = 8;
constexpr WORD ACM_MPEG_ID_MPEG1 = 0x10;
struct MPEG1WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD fwHeadLayer;
  DWORD dwHeadBitrate;
  WORD fwHeadMode;
  WORD fwHeadModeExt;
  WORD wHeadEmphasis;
  WORD fwHeadFlags;
  DWORD dwPTSLow;
  DWORD dwPTSHigh;
};
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);

#pragma pack(pop)

using ACMDRIVERENUMCB = BOOL (*)(HACMDRIVERID hadid, DWORD_PTR dwInstance, DWORD fdwSupport);
using ACMFORMATTAGENUMCBA = BOOL (*)(HACMDRIVERID hadid, ACMFORMATTAGDETAILSA* paftd,
                                     DWORD_PTR dwInstance, DWORD fdwSupport);
using ACMFORMATENUMCBA = BOOL (*)(HACMDRIVERID hadid, ACMFORMATDETAILSA* pafd, DWORD_PTR dwInstance,
                                  DWORD fdwSupport);

// The version the library reports: 4.00.
constexpr DWORD ACM_VERSION = 0x04000000;

extern "C" {

// 0xMMmmbbbb: major, minor, build.
DWORD acmGetVersion();
// hao none: over all drivers; a driver id or open driver: that driver.
MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, void* pMetric);

MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD fdwEnum);
MMRESULT acmDriverDetailsA(HACMDRIVERID hadid, ACMDRIVERDETAILSA* padd, DWORD fdwDetails);
MMRESULT acmDriverAddA(HACMDRIVERID* phadid, void* hinstModule, LPARAM lParam, DWORD dwPriority,
                       DWORD fdwAdd);
MMRESULT acmDriverRemove(HACMDRIVERID hadid, DWORD fdwRemove);
MMRESULT acmDriverOpen(HACMDRIVER* phad, HACMDRIVERID hadid, DWORD fdwOpen);
MMRESULT acmDriverClose(HACMDRIVER had, DWORD fdwClose);
LRESULT acmDriverMessage(HACMDRIVER had, UINT uMsg, LPARAM lParam1, LPARAM lParam2);
MMRESULT acmDriverID(HACMOBJ hao, HACMDRIVERID* phadid, DWORD fdwDriverID);
MMRESULT acmDriverPriority(HACMDRIVERID hadid, DWORD dwPriority, DWORD fdwPriority);

MMRESULT acmFormatTagDetailsA(HACMDRIVER had, ACMFORMATTAGDETAILSA* paftd, DWORD fdwDetails);
MMRESULT acmFormatTagEnumA(HACMDRIVER had, ACMFORMATTAGDETAILSA* paftd,
                           ACMFORMATTAGENUMCBA fnCallback, DWORD_PTR dwInstance, DWORD fdwEnum);
MMRESULT acmFormatChooseA(void* pafmtc);
MMRESULT acmFormatDetailsA(HACMDRIVER had, ACMFORMATDETAILSA* pafd, DWORD fdwDetails);
// The callback gets each format's index in its driver's list for the tag (whatever the
// filter), the format copied into pafd->pwfx and its text; returning false stops the walk,
// which still gives 0.
MMRESULT acmFormatEnumA(HACMDRIVER had, ACMFORMATDETAILSA* pafd, ACMFORMATENUMCBA fnCallback,
                        DWORD_PTR dwInstance, DWORD fdwEnum);
MMRESULT acmFormatSuggest(HACMDRIVER had, WAVEFORMATEX* pwfxSrc, WAVEFORMATEX* pwfxDst,
                          DWORD cbwfxDst, DWORD fdwSuggest);

// Filters: none are installed.
MMRESULT acmFilterTagDetailsA(HACMDRIVER had, void* paftd, DWORD fdwDetails);
MMRESULT acmFilterTagEnumA(HACMDRIVER had, void* paftd, void* fnCallback, DWORD_PTR dwInstance,
                           DWORD fdwEnum);
MMRESULT acmFilterChooseA(void* pafltrc);
MMRESULT acmFilterDetailsA(HACMDRIVER had, void* pafd, DWORD fdwDetails);
MMRESULT acmFilterEnumA(HACMDRIVER had, void* pafd, void* fnCallback, DWORD_PTR dwInstance,
                        DWORD fdwEnum);

// With ACM_STREAMOPENF_QUERY only tells whether the conversion is possible (phas may be
// none). Filters and callbacks are not supported.
MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, WAVEFORMATEX* pwfxSrc,
                       WAVEFORMATEX* pwfxDst, void* pwfltr, DWORD_PTR dwCallback,
                       DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose);
// An upper bound of the output for cbInput source bytes (or the source for that output).
MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes, DWORD fdwSize);
// cbSrcLength and cbDstLength may not exceed the prepared lengths; unpreparing needs them
// back at the prepared values.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwConvert);
MMRESULT acmStreamReset(HACMSTREAM has, DWORD fdwReset);
MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwPrepare);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwUnprepare);

}  // extern "C"

// The entries' types, for binding by name.
using TacmGetVersion = decltype(&acmGetVersion);
using TacmMetrics = decltype(&acmMetrics);
using TacmDriverEnum = decltype(&acmDriverEnum);
using TacmDriverDetailsA = decltype(&acmDriverDetailsA);
using TacmDriverAddA = decltype(&acmDriverAddA);
using TacmDriverRemove = decltype(&acmDriverRemove);
using TacmDriverOpen = decltype(&acmDriverOpen);
using TacmDriverClose = decltype(&acmDriverClose);
using TacmDriverMessage = decltype(&acmDriverMessage);
using TacmDriverID = decltype(&acmDriverID);
using TacmDriverPriority = decltype(&acmDriverPriority);
using TacmFormatTagDetailsA = decltype(&acmFormatTagDetailsA);
using TacmFormatTagEnumA = decltype(&acmFormatTagEnumA);
using TacmFormatChooseA = decltype(&acmFormatChooseA);
using TacmFormatDetailsA = decltype(&acmFormatDetailsA);
using TacmFormatEnumA = decltype(&acmFormatEnumA);
using TacmFormatSuggest = decltype(&acmFormatSuggest);
using TacmFilterTagDetailsA = decltype(&acmFilterTagDetailsA);
using TacmFilterTagEnumA = decltype(&acmFilterTagEnumA);
using TacmFilterChooseA = decltype(&acmFilterChooseA);
using TacmFilterDetailsA = decltype(&acmFilterDetailsA);
using TacmFilterEnumA = decltype(&acmFilterEnumA);
using TacmStreamOpen = decltype(&acmStreamOpen);
using TacmStreamClose = decltype(&acmStreamClose);
using TacmStreamSize = decltype(&acmStreamSize);
using TacmStreamConvert = decltype(&acmStreamConvert);
using TacmStreamReset = decltype(&acmStreamReset);
using TacmStreamPrepareHeader = decltype(&acmStreamPrepareHeader);
using TacmStreamUnprepareHeader = decltype(&acmStreamUnprepareHeader);

// The name under which programs load the library.
constexpr const char* ACMLibraryName = "MSACM32.DLL";
