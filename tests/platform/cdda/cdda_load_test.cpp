// The library as programs reach it: loaded by its Windows name and bound by name.
#include <gtest/gtest.h>

#include "platform/cdda/cdda.h"
#include "platform/win/loader.h"

namespace {

TEST(CddaLoad, MissingLibraryThenLoadedOnce) {
  TCDDAEntries e;
  HideLibrary(CDDALibraryName);
  EXPECT_EQ(CDDALoadEntries(e), TCDDALoadResult::Missing);
  EXPECT_EQ(e.Version, nullptr);
  HideLibrary(CDDALibraryName, false);

  ASSERT_EQ(CDDALoadEntries(e), TCDDALoadResult::Loaded);
  const void* const* p = reinterpret_cast<const void* const*>(&e);
  for (int i = 0; i < CDDA_ENTRY_COUNT; ++i) EXPECT_NE(p[i], nullptr) << CDDAEntryNames[i];
  int32_t status = -1;
  const uint8_t sw = 0;
  TCDDAHandle h = e.Init(&status, &sw);
  EXPECT_EQ(status, CDDA_OK);
  EXPECT_GE(e.GetNumDevices(h), 0);
  char text[256];
  EXPECT_EQ(e.GetErrorText(CDDA_ERR_UNSUPPORTED, text, sizeof text), CDDA_OK);
  EXPECT_STREQ(text, "Function not supported");
  EXPECT_EQ(e.Done(&h), CDDA_OK);

  // Once loaded it stays: hiding it afterwards changes nothing for this process.
  HideLibrary(CDDALibraryName);
  EXPECT_EQ(CDDALoadEntries(e), TCDDALoadResult::Loaded);
  HideLibrary(CDDALibraryName, false);
}

TEST(CddaLoad, OnlyTheEntriesAreExported) {
  HMODULE m = LoadLibrary(CDDALibraryName);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetProcAddress(m, "cdda_ReadAudioSync"), nullptr);
  EXPECT_EQ(GetProcAddress(m, "_ZN4cdda10ListDrivesEv"), nullptr);
  EXPECT_EQ(GetProcAddress(m, "_ZN4cdda12DriverStatusEi"), nullptr);
  FreeLibrary(m);
}

}  // namespace
