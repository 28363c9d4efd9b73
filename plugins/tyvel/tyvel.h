// tyvel's parts below its export, for its tests: the path helpers, the binding pass's
// status routine and the import record it fills, the redirection of the waveform imports,
// and the seams for the waits and the platform's version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/codecs/imagehlp.h"
#include "platform/codecs/twinvq.h"
#include "plugins/common/frame.h"

PLUGIN_EXPORT int32_t do_vqf_decode(HWND Dialog, const char* Source, const char* Destination,
                                    const int32_t* AbortFlag, const uint8_t* Record,
                                    const char* Title, int32_t Mode);

namespace tyvel {

constexpr size_t PathBufferBytes = 260;

// Copies Path into Out; with at least two backslashes each becomes a forward slash. False
// (Out empty) when the path does not fit the buffer with its NUL.
bool to_forward_slashes(const char* Path, char (&Out)[PathBufferBytes]);

// The name the decoded sound is captured under: the destination with its file name's last
// extension (".wav" or any other) replaced by ".$$$", or ".$$$" appended when it has none;
// never the destination itself.
std::string CaptureName(const std::string& Destination);

struct TWaveImport {
  uint32_t Position;  // procedures reported before it
  ULONG_PTR Address;  // its bound address
  std::string Name;
};
struct TImportRecord {
  uint32_t Count = 0;  // procedures reported so far
  std::vector<TWaveImport> Wave;
};
// The record the status routine fills; cleared at the start of each call.
TImportRecord& ImportRecord();

int collect_wave_imports(IMAGEHLP_STATUS_REASON Reason, const char* ImageName, const char* DllName,
                         ULONG_PTR Va, ULONG_PTR Parameter);

// The nine replacements in slot order.
extern void* const ReplacementFunctions[WaveImportCount];

// Writes the nine replacements into the import table of TableBytes bytes: on the NT family
// into nine consecutive slots from one that holds the first recorded address, elsewhere
// into slot 4 + position of each. A slot is written only when it lies in the table and
// holds the address recorded for it, and all nine or none are written. Returns how many;
// Slots (when given) gets the nine slots written.
int RedirectWaveImports(void** Table, size_t TableBytes, const TImportRecord& Record, bool NT,
                        size_t* Slots = nullptr);

// Test seams: the sleeps (empty: really sleep; the two long waits sleep in slices of at
// most 50 ms and serve the dialog between them) and the platform's answer (none: ask it).
void SetSleep(std::function<void(unsigned Milliseconds)> Sleep);
void SetPlatformIsNT(std::optional<bool> NT);

}  // namespace tyvel
