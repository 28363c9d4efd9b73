// The reader against a library that has its version entry but lacks the others.
#include <gtest/gtest.h>

#include "platform/win/loader.h"
#include "ripper/cd/cdreader.h"

namespace {

TEST(CDReaderPartialLibrary, EntriesMissingBesideTheVersionCountAsAnInvalidLibrary) {
  std::vector<std::string> shown;
  TMMCDReader::ShowLoadError = [&](const std::string& t) { shown.push_back(t); };
  ReplaceLibrary("MMCDDA32.DLL", VERSION_ONLY_CDDA);
  try {
    TMMCDReader r;
    FAIL() << "constructed over a library without its entries";
  } catch (const EMMCDDAError& e) {
    EXPECT_EQ(e.Message(), "Unable to load MMCDDA32.DLL");
  }
  EXPECT_EQ(shown, std::vector<std::string>{"Invalid CDDA DLL version"});
  ReplaceLibrary("MMCDDA32.DLL", "");

  // The whole library still loads afterwards.
  TMMCDReader* r = new TMMCDReader;
  EXPECT_EQ(r->GetDeviceID(), -1);
  r->Free();
  TMMCDReader::ShowLoadError = nullptr;
}

}  // namespace
