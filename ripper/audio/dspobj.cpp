/*
 * Links sound elements into a chain and carries formats, buffer calls and chain steps along it.
 * Creating an element enters it in a UI-thread list, which link changes search so that both ends
 * of a link agree. A format set on one element is copied and handed on to its output; filled
 * records are pushed downstream and empty ones pulled from upstream by nested calls. A driving
 * element walks its stretch of links to open, start, stop or close the passive elements, and
 * passes the step to the next driving element. Chain threads have their own list, guarded by a
 * mutex, through which a call is routed to the UI thread.
 */
#include "ripper/audio/dspobj.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "platform/rtl/dispatcher.h"

namespace {

// "Input" and "Output" fit easily; a longer name is cut when stored and then no longer equals its
// uncut form in CheckLinkNames.
constexpr size_t kMaxLinkName = 20;

// Every element, in order of creation. UI thread only.
std::vector<TMMDSPComponent*>& Elements() {
  static std::vector<TMMDSPComponent*> list;
  return list;
}

// Every chain thread; created on the UI thread, searched by the threads themselves.
struct ThreadList {
  std::mutex mutex;
  std::vector<TMMDSPThread*> threads;
};

ThreadList& Threads() {
  static ThreadList list;
  return list;
}

// The lock is released on return, so CallSynchronized does not hold it while it waits. Otherwise
// the UI thread would block in creating or destroying a TMMDSPThread while the worker waited for
// it.
TMMDSPThread* CurrentChainThread() {
  if (TDispatcher::IsUIThread()) return nullptr;
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(Threads().mutex);
  for (TMMDSPThread* t : Threads().threads)
    if (t->ThreadID() == self) return t;
  return nullptr;
}

}  // namespace

// Header and data are one calloc block, so a single free releases both; delete would not match the
// allocation.
void TMMWaveHdrDeleter::operator()(TMMWaveHdr* p) const { std::free(p); }

TMMWaveHdrPtr AllocWaveHdr(int32_t BufferSize) {
  // A negative size counts as zero, which gives a bare header with lpData just past its end.
  const size_t data = BufferSize > 0 ? static_cast<size_t>(BufferSize) : 0;
  void* block = std::calloc(1, sizeof(TMMWaveHdr) + data);
  if (!block) throw std::bad_alloc();
  auto* hdr = static_cast<TMMWaveHdr*>(block);
  // lpData points into the record's own block: a copy of the struct would still refer to the first
  // record's data and must not outlive it.
  hdr->lpData = static_cast<char*>(block) + sizeof(TMMWaveHdr);
  hdr->dwBufferLength = static_cast<DWORD>(data);
  return TMMWaveHdrPtr(hdr);
}

// Lengths, flags and lpData stay as they are in To, so each record keeps its own buffer.
void CopyLoopWords(const TMMWaveHdr& From, TMMWaveHdr& To) {
  To.LoopRec = From.LoopRec;
  To.LoopCount = From.LoopCount;
  To.LoopsLeft = From.LoopsLeft;
  To.LoopMark = From.LoopMark;
}

// ---------------------------------------------------------------------------------------
// TMMDSPComponent

TMMDSPComponent::TMMDSPComponent(TComponent* AOwner) : TMMCustomDSPComponent(AOwner) {
  ASSERT_UI_THREAD();
  Elements().push_back(this);
}

TMMDSPComponent::~TMMDSPComponent() {
  // Deleted without Free: unlink with the base steps, since the descendant is gone.
  Unlink();
}

void TMMDSPComponent::Destroy() {
  Unlink();
  TMMCustomDSPComponent::Destroy();
}

void TMMDSPComponent::Unlink() {
  ASSERT_UI_THREAD();
  auto& list = Elements();
  // Destroy and the destructor both come here; once the element has left the list, the second call
  // does nothing.
  if (std::find(list.begin(), list.end(), this) == list.end()) return;
  SetInput(nullptr);
  SetOutput(nullptr);
  SetWaveFormat(nullptr);
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // A partner linked through an accepted (unexposed) link is not reached by the
  // name check: never leave it pointing at a freed element.
  for (TMMDSPComponent* e : list) {
    if (e->FInput == this) e->SetInputLink(nullptr, std::string());
    if (e->FOutput == this) e->SetOutputLink(nullptr, std::string());
  }
}

void NotifyLinkChange(TMMDSPComponent* Partner, bool IsInput, const std::string& LinkName) {
  ASSERT_UI_THREAD();
  // A step may not add or remove elements; walk a copy all the same.
  std::vector<TMMDSPComponent*> list = Elements();
  for (TMMDSPComponent* e : list) e->CheckLinkNames(Partner, IsInput, LinkName);
}

