// Where an element delivers what arrives on a device's own thread: through its hidden
// window on the UI thread, at once in the device's callback, or on a thread of its own.
#pragma once

enum TMMCBMode { cmWindow, cmCallback, cmThread };
