// TDataStreamJob: one record on its way to the host (a quote, depth or history
// record), the pool it comes from, and the intrusive list the delivery queues
// and threads keep jobs in.
//
// A producer on the main thread takes a job from the pool (JobPool, capacity
// kJobPoolCapacity, keeping extra jobs up to kJobPoolKeepFactor times that),
// sets every member it uses (a job comes back as its last user left it) and
// hands it to a delivery queue; from then on the job belongs to the queue and
// the thread that drains it, which give it back to the pool through the
// dispose thread. A job is on at most one list at a time.
//
// FieldIds and Values are kept as arrays of length zero between uses so that a
// producer that refills them in place (FieldIdArray, DoubleValues,
// VariantValues) allocates nothing once the pool is warm; an array that grew
// beyond kKeptArrayCapacity is freed instead, so idle jobs do not pin large
// history buffers.
//
// Not synchronised: a job is used by one thread at a time, handed over under a
// queue's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/variant.h"
#include "runtime/abstract_buffer.h"
#include "runtime/datetime.h"

namespace hostfeed {

inline constexpr std::int32_t kJobPoolCapacity = 10000;
// The job pool keeps the extra jobs a dry pool made, once they come back,
// until it holds this many times its capacity. A feed of 100,000 updates a
// second has some 15,000 jobs alive (what arrives while the quote and the
// dispose threads each sleep their 50 ms between passes, and a block in
// flight); without keeping them, every job beyond the capacity would be made
// and destroyed again, its arrays with it, at that rate.
inline constexpr std::int32_t kJobPoolKeepFactor = 4;
// Arrays up to this many elements keep their storage between uses.
inline constexpr std::size_t kKeptArrayCapacity = 64;

// What a job carries, as the quote queue treats it under a backlog: a
// snapshot (a symbol's whole quote) may be replaced by a newer one while it
// waits; a print is kept up to a bound; any other record is kept as it is.
enum class JobKind : std::uint8_t { kRecord, kSnapshot, kPrint };

class TDataStreamJob : public runtime::TasAbstractBufferObject {
 public:
  JobKind Kind = JobKind::kRecord;  // back to kRecord whenever it returns to the pool
  com::Variant FieldIds;            // 1-D array of 32-bit field codes
  com::Variant Values;              // the values in the order of FieldIds
  std::string Symbol;
  std::int32_t Tag = 0;
  std::int32_t RecordCount = 0;
  std::int32_t MoreData = 0;
  std::int32_t HistoryKind = 0;
  bool IsTick = false;
  bool QueuedNotice = false;
  std::int32_t RequestDate = 0;
  runtime::TDateTime WindowStart = 0;
  runtime::TDateTime WindowEnd = 0;

  // FieldIds (resp. Values) as an empty array of that element type, reusing
  // the storage it already has; the producer appends to it.
  std::vector<std::int32_t>& FieldIdArray();
  std::vector<double>& DoubleValues();
  std::vector<com::Variant>& VariantValues();

  // Empties FieldIds and Values, keeping small arrays' storage.
  void ClearArrays();

  // The queue links; owned by the list that holds the job.
  TDataStreamJob* next = nullptr;
  TDataStreamJob* prev = nullptr;
};

using TDataStreamBuffer = runtime::TasBuffer<TDataStreamJob>;

// A singly linked list of jobs, oldest first. Not synchronised.
struct JobList {
  TDataStreamJob* head = nullptr;
  TDataStreamJob* tail = nullptr;
  int count = 0;

  bool empty() const { return head == nullptr; }
  void PushBack(TDataStreamJob* job);
  // Appends every job of `other` in order and empties it.
  void Splice(JobList& other);
  TDataStreamJob* PopFront();
  // Unlinks `job`. REQUIRES: the job is on this list.
  void Remove(TDataStreamJob* job);
  void Swap(JobList& other);
};

// Gives a job back to `pool` with its arrays emptied.
void ReturnToPool(TDataStreamBuffer& pool, TDataStreamJob* job);

}  // namespace hostfeed