int DSPElementCount() {
  ASSERT_UI_THREAD();
  return static_cast<int>(Elements().size());
}

TMMDSPComponent* DSPElement(int Index) {
  ASSERT_UI_THREAD();
  // An index out of range throws std::out_of_range, a negative one too, since it becomes a huge
  // size_t.
  return Elements().at(static_cast<size_t>(Index));
}

// Null also when the partner does not expose the link, so a partner joined by acceptance alone
// fails the comparison in CheckLinkNames.
TMMDSPComponent* TMMDSPComponent::PartnerLink(TMMDSPComponent* Partner,
                                              const std::string& LinkName) {
  if (!Partner) return nullptr;
  if (LinkName == "Input" && Partner->ExposesInput()) return Partner->GetInput();
  if (LinkName == "Output" && Partner->ExposesOutput()) return Partner->GetOutput();
  return nullptr;
}

// IsInput picks the side of this element to test. The link is dropped only if it leads to Partner
// under LinkName and Partner's own link still leads back here, so the call has to come before
// Partner's link is overwritten.
void TMMDSPComponent::CheckLinkNames(TMMDSPComponent* Partner, bool IsInput,
                                     const std::string& LinkName) {
  if (!Partner) return;
  if (IsInput) {
    if (Partner == FInput && FInputLinkName == LinkName && PartnerLink(Partner, LinkName) == this)
      SetInputLink(nullptr, std::string());
  } else {
    if (Partner == FOutput && FOutputLinkName == LinkName && PartnerLink(Partner, LinkName) == this)
      SetOutputLink(nullptr, std::string());
  }
}

void TMMDSPComponent::SetInput(TMMDSPComponent* Value) {
  if (Value == FInput) return;
  if (Value && !CanConnectOutput(Value)) return;
  // Stop while the old links still stand: a driving element finds the elements to stop by walking
  // them.
  Stop();
  if (FInput) {
    // Must precede SetInputLink, because the old partner is recognised by this element's input
    // still pointing at it.
    NotifyLinkChange(this, false, "Input");
    SetInputLink(nullptr, std::string());
    SetFormatFromInput(nullptr);
  }
  if (!Value) return;
  // Value may already feed another element; that one lets go of Value here, before Value's output
  // is pointed at this element.
  NotifyLinkChange(Value, true, "Output");
  SetInputLink(Value, "Output");
  Value->SetOutputLink(this, "Input");
  UpdateWaveFormat();
}

void TMMDSPComponent::SetOutput(TMMDSPComponent* Value) {
  if (Value == FOutput) return;
  if (Value && !CanConnectInput(Value)) return;
  Stop();
  if (FOutput) {
    TMMDSPComponent* old = FOutput;
    NotifyLinkChange(this, true, "Output");
    // The old partner loses its format, and so do the elements after it, as each hands the null
    // on.
    old->SetFormatFromInput(nullptr);
    SetOutputLink(nullptr, std::string());
  }
  if (!Value) return;
  NotifyLinkChange(Value, false, "Input");
  SetOutputLink(Value, "Input");
  Value->SetInputLink(this, "Output");
  UpdateWaveFormat();
}

void TMMDSPComponent::SetInputLink(TMMDSPComponent* Value, const std::string& LinkName) {
  FInput = Value;
  FInputLinkName = LinkName.substr(0, kMaxLinkName);
}

void TMMDSPComponent::SetOutputLink(TMMDSPComponent* Value, const std::string& LinkName) {
  FOutput = Value;
  FOutputLinkName = LinkName.substr(0, kMaxLinkName);
}

// The question is passed on downstream, which finds loops. With A feeding B and B feeding C,
// asking A to take C as input goes A, B, C; C meets itself and refuses.
bool TMMDSPComponent::CanConnectOutput(TMMDSPComponent* Value) {
  if (!Value || Value == this) return false;
  if (!Value->ExposesOutput() && !Value->AcceptAsInput()) return false;
  if (!FOutput) return true;
  return FOutput->CanConnectOutput(Value);
}

// The mirror of CanConnectOutput: the question travels upstream, and an element that meets itself
// refuses.
bool TMMDSPComponent::CanConnectInput(TMMDSPComponent* Value) {
  if (!Value || Value == this) return false;
  if (!Value->ExposesInput() && !Value->AcceptAsOutput()) return false;
  if (!FInput) return true;
  return FInput->CanConnectInput(Value);
}

void TMMDSPComponent::SetFormatFromInput(const WAVEFORMATEX* Format) { SetWaveFormat(Format); }

