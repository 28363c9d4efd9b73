// Module images and raw version blocks of any bytes: the reader finds a block or none, and
// every lookup in what it found stays inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/version/version.h"
#include "platform/version/versionblock.h"

namespace {

void Query(std::vector<uint8_t> Raw) {
  if (!versionblock::CheckBlock(Raw)) return;
  std::vector<uint8_t> data(versionblock::QueryBufferSize(Raw.size()));
  versionblock::MakeQueryBuffer(Raw, data.data());
  const uint8_t* begin = data.data();
  const uint8_t* end = begin + data.size();
  for (const char* sub :
       {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo", "\\StringFileInfo\\040904E4",
        "\\StringFileInfo\\040904E4\\FileVersion", "\\StringFileInfo\\040904e4\\companyname",
        "\\StringFileInfo\\040904E4\\FileVersion\\x\\y\\z\\w\\v\\u\\t"}) {
    void* p = nullptr;
    uint32_t len = 0;
    if (!VerQueryValueA(data.data(), sub, &p, &len)) continue;
    const auto* at = static_cast<const uint8_t*>(p);
    if (len > 0 && (at < begin || at + len > end)) std::abort();
    if (std::strncmp(sub, "\\StringFileInfo\\040904E4\\", 25) == 0 && len > 0) {
      if (at[len - 1] != 0) std::abort();  // strings come terminated
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> raw;
  if (versionblock::ReadModuleBlock(data, size, raw)) Query(raw);
  Query(std::vector<uint8_t>(data, data + size));
  return 0;
}
