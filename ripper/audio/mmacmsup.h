// Conversions between any two wave formats through a chain of ACM streams, the stages:
// where no installed codec converts directly, intermediate PCM formats that the ACM
// suggests are put in between.
//
// A conversion is used by one thread at a time. Calling order: ACMCanConvert (optional),
// ACMOpenConversion, then repeatedly put up to Block bytes at the start of FirstSource and
// call ACMConvertBlock (again with 0 while Held, so that a codec's output never piles
// up), ACMConvertEnd for the last bytes, then again with 0 until it gives 0, taking
// OutputCount bytes from Output each time; ACMResetConversion between runs;
// ACMCloseConversion at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/acm/msacm.h"

struct TACMStage {
  uint8_t* Source;
  uint8_t* Dest;
  DWORD SourceSize;  // the source buffer, room for kept bytes included
  DWORD DestSize;
  DWORD Leftover;  // source bytes the last call did not take, kept at the source's end
  HACMSTREAM Stream;
  ACMSTREAMHEADER Header;  // dwSrcUser, dwDstUser: the prepared lengths
  bool OwnsSource;
  WAVEFORMATEX* DestFormat;  // a copy of what the stage converts to
};

struct TACMConversion {
  uint8_t* FirstSource;  // where the caller puts the bytes to convert
  uint8_t* Output;       // the last stage's destination
  int32_t Block;         // bytes taken per call: whole source blocks
  DWORD OutputSize;
  DWORD OutputCount;  // bytes the last call left in Output
  DWORD ReadPos;      // of those, what the caller has taken
  bool Leftover;      // some stage kept unconsumed bytes in the last call
  bool Starved;       // some stage took input and gave nothing in the last block call
  bool Held;          // some stage filled its destination in the last call: it may hold
                      // more output, which a call with no new bytes hands on
  bool OwnsFirstSource;
  bool RealTime;
  std::vector<TACMStage*>* Stages;
};
using PACMConversion = TACMConversion*;

// Tag, bits, channels or rate differ; false when either is missing.
bool ACMFormatsDiffer(const WAVEFORMATEX* a, const WAVEFORMATEX* b);
// The PCM format a format decodes to (a PCM format itself); zero-filled when none.
void ACMSuggestPCMFormat(const WAVEFORMATEX* Format, WAVEFORMATEX& Result);
bool ACMCanConvert(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime);
// Buffer: the caller's first source buffer of at least Size bytes, or none to have the
// conversion allocate four blocks. None when the ACM cannot be used, the formats do not
// differ, Size holds no whole source block or a stage cannot be built.
PACMConversion ACMOpenConversion(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest,
                                 uint8_t* Buffer, bool RealTime, DWORD Size);
// Bytes now in Output, or -1 (no conversion, or a stage failed; the stages stay open).
int32_t ACMConvertBlock(PACMConversion Conversion, DWORD Count);
// As ACMConvertBlock, flushing the codecs; call again with 0 until it gives 0.
int32_t ACMConvertEnd(PACMConversion Conversion, DWORD Count);
bool ACMResetConversion(PACMConversion Conversion);
void ACMCloseConversion(PACMConversion& Conversion);

// The formats the stages convert to, first stage first (for checks of the search).
std::vector<std::vector<uint8_t>> ACMStageFormats(PACMConversion Conversion);