void TMMDSPComponent::SetWaveFormat(const WAVEFORMATEX* Format) {
  // Passing the element's own format pointer skips the copy and only hands the format on; Loaded
  // relies on this.
  if (Format != FPWaveFormat.get()) {
    if (FStarted) Stop();
    // Copy before freeing: Format may live in a block that the old copy does not own.
    PWaveFormatEx copy = CopyWaveFormat(Format);
    FPWaveFormat = std::move(copy);
  }
  // The format is kept but not handed on in these states; after loading, Loaded does that.
  if (InState(csLoading | csReading | csDestroying)) return;
  if (FOutput) FOutput->SetFormatFromInput(GetWaveFormat());
}

// With an input, its format wins and flows on through this element to the output; an element at
// the head offers its own.
void TMMDSPComponent::UpdateWaveFormat() {
  if (InState(csLoading | csReading | csDestroying)) return;
  if (FInput) {
    SetFormatFromInput(FInput->GetWaveFormat());
  } else if (FOutput) {
    FOutput->SetFormatFromInput(GetWaveFormat());
  }
}

void TMMDSPComponent::Loaded() {
  TMMCustomDSPComponent::Loaded();
  SetWaveFormat(GetWaveFormat());
}

void TMMDSPComponent::Notification(TComponent* AComponent, TOperation Operation) {
  TMMCustomDSPComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  if (AComponent == FInput) {
    SetInput(nullptr);
  } else if (AComponent == FOutput) {
    SetOutput(nullptr);
  }
}

int32_t TMMDSPComponent::GetBufferSize() const { return FOpened ? FOpenBufferSize : FBufferSize; }

void TMMDSPComponent::SetBufferSize(int32_t Value) {
  if (Value == FBufferSize) return;
  if (FStarted) Stop();
  // An open element goes on reporting FOpenBufferSize; the new size takes effect at the next Open.
  FBufferSize = Value;
}

void TMMDSPComponent::Open() {
  if (FOpened) return;
  const WAVEFORMATEX* f = GetWaveFormat();
  // A format without a block size cannot round; it opens like no format.
  if (f && f->nBlockAlign > 0) {
    const int32_t block = f->nBlockAlign;
    // Rounds down to whole blocks, but to one block at least: 2048 bytes with a block of 6 give
    // 2046, and with a block of 4096 give 4096.
    FOpenBufferSize = std::max(FBufferSize - FBufferSize % block, block);
  } else {
    FOpenBufferSize = FBufferSize;
  }
  FOpened = true;
}

void TMMDSPComponent::Close() { FOpened = false; }

void TMMDSPComponent::Start() {
  if (FOpened && !FStarted) FStarted = true;
}

void TMMDSPComponent::Stop() { FStarted = false; }

void TMMDSPComponent::BufferReady(PMMWaveHdr lpWaveHdr) {
  // The handler runs before the elements downstream, so they receive the record as it leaves it.
  // The call returns once the whole downstream chain has.
  if (OnBufferReady) OnBufferReady(this, lpWaveHdr);
  if (FOutput) FOutput->BufferReady(lpWaveHdr);
}

void TMMDSPComponent::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // Here the handler sees the record before the input has filled it. MoreBuffers is one variable
  // shared by all the pulling elements.
  if (OnBufferLoad) OnBufferLoad(this, lpWaveHdr, MoreBuffers);
  if (FInput) FInput->BufferLoad(lpWaveHdr, MoreBuffers);
}

// ---------------------------------------------------------------------------------------
// TMMCustomSoundComponent

TMMDSPComponent* TMMCustomSoundComponent::StretchStart() {
  TMMDSPComponent* e = this;
  while (TMMDSPComponent* in = e->GetInput()) {
    e = in;
    if (e == this) break;  // a loop cannot be linked; guard all the same
    // The passive elements between two driving ones belong to the upstream one. In D1, P, D2 the
    // walk from D2 meets D1 and answers D2, while D1 itself covers P.
    if (e->IsDriving()) return this;
  }
  return e;
}

void TMMCustomSoundComponent::ApplyToPassive(TMMDSPComponent* E, Step S) {
  switch (S) {
    case Step::Open:
      // This element opens last, so on a first open this is its unrounded size, and each element
      // rounds it to its own block.
      E->SetBufferSize(GetBufferSize());
      E->Open();
      break;
    case Step::Start:
      E->Start();
      break;
    case Step::Pause:
      E->Pause();
      break;
    case Step::Restart:
      E->Restart();
      break;
    case Step::Reset:
      E->Reset();
      break;
    case Step::Close:
      E->Close();
      break;
    case Step::Stop:
      E->Stop();
      break;
  }
}

