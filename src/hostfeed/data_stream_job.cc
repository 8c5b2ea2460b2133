/*
 * Keeps a job's FieldIds and Values arrays reusable across pool round trips, and runs the list the
 * queues hold jobs in. ReuseArray empties an array in place, or puts a new empty one in the
 * Variant when it holds another type. ClearArray frees any array whose capacity exceeds
 * kKeptArrayCapacity. JobList links jobs through next and prev, keeping head, tail and count in
 * step.
 */
#include "hostfeed/data_stream_job.h"

#include <utility>

namespace hostfeed {
namespace {

template <class Array>
Array& ReuseArray(com::Variant& value) {
  // Switching Values between double and Variant elements replaces the stored array rather than
  // converting it.
  if (Array* array = value.TryGetMutable<Array>()) {
    array->clear();
    return *array;
  }
  value = com::Variant(Array{});
  return *value.TryGetMutable<Array>();
}

template <class Array>
bool ClearKept(com::Variant& value) {
  Array* array = value.TryGetMutable<Array>();
  // Example: a 200-row history array has capacity of at least 200, above 64, so this returns false
  // and ClearArray drops it.
  if (array == nullptr || array->capacity() > kKeptArrayCapacity) return false;
  array->clear();
  return true;
}

void ClearArray(com::Variant& value) {
  if (value.IsEmpty()) return;
  if (ClearKept<std::vector<std::int32_t>>(value) || ClearKept<std::vector<double>>(value) ||
      ClearKept<std::vector<com::Variant>>(value)) {
    return;
  }
  // Reached for any other element type or an oversized array; the Variant becomes empty.
  value = com::Variant();
}

}  // namespace

std::vector<std::int32_t>& TDataStreamJob::FieldIdArray() {
  return ReuseArray<std::vector<std::int32_t>>(FieldIds);
}

std::vector<double>& TDataStreamJob::DoubleValues() {
  return ReuseArray<std::vector<double>>(Values);
}

std::vector<com::Variant>& TDataStreamJob::VariantValues() {
  return ReuseArray<std::vector<com::Variant>>(Values);
}

void TDataStreamJob::ClearArrays() {
  ClearArray(FieldIds);
  ClearArray(Values);
}

void JobList::PushBack(TDataStreamJob* job) {
  job->next = nullptr;
  job->prev = tail;
  if (tail) {
    tail->next = job;
  } else {
    head = job;
  }
  tail = job;
  ++count;
}

void JobList::Splice(JobList& other) {
  if (other.empty()) return;
  other.head->prev = tail;
  if (tail) {
    tail->next = other.head;
  } else {
    head = other.head;
  }
  tail = other.tail;
  count += other.count;
  // Resetting `other` leaves no job reachable from two lists.
  other = JobList{};
}

TDataStreamJob* JobList::PopFront() {
  TDataStreamJob* job = head;
  if (job == nullptr) return nullptr;
  head = job->next;
  if (head == nullptr) {
    tail = nullptr;
  } else {
    head->prev = nullptr;
  }
  job->next = nullptr;
  --count;
  return job;
}

void JobList::Remove(TDataStreamJob* job) {
  if (job->prev != nullptr) {
    job->prev->next = job->next;
  } else {
    head = job->next;
  }
  if (job->next != nullptr) {
    job->next->prev = job->prev;
  } else {
    tail = job->prev;
  }
  job->next = nullptr;
  job->prev = nullptr;
  --count;
}

void JobList::Swap(JobList& other) { std::swap(*this, other); }

void ReturnToPool(TDataStreamBuffer& pool, TDataStreamJob* job) {
  job->ClearArrays();
  // Kind goes back to kRecord so the next producer starts from an ordinary record.
  job->Kind = JobKind::kRecord;
  job->next = nullptr;
  job->prev = nullptr;
  pool.Release(job);
}

}  // namespace hostfeed
