/*
 * Runs the queue thread behind PostDelayed. Producers append to the incoming list. Each pass posts
 * at most one due message from the active list, sleeps according to how busy it was, then moves up
 * to 100 new messages across, dropping unique duplicates. Both lists link pooled objects, and
 * every message leaving them goes back to the pool.
 */
#include "runtime/event_queue_thread.h"

#include "base/swallowed_failure.h"
#include "com/apartment.h"

namespace runtime {
namespace {

constexpr std::uint32_t kIdleSleepMs = 20;
constexpr std::uint32_t kBusySleepMs = 5;
constexpr int kBusyPassesBeforeSleep = 3;
constexpr int kTransfersPerPass = 100;
constexpr std::int32_t kRetryWindowMs = 1000;

bool SameMessage(const TasEventObject& a, const TasEventObject& b) {
  return a.Target == b.Target && a.Msg == b.Msg && a.WParam == b.WParam && a.LParam == b.LParam;
}

}  // namespace

void TasEventQueueThread::EventList::PushBack(TasEventObject* e) {
  e->next = nullptr;
  e->prev = tail;
  if (tail) {
    tail->next = e;
  } else {
    head = e;
  }
  tail = e;
  ++count;
}

// e must be linked in this list. count drops by one, and a caller that relinks by hand must add it
// back.
void TasEventQueueThread::EventList::Remove(TasEventObject* e) {
  if (e->prev) {
    e->prev->next = e->next;
  } else {
    head = e->next;
  }
  if (e->next) {
    e->next->prev = e->prev;
  } else {
    tail = e->prev;
  }
  e->prev = e->next = nullptr;
  --count;
}

TasEventObject* TasEventQueueThread::EventList::PopFront() {
  TasEventObject* e = head;
  if (e) Remove(e);
  return e;
}

TasEventQueueThread* TasEventQueueThread::Create(TasEventQueueBuffer& pool, Clock& clock) {
  return new TasEventQueueThread(pool, clock);
}

TasEventQueueThread::TasEventQueueThread(TasEventQueueBuffer& pool, Clock& clock)
    : TasThread("event queue"), pool_(pool), clock_(clock) {
  SetFreeOnTerminate(true);
  SetPriority(Priority::kBelowNormal);
  Start();
  // The thread must reach its start gate before SignalStart, and Execute waits for that signal, so
  // no pass runs before the members are set up.
  WaitUntilWaitingForStart(5);
  SignalStart();
}

TasEventQueueThread::~TasEventQueueThread() {
  {
    // The lists are emptied one at a time, so the two list locks are never held together.
    base::MutexLock lock(active_lock_);
    while (TasEventObject* e = active_.PopFront()) pool_.Release(e);
  }
  base::MutexLock lock(incoming_lock_);
  while (TasEventObject* e = incoming_.PopFront()) pool_.Release(e);
}

void TasEventQueueThread::PostDelayed(MessageTarget* target, std::uint32_t msg, std::int32_t wparam,
                                      std::int32_t lparam, std::int32_t retry_kind,
                                      std::uint32_t delay_ms, bool unique) {
  try {
    // The tick is read before taking the lock. Every field is written because a pooled object
    // comes back as its last user left it.
    const std::uint32_t now = clock_.TickCount();
    base::MutexLock lock(incoming_lock_);
    TasEventObject* e = pool_.Acquire();
    e->Target = target;
    e->Msg = msg;
    e->WParam = wparam;
    e->LParam = lparam;
    e->RetryKind = retry_kind;
    e->DelayMs = delay_ms;
    e->Unique = unique;
    e->CreatedTick = now;
    e->Attempts = 0;
    e->FirstAttemptTick = 0;
    incoming_.PushBack(e);
  } catch (...) {
    // The message is lost; the caller never waits on or hears of a delivery.
    base::RecordSwallowedFailure("event queue post");
  }
}

void TasEventQueueThread::StopDispatch() {
  base::MutexLock lock(active_lock_);
  stopped_ = true;
}

// The locks are taken in turn, so a message that TransferStep holds between the two lists is
// counted in neither.
int TasEventQueueThread::PendingCount() {
  int pending = 0;
  {
    base::MutexLock lock(active_lock_);
    pending += active_.count;
  }
  base::MutexLock lock(incoming_lock_);
  return pending + incoming_.count;
}

void TasEventQueueThread::Execute() {
  com::ApartmentScope apartment;
  WaitForStartSignal();
  bool idle = true;
  int busy_passes = 0;
  do {
    {
      // Only the dispatch step runs under active_lock_, so StopDispatch and PendingCount never
      // wait through a sleep.
      base::MutexLock lock(active_lock_);
      if (stopped_) {
        idle = true;
      } else {
        try {
          idle = DispatchStep();
        } catch (...) {
          // Keeps the previous pass's idle value.
          base::RecordSwallowedFailure("event queue dispatch");
        }
      }
    }
    if (idle) {
      clock_.Sleep(kIdleSleepMs);
      busy_passes = 0;
    } else if (++busy_passes > kBusyPassesBeforeSleep) {
      // Busy passes one to three run straight on; the fourth sleeps 5 ms and the count restarts.
      clock_.Sleep(kBusySleepMs);
      busy_passes = 0;
    }
    try {
      // Transfer runs on every pass, even after StopDispatch, so new messages keep moving into the
      // active list.
      TransferStep();
    } catch (...) {
      base::RecordSwallowedFailure("event queue transfer");
    }
  } while (!ShouldStop());
}

void TasEventQueueThread::TransferStep() {
  for (int i = 0; i < kTransfersPerPass; ++i) {
    TasEventObject* e = nullptr;
    {
      base::MutexLock lock(incoming_lock_);
      e = incoming_.PopFront();
    }
    if (!e) return;
    // The incoming lock is already released here. The duplicate search walks the whole active
    // list, but messages still in the incoming list are not compared.
    base::MutexLock lock(active_lock_);
    bool duplicate = false;
    if (e->Unique) {
      for (TasEventObject* p = active_.head; p && !duplicate; p = p->next) {
        duplicate = SameMessage(*p, *e);
      }
    }
    if (duplicate) {
      pool_.Release(e);
    } else {
      active_.PushBack(e);
    }
  }
}

bool TasEventQueueThread::DropHead() {
  TasEventObject* e = active_.PopFront();
  pool_.Release(e);
  // An emptied list reports the pass as idle, so Execute sleeps 20 ms.
  return active_.count == 0;
}

bool TasEventQueueThread::DispatchStep() {
  if (active_.count == 0) return true;

  const std::uint32_t now = clock_.TickCount();
  TasEventObject* due = nullptr;
  for (TasEventObject* e = active_.head; e; e = e->next) {
    if (e->DelayMs == 0) {
      due = e;
      break;
    }
    std::int32_t age = TickDiff(now, e->CreatedTick);
    // The absolute signed distance survives a counter wrap. Example: CreatedTick 4294967290 and
    // now 100 give 106 ms.
    std::uint32_t distance =
        age < 0 ? 0u - static_cast<std::uint32_t>(age) : static_cast<std::uint32_t>(age);
    if (distance >= e->DelayMs) {
      due = e;
      break;
    }
  }
  if (!due) return true;
  // The due message is put at the head so that DropHead and the retry paths can work on the head.
  // Remove lowered count, so it is restored here by hand.
  if (due != active_.head) {
    active_.Remove(due);
    due->next = active_.head;
    due->prev = nullptr;
    active_.head->prev = due;
    active_.head = due;
    ++active_.count;
  }
  // 0 means "not yet found due"; a first attempt at tick 0 is recorded as 1.
  if (due->FirstAttemptTick == 0) due->FirstAttemptTick = now == 0 ? 1 : now;

  std::uint32_t error = kNoError;
  try {
    // A target without a window leaves error at kNoError, so its message is dropped as if it had
    // been delivered.
    WindowHandle handle = due->Target ? due->Target->Handle() : kNoWindow;
    if (handle != kNoWindow) error = PostMessage(handle, due->Msg, due->WParam, due->LParam);
  } catch (...) {
    error = kNoError;  // a failure while posting counts as delivered
    base::RecordSwallowedFailure("event queue delivery");
  }
  if (error == kNoError) return DropHead();

  if (error == kErrorInvalidWindowHandle || due->RetryKind == kRetryNone) return DropHead();
  ++due->Attempts;
  const std::uint32_t failed_at = clock_.TickCount();
  const bool window_over = TickDiff(failed_at, due->FirstAttemptTick) > kRetryWindowMs;
  switch (due->RetryKind) {
    case kRetryNoneAlt:
      return DropHead();
    case kRetrySixTimes:
      // A kept message stays at the head and the pass reports idle, so it is retried after a 20 ms
      // sleep, ahead of every message behind it. The sixth failure makes Attempts 6 and drops it.
      if (due->Attempts > 5) return DropHead();
      return true;
    case kRetryOneSecond:
      if (window_over) return DropHead();
      return true;
    case kRetryForever:
      if (window_over) {
        // The message moves to the tail with a fresh window, which starts when it is next found
        // due. Returning busy lets the next pass serve the others without the idle sleep.
        active_.Remove(due);
        due->FirstAttemptTick = 0;
        active_.PushBack(due);
        return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace runtime
