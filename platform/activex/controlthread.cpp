#include "platform/activex/controlthread.h"

#include <utility>

#include "platform/activex/controls.h"
#include "platform/rtl/syncobjs.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/thread.h"

namespace activex {

// Takes one job at a time from its slot; the slot and the flags are guarded by the shared
// wait lock.
// The worker protocol of the thread class: ready before the first job, one pass a job,
// terminated and joined by the owner. The job slot and the busy flag are the owner's work
// state, guarded by the shared wait lock.
class TControlThread::TWorker : public TThread {
 public:
  explicit TWorker(TControlThread& Owner) : FOwner(Owner) {}

  void Request(TJob Work, std::shared_ptr<TJobContext> Context) {
    SignalWaiters([&] {
      FWork = std::move(Work);
      FContext = std::move(Context);
      FBusy = true;
    });
  }
  // Returns once no job runs or waits.
  void WaitIdle() {
    WaitUntil([this] { return !FBusy; });
  }

 protected:
  void Execute() override {
    SignalReady();
    while (AwaitWork([this] { return FWork != nullptr; })) {
      TJob work;
      std::shared_ptr<TJobContext> context;
      SignalWaiters([&] {
        work = std::move(FWork);
        FWork = nullptr;
        context = std::move(FContext);
      });
      std::function<void()> end;
      try {
        end = work(*context);
      } catch (...) {
        // Nothing escapes the worker; the job ends in its failure all the same.
        end = context->FFailed ? context->FFailed(ExceptionMessage(std::current_exception()))
                               : nullptr;
      }
      SignalWaiters([this] { FBusy = FWork != nullptr; });
      const uint64_t job = context->FJob;
      TControlThread* owner = &FOwner;
      TDispatcher::Post(FOwner.FWindow.Handle(),
                        [owner, job, end] { owner->Deliver(job, true, end); });
    }
    SignalWaiters([this] { FBusy = false; });
  }

 private:
  TControlThread& FOwner;
  TJob FWork;
  std::shared_ptr<TJobContext> FContext;
  bool FBusy = false;
};

void TJobContext::Post(std::function<void()> Event) {
  TControlThread* owner = &FOwner;
  const uint64_t job = FJob;
  TDispatcher::Post(FOwner.FWindow.Handle(),
                    [owner, job, Event = std::move(Event)] { owner->Deliver(job, false, Event); });
}

TControlThread::TControlThread()
    : FWindow([](TMessage&) {}), FWorker(std::make_unique<TWorker>(*this)) {
  if (!FWorker->StartAndWaitReady(5000)) throw EControlError("The control's thread cannot start");
}

TControlThread::~TControlThread() {
  StopJob();
  FWorker->TerminateAndWait();
}

void TControlThread::StartJob(TJob Work, TJobFailure Failed) {
  ASSERT_UI_THREAD();
  StopJob();
  ++FJob;
  FRunning = true;
  std::shared_ptr<TJobContext> context(new TJobContext(*this, FJob));
  context->FFailed = std::move(Failed);
  FContext = context;
  FWorker->Request(std::move(Work), std::move(context));
}

void TControlThread::StopJob() {
  ASSERT_UI_THREAD();
  if (!FRunning) return;
  ++FJob;
  FRunning = false;
  if (FContext) {
    FContext->FCancel.store(true);
    FContext.reset();
  }
  FWorker->WaitIdle();
}

void TControlThread::Deliver(uint64_t Job, bool End, const std::function<void()>& Event) {
  if (Job != FJob || !FRunning) return;
  if (End) {
    FRunning = false;
    FContext.reset();
  }
  if (Event) Event();
}

}  // namespace activex
