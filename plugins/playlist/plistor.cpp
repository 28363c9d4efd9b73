// plistor: the host's playlist editor. The only export is playlist_editor, which the host
// calls on its UI thread; it returns when the editor is closed.
#include <cstdint>

#include "plugins/common/frame.h"
#include "plugins/playlist/editor.h"

// Unused is not read; HostValue goes on to the player library unchanged. Always 1.
PLUGIN_EXPORT int32_t playlist_editor(int32_t Unused, intptr_t HostValue) {
  (void)Unused;
  return playlist::RunPlaylistEditor(HostValue);
}
