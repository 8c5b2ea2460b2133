#include "hostfeed/callback_queue.h"

namespace hostfeed {

TVantixCallbackObject::TVantixCallbackObject(TDataStreamBuffer& pool,
                                             TVantixCallbackObject* dispose_queue, bool keeps_jobs)
    : pool_(pool), dispose_queue_(dispose_queue), keeps_jobs_(keeps_jobs) {}

TVantixCallbackObject::~TVantixCallbackObject() {
  JobList jobs;
  {
    base::MutexLock lock(JobsLock);
    jobs.Swap(Jobs);
  }
  while (TDataStreamJob* job = jobs.PopFront()) ReturnToPool(pool_, job);
}

void TVantixCallbackObject::Enqueue(TDataStreamJob* job) {
  if (job == nullptr) return;
  {
    base::MutexLock lock(JobsLock);
    if (Accepting) {
      Jobs.PushBack(job);
      return;
    }
  }
  ReturnToPool(pool_, job);
}

void TVantixCallbackObject::EnqueueList(JobList& jobs) {
  {
    base::MutexLock lock(JobsLock);
    if (Accepting) {
      Jobs.Splice(jobs);
      return;
    }
  }
  while (TDataStreamJob* job = jobs.PopFront()) ReturnToPool(pool_, job);
}

void TVantixCallbackObject::StopAccepting() {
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
  jobs.Splice(Jobs);
  Jobs.Swap(jobs);
}

void TVantixCallbackObject::DisposeAll() {
  JobList jobs;
  {
    base::MutexLock lock(JobsLock);
    jobs.Swap(Jobs);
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
  Jobs.Swap(pending);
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
  if (dispose_queue_ != nullptr && dispose_queue_ != this) {
    dispose_queue_->EnqueueList(jobs);
    return;
  }
  while (TDataStreamJob* job = jobs.PopFront()) ReturnToPool(pool_, job);
}

}  // namespace hostfeed
