/*
 * Runs periodic posts on a dedicated thread. Execute calls TickStep, which counts each enabled
 * task's ticks, fires the due ones through Fire, and returns the ticks to the next firing; Execute
 * then sleeps that long on the Clock, minus the time the step took. Add, set, disable and find
 * edit or read the shared list under tasks_lock_. AssignPhase sets a new or changed task's
 * starting count so that tasks of related periods land in different ticks.
 */
#include "runtime/scheduler_thread.h"

#include <algorithm>
#include <numeric>

#include "base/swallowed_failure.h"
#include "com/apartment.h"

namespace runtime {
namespace {

constexpr std::int32_t kPhaseMinIntervalMs = 300;
constexpr std::int32_t kPhaseMaxIntervalMs = 5000;
// When a shorter-period task and this one repeat together only after more than 2400 ticks (60 s),
// that task is ignored when phases are chosen.
constexpr std::int32_t kPhaseLcmLimitTicks = 2400;

}  // namespace

TasSchedulerThread* TasSchedulerThread::Create(Clock& clock, TasEventQueueThread* event_queue) {
  return new TasSchedulerThread(clock, event_queue);
}

TasSchedulerThread::TasSchedulerThread(Clock& clock, TasEventQueueThread* event_queue)
    : TasThread("scheduler"), clock_(clock), event_queue_(event_queue), random_(clock.TickCount()) {
  SetFreeOnTerminate(true);
  SetPriority(Priority::kBelowNormal);
  // SetFreeOnTerminate comes first because Start detaches the thread when that flag is set.
  Start();
  WaitUntilWaitingForStart(5);
  // The body has reached WaitForStartSignal (polled every 5 ms), so this start signal is not
  // missed, and Create returns a running thread.
  SignalStart();
}

std::int32_t TasSchedulerThread::PeriodTicksFor(std::int32_t interval_ms) {
  // A whole number of milliseconds over 25 is never exactly half-way, so
  // adding 12 before the division rounds to the nearest integer.
  const std::int32_t tick = static_cast<std::int32_t>(kSchedulerTickMs);
  // Examples: 312 ms gives 324/25 = 12; 313 ms gives 325/25 = 13; 10 ms gives 0, raised to 1.
  return std::max((interval_ms + tick / 2) / tick, 1);
}

void TasSchedulerThread::Execute() {
  com::ApartmentScope apartment;
  WaitForStartSignal();
  std::int32_t planned = 1;
  do {
    const std::uint32_t t0 = clock_.TickCount();
    try {
      planned = TickStep(planned);
    } catch (...) {
      base::RecordSwallowedFailure("scheduler tick");
      // After a failed step, the next step comes one tick later.
      planned = 1;
    }
    std::int32_t spent = TickDiff(clock_.TickCount(), t0);
    if (spent < 0) spent = 0;
    // TickStep receives the planned ticks, not the measured time. For example, with 4 ticks
    // planned (100 ms) and a 30 ms step, the thread sleeps 70 ms. A step longer than the plan
    // skips the sleep.
    const std::int32_t wait = planned * static_cast<std::int32_t>(kSchedulerTickMs) - spent;
    if (wait > 0) clock_.Sleep(static_cast<std::uint32_t>(wait));
  } while (!ShouldStop());
}

int TasSchedulerThread::IndexOf(std::uint32_t msg, MessageTarget* target) const {
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    // The first match wins; targets are compared by address.
    if (tasks_[i]->Msg == msg && tasks_[i]->Target == target) return static_cast<int>(i);
  }
  return -1;
}

void TasSchedulerThread::AddTask(std::uint32_t msg, MessageTarget* target,
                                 SchedulerCondition condition, std::int32_t interval_ms,
                                 bool enabled, std::int32_t kind) {
  auto task = std::make_unique<TasSchedulerObject>();
  task->Msg = msg;
  task->Target = target;
  task->Condition = std::move(condition);
  task->IntervalMs = interval_ms;
  task->Enabled = enabled;
  task->Kind = kind;
  task->PeriodTicks = PeriodTicksFor(interval_ms);
  task->ElapsedTicks = 0;
  base::MutexLock lock(tasks_lock_);
  // Called with -1 because the task is not in the list yet. The lock keeps the list unchanged
  // between choosing the phase and appending.
  AssignPhase(*task, -1);
  tasks_.push_back(std::move(task));
}

void TasSchedulerThread::SetTask(std::uint32_t msg, MessageTarget* target,
                                 SchedulerCondition condition, std::int32_t interval_ms,
                                 bool enabled, std::int32_t kind) {
  {
    base::MutexLock lock(tasks_lock_);
    const int index = IndexOf(msg, target);
    if (index >= 0) {
      TasSchedulerObject& task = *tasks_[static_cast<std::size_t>(index)];
      bool changed = false;
      if (interval_ms > 0 && interval_ms != task.IntervalMs) {
        task.IntervalMs = interval_ms;
        task.PeriodTicks = PeriodTicksFor(interval_ms);
        changed = true;
      }
      if (enabled != task.Enabled) {
        task.Enabled = enabled;
        // Disabling alone never picks a new phase; only an enable (or a new interval) does.
        changed = changed || enabled;
      }
      task.Kind = kind;
      task.Condition = std::move(condition);
      if (changed) AssignPhase(task, index);
      return;
    }
  }
  // The lock has been released; AddTask takes it itself.
  AddTask(msg, target, std::move(condition), interval_ms, enabled, kind);
}

