// Entry lists of the libraries bound by name: what a list makes, and that each built
// library exports exactly its list.
#include "platform/win/entries.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/acm/entries.inc"
#include "platform/acm/msacm.h"
#include "platform/cdda/cdda.h"
#include "platform/codecs/bladebinding.h"
#include "platform/codecs/imagehlp.h"
#include "platform/codecs/twinvq.h"
#include "platform/codecs/twinvq_entries.inc"
#include "tests/fixtures/disc_image.h"
#include "tests/support/process.h"

// A library of two entries, one called and one only bound.
extern "C" {
int fooVersion() { return 3; }
int fooExtra(int v) { return v + 1; }
}

#define FOO_ENTRY_LIST(X)        \
  X(Version, fooVersion, Called) \
  X(Extra, fooExtra, Bound)

namespace {

struct TFooEntries {
  FOO_ENTRY_LIST(ENTRY_FIELD)
};
const char* const FooEntryNames[] = {FOO_ENTRY_LIST(ENTRY_NAME)};

bool FooBind(TFooEntries& Entries, const TEntryResolver& Resolve) {
  Entries = TFooEntries();
  FOO_ENTRY_LIST(ENTRY_BIND)
  return true FOO_ENTRY_LIST(ENTRY_CALLED_BOUND);
}

// A lookup over the two test entries, lacking the names in Missing.
TEntryResolver FooLookup(std::set<std::string> Missing) {
  return [Missing](const char* Name) -> void* {
    if (Missing.count(Name)) return nullptr;
    if (std::string(Name) == "fooVersion") return reinterpret_cast<void*>(&fooVersion);
    if (std::string(Name) == "fooExtra") return reinterpret_cast<void*>(&fooExtra);
    return nullptr;
  };
}

}  // namespace

TEST(EntryListTest, TheListMakesTheRecordTheNamesTheBindingAndTheCheck) {
  EXPECT_EQ(std::vector<std::string>(std::begin(FooEntryNames), std::end(FooEntryNames)),
            (std::vector<std::string>{"fooVersion", "fooExtra"}));
  struct Case {
    const char* name;
    std::set<std::string> missing;
    bool complete;
  };
  const Case cases[] = {
      {"all there", {}, true},
      {"a bound entry missing", {"fooExtra"}, true},
      {"a called entry missing", {"fooVersion"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFooEntries e;
    EXPECT_EQ(FooBind(e, FooLookup(c.missing)), c.complete);
    EXPECT_EQ(e.Version == nullptr, c.missing.count("fooVersion") == 1);
    EXPECT_EQ(e.Extra == nullptr, c.missing.count("fooExtra") == 1);
    if (e.Version) {
      EXPECT_EQ(e.Version(), 3);
    }
    if (e.Extra) {
      EXPECT_EQ(e.Extra(4), 5);
    }
  }
  TFooEntries e;
  EXPECT_FALSE(FooBind(e, TEntryResolver()));
  EXPECT_EQ(e.Extra, nullptr);
}

namespace {

// The defined dynamic symbols of a shared library, as nm lists them.
std::set<std::string> DynamicSymbols(const std::string& Path) {
  const testsupport::TRunResult r =
      testsupport::RunProgram("/usr/bin/nm", {"-D", "--defined-only", "--format=posix", Path});
  EXPECT_TRUE(r.Ok()) << r.Err;
  std::set<std::string> names;
  std::istringstream lines(r.Out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    if (fields >> name) names.insert(name);
  }
  return names;
}

}  // namespace

TEST(EntryListTest, EachBuiltLibraryExportsExactlyItsList) {
  const std::vector<std::string> cdda = {CDDA_ENTRY_LIST(ENTRY_NAME)};
  const std::vector<std::string> acm = {ACM_ENTRY_LIST(ENTRY_NAME)};
  const std::vector<std::string> blade = {BLADEENC_ENTRY_LIST(ENTRY_NAME)};
  std::vector<std::string> twinvq = {TWINVQ_ENTRY_LIST(ENTRY_NAME)};
  twinvq.push_back(ImageImportDirectorySymbol);  // the import table that image help walks
  const std::map<std::string, std::pair<std::string, std::vector<std::string>>> libraries = {
      {"MMCDDA32.DLL", {CDDA_LIBRARY_FILE, cdda}},
      {"MSACM32.DLL", {ACM_LIBRARY_FILE, acm}},
      {"BLADEENC.DLL", {BLADEENC_LIBRARY_FILE, blade}},
      {"decode32.dll", {TWINVQ_LIBRARY_FILE, twinvq}},
  };
  for (const auto& [name, library] : libraries) {
    SCOPED_TRACE(name);
    const auto& [file, list] = library;
    EXPECT_EQ(DynamicSymbols(file), std::set<std::string>(list.begin(), list.end()));
  }
}
