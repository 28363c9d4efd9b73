// TThread: a worker thread in the class library's shape.
//
// The thread is created suspended: nothing runs until Start (or Resume). There is no
// real suspend: Suspend closes a pause gate that Execute passes between its steps
// (CheckPause). Terminate only sets a flag that Execute polls. WaitFor on the UI thread
// keeps serving blocking calls, so a worker inside Synchronize cannot deadlock it.
//
// Ownership: the owner must WaitFor (or have FreeOnTerminate set) before it destroys a
// started thread, since Execute may use members of the derived class; the destructor
// only terminates and joins as a last resort.
//
// The worker protocol of the chain and control threads, one worker per owner:
//   owner:  if (!Worker->StartAndWaitReady(5000)) fail;   // UI thread
//           Worker->RequestWork();                        // any thread, any number of times
//           Worker->TerminateAndWait();                   // joins; serves blocking calls
//   Execute: SignalReady(); while (AwaitWork()) { one pass; }
// Requests made while a pass runs fold into one more pass. An owner whose pending work is
// its own state (guarded by its lock) passes that predicate to AwaitWork and signals
// through SignalWaiters instead of RequestWork.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

class TThread;
using TThreadNotifyEvent = std::function<void(TThread* Sender)>;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
 public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread the first time; later calls open the pause gate.
  void Start();
  void Resume() { Start(); }
  void Suspend();
  bool Suspended() const;

  void Terminate();
  bool Terminated() const;

  // Waits until Execute and OnTerminate have ended; returns ReturnValue. Returns at once
  // for a thread that never started, or when called from the thread itself.
  int WaitFor();
  bool Finished() const;

  // When set before the end of Execute, the thread deletes itself after OnTerminate.
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
  bool FreeOnTerminate() const { return FFreeOnTerminate; }

  // Best effort: raising the priority needs rights a user seldom has.
  void SetPriority(TThreadPriority Value);
  TThreadPriority Priority() const { return FPriority; }

  std::thread::id ThreadID() const;
  std::exception_ptr FatalException() const { return FFatalException; }
  int ReturnValue() const { return FReturnValue; }

  // Runs on the UI thread after Execute, through Synchronize. What it throws goes to
  // Application()->HandleException.
  TThreadNotifyEvent OnTerminate;

  // Runs Method on the UI thread while the calling thread waits; rethrows its exception.
  // From the UI thread it runs at once.
  static void Synchronize(const std::function<void()>& Method);

  // The worker protocol (see the top of this file). StartAndWaitReady starts the thread
  // and waits up to TimeOut ms for SignalReady; false when it did not come (the thread
  // failed or is late). Thread creation failures throw std::system_error.
  bool StartAndWaitReady(uint32_t TimeOut);
  void RequestWork();
  // Drops a request not yet taken by the worker.
  void ClearWorkRequest();
  // Terminate, then WaitFor.
  void TerminateAndWait();

 protected:
  virtual void Execute() = 0;
  void SetReturnValue(int Value) { FReturnValue = Value; }

  // The pause gate: blocks while the thread is suspended; returns !Terminated().
  bool CheckPause();

  // Worker side of the protocol. AwaitWork blocks until a request or Terminate, takes the
  // request and returns true, or returns false once terminated. With Pending, the owner's
  // predicate (evaluated under the shared wait lock) is the request and is left to the
  // owner to clear. SleepUnlessTerminated waits Ms or until Terminate; returns
  // !Terminated().
  void SignalReady();
  bool AwaitWork();
  bool AwaitWork(const std::function<bool()>& Pending);
  bool SleepUnlessTerminated(uint32_t Ms);

 private:
  void Run();
  void ApplyPriority();

  std::thread FThread;
  std::thread::id FThreadID;    // guarded by the shared wait lock
  bool FStarted = false;        // owner's thread only
  bool FFinished = false;       // guarded by the shared wait lock
  bool FPaused = false;         // guarded by the shared wait lock
  bool FTerminated = false;     // guarded by the shared wait lock
  bool FReady = false;          // guarded by the shared wait lock
  bool FWorkRequested = false;  // guarded by the shared wait lock
  bool FFreeOnTerminate = false;
  TThreadPriority FPriority = tpNormal;
  int FReturnValue = 0;
  std::exception_ptr FFatalException;
};
