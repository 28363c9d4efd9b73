// A scripted CD digital-audio library for tests: devices, results and delays set by the
// test, every call recorded. Built as a shared library that the reader loads in place of
// the real one; the test reaches the script through the export fake_cdda_script.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cdda/cdda.h"

namespace fakecdda {

// Byte Offset of the disc (from sector 0): not periodic in any size a test uses.
inline uint8_t DiscByte(uint64_t Offset) {
  return static_cast<uint8_t>((Offset * 7 + (Offset >> 8) * 13 + (Offset >> 16) * 5) & 0xFF);
}

struct Script {
  std::mutex Lock;
  std::condition_variable Changed;

  // Devices: names "Fake <n>"; the name or the letter of one may fail.
  int32_t Devices = 3;
  int32_t FailNameAt = -1;
  int32_t FailLetterAt = -1;
  int32_t LetterFailure = CDDA_ERR_NO_LETTER;
  int32_t Sectors = 200000;  // sectors on the disc

  // Results.
  int32_t InitResult = 0;
  int32_t OpenResult = 0;
  int32_t LockResult = 0;
  int32_t StopResult = 0;
  int32_t Status = 525;
  int32_t Track = -1;
  // The read with this number (1-based, any mode) waits until the copy is ended (its
  // Done, or the door unlocked), then fails after filling its buffer with 0xEE.
  int32_t FailingRead = 0;

  // What happened.
  std::vector<std::string> Calls;
  int32_t Selected = -1;
  int32_t Type = -100;
  int32_t Mode = -1;  // -1 closed, 0 control, 1 copying
  bool Locked = false;
  uint8_t Switch = 0xFF;
  int32_t Reads = 0;
  int32_t MaxAsked = 0;       // largest sector count a read was asked for
  bool AskedTooMuch = false;  // a copy read was due more than min(block, left)
  bool ReadPastEnd = false;   // a read reached past the copy range or the disc
  // The copy in progress.
  bool Copying = false;
  int32_t CopyBlock = 0;
  int32_t CopyNext = 0;
  int32_t CopyEnd = 0;
  bool CopyEnded = false;

  void Reset() {
    std::lock_guard<std::mutex> g(Lock);
    Devices = 3;
    FailNameAt = FailLetterAt = -1;
    LetterFailure = CDDA_ERR_NO_LETTER;
    Sectors = 200000;
    InitResult = OpenResult = LockResult = StopResult = 0;
    Status = 525;
    Track = -1;
    FailingRead = 0;
    Calls.clear();
    Selected = -1;
    Type = -100;
    Mode = -1;
    Locked = false;
    Switch = 0xFF;
    Reads = MaxAsked = 0;
    AskedTooMuch = ReadPastEnd = false;
    Copying = false;
    CopyBlock = CopyNext = CopyEnd = 0;
    CopyEnded = false;
  }
};

}  // namespace fakecdda

extern "C" fakecdda::Script* fake_cdda_script();
