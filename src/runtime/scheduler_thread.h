// TasSchedulerThread: posts window messages periodically.
//
// A task names a target, a message id and an interval. The thread keeps time
// in ticks of 25 ms; each time a task's period has elapsed it posts the task's
// message, directly (Kind 0) or through the event queue with Kind as the retry
// kind. A task's optional condition is asked at each firing and can suppress
// that post; message id 11224 is reserved and never posted (its condition
// still runs). A task that is behind by more than one period fires once.
//
// When a task is added or re-enabled, AssignPhase picks the point in its cycle
// where it starts, so that tasks of related periods (300 to 5000 ms) do not
// fire in the same tick; shorter periods start at a random point, longer ones
// at zero.
//
// All operations may be called from any thread; one lock (tasks_lock_) guards
// the task list and every task field, and is held for a whole tick step
// (conditions run on the scheduler thread under that lock; they may queue
// through the event queue, which never calls back). Tasks are never removed
// one by one. A condition must not call back into the scheduler.
//
// The thread frees itself after Terminate(); its creator must not touch it
// afterwards. The event queue, if given, must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "base/thread_annotations.h"
#include "runtime/clock.h"
#include "runtime/event_queue_thread.h"
#include "runtime/message_target.h"
#include "runtime/tas_thread.h"

namespace runtime {

using SchedulerCondition = std::function<bool()>;

// One periodic task; owned by the scheduler's list. Every field is guarded by
// the scheduler's tasks_lock_ (functions that take a task require it).
struct TasSchedulerObject {
  std::uint32_t Msg = 0;
  MessageTarget* Target = nullptr;  // not owned
  std::int32_t IntervalMs = 0;
  bool Enabled = false;
  std::int32_t Kind = 0;         // 0: post directly; else the retry kind of a queued post
  std::int32_t PeriodTicks = 1;  // IntervalMs / 25, rounded, at least 1
  std::int32_t ElapsedTicks = 0;
  SchedulerCondition Condition;
};

// A copy of a task's timing fields, for tests and diagnostics.
struct SchedulerTaskState {
  std::int32_t IntervalMs = 0;
  bool Enabled = false;
  std::int32_t Kind = 0;
  std::int32_t PeriodTicks = 0;
  std::int32_t ElapsedTicks = 0;
};

inline constexpr std::uint32_t kSchedulerTickMs = 25;
inline constexpr std::int32_t kSchedulerLongestWaitTicks = 40;
inline constexpr std::uint32_t kReservedSchedulerMsg = 11224;

class TasSchedulerThread final : public TasThread {
 public:
  // Makes the scheduler thread, running, at below-normal priority, freeing
  // itself on terminate. `event_queue` carries the posts of tasks with Kind != 0
  // (nothing is posted for them without one).
  static TasSchedulerThread* Create(Clock& clock, TasEventQueueThread* event_queue);

  // IntervalMs / 25 rounded to the nearest integer, at least 1.
  static std::int32_t PeriodTicksFor(std::int32_t interval_ms);

  // Appends a new task after choosing its phase. Does not look for an existing
  // task with the same message and target.
  void AddTask(std::uint32_t msg, MessageTarget* target, SchedulerCondition condition,
               std::int32_t interval_ms, bool enabled, std::int32_t kind) EXCLUDES(tasks_lock_);
  // Updates the first task with this message and target, or adds one. An
  // interval of 0 keeps the old one; a new interval or a re-enable chooses a
  // new phase; kind and condition are always replaced.
  void SetTask(std::uint32_t msg, MessageTarget* target, SchedulerCondition condition,
               std::int32_t interval_ms, bool enabled, std::int32_t kind) EXCLUDES(tasks_lock_);
  // Disables the first task with this message and target; its count stays.
  void DisableTask(std::uint32_t msg, MessageTarget* target) EXCLUDES(tasks_lock_);

  // The first task with this message and target, if any.
  std::optional<SchedulerTaskState> FindTask(std::uint32_t msg, MessageTarget* target)
      EXCLUDES(tasks_lock_);

  // One tick step with `elapsed` ticks: counts time for enabled tasks, fires
  // the due ones, and returns the ticks until the next firing (at most 40).
  // The thread runs it; tests and benchmarks may call it too.
  std::int32_t TickStep(std::int32_t elapsed) EXCLUDES(tasks_lock_);

 private:
  TasSchedulerThread(Clock& clock, TasEventQueueThread* event_queue);

  void Execute() override;
  // `own_index` is the task's position, or -1.
  void AssignPhase(TasSchedulerObject& task, int own_index) REQUIRES(tasks_lock_);
  void Fire(TasSchedulerObject& task) REQUIRES(tasks_lock_);
  int IndexOf(std::uint32_t msg, MessageTarget* target) const REQUIRES(tasks_lock_);

  Clock& clock_;
  TasEventQueueThread* event_queue_;

  // Lock order: tasks_lock_ is taken first. A firing holds it while it posts,
  // so the event queue's incoming lock (and the pool's inside it) and the
  // window registry's lock (and a window queue's inside it) come after it.
  base::Mutex tasks_lock_;
  std::vector<std::unique_ptr<TasSchedulerObject>> tasks_ GUARDED_BY(tasks_lock_);
  std::minstd_rand random_ GUARDED_BY(tasks_lock_);
};

}  // namespace runtime
