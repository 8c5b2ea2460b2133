// TasThread: the base of every background thread, with a start gate.
//
// The most-derived constructor initialises its fields and then calls Start(),
// which creates the platform thread running. Its body (Execute) begins by
// calling WaitForStartSignal() and so waits at the gate until the creator
// calls SignalStart(); the creator first waits for the body to reach the gate
// (WaitUntilWaitingForStart), so the body never runs on half-made fields and a
// creator may fill in further fields before it opens the gate.
//
// Every loop in a body stops on its own terminate request (Terminate) or on
// the application-wide terminating flag; ShouldStop() tests both. With
// free-on-terminate set, the object destroys itself after Execute returns and
// nobody joins the thread; the creator must not touch the object after asking
// it to terminate. Since the body also ends on the application-wide flag, a
// creator that means to call Terminate() calls it before that flag is set.
// The live-thread count lets the program wait, bounded, for every body to end
// before it tears down its statics.
//
// Execute must not let an exception escape; if one does, it is recorded as a
// swallowed failure at the thread boundary and the thread ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "base/thread_annotations.h"

namespace runtime {

class TasThread {
 public:
  enum class Priority { kNormal, kBelowNormal };

  explicit TasThread(std::string name);
  virtual ~TasThread();
  TasThread(const TasThread&) = delete;
  TasThread& operator=(const TasThread&) = delete;

  // Asks the body to stop; it notices at its next test of ShouldStop().
  void Terminate() EXCLUDES(state_lock_);
  // For a thread without free-on-terminate: asks it to stop and joins it.
  // The most-derived destructor calls this, so the body never outlives the
  // fields it uses.
  void TerminateAndJoin() EXCLUDES(state_lock_);
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

  // Thread side: waits at the gate in 500 ms slices until SignalStart, or until
  // the thread is asked to terminate or the application terminates.
  void WaitForStartSignal() EXCLUDES(state_lock_);
  bool IsWaitingForStart() EXCLUDES(state_lock_);
  // Creator side: waits, in slices of `poll_ms`, until the body sits at the
  // gate, or until this thread or the application is terminating.
  void WaitUntilWaitingForStart(std::uint32_t poll_ms) EXCLUDES(state_lock_);
  void SignalStart() EXCLUDES(state_lock_);

  // Set before Start(): after Execute returns, the object deletes itself.
  // REQUIRES: the object was made with new.
  void SetFreeOnTerminate(bool value) { free_on_terminate_ = value; }
  // Applies at once when the thread runs, else when it starts.
  void SetPriority(Priority priority);

  // Number of thread bodies that have not yet returned, process-wide.
  static int LiveThreadCount();
  // Waits until no thread body is live or `limit` passes; true when none is live.
  static bool WaitForLiveThreads(std::chrono::milliseconds limit);

 protected:
  // Starts the platform thread. Called once, by the most-derived constructor
  // after it has set its fields.
  void Start();
  // The thread body.
  virtual void Execute() = 0;
  // Runs on the thread after Execute returns, before a self-delete.
  virtual void DoTerminate() {}
  // True when this thread or the application is asked to stop.
  bool ShouldStop() const;

  const std::string& name() const { return name_; }

 private:
  static void Body(TasThread* self);
  void ApplyPriority();

  const std::string name_;
  std::atomic<bool> terminated_{false};
  bool free_on_terminate_ = false;
  std::atomic<Priority> priority_{Priority::kNormal};
  std::atomic<int> native_tid_{0};
  std::thread thread_;

  // The start gate: a manual-reset event and the waiting flag. state_lock_ is
  // never held together with another lock.
  base::Mutex state_lock_;
  base::CondVar state_changed_;
  bool start_event_ GUARDED_BY(state_lock_) = false;
  bool waiting_for_start_ GUARDED_BY(state_lock_) = false;
};

}  // namespace runtime
