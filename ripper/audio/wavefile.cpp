/*
 * Runs one wave object as an element of a buffer chain; two flags, opened and started, decide what
 * a buffer call does. Open settles the role and opens or creates the file, Start positions a
 * source, and only then do buffers move file data: a sink appends them through WriteBuffer,
 * whether pushed by BufferReady or pulled by BufferLoad, and a source fills them in BufferLoad.
 * Close stops the element before it finishes the file. A failed write records its cause and then
 * closes the element from inside the buffer call.
 */
#include "ripper/audio/wavefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "platform/mm/mmio.h"

TMMCustomWaveFile::TMMCustomWaveFile(TComponent* AOwner)
    : TMMDSPComponent(AOwner),
      FObserver(std::make_unique<TMMObserver>()),
      FWave(std::make_unique<TMMWave>()) {
  FObserver->OnNotify = [this](TObject*, TObject*) { WaveChanged(); };
  FWave->AddObserver(FObserver.get());
}

TMMCustomWaveFile::~TMMCustomWaveFile() = default;

void TMMCustomWaveFile::Destroy() {
  try {
    Close();
  } catch (const EMMWaveError&) {
    // Freeing never raises; the file keeps a header that describes its data.
  }
  FWave->OnChange = nullptr;
  FWave->RemoveObserver(FObserver.get());
  FWave.reset();
  FObserver.reset();
  TMMDSPComponent::Destroy();
}

void TMMCustomWaveFile::SetWave(TMMWave* Value) {
  if (Value != FWave.get()) FWave->Assign(Value);
}

// A wave without a format passes its null on only when its file must exist; otherwise, as for a
// file still to be created, the element's present format stays. OnChanged runs even when setting
// the format raises.
void TMMCustomWaveFile::WaveChanged() {
  if (OnChange) OnChange(this);
  try {
    if (FWave->FileMustExist() || FWave->GetWaveFormat()) SetWaveFormat(FWave->GetWaveFormat());
  } catch (...) {
    if (OnChanged) OnChanged(this);
    throw;
  }
  if (OnChanged) OnChanged(this);
}

void TMMCustomWaveFile::SetWaveFormat(const WAVEFORMATEX* Format) {
  TMMDSPComponent::SetWaveFormat(Format);
  const WAVEFORMATEX* f = GetWaveFormat();
  // 8-bit PCM is unsigned, so its silence is the midpoint 128; other formats, and no format, take
  // 0.
  FSilence = f && f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 8 ? 128 : 0;
}

void TMMCustomWaveFile::DoOpen() {
  if (OnOpen) OnOpen(this);
}

void TMMCustomWaveFile::DoClose() {
  if (OnClose) OnClose(this);
}

std::string TMMCustomWaveFile::WriteFailure() const {
  std::lock_guard lock(FFailureLock);
  return FWriteFailure;
}

int TMMCustomWaveFile::WriteFailureError() const {
  std::lock_guard lock(FFailureLock);
  // Open clears only the text, so FWriteError may still hold an older code; the empty text hides
  // it.
  return FWriteFailure.empty() ? 0 : FWriteError;
}

void TMMCustomWaveFile::Open() {
  TMMDSPComponent::Open();
  if (FWaveOpened) return;
  {
    std::lock_guard lock(FFailureLock);
    FWriteFailure.clear();
  }
  FFreeSpace.Reset();
  try {
    if (GetInput()) {
      FSink = true;
      SetWaveFormat(GetInput()->GetWaveFormat());
      // Without a format or a name the element stays closed; buffers pass unwritten.
      if (GetWaveFormat() && !FWave->FileName().empty()) {
        FWave->CreateFile(FWave->FileName(), GetWaveFormat());
        FWaveOpened = true;
      }
    } else {
      FSink = false;
      if (!FWave->IsEmpty()) {
        FWave->OpenFile();
        // Start returns here each time, so a source stopped and started again without reopening
        // plays from the same place.
        FStartPos = FWave->GetPosition();
        FWaveOpened = true;
      }
    }
  } catch (...) {
    TMMDSPComponent::Close();
    throw;
  }
  if (FWaveOpened && OnOpen) CallSynchronized([this] { DoOpen(); });
}

void TMMCustomWaveFile::Close() {
  if (FWaveOpened) {
    Stop();
    // A finished file never has empty data.
    if (FSink && !FWave->FileName().empty() && GetWaveFormat() && FWave->DataBytes() == 0) {
      const char zeros[4] = {};
      FWave->Write(zeros, sizeof zeros);
    }
    std::exception_ptr failure;
    try {
      FWave->CloseFile();
    } catch (const EMMWaveError&) {
      failure = std::current_exception();  // raised once the element is closed
    }
    // Cleared before OnClose runs, so a handler that calls Close again skips this block.
    FWaveOpened = false;
    if (OnClose) CallSynchronized([this] { DoClose(); });
    if (failure) {
      TMMDSPComponent::Close();
      std::rethrow_exception(failure);
    }
  }
  TMMDSPComponent::Close();
}

