// The chain of sound elements: the element base TMMDSPComponent, the driving element
// TMMCustomSoundComponent, the chain buffer record and the chain thread base.
//
// Data moves along the links by calls: BufferReady pushes a filled record downstream to
// Output, BufferLoad pulls from Input. Links, formats and buffer sizes change on the UI
// thread only; the buffer operations run on whichever thread moves the data. A driving
// element carries open, start, pause, restart, reset, stop and close to the passive
// elements of its stretch; passive elements only answer the steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/mm/mmsystem.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/thread.h"
#include "ripper/audio/waveformat.h"

// The chain buffer record: a WAVEHDR, three reserved words and the four loop words,
// followed directly by the data in one zero-filled block (lpData = block + header).
struct TMMWaveHdr : WAVEHDR {
  DWORD Reserved1[3];
  DWORD LoopRec;     // non-zero: a source at its end starts again from its beginning
  DWORD LoopCount;   // > 0: restarts allowed; 0: restarts without end
  DWORD LoopsLeft;   // counted down by the source at each restart
  int32_t LoopMark;  // -1 when the source restarted while filling this record
};
using PMMWaveHdr = TMMWaveHdr*;

struct TMMWaveHdrDeleter {
  void operator()(TMMWaveHdr* p) const;
};
using TMMWaveHdrPtr = std::unique_ptr<TMMWaveHdr, TMMWaveHdrDeleter>;

// One zero-filled block for the header and BufferSize data bytes; dwBufferLength is
// BufferSize. Throws std::bad_alloc.
TMMWaveHdrPtr AllocWaveHdr(int32_t BufferSize);

// The four loop words travel as one block between pulling elements.
void CopyLoopWords(const TMMWaveHdr& From, TMMWaveHdr& To);

using TMMBufferEvent = std::function<void(TObject* Sender, PMMWaveHdr lpWaveHdr)>;
using TMMBufferLoadEvent =
    std::function<void(TObject* Sender, PMMWaveHdr lpWaveHdr, bool& MoreBuffers)>;

// Base classes of the component pack; they add nothing the chain uses.
class TMMComponent : public TComponent {
 public:
  using TComponent::TComponent;
};
class TMMNonVisualComponent : public TMMComponent {
 public:
  using TMMComponent::TMMComponent;
};
class TMMCustomDSPComponent : public TMMNonVisualComponent {
 public:
  using TMMNonVisualComponent::TMMNonVisualComponent;
};

class TMMDSPComponent : public TMMCustomDSPComponent {
 public:
  explicit TMMDSPComponent(TComponent* AOwner = nullptr);
  ~TMMDSPComponent() override;

  // Takes the format from Input, else hands its own to Output.
  virtual void UpdateWaveFormat();
  // Drops a stale link to Partner (see NotifyLinkChange).
  virtual void CheckLinkNames(TMMDSPComponent* Partner, bool IsInput, const std::string& LinkName);

  // Links. A refused link (self, a partner without the needed link, a loop) is ignored.
  virtual void SetInput(TMMDSPComponent* Value);
  virtual TMMDSPComponent* GetInput() const { return FInput; }
  virtual void SetOutput(TMMDSPComponent* Value);
  virtual TMMDSPComponent* GetOutput() const { return FOutput; }

  // Wave format: an owned copy, handed on down the chain.
  virtual void SetFormatFromInput(const WAVEFORMATEX* Format);
  virtual void SetWaveFormat(const WAVEFORMATEX* Format);
  virtual const WAVEFORMATEX* GetWaveFormat() const { return FPWaveFormat.get(); }

  // The open buffer size while opened, else BufferSize.
  virtual int32_t GetBufferSize() const;
  virtual void SetBufferSize(int32_t Value);

  // Chain steps.
  virtual void Open();
  virtual void Close();
  virtual void Start();
  virtual void Pause() {}
  virtual void Restart() {}
  virtual void Stop();
  virtual void Reset() {}

