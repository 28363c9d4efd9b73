// TMMWave: the object behind a WAV file of the chain. It names a file and knows its
// format and length, converts between the time formats, plays the file's sample data
// along its ranges, creates a new file and appends to it, and tells its observers each
// time its file changes.
//
// SetFileName, Assign and the setters run on the UI thread. OpenFile, CloseFile,
// CreateFile, SetPosition, ReadData and Write run on the thread that drives the chain
// at that moment, never two at once. GetPosition and DataSize may be read from the UI
// thread during a run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/sysutils.h"
#include "ripper/audio/cutlist.h"
#include "ripper/audio/mmobject.h"
#include "ripper/audio/observer.h"
#include "ripper/audio/waveformat.h"
#include "ripper/audio/waveio.h"

class EMMWaveError : public Exception {
 public:
  using Exception::Exception;
};

enum TMMMode { mMono, mStereo };

using TMMWaveProgress =
    std::function<void(TObject* Sender, int32_t CurByte, int32_t NumBytes, bool& Cancel)>;

class TMMWave : public TMMObject {
 public:
  static constexpr int32_t DefaultIOBufferSize = 32768;
  static constexpr int32_t MinIOBufferSize = 8192;

  TMMWave();
  ~TMMWave() override;
  TMMWave(const TMMWave&) = delete;
  TMMWave& operator=(const TMMWave&) = delete;

  // Properties. The read-only views (BitLength ... DataSize) ignore writes.
  TMMTimeFormats TimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TMMTimeFormats Value);
  bool FileMustExist() const { return FFileMustExist; }
  void SetFileMustExist(bool Value);
  const std::string& FileName() const { return FFileName; }
  virtual void SetFileName(const std::string& Value);
  int BitLength() const;
  void SetBitLength(int) {}
  TMMMode Mode() const;
  void SetMode(TMMMode) {}
  int FormatTag() const;
  void SetFormatTag(int) {}
  std::string FormatString() const;
  void SetFormatString(const std::string&) {}
  int32_t SampleRate() const;
  void SetSampleRate(int32_t) {}
  int32_t FileSize() const;
  void SetFileSize(int32_t) {}
  int32_t DataSize() const;
  void SetDataSize(int32_t) {}
  int32_t IOBufferSize() const { return FIOBufferSize; }
  void SetIOBufferSize(int32_t Value);

  void Assign(TMMObject* Source) override;

  virtual int32_t Read(void* Buffer, int32_t Count);
  virtual const WAVEFORMATEX* GetWaveFormat() const;
  // Positions at Value in the time format; when the file is open, also the file.
  virtual void SetPosition(int32_t Value);
  virtual int32_t SamplesToBytes(int32_t Samples) const;
  virtual int32_t BytesToSamples(int32_t Bytes) const;
  virtual int32_t FileToWaveSamples(int32_t Samples) const { return Samples; }
  virtual int32_t WaveToFileSamples(int32_t Samples) const { return Samples; }
  virtual int32_t SamplesToTime(int32_t Samples) const;
  virtual int32_t TimeToSamples(int32_t Value) const;
  // The ranges to leave out; not owned.
  virtual void SetCutList(TMMCutList* List);
  TMMCutList* CutList() const { return FCutList; }
  // Hooks: called with false when the file opens or an element starts, with true at
  // the start of each positioning; Rewound after a reset or a loop.
  virtual void Seeking(bool) {}
  virtual void OpenFile();
  // Finishes a written file or closes a played one; raises when a written file could
  // not be finished (it is closed all the same).
  virtual void CloseFile();
  virtual void Rewound() {}

  // The position in the time format; -1 without a file.
  int32_t GetPosition() const;
  int32_t GetLengthSamples() const;
  int32_t GetLength() const { return SamplesToTime(GetLengthSamples()); }
  int32_t GetLengthBytes() const { return SamplesToBytes(GetLengthSamples()); }
  bool IsEmpty() const { return DataSize() == 0; }
  int32_t GetBytesLeft() const { return FBytesLeft; }
  bool IsOpen() const { return FOpen; }
  // Bytes of sample data of the file (whole blocks), 0 without one.
  int32_t DataBytes() const;

  // Makes Name a new WAVE file of Format, open for writing.
  void CreateFile(const std::string& Name, const WAVEFORMATEX* Format);
  // The next sample data along the ranges; -1 when nothing is left.
  int32_t ReadData(void* Buffer, int32_t Count);
  // Appends to a file being written; -1 without a file.
  int32_t Write(const void* Buffer, int32_t Count);

  void AddObserver(TMMObserver* Observer) { FObservable.Attach(Observer); }
  void RemoveObserver(TMMObserver* Observer) { FObservable.Detach(Observer); }

  void UpdateRanges();
  const TMMCutList& Ranges() const { return FRanges; }

  TMMWaveProgress OnProgress;  // kept for the form; no operation raises it

 protected:
  void Changed() override;
  void FreeFile();
  void Clear();
  void AttachRecord(PMMWaveIORecord Record);
  void CreateFromFormat(const WAVEFORMATEX* Format);

 private:
  PMMWaveIORecord FRecord = nullptr;
  std::string FFileName;
  bool FFileMustExist = true;
  int32_t FIOBufferSize = DefaultIOBufferSize;
  TMMTimeFormats FTimeFormat = tfSample;
  int32_t FWindowStart = 0;
  int32_t FWindowEnd = 0;
  std::atomic<int32_t> FPosition{0};  // samples along the ranges; read by the UI thread
  int32_t FBytesLeft = 0;
  int32_t FTotalBytes = 0;
  TMMCutList* FCutList = nullptr;
  TMMCutList FRanges;
  int32_t FRangeIndex = -1;
  int32_t FRangeBytesLeft = 0;
  bool FOpen = false;
  bool FWriting = false;
  bool FAssigning = false;
  bool FChangePending = false;
  TMMObservable FObservable;
};

// The full path of Name as the wave keeps it; empty for an empty name.
std::string ExpandWaveFileName(const std::string& Name);

// Text + " '<File>': " + the system's text for Error (an I/O error for 0): the message of
// a file that cannot be made or written.
std::string FileFailureText(const char* Text, const std::string& File, int Error);
