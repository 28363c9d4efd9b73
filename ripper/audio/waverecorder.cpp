#include "ripper/audio/waverecorder.h"

#include <cstring>

#include "ripper/audio/mmacmdlg.h"

TMMWaveRecorder::TMMWaveRecorder(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  SetExposedLinks(false, true);
  FWaveFile = new TMMWaveFile(this);
  FWaveFile->Wave()->SetFileMustExist(false);
  FWaveFile->OnChange = [this](TObject*) {
    FChanging = true;
    StopInput();
    if (OnChange) OnChange(this);
  };
  FWaveFile->OnChanged = [this](TObject*) { FChanging = false; };
  FWaveFile->OnClose = [this](TObject*) {
    // A file that could take no more ends the recording through the input's error path
    // (BufferReady below), which stops and closes the input where it belongs; stopping
    // it from here would wait for the very handler that waits for this event.
    if (!FChanging && !FFailureReported && !FWaveFile->WriteFailure().empty()) return;
    StopInput();
  };

  FWaveIn = new TMMWaveIn(this);
  FWaveIn->SetOutput(FWaveFile);
  FWaveIn->OnOpen = [this](TObject*) {
    FFailureReported = false;
    if (OnStart) OnStart(this);
  };
  FWaveIn->OnStop = [this](TObject*) {
    FWaveIn->Close();
    if (OnStop) OnStop(this);
  };
  FWaveIn->OnPause = [this](TObject*) {
    if (OnPause) OnPause(this);
  };
  FWaveIn->OnRestart = [this](TObject*) {
    if (OnRestart) OnRestart(this);
  };
  FWaveIn->OnBufferReady = [this](TObject*, PMMWaveHdr lpWaveHdr) {
    if (OnData) OnData(this, lpWaveHdr);
  };

  // The recorder has no Input of its own, yet is the file element's Output.
  SetAcceptAsOutput(true);
  FWaveFile->SetOutput(this);
  SetAcceptAsOutput(false);
  FChanging = false;
}

TMMWaveRecorder::~TMMWaveRecorder() {
  // Deleted without Free: the owned elements outlive this part of the recorder.
  if (FWaveFile) Detach();
}

// Stops the input and cuts the file element's link to the recorder, which the chain's
// unlinking does not see (the recorder exposes no Input).
void TMMWaveRecorder::Detach() {
  FWaveIn->Stop();
  FWaveIn->Close();
  FWaveFile->OnChange = nullptr;
  FWaveFile->OnChanged = nullptr;
  FWaveFile->OnClose = nullptr;
  FWaveFile->SetOutput(nullptr);
}

void TMMWaveRecorder::Destroy() {
  Detach();
  FWaveFile->Free();
  FWaveFile = nullptr;
  FWaveIn->Free();
  FWaveIn = nullptr;
  TMMDSPComponent::Destroy();
}

void TMMWaveRecorder::StopInput() {
  if (!FWaveIn) return;
  FWaveIn->Stop();
  FWaveIn->Close();
}

TMMWave* TMMWaveRecorder::GetWave() const { return FWaveFile->Wave(); }
void TMMWaveRecorder::SetWave(TMMWave* Value) { FWaveFile->SetWave(Value); }

int32_t TMMWaveRecorder::GetBufferSize() const { return FWaveIn->GetBufferSize(); }
void TMMWaveRecorder::SetBufferSize(int32_t Value) { FWaveIn->SetBufferSize(Value); }
int32_t TMMWaveRecorder::GetNumBuffers() const { return FWaveIn->GetNumBuffers(); }
void TMMWaveRecorder::SetNumBuffers(int32_t Value) { FWaveIn->SetNumBuffers(Value); }
int32_t TMMWaveRecorder::GetDeviceID() const { return FWaveIn->GetDeviceID(); }
void TMMWaveRecorder::SetDeviceID(int32_t Value) { FWaveIn->SetDeviceID(Value); }
std::string TMMWaveRecorder::GetProductName() const { return FWaveIn->GetProductName(); }
TMMTimeFormats TMMWaveRecorder::GetTimeFormat() const { return FWaveIn->GetTimeFormat(); }
void TMMWaveRecorder::SetTimeFormat(TMMTimeFormats Value) {
  FWaveIn->SetTimeFormat(Value);
  FWaveFile->Wave()->SetTimeFormat(Value);
}
TMMCBMode TMMWaveRecorder::GetCallBackMode() const { return FWaveIn->GetCallBackMode(); }
void TMMWaveRecorder::SetCallBackMode(TMMCBMode Value) { FWaveIn->SetCallBackMode(Value); }
int32_t TMMWaveRecorder::GetMaxRecordTime() const { return FWaveIn->GetMaxRecordTime(); }
void TMMWaveRecorder::SetMaxRecordTime(int32_t Value) { FWaveIn->SetMaxRecordTime(Value); }
TMMMode TMMWaveRecorder::GetMode() const { return FWaveIn->GetMode(); }
void TMMWaveRecorder::SetMode(TMMMode Value) { FWaveIn->SetMode(Value); }
TMMBits TMMWaveRecorder::GetBitLength() const { return FWaveIn->GetBitLength(); }
void TMMWaveRecorder::SetBitLength(TMMBits Value) { FWaveIn->SetBitLength(Value); }
int32_t TMMWaveRecorder::GetSampleRate() const { return FWaveIn->GetSampleRate(); }
void TMMWaveRecorder::SetSampleRate(int32_t Value) { FWaveIn->SetSampleRate(Value); }

std::string TMMWaveRecorder::GetInputFormat() const {
  std::string name, details;
  if (!GetACMFormatDescription(FWaveIn->GetWaveFormat(), name, details)) return "Unknown";
  return name + " " + details;
}

void TMMWaveRecorder::SetInputFormat(const std::string&) {
  MMMessageBox("This is a read-only property, please use SelectFormat.", "");
}

void TMMWaveRecorder::SetWaveFormat(const WAVEFORMATEX* Format) {
  if (FChanging) return;
  const WAVEFORMATEX* own = FWaveIn ? FWaveIn->GetWaveFormat() : nullptr;
  if (Format && FWaveIn && (!own || !WaveFormatsEqual(own, Format))) {
    // The input adapts and hands the format back through the file element.
    FWaveIn->SetWaveFormat(Format);
    return;
  }
  TMMDSPComponent::SetWaveFormat(Format);
}

void TMMWaveRecorder::BufferReady(PMMWaveHdr lpWaveHdr) {
  // A new wave stops the recording by its own choice: buffers the old file no longer
  // takes are no failure.
  if (FWaveFile && !FFailureReported && !FChanging) {
    const std::string failure = FWaveFile->WriteFailure();
    if (!failure.empty()) {
      // The file element has stopped and closed the input already; this tells why.
      FFailureReported = true;
      throw EMMWaveInError("WaveIn:\n\r" + failure);
    }
  }
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMWaveRecorder::ReadWaveFormat(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < sizeof(WAVEFORMATEX)) return;
  WAVEFORMATEX head;
  std::memcpy(&head, Bytes.data(), sizeof head);
  if (static_cast<size_t>(SizeOfWaveFormat(&head)) > Bytes.size()) return;
  FWaveIn->SetWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(Bytes.data()));
}

std::vector<uint8_t> TMMWaveRecorder::WriteWaveFormat() const {
  const WAVEFORMATEX* f = FWaveIn->GetWaveFormat();
  if (!f) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(f);
  return std::vector<uint8_t>(p, p + SizeOfWaveFormat(f));
}
