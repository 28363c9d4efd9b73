// The Exec line of a desktop file reads any bytes; arguments quoted again read back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/desktopapps.h"

namespace {

std::string Quote(const std::string& Arg) {
  std::string out = "\"";
  for (char c : Arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ui::ExecCommand(text);
  std::vector<std::string> args;
  if (!ui::SplitExecLine(text, args)) return 0;
  std::string again;
  for (const std::string& a : args) again += Quote(a) + " ";
  std::vector<std::string> back;
  if (!ui::SplitExecLine(again, back) || back != args) std::abort();
  return 0;
}