void TasSchedulerThread::DisableTask(std::uint32_t msg, MessageTarget* target) {
  base::MutexLock lock(tasks_lock_);
  const int index = IndexOf(msg, target);
  if (index >= 0) tasks_[static_cast<std::size_t>(index)]->Enabled = false;
}

std::optional<SchedulerTaskState> TasSchedulerThread::FindTask(std::uint32_t msg,
                                                               MessageTarget* target) {
  base::MutexLock lock(tasks_lock_);
  const int index = IndexOf(msg, target);
  if (index < 0) return std::nullopt;
  const TasSchedulerObject& task = *tasks_[static_cast<std::size_t>(index)];
  return SchedulerTaskState{task.IntervalMs, task.Enabled, task.Kind, task.PeriodTicks,
                            task.ElapsedTicks};
}

void TasSchedulerThread::AssignPhase(TasSchedulerObject& task, int own_index) {
  const std::int32_t d = task.PeriodTicks;
  // Over 5000 ms the count is left as it is, which is 0 for a new task.
  if (task.IntervalMs > kPhaseMaxIntervalMs) return;
  if (task.IntervalMs < kPhaseMinIntervalMs || d <= 0) {
    task.ElapsedTicks =
        static_cast<std::int32_t>(random_() % static_cast<std::uint32_t>(std::max(d, 1)));
    return;
  }
  // count[i] is the number of other tasks' firings that fall when this task's count is i.
  std::vector<int> count(static_cast<std::size_t>(d), 0);
  auto add = [&](std::int64_t slot) {
    if (slot >= 0 && slot < d) ++count[static_cast<std::size_t>(slot)];
  };
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    if (static_cast<int>(i) == own_index) continue;
    const TasSchedulerObject& other = *tasks_[i];
    if (!other.Enabled || other.IntervalMs > kPhaseMaxIntervalMs) continue;
    const std::int64_t c = other.PeriodTicks;
    const std::int64_t e = other.ElapsedTicks;
    if (c == d) {
      add(e);
    } else if (c < d) {
      const std::int64_t g = std::gcd(c, static_cast<std::int64_t>(d));
      if (g == 1) continue;
      const std::int64_t lcm = (c / g) * d;
      if (lcm > kPhaseLcmLimitTicks) continue;
      const std::int64_t s = d - c + e;
      add(s);
      // Example: d = 20, c = 12, e = 5 gives g = 4, lcm = 60 and s = 13, so slots 13, 5, 17, 9, 1
      // and 13 are counted.
      for (std::int64_t k = c; k <= lcm; k += c) {
        std::int64_t slot = (s + k) % d;
        add(slot);
      }
    } else {
      const std::int64_t g = std::gcd(c, static_cast<std::int64_t>(d));
      if (g == 1) continue;
      // Example: d = 12, c = 20, e = 5 gives 12 - 15 % 12 = 9. When (c - e) % d is 0, the slot is
      // d and add ignores it.
      add(d - ((c - e) % d));
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 0; i < count.size(); ++i) {
    if (count[i] == 0) {
      best = i;
      break;
    }
    // Takes the first empty slot, otherwise the first least-used one; counts [2,1,1] give slot 1.
    if (count[i] < count[best]) best = i;
  }
  task.ElapsedTicks = static_cast<std::int32_t>(best);
}

std::int32_t TasSchedulerThread::TickStep(std::int32_t elapsed) {
  base::MutexLock lock(tasks_lock_);
  // Without an earlier firing, the thread sleeps at most 40 ticks (1 s).
  std::int32_t next = kSchedulerLongestWaitTicks;
  for (auto& owned : tasks_) {
    TasSchedulerObject& task = *owned;
    if (!task.Enabled) continue;
    task.ElapsedTicks += elapsed;
    const std::int32_t remaining = task.PeriodTicks - task.ElapsedTicks;
    if (remaining > 0) {
      next = std::min(next, remaining);
      continue;
    }
    // The count restarts at 0 rather than subtracting the period, so lateness beyond the period is
    // dropped.
    task.ElapsedTicks = 0;
    next = std::min(next, task.PeriodTicks);
    Fire(task);
  }
  return next;
}

void TasSchedulerThread::Fire(TasSchedulerObject& task) {
  if (task.Target == nullptr || task.Msg == 0) return;
  try {
    if (task.Condition && !task.Condition()) return;
    if (task.Msg == kReservedSchedulerMsg) return;
    if (task.Kind != 0) {
      if (event_queue_) {
        // Kind is passed as the queued post's retry kind. Without an event queue, nothing is
        // posted.
        event_queue_->PostDelayed(task.Target, task.Msg, 0, 0, task.Kind, 0, false);
      }
    } else {
      const WindowHandle handle = task.Target->Handle();
      // The handle is read at each firing; a target with no handle is skipped, and the post's
      // error code is ignored.
      if (handle != kNoWindow) PostMessage(handle, task.Msg, 0, 0);
    }
  } catch (...) {
    // Skips this task for this firing only.
    base::RecordSwallowedFailure("scheduler task");
  }
}

}  // namespace runtime
