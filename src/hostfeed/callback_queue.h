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
// Any thread. REQUIRES: the pool and the dispose queue outlive the queue.
// Lock order: JobsLock is never held together with another queue's lock; the
// pool's lock is taken only after JobsLock has been let go.
#pragma once

#include "base/thread_annotations.h"
#include "hostfeed/data_stream_job.h"

namespace hostfeed {

class TVantixCallbackObject {
 public:
  // `dispose_queue` receives the jobs DisposeAll throws away; null for the
  // dispose queue itself, whose thrown-away jobs go straight to the pool.
  TVantixCallbackObject(TDataStreamBuffer& pool, TVantixCallbackObject* dispose_queue,
                        bool keeps_jobs = false);
  // Gives every job still waiting back to the pool.
  ~TVantixCallbackObject();
  TVantixCallbackObject(const TVantixCallbackObject&) = delete;
  TVantixCallbackObject& operator=(const TVantixCallbackObject&) = delete;

  // Appends the job while the queue accepts, else returns it to the pool.
  void Enqueue(TDataStreamJob* job) EXCLUDES(JobsLock);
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
  base::Mutex JobsLock;
  JobList Jobs GUARDED_BY(JobsLock);
  bool Accepting GUARDED_BY(JobsLock) = true;
};

}  // namespace hostfeed