void TMMCustomWaveFile::Start() {
  TMMDSPComponent::Start();
  if (FWaveOpened && !FWaveStarted) {
    FWaveStarted = true;
    if (!FSink) FWave->SetPosition(FStartPos);
    FWave->Seeking(false);
  }
}

void TMMCustomWaveFile::Stop() {
  // Cleared before the base stops, so a buffer arriving meanwhile is neither written to nor read
  // from the file.
  if (FWaveOpened && FWaveStarted) FWaveStarted = false;
  TMMDSPComponent::Stop();
}

void TMMCustomWaveFile::Reset() {
  TMMDSPComponent::Reset();
  if (FWaveStarted && FWaveOpened) FWave->Rewound();
}

bool TMMCustomWaveFile::EnoughSpace(uint64_t Bytes) const {
  if (FSpaceDir.empty() || FSpaceFile != FWave->FileName()) {
    FSpaceFile = FWave->FileName();
    FSpaceDir = std::filesystem::path(FSpaceFile).parent_path().string();
    if (FSpaceDir.empty()) FSpaceDir = ".";
  }
  // With the default 32768-byte mmio buffer, a 4096-byte buffer needs 32768 + 4096 + 10240 = 47104
  // bytes free.
  return FFreeSpace.Enough(
      FSpaceDir, static_cast<uint64_t>(FWave->IOBufferSize()) + Bytes + ReserveBytes, Bytes);
}

void TMMCustomWaveFile::WriteBuffer(PMMWaveHdr lpWaveHdr) {
  if (!FWaveStarted || !FEnabled || !GetInput() || FWave->FileName().empty() ||
      lpWaveHdr->dwBytesRecorded == 0)
    return;
  const auto bytes =
      static_cast<int32_t>(std::min<DWORD>(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength));
  const char* failure = nullptr;
  int error = 0;
  if (!EnoughSpace(static_cast<uint64_t>(bytes))) {
    failure = "Not enough disk space to write the wave file";
    error = ENOSPC;
  } else {
    // Cleared so that an older error is not reported as this one; a write that fails without
    // setting errno counts as EIO.
    errno = 0;
    if (FWave->Write(lpWaveHdr->lpData, bytes) <= 0) {
      failure = "Error writing wave file";
      error = errno ? errno : EIO;
    }
  }
  if (failure) {
    {
      // Recorded before Close, so an OnClose handler can read it. The lock ends with this block: a
      // handler asking for WriteFailure while it was held would wait forever.
      std::lock_guard lock(FFailureLock);
      FWriteFailure = failure;
      FWriteError = error;
    }
    try {
      Close();
    } catch (const EMMWaveError&) {
      // The trailer found no room either: OnClose has told the owner of the failure.
    }
  }
}

void TMMCustomWaveFile::BufferReady(PMMWaveHdr lpWaveHdr) {
  WriteBuffer(lpWaveHdr);
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMCustomWaveFile::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (GetInput()) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    WriteBuffer(lpWaveHdr);
    return;
  }
  if (FWave->IsEmpty()) {
    lpWaveHdr->dwBytesRecorded = 0;
    return;
  }
  if (!FWaveStarted || !FEnabled) {
    std::memset(lpWaveHdr->lpData, FSilence, lpWaveHdr->dwBufferLength);
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    MoreBuffers = true;
    return;
  }
  const int32_t n =
      FWave->ReadData(lpWaveHdr->lpData, static_cast<int32_t>(lpWaveHdr->dwBufferLength));
  // ReadData gives -1 when nothing is left, which would turn into a huge unsigned count.
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(std::max(n, 0));
  if (lpWaveHdr->dwBytesRecorded == 0) return;
  if (FWave->GetBytesLeft() > 0) {
    MoreBuffers = true;
    return;
  }
  if (!lpWaveHdr->LoopRec) return;  // the data has ended
  // With LoopCount 2 and LoopsLeft 2, successive ends of the data leave 1, 0 and -1: two repeats,
  // then the end. LoopCount 0 repeats without limit.
  if (static_cast<int32_t>(lpWaveHdr->LoopCount) > 0) --lpWaveHdr->LoopsLeft;
  if (lpWaveHdr->LoopCount != 0 && static_cast<int32_t>(lpWaveHdr->LoopsLeft) < 0) return;
  // A repeat starts at the beginning of the wave, not at FStartPos.
  FWave->SetPosition(0);
  FWave->Rewound();
  if (OnLooping) OnLooping(this);
  MoreBuffers = true;
  lpWaveHdr->LoopMark = -1;
}
