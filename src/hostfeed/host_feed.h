// HostFeed: the server's channel of market data to the host — the job pool,
// the four queues (quotes, depth, history, dispose), the dispose thread, and
// the three delivery threads while the host streams.
//
// Producers take a job with AcquireJob, fill it and hand it over with
// QueueQuoteJob, QueueDepthJob or QueueHistoryJob (or give it up with
// DisposeJob); after a hand-off they no longer touch it. Nothing here waits
// for the host: a hand-off is an append under the queue's lock, and each
// delivery thread talks to its own host instance, made on that thread.
//
// The pool, the queues and the dispose thread live as long as the feed.
// StartThreads makes whichever delivery threads do not exist (each resets its
// queue: jobs queued before are disposed and the queue accepts again);
// StopThreads asks them to end and forgets them. A thread whose delivery
// failed stays inactive, its queue refusing jobs (the history queue keeps
// them), until the next StopThreads/StartThreads or RenewInstances.
//
// The quote queue keeps at most kPrintBacklog prints waiting, dropping the
// oldest past that (see TVantixCallbackObject).
//
// Hand-offs and AcquireJob: any thread. StartThreads, StopThreads and the
// destructor: the owner's thread (the main thread). The destructor ends every
// thread and waits until none of them uses the feed any more, however long a
// host call in progress takes (each may still be freeing itself; the program
// waits for its live threads before it exits); a test on a manual clock
// releases the clock first.
// REQUIRES: the clock and the factory outlive the feed; the factory may be
// called from any thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "hostfeed/callback_queue.h"
#include "hostfeed/callback_threads.h"
#include "hostfeed/data_stream_job.h"
#include "hostfeed/host_callback.h"
#include "runtime/clock.h"

namespace hostfeed {

// Prints that may wait in the quote queue, dropped oldest first past it.
inline constexpr std::size_t kPrintBacklog = 20000;

class HostFeed {
 public:
  // Makes the pool (`pool_capacity` jobs, keeping extras up to
  // kJobPoolKeepFactor times that), the queues and the dispose thread. A null
  // factory makes every delivery fail.
  HostFeed(runtime::Clock& clock, HostDataCallbackFactory* factory,
           std::int32_t pool_capacity = kJobPoolCapacity);
  ~HostFeed();
  HostFeed(const HostFeed&) = delete;
  HostFeed& operator=(const HostFeed&) = delete;

  // A job from the pool (made on demand when the pool is dry).
  TDataStreamJob* AcquireJob() { return JobPool.Acquire(); }
  // Returns the generation the job waits in (0: refused): see
  // TVantixCallbackObject, and ReplaceWaitingQuote.
  std::uint64_t QueueQuoteJob(TDataStreamJob* job) { return QuoteQueue.Enqueue(job); }
  // A newer snapshot in place of `waiting`, which still waits in the quote
  // queue in `generation`: `newer` then holds the old one and goes back to
  // the pool. False, with `newer` untouched, when `waiting` was taken since.
  bool ReplaceWaitingQuote(TDataStreamJob* waiting, std::uint64_t generation,
                           TDataStreamJob* newer) {
    if (!QuoteQueue.ReplaceWaiting(waiting, generation, newer)) return false;
    ReturnToPool(JobPool, newer);
    return true;
  }
  void QueueDepthJob(TDataStreamJob* job) { DepthQueue.Enqueue(job); }
  // Jobs waiting for the quote and the depth thread.
  int QuoteWaiting() { return QuoteQueue.Count(); }
  int DepthWaiting() { return DepthQueue.Count(); }
  // Quote snapshots replaced in place, and prints dropped, so far.
  std::uint64_t QuotesReplaced() const { return QuoteQueue.Replaced(); }
  std::uint64_t PrintsDropped() const { return QuoteQueue.PrintsDropped(); }
  void QueueHistoryJob(TDataStreamJob* job) { HistoryQueue.Enqueue(job); }
  void DisposeJob(TDataStreamJob* job) { DisposeQueue.Enqueue(job); }

  // Makes the quote (started at normal priority), depth and history threads
  // that do not exist.
  void StartThreads();
  // Asks the delivery threads to end and forgets them; does not wait.
  void StopThreads();
  // Asks each delivery thread to make its host instance anew and deliver
  // again (the host came back). Main thread.
  void RenewInstances();
  // Who hears what the delivery threads meet; set before StartThreads.
  // REQUIRES: the observer outlives every delivery thread.
  void SetObserver(DeliveryObserver* observer) { parts_.observer = observer; }
  bool ThreadsRunning() const { return QuoteThread != nullptr; }

  // Whether each delivery thread delivers; false when it is missing.
  bool QuoteActive() const { return QuoteThread != nullptr && QuoteThread->IsActive(); }
  bool DepthActive() const { return DepthThread != nullptr && DepthThread->IsActive(); }
  bool HistoryActive() const { return HistoryThread != nullptr && HistoryThread->IsActive(); }
  // The quote thread's current Burst; 0 when it is missing.
  std::int32_t QuoteBurst() const { return QuoteThread ? QuoteThread->CurrentBurst() : 0; }

  // Waits until at most `live` worker threads (the dispose thread included)
  // still run, or `limit` passes.
  bool WaitForWorkers(int live, std::chrono::milliseconds limit) {
    return workers_.WaitForAtMost(live, limit);
  }

  TDataStreamBuffer& pool() { return JobPool; }
  TVantixCallbackObject& quote_queue() { return QuoteQueue; }
  TVantixCallbackObject& depth_queue() { return DepthQueue; }
  TVantixCallbackObject& history_queue() { return HistoryQueue; }
  TVantixCallbackObject& dispose_queue() { return DisposeQueue; }

 private:
  // Declared in the order they are made; destroyed after every thread ended.
  TDataStreamBuffer JobPool;
  TVantixCallbackObject DisposeQueue;
  TVantixCallbackObject QuoteQueue;
  TVantixCallbackObject DepthQueue;
  TVantixCallbackObject HistoryQueue;
  WorkerCount workers_;
  WorkerParts parts_;
  TDataDisposeThread* DisposeThread = nullptr;
  TSnapshotServerThread* QuoteThread = nullptr;
  TDepthServerThread* DepthThread = nullptr;
  THistoryServerThread* HistoryThread = nullptr;
};

}  // namespace hostfeed
