// TasEventQueueThread: posts window messages later, with retries.
//
// Any thread queues a message with PostDelayed; the queue thread holds the
// pending messages, posts each to its target's window once it is due, and
// retries failed posts according to the message's retry kind:
//   0, 1   no retry: a failed post drops the message;
//   2      drop after the sixth failed post;
//   3      drop at the first failure more than 1000 ms after the first attempt;
//   4      never drop; after each 1000 ms of failures the message moves behind
//          the other pending messages, which then get their turn;
//   other  never drop, and keep the head of the list.
// A post that fails because the window no longer exists (1400) drops the
// message whatever its kind; a target without a window at the moment its
// message falls due loses it silently.
//
// Ordering: messages become eligible in the order they were queued; among due
// messages the one nearest the head goes first. Each pass posts at most one
// message and takes over at most 100 new ones; an idle pass sleeps 20 ms and
// every fourth busy pass in a row sleeps 5 ms, so a flood cannot monopolise a
// processor. The thread only posts: it never runs a handler itself.
//
// Producers touch only the incoming list's lock (and the pool's, inside it);
// the queue thread holds the active list's lock during a whole dispatch step.
// No path holds both list locks. Messages come from a pool, so queuing
// allocates nothing in the steady state.
//
// The thread frees itself after Terminate(); its creator must not touch it
// afterwards. The pool must outlive it.
#pragma once

#include <cstdint>

#include "base/thread_annotations.h"
#include "runtime/abstract_buffer.h"
#include "runtime/clock.h"
#include "runtime/message_target.h"
#include "runtime/tas_thread.h"

namespace runtime {

// One queued message. Pooled; links are the queue's own.
class TasEventObject : public TasAbstractBufferObject {
 public:
  MessageTarget* Target = nullptr;  // not owned
  std::uint32_t Msg = 0;
  std::int32_t WParam = 0;
  std::int32_t LParam = 0;
  std::int32_t RetryKind = 0;
  std::uint32_t DelayMs = 0;  // 0 = as soon as possible
  bool Unique = false;
  std::uint32_t CreatedTick = 0;
  std::int32_t Attempts = 0;
  std::uint32_t FirstAttemptTick = 0;  // 0 = not yet found due

  TasEventObject* prev = nullptr;
  TasEventObject* next = nullptr;
};

using TasEventQueueBuffer = TasBuffer<TasEventObject>;

// Retry kinds of PostDelayed.
inline constexpr std::int32_t kRetryNone = 0;
inline constexpr std::int32_t kRetryNoneAlt = 1;
inline constexpr std::int32_t kRetrySixTimes = 2;
inline constexpr std::int32_t kRetryOneSecond = 3;
inline constexpr std::int32_t kRetryForever = 4;

inline constexpr std::int32_t kEventObjectPoolCapacity = 5000;

class TasEventQueueThread final : public TasThread {
 public:
  // Makes the queue thread, running, at below-normal priority, freeing itself
  // on terminate; returns once the thread has passed its start gate.
  static TasEventQueueThread* Create(TasEventQueueBuffer& pool, Clock& clock);

  // Queues a message for delivery no earlier than `delay_ms` from now. Any
  // thread; never waits for a delivery. With `unique`, the message is dropped
  // when it is taken over while an identical one (same target, msg, wparam,
  // lparam) is still pending.
  void PostDelayed(MessageTarget* target, std::uint32_t msg, std::int32_t wparam,
                   std::int32_t lparam, std::int32_t retry_kind, std::uint32_t delay_ms,
                   bool unique) EXCLUDES(incoming_lock_);

  // From now on nothing more is posted; queued messages stay queued.
  void StopDispatch() EXCLUDES(active_lock_);

  // Messages queued and not yet delivered or dropped. For tests and diagnostics.
  int PendingCount() EXCLUDES(active_lock_, incoming_lock_);

 private:
  // An intrusive list of queued messages.
  struct EventList {
    TasEventObject* head = nullptr;
    TasEventObject* tail = nullptr;
    int count = 0;
    void PushBack(TasEventObject* e);
    void Remove(TasEventObject* e);
    TasEventObject* PopFront();
  };

  TasEventQueueThread(TasEventQueueBuffer& pool, Clock& clock);
  ~TasEventQueueThread() override;

  void Execute() override;
  // Posts at most one due message; true when the pass was idle.
  bool DispatchStep() REQUIRES(active_lock_);
  // Moves up to 100 queued messages to the active list.
  void TransferStep() EXCLUDES(active_lock_, incoming_lock_);
  // Removes the head, gives it back and says whether the pass was idle.
  bool DropHead() REQUIRES(active_lock_);

  TasEventQueueBuffer& pool_;
  Clock& clock_;

  // Lock order: the two list locks are never held together; the pool's lock
  // is taken inside either. A dispatch step posts with active_lock_ held, so
  // the window registry's lock (and a window queue's inside it) come after it.
  base::Mutex active_lock_;
  EventList active_ GUARDED_BY(active_lock_);
  bool stopped_ GUARDED_BY(active_lock_) = false;
  base::Mutex incoming_lock_;
  EventList incoming_ GUARDED_BY(incoming_lock_);
};

}  // namespace runtime
