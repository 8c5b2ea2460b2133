/*
 * Runs the worker threads that drain the delivery queues into the host: the quote, depth and
 * history threads call the host's data callback through an instance each makes, and the dispose
 * thread returns finished jobs to the pool. Each loop pass delivers the jobs taken by the previous
 * pass, as blocks, batches of kBatchSize or single jobs, lending each job's symbol and arrays to a
 * record only for one host call, then hands the jobs on through Dispose and takes the next list. A
 * failed call stops delivering and closes the queue until a renewed instance resumes it; a
 * timed-out call counts as delivered. WorkerCount counts threads from Launch to DoTerminate.
 */
#include "hostfeed/callback_threads.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "base/swallowed_failure.h"
#include "com/apartment.h"

namespace hostfeed {
namespace {

// Lends a job's symbol and arrays to a record, or takes them back: a swap, so
// neither side allocates and a second call restores both.
void Exchange(TDataStreamJob& job, QuoteRecord& record) {
  // A record whose Symbol holds no std::string gets an empty one first, so the swap always has a
  // string to exchange with.
  std::string* symbol = record.Symbol.TryGetMutable<std::string>();
  if (symbol == nullptr) {
    record.Symbol = com::Variant(std::string());
    symbol = record.Symbol.TryGetMutable<std::string>();
  }
  symbol->swap(job.Symbol);
  std::swap(record.FieldIds, job.FieldIds);
  std::swap(record.Values, job.Values);
}

void Exchange(TDataStreamJob& job, HistoryRecord& record) {
  // Tag, RecordCount and MoreData are copied rather than swapped, so the second call rewrites the
  // same values and only the arrays travel back.
  record.Tag = job.Tag;
  record.RecordCount = job.RecordCount;
  record.MoreData = job.MoreData;
  std::swap(record.FieldIds, job.FieldIds);
  std::swap(record.Values, job.Values);
}

// Makes one host call and returns what became of it (a missing instance is
// E_POINTER; an exception is recorded and E_FAIL).
template <class Call>
com::HRESULT CallHost(HostDataCallback* host, const char* place, Call call) {
  if (host == nullptr) return com::E_POINTER;
  try {
    return call(*host);
  } catch (...) {
    base::RecordSwallowedFailure(place);
    return com::E_FAIL;
  }
}

// Lends the jobs of Current[0..n) to `records`, runs `call`, takes them back.
template <class Records, class Call>
com::HRESULT DeliverCurrent(std::array<TDataStreamJob*, kBatchSize>& current, Records& records,
                            int n, HostDataCallback* host, const char* place, Call call) {
  for (int i = 0; i < n; ++i) Exchange(*current[i], records[i]);
  const com::HRESULT result = CallHost(host, place, call);
  // This second Exchange runs whatever the host returned, so every job has its symbol and arrays
  // back before it is handed on.
  for (int i = 0; i < n; ++i) Exchange(*current[i], records[i]);
  return result;
}

// Why a delivery that came back with `result` stops the thread.
std::string StopReason(com::HRESULT result) {
  switch (result) {
    case com::RPC_E_DISCONNECTED:
      return "the host has gone";
    case com::E_POINTER:
      return "the host's data instance could not be made";
    default:
      return "the host refused a delivery";
  }
}

}  // namespace

const char* StreamName(Stream stream) {
  switch (stream) {
    case Stream::kQuotes:
      return "Quote";
    case Stream::kDepth:
      return "Depth";
    case Stream::kHistory:
      return "History";
  }
  return "";
}

void WorkerCount::Add() {
  base::MutexLock lock(lock_);
  ++live_;
}

void WorkerCount::Done() {
  base::MutexLock lock(lock_);
  --live_;
  // Every waiter is woken on each Done so WaitForAtMost can recheck its own threshold.
  changed_.NotifyAll();
}

int WorkerCount::Live() {
  base::MutexLock lock(lock_);
  return live_;
}

bool WorkerCount::WaitForAtMost(int live, std::chrono::milliseconds limit) {
  base::MutexLock lock(lock_);
  // Returns whether live_ fell to `live` or below within `limit`; WaitForAtMost(0, limit) waits
  // for every launched thread to pass DoTerminate.
  return changed_.WaitFor(lock_, limit, [&]() REQUIRES(lock_) { return live_ <= live; });
}

TVantixCallbackThread::TVantixCallbackThread(std::string name, const WorkerParts& parts,
                                             TVantixCallbackObject& queue, Switches switches,
                                             Stream stream)
    : TasThread(std::move(name)),
      parts_(parts),
      Queue(queue),
      switches_(switches),
      stream_(stream) {
  // The thread object frees itself once it terminates.
  SetFreeOnTerminate(true);
  SetPriority(Priority::kBelowNormal);
}

TVantixCallbackThread::~TVantixCallbackThread() = default;

void TVantixCallbackThread::Launch(bool deferred) {
  // Reset empties a non-keeping queue of what waited before the thread ran and makes any queue
  // accept again.
  Queue.Reset();
  // Counted before Start and uncounted if Start throws, so the count matches the threads that will
  // reach Done in DoTerminate.
  parts_.workers.Add();
  try {
    Start();
  } catch (...) {
    parts_.workers.Done();
    throw;
  }
  WaitUntilWaitingForStart(5);
  // A deferred thread stays waiting for its start signal until its owner gives it.
  if (!deferred) SignalStart();
}

void TVantixCallbackThread::Execute() {
  com::ApartmentScope apartment;
  WaitForStartSignal();
  if (switches_.CreateOwnCallback && parts_.factory != nullptr) {
    try {
      Callback = parts_.factory->Create();
    } catch (...) {
      // No instance: the first delivery fails and stops the thread.
      base::RecordSwallowedFailure("host feed: create the data instance");
    }
  }
  try {
    while (!ShouldStop()) {
      // The renewal request is cleared as it is read; only a successful MakeInstance reports
      // delivery as resumed.
      if (switches_.CreateOwnCallback && renew_.exchange(false, std::memory_order_acq_rel) &&
          MakeInstance()) {
        if (parts_.observer != nullptr) parts_.observer->OnDeliveryResumed(stream_);
      }
      // While inactive the thread only sleeps and leaves its queue alone.
      if (Active.load(std::memory_order_relaxed)) RunPass();
      parts_.clock.Sleep(SleepMs);
    }
  } catch (...) {
    base::RecordSwallowedFailure("host feed: delivery loop");
  }
  try {
    // The instance is released on this thread, inside the apartment it was made in.
    Callback.reset();
  } catch (...) {
    base::RecordSwallowedFailure("host feed: release the data instance");
  }
}

bool TVantixCallbackThread::MakeInstance() {
  try {
    Callback.reset();
  } catch (...) {
    base::RecordSwallowedFailure("host feed: release the data instance");
  }
  try {
    if (parts_.factory != nullptr) Callback = parts_.factory->Create();
  } catch (...) {
    base::RecordSwallowedFailure("host feed: create the data instance");
  }
  if (Callback == nullptr) {
    Fail(StopReason(com::E_POINTER));
    return false;
  }
  // Accepting again reopens a queue that Fail closed; late_run_ and SleepMs start over so the next
  // pass runs without delay.
  Queue.Accept();
  late_run_ = 0;
  SleepMs = 0;
  Active.store(true, std::memory_order_release);
  return true;
}

void TVantixCallbackThread::DoTerminate() {
  // The dispose thread's own leftovers go straight to the pool; a queue that
  // keeps its jobs takes back what its thread did not deliver.
  if (&Queue == &parts_.dispose_queue) {
    while (TDataStreamJob* job = Pending.PopFront()) ReturnToPool(parts_.pool, job);
  } else if (Queue.KeepsJobs()) {
    Queue.Requeue(Pending);
  } else {
    Dispose(Pending);
  }
  // Done comes only after the leftovers are placed, so a waiter on WorkerCount finds them settled.
  parts_.workers.Done();
}

template <class Delivery>
bool TVantixCallbackThread::Guarded(Delivery delivery) {
  com::HRESULT result = com::E_FAIL;
  try {
    result = delivery();
  } catch (...) {
    // An exception leaves result at E_FAIL, so it stops the thread as a refused delivery.
    base::RecordSwallowedFailure("host feed: delivery");
  }
  if (result == com::RPC_E_TIMEOUT) {
    // Late, not gone: what it carried counts as delivered (the host takes it
    // when it reads again), and delivering goes on.
    if (++late_run_ == 1 && parts_.observer != nullptr) parts_.observer->OnDeliveryLate(stream_);
    return true;
  }
  if (com::Succeeded(result)) {
    if (late_run_ > 0 && parts_.observer != nullptr) {
      parts_.observer->OnDeliveryAnswered(stream_, late_run_);
    }
    late_run_ = 0;
    return true;
  }
  Fail(StopReason(result));
  return false;
}

void TVantixCallbackThread::HandOffCurrent(int count) {
  JobList delivered;
  for (int i = 0; i < count; ++i) {
    // The dispose thread nulls Current[0] after pooling it, so a null entry is skipped rather than
    // disposed twice.
    if (Current[i] != nullptr) delivered.PushBack(Current[i]);
    Current[i] = nullptr;
  }
  Dispose(delivered);
}

void TVantixCallbackThread::RunPass() {
  // n is fixed when the pass starts; jobs are handed off even when their call failed, so only
  // those not yet taken stay in Pending.
  const int n = Pending.count;
  int done = 0;
  // burst counts host calls, not jobs, between yields.
  std::int32_t burst = Burst.load(std::memory_order_relaxed);
  std::int32_t budget = burst;
  std::uint32_t t0 = parts_.clock.TickCount();
  while (done < n) {
    bool ok = true;
    if (switches_.BlockEnabled && n - done >= kBlockMinimum) {
      int consumed = 0;
      ok = Guarded([&] { return DeliverBlock(consumed); });
      if (ok && consumed <= 0) break;  // a block that takes nothing would never end the pass
      done += consumed;
    } else if (switches_.BatchEnabled && done + kBatchSize <= n) {
      for (int i = 0; i < kBatchSize; ++i) Current[i] = Pending.PopFront();
      ok = Guarded([&] { return DeliverTen(); });
      HandOffCurrent(kBatchSize);
      done += kBatchSize;
    } else {
      Current[0] = Pending.PopFront();
      ok = Guarded([&] { return DeliverOne(); });
      HandOffCurrent(1);
      done += 1;
    }
    if (!ok) return;  // Guarded stopped the thread
    if (--budget <= 0) {
      // After `burst` calls the elapsed time sets the next burst: within kBurstTargetMs it grows
      // by one, else it shrinks by one, so a burst of 5 that finishes in time becomes 6; a
      // negative burst restarts at 1.
      if (runtime::TickDiff(parts_.clock.TickCount(), t0) <=
          static_cast<std::int32_t>(kBurstTargetMs)) {
        ++burst;
      } else {
        --burst;
      }
      if (burst < 0) burst = 1;
      Burst.store(burst, std::memory_order_relaxed);
      budget = burst;
      parts_.clock.Sleep(0);
      t0 = parts_.clock.TickCount();
      if (ShouldStop()) return;  // what is left stays pending until the thread ends
    }
  }
  SleepMs = 0;
  // The list taken here is delivered on the next pass; with nothing waiting the loop sleeps
  // kIdleSleepMs before looking again.
  if (!Queue.TakeAll(Pending)) SleepMs = kIdleSleepMs;
}

void TVantixCallbackThread::Fail(const std::string& reason) {
  Active.store(false, std::memory_order_release);
  SleepMs = kInactiveSleepMs;
  // StopAccepting does nothing on a keeping queue, so history answers keep waiting while delivery
  // is stopped.
  Queue.StopAccepting();
  if (parts_.observer != nullptr) parts_.observer->OnDeliveryStopped(stream_, reason);
}

// --- dispose ---

TDataDisposeThread* TDataDisposeThread::Create(const WorkerParts& parts,
                                               TVantixCallbackObject& queue) {
  auto* thread = new TDataDisposeThread(parts, queue);
  thread->Launch(false);
  return thread;
}

TDataDisposeThread::TDataDisposeThread(const WorkerParts& parts, TVantixCallbackObject& queue)
    : TVantixCallbackThread("job dispose", parts, queue, Switches{}) {}

com::HRESULT TDataDisposeThread::DeliverOne() {
  ReturnToPool(pool(), Current[0]);
  // Nulling Current[0] keeps HandOffCurrent from passing the pooled job on to Dispose.
  Current[0] = nullptr;
  return com::S_OK;
}

// --- quotes ---

TSnapshotServerThread* TSnapshotServerThread::Create(const WorkerParts& parts,
                                                     TVantixCallbackObject& queue, bool deferred) {
  auto* thread = new TSnapshotServerThread(parts, queue);
  thread->Launch(deferred);
  return thread;
}

TSnapshotServerThread::TSnapshotServerThread(const WorkerParts& parts, TVantixCallbackObject& queue)
    : TVantixCallbackThread(
          "quote feed", parts, queue,
          Switches{.CreateOwnCallback = true, .BatchEnabled = true, .BlockEnabled = true},
          Stream::kQuotes),
      records_(kBlockMaximum) {}

com::HRESULT TSnapshotServerThread::DeliverOne() {
  return DeliverCurrent(Current, records_, 1, callback(), "host feed: DeliverQuote",
                        [&](HostDataCallback& host) { return host.DeliverQuote(records_[0]); });
}

com::HRESULT TSnapshotServerThread::DeliverTen() {
  return DeliverCurrent(
      Current, records_, kBatchSize, callback(), "host feed: DeliverQuotes10",
      [&](HostDataCallback& host) {
        return host.DeliverQuotes10(std::span<const QuoteRecord>(records_.data(), kBatchSize));
      });
}

com::HRESULT TSnapshotServerThread::DeliverBlock(int& consumed) {
  const int n = std::min(Pending.count, kBlockMaximum);
  // Records are filled by walking the list without popping, so the jobs stay in Pending during the
  // call; afterwards each is popped, takes its data back and is disposed.
  TDataStreamJob* job = Pending.head;
  for (int i = 0; i < n; ++i, job = job->next) Exchange(*job, records_[i]);
  const com::HRESULT result =
      CallHost(callback(), "host feed: DeliverQuoteBlock", [&](HostDataCallback& host) {
        return host.DeliverQuoteBlock(
            std::span<const QuoteRecord>(records_.data(), static_cast<std::size_t>(n)));
      });
  JobList delivered;
  for (int i = 0; i < n; ++i) {
    TDataStreamJob* front = Pending.PopFront();
    Exchange(*front, records_[i]);
    delivered.PushBack(front);
  }
  Dispose(delivered);
  // All n count as consumed whatever the host returned, so a failed block is not sent again.
  consumed = n;
  return result;
}

// --- depth ---

TDepthServerThread* TDepthServerThread::Create(const WorkerParts& parts,
                                               TVantixCallbackObject& queue) {
  auto* thread = new TDepthServerThread(parts, queue);
  thread->Launch(false);
  return thread;
}

// Depth has no block switch, so it delivers in batches and single jobs only.
TDepthServerThread::TDepthServerThread(const WorkerParts& parts, TVantixCallbackObject& queue)
    : TVantixCallbackThread("depth feed", parts, queue,
                            Switches{.CreateOwnCallback = true, .BatchEnabled = true},
                            Stream::kDepth) {}

com::HRESULT TDepthServerThread::DeliverOne() {
  return DeliverCurrent(Current, records_, 1, callback(), "host feed: DeliverDepth",
                        [&](HostDataCallback& host) { return host.DeliverDepth(records_[0]); });
}

com::HRESULT TDepthServerThread::DeliverTen() {
  return DeliverCurrent(Current, records_, kBatchSize, callback(), "host feed: DeliverDepth10",
                        [&](HostDataCallback& host) {
                          return host.DeliverDepth10(std::span<const QuoteRecord>(records_));
                        });
}

// --- history ---

THistoryServerThread* THistoryServerThread::Create(const WorkerParts& parts,
                                                   TVantixCallbackObject& queue) {
  auto* thread = new THistoryServerThread(parts, queue);
  thread->Launch(false);
  return thread;
}

THistoryServerThread::THistoryServerThread(const WorkerParts& parts, TVantixCallbackObject& queue)
    : TVantixCallbackThread("history feed", parts, queue,
                            Switches{.CreateOwnCallback = true, .BatchEnabled = true},
                            Stream::kHistory) {}

com::HRESULT THistoryServerThread::DeliverOne() {
  // Each history record also carries the tag, record count and more-data flag copied from its job.
  return DeliverCurrent(Current, records_, 1, callback(), "host feed: DeliverHistory",
                        [&](HostDataCallback& host) { return host.DeliverHistory(records_[0]); });
}

com::HRESULT THistoryServerThread::DeliverTen() {
  return DeliverCurrent(Current, records_, kBatchSize, callback(), "host feed: DeliverHistory10",
                        [&](HostDataCallback& host) {
                          return host.DeliverHistory10(std::span<const HistoryRecord>(records_));
                        });
}

}  // namespace hostfeed
