// The Audio Compression Manager binding: "MSACM32.DLL" is loaded once when the program
// starts and its functions are bound by name, so that the program still runs, with fewer
// features, where no ACM or an old one (below 2.00) is installed.
//
// The library state is written only by LoadACMLibrary and FreeACMLibrary (program start
// and end, or a test between its cases); everything else only reads it.
#pragma once

#include "platform/acm/entries.inc"
#include "platform/acm/msacm.h"
#include "platform/win/entries.h"
#include "platform/win/loader.h"

// The bound entries; an entry the library lacks stays null.
struct TACMEntries {
  ACM_ENTRY_LIST(ENTRY_FIELD)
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
