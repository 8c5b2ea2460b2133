/*
 * Implements the delivery queue: producers append under JobsLock, and a job that is refused,
 * dropped past the print bound or thrown away goes back to the pool or to the dispose queue only
 * after that lock is let go. generation_ starts at 1 and each take, requeue or dispose adds one,
 * so the nonzero generation Enqueue returns names the stretch between two takes in which
 * ReplaceWaiting may still touch that job.
 */
#include "hostfeed/callback_queue.h"

namespace hostfeed {

TVantixCallbackObject::TVantixCallbackObject(TDataStreamBuffer& pool,
                                             TVantixCallbackObject* dispose_queue, bool keeps_jobs)
    : pool_(pool), dispose_queue_(dispose_queue), keeps_jobs_(keeps_jobs) {}

TVantixCallbackObject::~TVantixCallbackObject() {
  // Swapping the list out lets the jobs go back to the pool without holding JobsLock.
  JobList jobs;
  {
    base::MutexLock lock(JobsLock);
    jobs.Swap(Jobs);
  }
  while (TDataStreamJob* job = jobs.PopFront()) ReturnToPool(pool_, job);
}

std::uint64_t TVantixCallbackObject::Enqueue(TDataStreamJob* job) {
  if (job == nullptr) return 0;
  TDataStreamJob* dropped = nullptr;
  std::uint64_t generation = 0;
  {
    base::MutexLock lock(JobsLock);
    if (Accepting) {
      Jobs.PushBack(job);
      generation = generation_;
      // With bound 2, a third waiting print makes prints_ hold 3, so the oldest is unlinked from
      // Jobs and, after the lock, counted and returned to the pool.
      if (print_bound_ > 0 && job->Kind == JobKind::kPrint) {
        prints_.push_back(job);
        if (prints_.size() > print_bound_) {
          dropped = prints_.pop_front();
          Jobs.Remove(dropped);
        }
      }
    }
  }
  // generation stays 0 only when the queue did not accept, so the refused job goes back to the
  // pool here.
  if (generation == 0) {
    ReturnToPool(pool_, job);
  } else if (dropped != nullptr) {
    prints_dropped_.fetch_add(1, std::memory_order_relaxed);
    ReturnToPool(pool_, dropped);
  }
  return generation;
}

bool TVantixCallbackObject::ReplaceWaiting(TDataStreamJob* waiting, std::uint64_t generation,
                                           TDataStreamJob* newer) {
  if (waiting == nullptr || newer == nullptr || generation == 0) return false;
  {
    base::MutexLock lock(JobsLock);
    // A different generation means the worker has taken the list since Enqueue, so `waiting` may
    // already be delivered or pooled and must not be touched.
    if (generation != generation_ || !Accepting) return false;
    waiting->Symbol.swap(newer->Symbol);
    std::swap(waiting->FieldIds, newer->FieldIds);
    std::swap(waiting->Values, newer->Values);
    std::swap(waiting->Kind, newer->Kind);
  }
  replaced_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void TVantixCallbackObject::EnqueueList(JobList& jobs) {
  {
    base::MutexLock lock(JobsLock);
    if (Accepting) {
      // Spliced jobs are not entered in prints_, so they never count toward the print bound or
      // fall to it.
      Jobs.Splice(jobs);
      return;
    }
  }
  while (TDataStreamJob* job = jobs.PopFront()) ReturnToPool(pool_, job);
}

void TVantixCallbackObject::StopAccepting() {
  // A queue that keeps its jobs ignores this, so a failing thread leaves it accepting.
  if (keeps_jobs_) return;
  base::MutexLock lock(JobsLock);
  Accepting = false;
}

void TVantixCallbackObject::Accept() {
  base::MutexLock lock(JobsLock);
  Accepting = true;
}

void TVantixCallbackObject::Requeue(JobList& jobs) {
  base::MutexLock lock(JobsLock);
  // Appending what waits to `jobs` and swapping puts `jobs` first: with `jobs` A,B and C waiting,
  // Jobs becomes A,B,C and `jobs` ends empty.
  jobs.Splice(Jobs);
  Jobs.Swap(jobs);
  // The new generation ends replacement of anything enqueued before, and clearing prints_ leaves
  // the requeued prints outside the bound.
  ++generation_;
  prints_.clear();
}

void TVantixCallbackObject::DisposeAll() {
  JobList jobs;
  {
    base::MutexLock lock(JobsLock);
    jobs.Swap(Jobs);
    ++generation_;
    prints_.clear();
  }
  Discard(jobs);
}

void TVantixCallbackObject::Reset() {
  if (!keeps_jobs_) DisposeAll();
  base::MutexLock lock(JobsLock);
  Accepting = true;
}

bool TVantixCallbackObject::TakeAll(JobList& pending) {
  base::MutexLock lock(JobsLock);
  if (Jobs.empty()) return false;
  // `pending` is empty by contract, so the swap leaves Jobs empty.
  Jobs.Swap(pending);
  // What was taken can no longer be replaced or dropped.
  ++generation_;
  prints_.clear();
  return true;
}

bool TVantixCallbackObject::IsAccepting() {
  base::MutexLock lock(JobsLock);
  return Accepting;
}

int TVantixCallbackObject::Count() {
  base::MutexLock lock(JobsLock);
  return Jobs.count;
}

void TVantixCallbackObject::Discard(JobList& jobs) {
  // A null dispose queue, or this queue itself, sends jobs straight to the pool, so the dispose
  // queue never hands jobs to itself.
  if (dispose_queue_ != nullptr && dispose_queue_ != this) {
    dispose_queue_->EnqueueList(jobs);
    return;
  }
  while (TDataStreamJob* job = jobs.PopFront()) ReturnToPool(pool_, job);
}

}  // namespace hostfeed
