/*
 * Presents a wave file as one continuous stretch of samples, although parts of it may be cut out.
 * A WaveIO record supplies the format and the file access; the class adds a window, a position and
 * the list of ranges left between the cuts. UpdateRanges derives that list from window and cut
 * list, SetPosition finds the range for a sample and seeks there, and ReadData moves from range to
 * range. Playing needs OpenFile first, since SetPosition seeks only in an open file. CreateFile,
 * Write and CloseFile form the writing path, after which the window covers what was written.
 */
#include "ripper/audio/wave.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* SErrorReading = "Error reading wave file";
constexpr const char* SInvalidWaveFile = "Invalid wave file...";
constexpr const char* SSetupBuffer = "Unable to setup file IO buffer";
constexpr const char* SOpenFile = "Unable to open wave file";
constexpr const char* SCreateFile = "Unable to create wave file";
constexpr const char* SSeekError = "Error seeking file position";
constexpr const char* SWriteError = "Error writing wave file";

// The size of the file on disk, -1 when there is none.
int64_t SizeOnDisk(const std::string& Name) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(Name, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace

// An Error of 0 would read as no error at all, so it is given as a general input/output error.
std::string FileFailureText(const char* Text, const std::string& File, int Error) {
  return std::string(Text) + " '" + File +
         "': " + std::generic_category().message(Error ? Error : EIO);
}

// The path is tidied as text alone: in /home, "a/../b.wav" becomes "/home/b.wav". The file need
// not exist and symbolic links are not followed. If the absolute path cannot be formed, the name
// comes back unchanged.
std::string ExpandWaveFileName(const std::string& Name) {
  if (Name.empty()) return std::string();
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(Name, ec);
  if (ec) return Name;
  return full.lexically_normal().string();
}

TMMWave::TMMWave() = default;

TMMWave::~TMMWave() { FreeFile(); }

// ---------------------------------------------------------------------------------------
// Views of the current file

const WAVEFORMATEX* TMMWave::GetWaveFormat() const {
  return FRecord ? FRecord->pwfx.get() : nullptr;
}

int TMMWave::BitLength() const {
  const WAVEFORMATEX* f = GetWaveFormat();
  return f ? f->wBitsPerSample : 0;
}

TMMMode TMMWave::Mode() const {
  const WAVEFORMATEX* f = GetWaveFormat();
  // Anything but two channels counts as mono, also when there is no file.
  return f && f->nChannels == 2 ? mStereo : mMono;
}

int TMMWave::FormatTag() const {
  const WAVEFORMATEX* f = GetWaveFormat();
  return f ? f->wFormatTag : 0;
}

std::string TMMWave::FormatString() const {
  const WAVEFORMATEX* f = GetWaveFormat();
  return f ? GetFormatTagName(f) : "Unknown";
}

int32_t TMMWave::SampleRate() const {
  const WAVEFORMATEX* f = GetWaveFormat();
  return f ? static_cast<int32_t>(f->nSamplesPerSec) : 11025;
}

int32_t TMMWave::FileSize() const {
  return FRecord ? static_cast<int32_t>(FRecord->dwFileSize.load()) : 0;
}

// Given in the units of FTimeFormat, whereas DataBytes is in bytes.
int32_t TMMWave::DataSize() const { return FRecord ? SamplesToTime(FRecord->dwTotalSamples) : 0; }

int32_t TMMWave::DataBytes() const {
  return FRecord ? static_cast<int32_t>(FRecord->dwDataBytes.load()) : 0;
}

// The -1 tells "no file" from a file standing at its start.
int32_t TMMWave::GetPosition() const { return FRecord ? SamplesToTime(FPosition) : -1; }

// Counts what is left after the cuts: a window of 1000 samples with one cut of 100 inside it gives
// 900. The sum is kept in 64 bits and capped, so many ranges cannot overflow it.
int32_t TMMWave::GetLengthSamples() const {
  if (!FRecord) return 0;
  if (FRanges.Count() == 0) return FileToWaveSamples(FWindowEnd - FWindowStart);
  int64_t sum = 0;
  for (int i = 0; i < FRanges.Count(); ++i) sum += FRanges.GetItem(i).Length;
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// ---------------------------------------------------------------------------------------
// Arithmetic

int32_t TMMWave::SamplesToBytes(int32_t Samples) const {
  const WAVEFORMATEX* f = GetWaveFormat();
  if (!f) return 0;
  // All samples are all the data: exact also where the data does not end on a block
  // (MPEG audio) or the rate is an average.
  if (FRecord && FRecord->dwTotalSamples > 0 && Samples >= FRecord->dwTotalSamples)
    return DataBytes();
  return WaveSamplesToBytes(f, Samples);
}

int32_t TMMWave::BytesToSamples(int32_t Bytes) const {
  const WAVEFORMATEX* f = GetWaveFormat();
  return f ? WaveBytesToSamples(f, Bytes) : 0;
}

int32_t TMMWave::SamplesToTime(int32_t Samples) const {
  const WAVEFORMATEX* f = GetWaveFormat();
  if (!f) return 0;
  switch (FTimeFormat) {
    case tfMillisecond:
      return WaveSamplesToMs(f, Samples);
    case tfByte:
      return WaveSamplesToBytes(f, Samples);
    case tfSample:
      break;
  }
  return Samples;
}

int32_t TMMWave::TimeToSamples(int32_t Value) const {
  const WAVEFORMATEX* f = GetWaveFormat();
  if (!f) return 0;
  switch (FTimeFormat) {
    case tfMillisecond:
      return WaveMsToSamples(f, Value);
    case tfByte:
      return WaveBytesToSamples(f, Value);
    case tfSample:
      break;
  }
  return Value;
}

// ---------------------------------------------------------------------------------------
// Notification and the current file

void TMMWave::Changed() {
  // Assign calls several setters that notify; the calls are merged into one notification at its
  // end.
  if (FAssigning) {
    FChangePending = true;
    return;
  }
  FChangePending = false;
  TMMObject::Changed();
  FObservable.NotifyObservers(this);
}

void TMMWave::FreeFile() {
  try {
    CloseFile();
  } catch (const EMMWaveError&) {
    // A file given up while it was written: its header still describes what it holds.
  }
  FFileName.clear();
  if (FRecord) WaveIOFree(FRecord);
  // The cut list itself is kept, so UpdateRanges applies it to the next file as well.
  FRanges.Clear();
  FWindowStart = 0;
  FWindowEnd = 0;
  FPosition = 0;
  FBytesLeft = 0;
  FTotalBytes = 0;
  FRangeIndex = -1;
  FRangeBytesLeft = 0;
}

void TMMWave::Clear() {
  // With nothing to clear, observers are not notified.
  if (FFileName.empty() && !FRecord) return;
  FreeFile();
  Changed();
}

void TMMWave::AttachRecord(PMMWaveIORecord Record) {
  // Attaching the current record again must stop here, because FreeFile would free the very record
  // to be attached.
  if (Record == FRecord) return;
  FreeFile();
  FRecord = Record;
  FWindowStart = Record ? Record->dwFirstSample : 0;
  FWindowEnd = Record ? Record->dwLastSample : 0;
  FPosition = Record ? Record->dwPosition.load() : 0;
  FBytesLeft = Record ? Record->dwBytesLeft.load() : 0;
  UpdateRanges();
  Changed();
}

void TMMWave::CreateFromFormat(const WAVEFORMATEX* Format) {
  PMMWaveIORecord rec = nullptr;
  // A format that gives no record leaves the current file in place, without an exception.
  if (WaveIOMakeRecord(rec, Format) != WIOERR_NOERROR) return;
  try {
    AttachRecord(rec);
  } catch (...) {
    // The failure may come after the record was stored, for example from an observer. It is
    // detached first, so the object does not keep a pointer to freed memory.
    if (FRecord == rec) FRecord = nullptr;
    WaveIOFree(rec);
    throw;
  }
}

void TMMWave::SetFileName(const std::string& Value) {
  const std::string name = ExpandWaveFileName(Value);
  // The same name is skipped only while the size on disk still matches; a file that has grown or
  // shrunk since is parsed again.
  if (!name.empty() && name == FFileName && SizeOnDisk(name) == FileSize()) return;
  if (name.empty()) {
    Clear();
    return;
  }
  const bool exists = WaveIOFileExists(name);
  PMMWaveIORecord rec = nullptr;
  // The new file is opened into a local record and the old one is given up only after that
  // succeeds, so a file that cannot be parsed leaves the current one in place.
  if (exists && WaveIOOpen(rec, name) == WIOERR_NOERROR) {
    FreeFile();
    FRecord = rec;
    FWindowStart = rec->dwFirstSample;
    FWindowEnd = rec->dwLastSample;
    FPosition = rec->dwPosition.load();
    FBytesLeft = rec->dwBytesLeft;
    FFileName = name;
    UpdateRanges();
    Changed();
    return;
  }
  // The text names what is wrong with the new file.
  if (exists) throw EMMWaveError(SInvalidWaveFile);
  if (FFileMustExist) throw EMMWaveError(SErrorReading);
  // A missing file is accepted here: the name is kept without a record, and the views answer as
  // for no file.
  FreeFile();
  FFileName = name;
  Changed();
}

void TMMWave::Assign(TMMObject* Source) {
  if (Source == this) return;
  if (!Source) {
    Clear();
    SetCutList(nullptr);
    return;
  }
  auto* src = dynamic_cast<TMMWave*>(Source);
  if (!src) {
    TMMObject::Assign(Source);
    return;
  }
  FreeFile();
  // Set before SetFileName, which consults it when the file is missing.
  SetFileMustExist(src->FFileMustExist);
  FAssigning = true;
  try {
    // The record is not shared: a named source is opened a second time, and one with just a format
    // gets a new record made from it.
    if (!src->FFileName.empty()) {
      SetFileName(src->FFileName);
    } else if (src->GetWaveFormat()) {
      CreateFromFormat(src->GetWaveFormat());
    } else {
      Changed();
    }
    SetTimeFormat(src->FTimeFormat);
    // SetFileName has set the window to the whole file, so the source's window is copied after it.
    // SetCutList comes last because it computes the ranges from this window.
    FWindowStart = src->FWindowStart;
    FWindowEnd = src->FWindowEnd;
    FPosition = src->FPosition.load();
    SetIOBufferSize(src->FIOBufferSize);
    SetCutList(src->FCutList);
  } catch (...) {
    // Reset before Changed is called, which would otherwise just note the change once more.
    FAssigning = false;
    if (FChangePending) Changed();
    throw;
  }
  FAssigning = false;
  if (FChangePending) Changed();
}

// ---------------------------------------------------------------------------------------
// Setters

void TMMWave::SetTimeFormat(TMMTimeFormats Value) {
  if (Value == FTimeFormat) return;
  FTimeFormat = Value;
  UpdateRanges();
}

void TMMWave::SetFileMustExist(bool Value) { FFileMustExist = Value; }

void TMMWave::SetIOBufferSize(int32_t Value) {
  if (Value == FIOBufferSize) return;
  FIOBufferSize = std::max(Value, MinIOBufferSize);
  // On a closed file the size is only remembered; OpenFile and CreateFile hand it to the record.
  if (FOpen && WaveIOSetBuffer(FRecord, FIOBufferSize) != WIOERR_NOERROR)
    throw EMMWaveError(SSetupBuffer);
}

// Null removes the cuts, so the window becomes a single range again.
void TMMWave::SetCutList(TMMCutList* List) {
  FCutList = List;
  UpdateRanges();
}

// ---------------------------------------------------------------------------------------
// Ranges

void TMMWave::UpdateRanges() {
  // Turns the window minus the cuts into the ranges to play. A window of 0 to 1000 with cuts of
  // 100 at 200 and of 50 at 500 gives 0 to 200, 300 to 500 and 550 to 1000. The walk relies on
  // cuts in ascending order of their start.
  FRanges.Clear();
  if (!GetWaveFormat()) return;
  int64_t a = FileToWaveSamples(FWindowStart);
  const int64_t b = FileToWaveSamples(FWindowEnd);
  auto add = [this](int64_t start, int64_t length) {
    TMMCutRange r;
    r.Start = static_cast<int32_t>(start);
    r.StartBytes = SamplesToBytes(r.Start);
    r.Length = static_cast<int32_t>(length);
    r.LengthBytes = length > 0 ? SamplesToBytes(r.Length) : 0;
    FRanges.Add(r);
  };
  const int n = FCutList ? FCutList->Count() : 0;
  if (n == 0) {
    add(a, b - a);
    return;
  }
  auto cut = [this](int i) { return FCutList->GetItem(i); };
  auto cutEnd = [&](int i) { return static_cast<int64_t>(cut(i).Start) + cut(i).Length; };
  // Cuts that end before the window are skipped, and one that covers its start moves the start:
  // with a window from 100, a cut of 100 at 50 makes playing begin at 150.
  int i = 0;
  while (i < n && cutEnd(i) < a) ++i;
  if (i < n && cut(i).Start <= a) a = std::max(a, cutEnd(i));
  bool added = false;
  for (; i <= n; ++i) {
    bool last = false;
    int64_t length;
    if (i < n && cut(i).Start < b) {
      length = cut(i).Start - a;
    } else {
      // No cut begins before the window's end any more, so this is the final stretch, from the
      // last cut to the end of the window.
      length = (i >= n || cut(i).Start > b) ? b - a : cut(i).Start - a;
      last = true;
    }
    // The length is zero or negative where cuts touch or overlap, or where one reaches past the
    // window; there is nothing to play between them then.
    if (length > 0) {
      add(a, length);
      added = true;
    }
    if (i < n) a = cutEnd(i);
    if (last) break;
  }
  // With everything cut, one empty range is still added. Without it GetLengthSamples would answer
  // the whole window, and SetPosition would find no range to stand in.
  if (!added) add(a, 0);
}

// ---------------------------------------------------------------------------------------
// Playing

void TMMWave::OpenFile() {
  if (!FRecord) return;
  if (WaveIOReopen(FRecord) != WIOERR_NOERROR) throw EMMWaveError(SOpenFile);
  if (WaveIOSetBuffer(FRecord, FIOBufferSize) != WIOERR_NOERROR) throw EMMWaveError(SSetupBuffer);
  UpdateRanges();
  Seeking(false);
  // Set before SetPosition, which otherwise stores the value without seeking or counting the bytes
  // left.
  FOpen = true;
  SetPosition(GetPosition());
}

void TMMWave::CloseFile() {
  // Kept in a local because the flag is cleared before the result is judged; the exception comes
  // last, when the object is already in its closed state.
  const bool writing = FWriting;
  int result = WIOERR_NOERROR;
  if (FRecord) {
    result = WaveIOFinish(FRecord);
    if (writing) {
      // The finished file plays like a parsed one.
      FWindowStart = FRecord->dwFirstSample;
      FWindowEnd = FRecord->dwLastSample;
      UpdateRanges();
    }
  }
  FWriting = false;
  FOpen = false;
  FPosition = 0;
  FBytesLeft = 0;
  // A written file whose trailer or lengths could not be written holds less than was
  // written to it: closed all the same, with its header describing the data it holds.
  if (writing && result != WIOERR_NOERROR) throw EMMWaveError(SWriteError);
}

void TMMWave::SetPosition(int32_t Value) {
  if (!FRecord) return;
  FPosition = TimeToSamples(Value);
  if (!FOpen) return;
  // The position is counted without the cuts and limited to the playable length.
  const int32_t s = std::clamp(FileToWaveSamples(FPosition), 0, GetLengthSamples());
  FTotalBytes = GetLengthBytes();
  FBytesLeft = FTotalBytes - SamplesToBytes(s);
  FRangeIndex = -1;
  FRangeBytesLeft = -1;
  Seeking(true);
  int64_t sum = 0;
  for (int i = 0; i < FRanges.Count(); ++i) {
    const TMMCutRange r = FRanges.GetItem(i);
    sum += r.Length;
    if (sum < s) continue;
    // Steps back from the range's end by what remains of it. With ranges 0 to 200 and 300 to 500
    // and a position of 250, the sum reaches 400 in the second range; 150 samples remain, so the
    // sample is 300 + 200 - 150 = 350. A position right on a boundary picks the earlier range with
    // 0 bytes left, and ReadData moves on from there.
    const int32_t fileSample = static_cast<int32_t>(r.Start + r.Length - (sum - s));
    const int32_t at = WaveToFileSamples(fileSample);
    if (WaveIOSeek(FRecord, at) != WIOERR_NOERROR && WaveIOSeek(FRecord, at) != WIOERR_NOERROR)
      throw EMMWaveError(SSeekError);
    FRangeBytesLeft = SamplesToBytes(static_cast<int32_t>(sum - s));
    FRangeIndex = i;
    return;
  }
  throw EMMWaveError(SSeekError);
}

// Reads on from where the file stands and knows nothing of cuts; ReadData limits the count to the
// current range.
int32_t TMMWave::Read(void* Buffer, int32_t Count) { return WaveIORead(FRecord, Buffer, Count); }

int32_t TMMWave::ReadData(void* Buffer, int32_t Count) {
  // The -1 means no file or no data left, while 0 means that nothing was asked for.
  if (!FRecord || FBytesLeft <= 0) return -1;
  if (Count <= 0 || !Buffer) return 0;
  auto* out = static_cast<char*>(Buffer);
  int32_t n = std::min(Count, FBytesLeft);
  int32_t delivered = 0;
  bool exhausted = false;
  while (n > 0) {
    if (FRangeBytesLeft > 0) {
      // A request may span ranges: with 600 bytes left in this one and 1000 wanted, 600 are read,
      // the file is moved to the next range and 400 follow.
      const int32_t r = Read(out + delivered, std::min(n, FRangeBytesLeft));
      if (r < 1) break;
      n -= r;
      FRangeBytesLeft -= r;
      delivered += r;
    }
    if (FRangeBytesLeft <= 0) {
      if (FRangeIndex + 1 < FRanges.Count()) {
        ++FRangeIndex;
        const TMMCutRange next = FRanges.GetItem(FRangeIndex);
        FRangeBytesLeft = next.LengthBytes;
        WaveIOSeek(FRecord, WaveToFileSamples(next.Start));
      } else {
        // The ranges are used up. The bytes left are then set to 0 even if the total and the sum
        // of the ranges differ a little, so the next call reports the end.
        exhausted = true;
        break;
      }
    }
  }
  if (delivered > 0) {
    FBytesLeft = exhausted ? 0 : std::max(FBytesLeft - delivered, 0);
    FPosition = WaveToFileSamples(BytesToSamples(FTotalBytes - FBytesLeft));
    return delivered;
  }
  // The file ended before its data did (it was cut short since it was parsed): one
  // block of silence ends the data, so the stream keeps whole sample frames.
  const WAVEFORMATEX* f = GetWaveFormat();
  const int32_t block = std::max<int32_t>(f ? f->nBlockAlign : 1, 1);
  const int32_t fill = std::min(block, Count);
  // Silence in 8-bit PCM is the middle value 128, because its samples are unsigned; other formats
  // are filled with 0.
  const bool unsigned8 = f && f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 8;
  std::memset(out, unsigned8 ? 128 : 0, static_cast<size_t>(fill));
  FBytesLeft = 0;
  FRangeBytesLeft = 0;
  FPosition = GetLengthSamples();
  return fill;
}

// ---------------------------------------------------------------------------------------
// Writing

void TMMWave::CreateFile(const std::string& Name, const WAVEFORMATEX* Format) {
  if (!Format || Name.empty()) return;
  const std::string name = ExpandWaveFileName(Name);
  PMMWaveIORecord rec = nullptr;
  bool made = false;
  // A name no file can have: too long, or none at all.
  int error =
      name.size() >= PATH_MAX || std::filesystem::path(name).filename().string().size() > NAME_MAX
          ? ENAMETOOLONG
          : EINVAL;
  if (WaveIOPathValid(name)) {
    // An existing file of that name is removed before the new one is made.
    WaveIODeleteFile(name);
    // Cleared after the deletion, so a value found later comes from making the new file.
    errno = 0;
    made = WaveIOMakeRecord(rec, Format) == WIOERR_NOERROR &&
           WaveIOCreate(rec, name) == WIOERR_NOERROR;
    error = errno ? errno : EIO;
  }
  if (!made) {
    // A record that failed was not attached to the object, so it is finished and freed here.
    if (rec) {
      WaveIOFinish(rec);
      WaveIOFree(rec);
    }
    // The file and the system's reason after the fixed text; errno keeps the reason.
    const std::string text = FileFailureText(SCreateFile, name, error);
    errno = error;
    throw EMMWaveError(text);
  }
  AttachRecord(rec);
  // Name and writing flag are set after AttachRecord, since freeing the previous file clears both.
  FFileName = name;
  FWriting = true;
  if (WaveIOSetBuffer(rec, FIOBufferSize) != WIOERR_NOERROR) throw EMMWaveError(SSetupBuffer);
}

// The window does not grow with the writing; CloseFile takes it from the finished record.
int32_t TMMWave::Write(const void* Buffer, int32_t Count) {
  if (!FRecord) return -1;
  return WaveIOWrite(FRecord, Buffer, Count);
}
