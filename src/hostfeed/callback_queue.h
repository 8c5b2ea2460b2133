// TVantixCallbackObject: one delivery queue between the producers of host data
// and the worker thread that drains it.
//
// Jobs handed to an accepting queue reach its thread once each, in arrival
// order: the queue never merges, reorders or drops them, and has no length
// limit. A queue that does not accept gives a handed job straight back to the
// pool. The worker takes every waiting job at once by swapping lists, so a
// producer waits only for an append or a pointer swap.
//
// A queue made to keep its jobs (the history answers: each is one the host
// asked for) always accepts and is never emptied by Reset: what it holds
// waits for its thread, whether that stopped delivering or was restarted.
//
// Under a backlog (a host that reads more slowly than the feed) the quote
// queue keeps memory bounded without losing what matters: a producer may
// replace a snapshot that still waits by a newer one of the same symbol, in
// place (ReplaceWaiting: the host gets the newest quote of every symbol,
// late but never stale), and with a print bound the oldest waiting print
// gives way to a new one past that bound (counted). A job's place stays valid
// for replacement until the worker takes the queue: each take starts a new
// generation, which Enqueue returns.
//
// Any thread. REQUIRES: the pool and the dispose queue outlive the queue.
// Lock order: JobsLock is never held together with another queue's lock; the
// pool's lock is taken only after JobsLock has been let go.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/thread_annotations.h"
#include "hostfeed/data_stream_job.h"
#include "runtime/ring_queue.h"

namespace hostfeed {

class TVantixCallbackObject {
 public:
  // `dispose_queue` receives the jobs DisposeAll throws away; null for the
  // dispose queue itself, whose thrown-away jobs go straight to the pool.
  TVantixCallbackObject(TDataStreamBuffer& pool, TVantixCallbackObject* dispose_queue,
                        bool keeps_jobs = false);
  // Keeps at most `bound` prints waiting (0: no bound); set before use.
  void SetPrintBound(std::size_t bound) { print_bound_ = bound; }
  // Gives every job still waiting back to the pool.
  ~TVantixCallbackObject();
  TVantixCallbackObject(const TVantixCallbackObject&) = delete;
  TVantixCallbackObject& operator=(const TVantixCallbackObject&) = delete;

  // Appends the job while the queue accepts, else returns it to the pool.
  // Returns the generation it waits in (0: refused).
  std::uint64_t Enqueue(TDataStreamJob* job) EXCLUDES(JobsLock);
  // When `waiting` still waits in `generation`, gives it `newer`'s symbol,
  // arrays and kind (the newer snapshot takes its place) and `newer` gets
  // the older ones, for its owner to dispose; true then. False, with both
  // unchanged, when the worker has taken it since.
  bool ReplaceWaiting(TDataStreamJob* waiting, std::uint64_t generation, TDataStreamJob* newer)
      EXCLUDES(JobsLock);
  // Snapshots replaced in place, and prints dropped past the bound, so far.
  std::uint64_t Replaced() const { return replaced_.load(std::memory_order_relaxed); }
  std::uint64_t PrintsDropped() const { return prints_dropped_.load(std::memory_order_relaxed); }
  // Appends a whole list in order (same rule), and empties it.
  void EnqueueList(JobList& jobs) EXCLUDES(JobsLock);
  // Stops accepting (not a queue that keeps its jobs).
  void StopAccepting() EXCLUDES(JobsLock);
  void Accept() EXCLUDES(JobsLock);
  // Hands every waiting job to the dispose queue and empties the queue.
  void DisposeAll() EXCLUDES(JobsLock);
  // DisposeAll (not a queue that keeps its jobs), then accept again.
  void Reset() EXCLUDES(JobsLock);
  bool KeepsJobs() const { return keeps_jobs_; }
  // Puts `jobs` back in front of what waits, in their order, and empties it.
  void Requeue(JobList& jobs) EXCLUDES(JobsLock);

  // Worker side: when jobs wait, swaps them with `pending` (which must be
  // empty) and returns true; else returns false.
  bool TakeAll(JobList& pending) EXCLUDES(JobsLock);

  bool IsAccepting() EXCLUDES(JobsLock);
  int Count() EXCLUDES(JobsLock);

 private:
  // Gives the jobs of `jobs` up: to the dispose queue, or the pool.
  void Discard(JobList& jobs);

  TDataStreamBuffer& pool_;
  TVantixCallbackObject* const dispose_queue_;
  const bool keeps_jobs_;
  std::size_t print_bound_ = 0;
  base::Mutex JobsLock;
  JobList Jobs GUARDED_BY(JobsLock);
  bool Accepting GUARDED_BY(JobsLock) = true;
  std::uint64_t generation_ GUARDED_BY(JobsLock) = 1;
  // The prints waiting in Jobs, oldest first (with a print bound).
  runtime::RingQueue<TDataStreamJob*> prints_ GUARDED_BY(JobsLock);
  std::atomic<std::uint64_t> replaced_{0};
  std::atomic<std::uint64_t> prints_dropped_{0};
};

}  // namespace hostfeed
