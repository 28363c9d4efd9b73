// The portable player's I/O library's one entry, as the editor binds it by name.
#pragma once

#include <cstdint>

#include "platform/rtl/dispatcher.h"
#include "plugins/playlist/playlist.h"

// Dialog: the editor (disabled for the call); HostValue: the host's, unchanged; Table: the
// whole table of playlist.h; Mode 0 feed, 1 info, 2 erase. The result is not read.
extern "C" int32_t do_feed_rio(HWND Dialog, intptr_t HostValue, playlist::TPlaylistEntry* Table,
                               int32_t Mode);
