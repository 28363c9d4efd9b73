// A player I/O library for tests: records each call of do_feed_rio (whether the editor
// was enabled during it, the host value, the whole table, the mode).
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "platform/win/dialogs.h"
#include "plugins/playlist/halvio.h"

struct TFakeRioCall {
  HWND Dialog;
  bool DialogEnabled;
  intptr_t HostValue;
  std::vector<unsigned char> Table;
  int32_t Mode;
};

namespace {
std::vector<TFakeRioCall> gCalls;
constexpr size_t kTableBytes = 1024 * 264;
}  // namespace

extern "C" __attribute__((visibility("default"))) std::vector<TFakeRioCall>* fake_rio_calls() {
  return &gCalls;
}

__attribute__((visibility("default"))) int32_t do_feed_rio(HWND Dialog, intptr_t HostValue,
                                                           playlist::TPlaylistEntry* Table,
                                                           int32_t Mode) {
  const auto* w = static_cast<const QWidget*>(GetDialogWidget(Dialog));
  TFakeRioCall c{Dialog, w ? w->isEnabled() : true, HostValue, {}, Mode};
  const auto* bytes = reinterpret_cast<const unsigned char*>(Table);
  c.Table.assign(bytes, bytes + kTableBytes);
  gCalls.push_back(std::move(c));
  return 0;
}
