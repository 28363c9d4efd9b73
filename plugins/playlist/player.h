// The hand-over of the list to the portable player's I/O library, loaded by name
// ("halviont.dll" on the NT family, else "halvio.dll") and kept loaded once found.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/rtl/dispatcher.h"
#include "plugins/playlist/playlist.h"

class QWidget;

namespace playlist {

// Modes of do_feed_rio (halvio.h).
constexpr int32_t RioFeed = 0, RioInfo = 1, RioErase = 2;

// The platform-version answer: true for the NT family (the answer here); tests may
// force either (nullopt restores it).
bool PlatformIsNT();
void SetPlatformIsNT(std::optional<bool> Answer);

// The player library's name for this platform.
const char* PlayerLibraryName();

// Loads the library and calls do_feed_rio with the editor disabled, then enables and
// activates the editor again. A library or entry that cannot be found gets a box.
void CallPlayer(QWidget* Editor, HWND Dialog, intptr_t HostValue, int32_t Mode);

}  // namespace playlist
