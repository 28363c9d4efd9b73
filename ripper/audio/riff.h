// The INFO list and DISP chunks of a RIFF file: read while a WAVE file is parsed, kept
// by its record and written again after the data when a file is finished.
//
// Plain functions; they run on the thread that parses or writes the file. Results:
// RIFFERR_NOERROR, RIFFERR_BADPARAM (no handle or no list), RIFFERR_FILEERROR (a read,
// write or chunk operation failed), RIFFERR_NOMEM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mm/mmio.h"

constexpr int RIFFERR_NOERROR = 0;
constexpr int RIFFERR_BADPARAM = 2;
constexpr int RIFFERR_FILEERROR = 3;
constexpr int RIFFERR_NOMEM = 4;

// The standard INFO ids, "IARL" to "ITCH" in alphabetical order.
constexpr int RIFFInfoIdCount = 23;
FOURCC RIFFInfoId(int Index);
// The index of Id in the standard list, or -1.
int RIFFInfoIndex(FOURCC Id);

// One standard INFO id. Its text is the replacement when one is set, else the text at
// TextOffset in the copied chunk (TextOffset 0: the file has none).
struct TRIFFInfoItem {
  int Index = 0;
  WORD Flags = 0;
  int32_t TextOffset = 0;
  int32_t TextSize = 0;  // bytes of the sub-chunk at TextOffset
  bool HasReplacement = false;
  std::string Replacement;
};

struct TRIFFInfo {
  std::vector<char> Data;  // the LIST chunk's data after its "INFO" type word
  int32_t Length = 0;
  std::vector<TRIFFInfoItem> Items;  // one per standard id, in list order
};
using PRIFFInfo = TRIFFInfo*;

int RIFFInfoInit(PRIFFInfo& Info);
// Reads the LIST INFO chunk described by List; the file stands just after its type word.
int RIFFInfoRead(HMMIO h, const MMCKINFO* List, PRIFFInfo Info);
// Writes a LIST INFO chunk of the items that have text; nothing when none has.
int RIFFInfoWrite(HMMIO h, PRIFFInfo Info);
void RIFFInfoFree(PRIFFInfo& Info);

// The text of an id: empty when it has none. Texts from a file end at their NUL or at
// the end of their sub-chunk, whichever comes first.
std::string RIFFInfoGetText(const TRIFFInfo* Info, FOURCC Id);
// Sets a replacement text; false for an id outside the standard list.
bool RIFFInfoSetText(TRIFFInfo* Info, FOURCC Id, const std::string& Text);

// Clipboard formats a DISP chunk is written for.
constexpr DWORD CF_TEXT = 1;
constexpr DWORD CF_DIB = 8;

struct TRIFFDispItem {
  DWORD ClipFormat = 0;
  WORD Flags = 0;
  std::vector<uint8_t> Data;  // the chunk's data after the clipboard format
  bool HasReplacement = false;
  std::vector<uint8_t> Replacement;
};

struct TRIFFDisp {
  std::vector<TRIFFDispItem> Items;
};
using PRIFFDisp = TRIFFDisp*;

int RIFFDispInit(PRIFFDisp& Disp);
// Reads the DISP chunk described by Chunk; the file stands at its data.
int RIFFDispRead(HMMIO h, const MMCKINFO* Chunk, PRIFFDisp Disp);
// Writes one DISP chunk per text or bitmap item that has data.
int RIFFDispWrite(HMMIO h, PRIFFDisp Disp);
// Frees the items; with FreeHead the list itself too (Disp becomes none).
void RIFFDispFree(PRIFFDisp& Disp, bool FreeHead);