  // Buffer operations: push downstream, pull upstream.
  virtual void BufferReady(PMMWaveHdr lpWaveHdr);
  virtual void BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers);

  virtual void SetInputLink(TMMDSPComponent* Value, const std::string& LinkName);
  virtual void SetOutputLink(TMMDSPComponent* Value, const std::string& LinkName);
  // May Value become this element's input / output?
  virtual bool CanConnectOutput(TMMDSPComponent* Value);
  virtual bool CanConnectInput(TMMDSPComponent* Value);

  // Which links the class exposes; the base exposes none. Kept as data, so that the
  // answer holds while an element is being destroyed.
  bool ExposesInput() const { return FExposesInput; }
  bool ExposesOutput() const { return FExposesOutput; }
  // Driving elements run a stretch of the chain.
  bool IsDriving() const { return FDriving; }

  const std::string& InputLinkName() const { return FInputLinkName; }
  const std::string& OutputLinkName() const { return FOutputLinkName; }
  bool AcceptAsOutput() const { return FAcceptAsOutput; }
  void SetAcceptAsOutput(bool Value) { FAcceptAsOutput = Value; }
  bool AcceptAsInput() const { return FAcceptAsInput; }
  void SetAcceptAsInput(bool Value) { FAcceptAsInput = Value; }

  bool Opened() const { return FOpened; }
  bool Started() const { return FStarted; }

  TMMBufferEvent OnBufferReady;
  TMMBufferLoadEvent OnBufferLoad;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Destroy() override;

  // Descendants declare the links their class exposes in their constructor.
  void SetExposedLinks(bool Input, bool Output) {
    FExposesInput = Input;
    FExposesOutput = Output;
  }

  // The partner's link called LinkName ("Input" or "Output") when the class exposes it.
  static TMMDSPComponent* PartnerLink(TMMDSPComponent* Partner, const std::string& LinkName);

  // May be read by worker threads while the UI thread steps the chain.
  std::atomic<bool> FOpened{false};
  std::atomic<bool> FStarted{false};
  int32_t FBufferSize = 2048;
  int32_t FOpenBufferSize = 2048;
  bool FDriving = false;

 private:
  void Unlink();

  TMMDSPComponent* FInput = nullptr;
  TMMDSPComponent* FOutput = nullptr;
  PWaveFormatEx FPWaveFormat;
  bool FExposesInput = false;
  bool FExposesOutput = false;
  bool FAcceptAsOutput = false;
  bool FAcceptAsInput = false;
  std::string FInputLinkName;
  std::string FOutputLinkName;
};

// Calls CheckLinkNames (Partner, IsInput, LinkName) on every element, in creation order.
void NotifyLinkChange(TMMDSPComponent* Partner, bool IsInput, const std::string& LinkName);

// Every element in existence, in order of creation (UI thread).
int DSPElementCount();
TMMDSPComponent* DSPElement(int Index);

// The base of the elements that run a chain (trigger, sound-card input). Its public
// device operations (Open, Start, ...) may be overridden by descendants; the chain
// steps that carry a step over the stretch are the Chain* methods, and a driving
// element reached by another one's walk gets its Chain* step.
class TMMCustomSoundComponent : public TMMDSPComponent {
 public:
  explicit TMMCustomSoundComponent(TComponent* AOwner = nullptr) : TMMDSPComponent(AOwner) {
    FDriving = true;
  }

  void Open() override { ChainOpen(); }
  void Close() override { ChainClose(); }
  void Start() override { ChainStart(); }
  void Pause() override { ChainPause(); }
  void Restart() override { ChainRestart(); }
  void Stop() override { ChainStop(); }
  void Reset() override { ChainReset(); }

 protected:
  // Open, start, pause, restart, reset: the passive elements from the head of the
  // stretch in chain order (with the buffer size handed down before each open), the
  // next driving element, then this element.
  //
  // These are also the steps another driving element's walk applies to this one, so
  // they are virtual: a descendant whose chain step runs its public operation (the
  // trigger) overrides them and calls the inherited walk by its qualified name.
  virtual void ChainOpen();
  virtual void ChainStart();
  virtual void ChainPause();
  virtual void ChainRestart();
  virtual void ChainReset();
  // Close, stop: the next driving element first, then the passive elements from the
  // head of the stretch, then this element.
  virtual void ChainClose();
  virtual void ChainStop();

  // Close over the stretch in the order of ChainClose, but every element is closed
  // whatever the others throw; returns the first failure (null when none).
  std::exception_ptr ChainCloseAll();

  // The start of the stretch: the head of the chain, or this element when another
  // driving element lies upstream.
  TMMDSPComponent* StretchStart();

 private:
  enum class Step { Open, Start, Pause, Restart, Reset, Close, Stop };
  void StepForward(Step S);
  void StepBackward(Step S);
  void ApplyToPassive(TMMDSPComponent* E, Step S);
  void ApplyToDriving(TMMCustomSoundComponent* E, Step S);
  void ApplyToSelf(Step S);
};

// A thread that serves a chain element; created suspended, listed while it exists. Its
// owner runs it with TThread's worker protocol (StartAndWaitReady, RequestWork,
// TerminateAndWait; AwaitWork on the worker).
class TMMDSPThread : public TThread {
 public:
  explicit TMMDSPThread(TMMDSPComponent* Element);
  ~TMMDSPThread() override;

  TMMDSPComponent* Element() const { return FElement; }

 private:
  TMMDSPComponent* FElement;
};

// From a listed chain thread: runs Method on the UI thread and waits for it (its
// exception comes back). From any other thread: runs Method at once.
void CallSynchronized(const std::function<void()>& Method);

// Whether the calling thread is a listed chain thread.
bool IsChainThread();
