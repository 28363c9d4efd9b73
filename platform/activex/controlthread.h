// The worker of one control: one thread for the control's life that runs one job at a
// time, and the queued delivery of the job's events to the UI thread.
//
// A job runs on the worker and returns its end event; the worker first leaves the job,
// then posts that event, so the control is idle when its end event runs and the handler
// may start the next job at once. Every event carries the number of its job: StopJob
// moves the number on, so events already queued for the stopped job are dropped on
// delivery, and no end event follows a stop. StartJob, StopJob and the destructor run on
// the UI thread; the waits there keep serving blocking calls (syncobjs.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/dispatcher.h"

namespace activex {

// Makes the end event of a job that raised an exception (its Failure).
using TJobFailure = std::function<std::function<void()>(const std::string& Message)>;

// What a job sees of its control.
class TJobContext {
 public:
  // True once the job was stopped; the job returns as soon as it sees it.
  bool Cancelled() const { return FCancel.load(std::memory_order_relaxed); }
  // Queues Event for the UI thread; it runs only while this job is the control's job.
  void Post(std::function<void()> Event);

 private:
  friend class TControlThread;
  TJobContext(class TControlThread& Owner, uint64_t Job) : FOwner(Owner), FJob(Job) {}
  TControlThread& FOwner;
  uint64_t FJob;
  TJobFailure FFailed;
  std::atomic<bool> FCancel{false};
};

// Returns the end event of the job (its ReadComplete, ThreadEnded or Failure).
using TJob = std::function<std::function<void()>(TJobContext& Job)>;

class TControlThread {
 public:
  TControlThread();
  ~TControlThread();  // stops the running job and ends the worker
  TControlThread(const TControlThread&) = delete;
  TControlThread& operator=(const TControlThread&) = delete;

  // UI thread. Runs Work on the worker; a running job is stopped first. Failed makes the
  // end event when Work raises, so that every job ends with one event.
  void StartJob(TJob Work, TJobFailure Failed);
  // UI thread. Stops the running job and returns once the worker has left it; nothing
  // of that job is delivered afterwards. No-op when idle.
  void StopJob();
  // UI thread: a job was started and its end event has not run yet.
  bool Running() const { return FRunning; }

 private:
  friend class TJobContext;
  class TWorker;
  void Deliver(uint64_t Job, bool End, const std::function<void()>& Event);

  THiddenWindow FWindow;  // queued events die with it
  std::unique_ptr<TWorker> FWorker;
  // UI thread only:
  uint64_t FJob = 0;  // the number of the current job
  bool FRunning = false;
  std::shared_ptr<TJobContext> FContext;  // the running job's, to cancel it
};

}  // namespace activex
