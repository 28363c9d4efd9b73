// The reader without its library, then with it.
#include <gtest/gtest.h>

#include "platform/win/loader.h"
#include "ripper/cd/cdreader.h"

namespace {

TEST(CDReaderLoad, MissingLibraryIsReportedAndRaised) {
  std::vector<std::string> shown;
  // The handler is static and refers to a local of this test, so it has to be cleared before the
  // test returns.
  TMMCDReader::ShowLoadError = [&](const std::string& t) { shown.push_back(t); };
  HideLibrary("MMCDDA32.DLL");
  try {
    TMMCDReader r;
    FAIL() << "constructed without the library";
  } catch (const EMMCDDAError& e) {
    EXPECT_EQ(e.Message(), "Unable to load MMCDDA32.DLL");
  }
  EXPECT_EQ(shown, std::vector<std::string>{"Unable to load MMCDDA32.DLL"});
  // Each stage undoes its substitution, because the next one constructs a reader in the same
  // process and must find the library it expects.
  HideLibrary("MMCDDA32.DLL", false);

  // A library without the version entry.
  ReplaceLibrary("MMCDDA32.DLL", "/lib/x86_64-linux-gnu/libm.so.6");
  shown.clear();
  EXPECT_THROW(TMMCDReader r, EMMCDDAError);
  EXPECT_EQ(shown, std::vector<std::string>{"Invalid CDDA DLL version"});
  ReplaceLibrary("MMCDDA32.DLL", "");

  TMMCDReader* r = new TMMCDReader;
  // Construction selects no device, and the name of the missing selection is an error text rather
  // than an exception.
  EXPECT_EQ(r->GetDeviceID(), -1);
  EXPECT_EQ(r->GetDeviceName(), "Invalid DeviceID");
  r->Free();
  TMMCDReader::ShowLoadError = nullptr;
}

}  // namespace
