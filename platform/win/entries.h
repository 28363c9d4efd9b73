// Libraries bound by name: one entry list per library, and everything else made from it.
//
// The library keeps its list in its own entries.inc, one X(field, name, use) an entry
// (the lines of the macro joined by backslashes):
//
//   #define FOO_ENTRY_LIST(X)
//     X(Version, foo_Version, Called)
//     X(Extra, foo_Extra, Bound)
//
// field is the member of the binding record, name the exported C function (declared
// extern "C" in the library's header), use Called (the program calls it: a library that
// lacks it is refused) or Bound (bound but never called). From the list come
//
//   struct TFooEntries { FOO_ENTRY_LIST(ENTRY_FIELD) };                 // the record
//   const char* const FooEntryNames[] = {FOO_ENTRY_LIST(ENTRY_NAME)};   // the names
//   bool FooBind(TFooEntries& Entries, const TEntryResolver& Resolve) {
//     Entries = TFooEntries();
//     FOO_ENTRY_LIST(ENTRY_BIND)                                         // the binding
//     return true FOO_ENTRY_LIST(ENTRY_CALLED_BOUND);                    // complete?
//   }
//
// (ENTRY_BIND and ENTRY_CALLED_BOUND expect the names Entries and Resolve.) The library's
// version script exports exactly the listed names; each library has a row in
// tests/platform/win/entries_test.cpp, which compares the built library's dynamic symbols
// with its list. Resolve is ModuleResolver(LoadLibrary(...)) in the program and any
// lookup in a test. A plug-in with one export has a list of one.
#pragma once

#include "platform/win/loader.h"

enum class TEntryUse { Called, Bound };

template <typename F>
void BindEntry(F& Field, const TEntryResolver& Resolve, const char* Name) {
  Field = Resolve ? reinterpret_cast<F>(Resolve(Name)) : nullptr;
}

template <typename F>
bool EntryPresent(F Field, TEntryUse Use) {
  return Use != TEntryUse::Called || Field != nullptr;
}

#define ENTRY_FIELD(field, name, use) decltype(&::name) field = nullptr;
#define ENTRY_NAME(field, name, use) #name,
#define ENTRY_BIND(field, name, use) BindEntry(Entries.field, Resolve, #name);
#define ENTRY_CALLED_BOUND(field, name, use) &&EntryPresent(Entries.field, TEntryUse::use)
