// The Audio Compression Manager binding: "MSACM32.DLL" is loaded once when the program
// starts and its functions are bound by name, so that the program still runs, with fewer
// features, where no ACM or an old one (below 2.00) is installed.
//
// The library state is written only by LoadACMLibrary and FreeACMLibrary (program start
// and end, or a test between its cases); everything else only reads it.
#pragma once

#include "platform/acm/msacm.h"
#include "platform/win/loader.h"

// The bound entries; an entry the library lacks stays null.
struct TACMEntries {
  TacmGetVersion acmGetVersion = nullptr;
  TacmMetrics acmMetrics = nullptr;
  TacmDriverEnum acmDriverEnum = nullptr;
  TacmDriverDetailsA acmDriverDetailsA = nullptr;
  TacmDriverAddA acmDriverAddA = nullptr;
  TacmDriverRemove acmDriverRemove = nullptr;
  TacmDriverOpen acmDriverOpen = nullptr;
  TacmDriverClose acmDriverClose = nullptr;
  TacmDriverMessage acmDriverMessage = nullptr;
  TacmDriverID acmDriverID = nullptr;
  TacmDriverPriority acmDriverPriority = nullptr;
  TacmFormatTagDetailsA acmFormatTagDetailsA = nullptr;
  TacmFormatTagEnumA acmFormatTagEnumA = nullptr;
  TacmFormatChooseA acmFormatChooseA = nullptr;
  TacmFormatDetailsA acmFormatDetailsA = nullptr;
  TacmFormatEnumA acmFormatEnumA = nullptr;
  TacmFormatSuggest acmFormatSuggest = nullptr;
  TacmFilterTagDetailsA acmFilterTagDetailsA = nullptr;
  TacmFilterTagEnumA acmFilterTagEnumA = nullptr;
  TacmFilterChooseA acmFilterChooseA = nullptr;
  TacmFilterDetailsA acmFilterDetailsA = nullptr;
  TacmFilterEnumA acmFilterEnumA = nullptr;
  TacmStreamOpen acmStreamOpen = nullptr;
  TacmStreamClose acmStreamClose = nullptr;
  TacmStreamSize acmStreamSize = nullptr;
  TacmStreamConvert acmStreamConvert = nullptr;
  TacmStreamReset acmStreamReset = nullptr;
  TacmStreamPrepareHeader acmStreamPrepareHeader = nullptr;
  TacmStreamUnprepareHeader acmStreamUnprepareHeader = nullptr;
};

extern HMODULE ACMLibraryHandle;
// The library is loaded and exports "acmGetVersion".
extern bool ACMLibraryLoaded;
extern TACMEntries ACM;

// Runs at program start (and again after FreeACMLibrary); a second call without a free
// does nothing.
void LoadACMLibrary();
void FreeACMLibrary();

// The ACM can be used: loaded, version 2.00 or later (asked afresh) and every entry that
// the program calls is bound.
bool ACMUsable();

constexpr WORD HiWord(DWORD v) { return static_cast<WORD>(v >> 16); }
