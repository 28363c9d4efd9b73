// The outside controls of the small rippers, by role: the CD reader, the MP3 encoder and
// the MP3 decoder. Programs drive them through these interfaces; the stand-ins in this
// folder implement them over the CD layer, LAME and libmpg123, and tests put scripted fakes
// in their place.
//
// The contract every implementation keeps:
// - every operation is called on the UI thread; a start returns at once and the work runs
//   on the control's own thread;
// - events arrive on the UI thread, queued, one at a time and in order;
// - a job ends with exactly one end event (ReadComplete / ThreadEnded, or Failure);
// - after an abort or a stop no event of that job arrives, also none already queued;
// - abort and stop are no-ops when idle and never throw;
// - a property read during a job (total frames) is valid before the first progress event.
// Calls that fail outside a job (no drive, no library) raise EControlError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/rtl/sysutils.h"

namespace activex {

class EControlError : public Exception {
 public:
  using Exception::Exception;
};

using TPositionEvent = std::function<void(int32_t Value)>;
using TEndEvent = std::function<void()>;
using TFailureEvent = std::function<void(int32_t Code, const std::string& Message)>;

// Calls an event handler through a copy, so that a handler that frees its control (and
// with it the handler) runs to its end.
template <typename F, typename... A>
void Fire(const F& Handler, A&&... Args) {
  if (F copy = Handler) copy(std::forward<A>(Args)...);
}

// Failure codes of the stand-ins.
enum : int32_t {
  ctlErrSourceOpen = 1,  // the source cannot be opened or is not of the expected kind
  ctlErrTargetOpen = 2,  // the target cannot be created
  ctlErrSameFile = 3,    // source and target are one file
  ctlErrRead = 4,        // reading the source failed
  ctlErrWrite = 5,       // writing the target failed
  ctlErrEncoder = 6,     // the encoder refused its settings or the data
  ctlErrNoTrack = 7,     // no such audio track
};

// The CD reader. Drive numbers and audio tracks count from 1.
class ICDReader {
 public:
  virtual ~ICDReader() = default;

  // Once at start, before any other call.
  virtual void Open() = 0;
  virtual void SelectDrive(int16_t Drive) = 0;
  // A text describing the drive (empty when there is none).
  virtual std::string DriveDescription(int16_t Drive) = 0;
  // Reads the table of contents of the disc now in the drive; no disc gives no tracks.
  virtual void ReReadDisc() = 0;
  virtual int16_t TrackCount() = 0;
  virtual int32_t TrackLength(int16_t Track) = 0;  // milliseconds
  // Bracket a re-read or a whole job; counted, so nested brackets are fine.
  virtual void BeginDriveUse() = 0;
  virtual void EndDriveUse() = 0;
  // Writes the track as a WAV file at Path, replacing a file of that name.
  virtual void ReadTrackToWav(int16_t Track, const std::string& Path) = 0;
  virtual void AbortRead() = 0;

  TPositionEvent OnActPosition;  // 0 to 1000, thousandths of the track read
  TEndEvent OnReadComplete;      // the WAV file is complete and closed
  TFailureEvent OnFailure;
};

// The MP3 encoder: a WAV file to a constant-bit-rate MP3 file.
class IMP3Encoder {
 public:
  virtual ~IMP3Encoder() = default;

  virtual void SetSamplingRate(int32_t Hz) = 0;  // of the MP3 file
  virtual void SetBitRate(int32_t BitsPerSecond) = 0;
  virtual void SetFiles(const std::string& WavPath, const std::string& Mp3Path) = 0;
  virtual void StartEncoding() = 0;
  virtual int32_t TotalFrames() = 0;  // MPEG frames of the running job
  virtual void StopEncoding() = 0;

  TPositionEvent OnActFrame;  // the number of the frame just written
  TEndEvent OnThreadEnded;    // the MP3 file is complete and closed
  TFailureEvent OnFailure;
};

// The MP3 decoder: an MPEG audio file to a 16-bit PCM WAV file.
class IMP3Decoder {
 public:
  virtual ~IMP3Decoder() = default;

  virtual void SetFiles(const std::string& Mp3Path, const std::string& WavPath) = 0;
  virtual void StartDecoding() = 0;
  virtual int32_t TotalFrames() = 0;  // MPEG frames of the source
  virtual void StopDecoding() = 0;

  TPositionEvent OnActFrame;
  TEndEvent OnThreadEnded;  // the WAV file is complete and closed
  TFailureEvent OnFailure;
};

}  // namespace activex