// Calls the Chain step, not the public operation, which a descendant may have overridden to do
// more.
void TMMCustomSoundComponent::ApplyToDriving(TMMCustomSoundComponent* E, Step S) {
  switch (S) {
    case Step::Open:
      E->SetBufferSize(GetBufferSize());
      E->ChainOpen();
      break;
    case Step::Start:
      E->ChainStart();
      break;
    case Step::Pause:
      E->ChainPause();
      break;
    case Step::Restart:
      E->ChainRestart();
      break;
    case Step::Reset:
      E->ChainReset();
      break;
    case Step::Close:
      E->ChainClose();
      break;
    case Step::Stop:
      E->ChainStop();
      break;
  }
}

// The qualified names are essential: a virtual Open would lead to ChainOpen and back here without
// end.
void TMMCustomSoundComponent::ApplyToSelf(Step S) {
  switch (S) {
    case Step::Open:
      TMMDSPComponent::Open();
      break;
    case Step::Start:
      TMMDSPComponent::Start();
      break;
    case Step::Pause:
      TMMDSPComponent::Pause();
      break;
    case Step::Restart:
      TMMDSPComponent::Restart();
      break;
    case Step::Reset:
      TMMDSPComponent::Reset();
      break;
    case Step::Close:
      TMMDSPComponent::Close();
      break;
    case Step::Stop:
      TMMDSPComponent::Stop();
      break;
  }
}

void TMMCustomSoundComponent::StepForward(Step S) {
  for (TMMDSPComponent* e = StretchStart(); e; e = e->GetOutput()) {
    if (e == this) continue;
    if (e->IsDriving()) {
      // The downcast holds only while FDriving is set by nothing but TMMCustomSoundComponent and
      // its descendants. The walk ends here, since that element carries the step further itself.
      ApplyToDriving(static_cast<TMMCustomSoundComponent*>(e), S);
      break;
    }
    ApplyToPassive(e, S);
  }
  ApplyToSelf(S);
}

void TMMCustomSoundComponent::StepBackward(Step S) {
  // Looks past the passive elements for the next driving one, so that everything beyond it is
  // stopped or closed before this stretch.
  for (TMMDSPComponent* e = GetOutput(); e && e != this; e = e->GetOutput()) {
    if (e->IsDriving()) {
      ApplyToDriving(static_cast<TMMCustomSoundComponent*>(e), S);
      break;
    }
  }
  for (TMMDSPComponent* e = StretchStart(); e; e = e->GetOutput()) {
    if (e == this) continue;
    if (e->IsDriving()) break;
    ApplyToPassive(e, S);
  }
  ApplyToSelf(S);
}

std::exception_ptr TMMCustomSoundComponent::ChainCloseAll() {
  std::exception_ptr first;
  auto guarded = [&first](const std::function<void()>& step) {
    try {
      step();
    } catch (...) {
      // Later failures are dropped. The first is returned, not thrown, so the caller has to
      // rethrow it if it matters.
      if (!first) first = std::current_exception();
    }
  };
  for (TMMDSPComponent* e = GetOutput(); e && e != this; e = e->GetOutput()) {
    if (e->IsDriving()) {
      auto* d = static_cast<TMMCustomSoundComponent*>(e);
      guarded([d] { d->ChainClose(); });
      break;
    }
  }
  for (TMMDSPComponent* e = StretchStart(); e; e = e->GetOutput()) {
    if (e == this) continue;
    if (e->IsDriving()) break;
    guarded([e] { e->Close(); });
  }
  guarded([this] { TMMDSPComponent::Close(); });
  return first;
}

void TMMCustomSoundComponent::ChainOpen() { StepForward(Step::Open); }
void TMMCustomSoundComponent::ChainStart() { StepForward(Step::Start); }
void TMMCustomSoundComponent::ChainPause() { StepForward(Step::Pause); }
void TMMCustomSoundComponent::ChainRestart() { StepForward(Step::Restart); }
void TMMCustomSoundComponent::ChainReset() { StepForward(Step::Reset); }
void TMMCustomSoundComponent::ChainClose() { StepBackward(Step::Close); }
void TMMCustomSoundComponent::ChainStop() { StepBackward(Step::Stop); }

// ---------------------------------------------------------------------------------------
// Chain threads

TMMDSPThread::TMMDSPThread(TMMDSPComponent* Element) : FElement(Element) {
  std::lock_guard lock(Threads().mutex);
  Threads().threads.push_back(this);
}

TMMDSPThread::~TMMDSPThread() {
  std::lock_guard lock(Threads().mutex);
  auto& v = Threads().threads;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

bool IsChainThread() { return CurrentChainThread() != nullptr; }

void CallSynchronized(const std::function<void()>& Method) {
  // A worker thread that is not a TMMDSPThread is not in the list, so Method runs on that thread,
  // not on the UI thread.
  if (CurrentChainThread()) {
    TThread::Synchronize(Method);
  } else {
    Method();
  }
}
