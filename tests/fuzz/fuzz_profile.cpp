// The profile parser reads any bytes; writing keeps every other value as it read, and
// the written value reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/profile.h"

namespace {

// Every section, key and value that the text shows, in order.
std::vector<std::string> View(const TProfileText& t) {
  std::vector<std::string> out;
  for (const std::string& s : t.Sections()) {
    out.push_back("[" + s);
    for (const std::string& k : t.Keys(s)) {
      std::string v;
      if (!t.Find(s, k, v)) std::abort();
      out.push_back(k + "=" + v);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TProfileText text(bytes);
  const std::vector<std::string> before = View(text);

  // Writing the file out and reading it again shows the same values.
  if (View(TProfileText(text.Bytes())) != before) std::abort();

  // Set a key: it reads back, and the other sections are untouched.
  TProfileText changed(bytes);
  if (!changed.Set("Fuzz", "Key", "value")) std::abort();
  std::string v;
  if (!changed.Find("fuzz", "KEY", v) || v != "value") std::abort();
  TProfileText reread(changed.Bytes());
  if (!reread.Find("FUZZ", "key", v) || v != "value") std::abort();
  reread.DeleteSection("fuzz");
  text.DeleteSection("fuzz");
  if (View(reread) != View(text)) std::abort();
  return 0;
}
