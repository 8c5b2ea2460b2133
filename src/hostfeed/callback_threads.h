// The worker threads that drain the delivery queues: TVantixCallbackThread and
// its four kinds.
//
// Each delivery thread (quotes, depth, history) owns one instance of the
// host's data component, made on the thread itself through the factory, and
// calls the host only through it. A pass delivers the jobs the previous pass
// took from the queue, front first: a block of up to kBlockMaximum jobs when
// block delivery is on and at least kBlockMinimum are pending, else ten at a
// time when batching is on and ten remain, else one. After every Burst
// deliveries the thread yields and adapts Burst: longer while a burst takes at
// most kBurstTargetMs, shorter when it takes longer. Once every pending job is
// delivered the thread takes the whole queue at once. Every delivered job,
// whether the call succeeded or not, goes to the dispose queue; the dispose
// thread's own delivery gives a job back to the pool.
//
// A delivery the host does not answer in time is late, not failed: the host
// may be slow (paused, busy), and the thread goes on; its observer hears of
// the first late delivery of a run and of the answer that ends it. A failed
// delivery (the host gone, a refusal, no host instance) makes the thread
// inactive (Active false) and its queue stop accepting, until the thread
// ends or is told to renew its host instance (RenewInstance: the host came
// back); the observer hears of both. Jobs still pending when the thread ends
// go to the dispose queue — but the history thread's go back to the front of
// its queue, and its queue keeps what it holds while the thread is inactive
// or restarted: a history answer the host asked for is never dropped.
//
// Threads are made with Create and free themselves once asked to terminate;
// the creator must not touch a thread after Terminate(). Time (ticks and
// sleeps) comes from the given clock. Pending, Current, Burst and SleepMs
// belong to the worker; Active and Burst are readable from any thread.
//
// REQUIRES: the pool, the queues, the clock, the factory and the WorkerCount
// outlive the thread; WorkerCount tells when it has let go of them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/thread_annotations.h"
#include "hostfeed/callback_queue.h"
#include "hostfeed/data_stream_job.h"
#include "hostfeed/host_callback.h"
#include "runtime/clock.h"
#include "runtime/tas_thread.h"

namespace hostfeed {

inline constexpr int kBlockMinimum = 51;
inline constexpr int kBlockMaximum = 1000;
inline constexpr int kBatchSize = 10;
inline constexpr std::uint32_t kBurstTargetMs = 250;
inline constexpr std::uint32_t kIdleSleepMs = 50;
inline constexpr std::uint32_t kInactiveSleepMs = 100;

// The number of worker threads of one feed that still use its pool, queues
// and clock. Any thread. The lock is a leaf.
class WorkerCount {
 public:
  void Add() EXCLUDES(lock_);
  void Done() EXCLUDES(lock_);
  int Live() EXCLUDES(lock_);
  // Waits until at most `live` workers remain or `limit` passes.
  bool WaitForAtMost(int live, std::chrono::milliseconds limit) EXCLUDES(lock_);

 private:
  base::Mutex lock_;
  base::CondVar changed_;
  int live_ GUARDED_BY(lock_) = 0;
};

// The three kinds of data a feed delivers, one thread each.
enum class Stream { kQuotes, kDepth, kHistory };
// "Quote", "Depth" or "History".
const char* StreamName(Stream stream);

// Hears what the delivery threads meet, on their own threads: it must be
// thread-safe and must not block.
class DeliveryObserver {
 public:
  virtual ~DeliveryObserver() = default;
  // A delivery went unanswered past its time limit (the first of a run).
  virtual void OnDeliveryLate(Stream stream) = 0;
  // A delivery was answered again, after `late` that were not in time.
  virtual void OnDeliveryAnswered(Stream stream, int late) = 0;
  // The thread stopped delivering, for `reason`.
  virtual void OnDeliveryStopped(Stream stream, const std::string& reason) = 0;
  // It delivers again, to a new host instance.
  virtual void OnDeliveryResumed(Stream stream) = 0;
};

// What every worker of a feed shares.
struct WorkerParts {
  runtime::Clock& clock;
  TDataStreamBuffer& pool;
  TVantixCallbackObject& dispose_queue;
  HostDataCallbackFactory* factory;  // null: no host instance, deliveries fail
  WorkerCount& workers;
  DeliveryObserver* observer = nullptr;  // null: nobody hears
};

class TVantixCallbackThread : public runtime::TasThread {
 public:
  bool IsActive() const { return Active.load(std::memory_order_acquire); }
  // Asks the thread to drop its host instance and make a new one before its
  // next pass, and to deliver again if it had stopped. Any thread.
  void RenewInstance() { renew_.store(true, std::memory_order_release); }
  // Deliveries between two yields at the moment.
  std::int32_t CurrentBurst() const { return Burst.load(std::memory_order_relaxed); }

 protected:
  struct Switches {
    bool CreateOwnCallback = false;
    bool BatchEnabled = false;
    bool BlockEnabled = false;
  };
  TVantixCallbackThread(std::string name, const WorkerParts& parts, TVantixCallbackObject& queue,
                        Switches switches, Stream stream = Stream::kQuotes);
  ~TVantixCallbackThread() override;

  // Called by Create once the object is whole: resets the queue, starts the
  // thread, waits for it at its gate and, unless `deferred`, opens the gate.
  void Launch(bool deferred);

  // One delivery each, answering what became of it (HostDataCallback's
  // codes; E_POINTER without a host instance). DeliverOne and DeliverTen
  // deliver Current[0] resp. Current[0..9]; the caller disposes them
  // afterwards (a slot left null is not disposed). DeliverBlock takes the
  // front of Pending itself, disposes it and reports how many jobs it
  // consumed.
  virtual com::HRESULT DeliverOne() { return com::S_OK; }
  virtual com::HRESULT DeliverTen() { return com::S_OK; }
  virtual com::HRESULT DeliverBlock(int& consumed) {
    consumed = 0;
    return com::S_OK;
  }

  // Hands the jobs of `jobs` to the dispose queue, in order.
  void Dispose(JobList& jobs) { parts_.dispose_queue.EnqueueList(jobs); }

  HostDataCallback* callback() { return Callback.get(); }
  TDataStreamBuffer& pool() { return parts_.pool; }

  JobList Pending;
  std::array<TDataStreamJob*, kBatchSize> Current{};

 private:
  void Execute() override;
  void DoTerminate() override;
  void RunPass();
  // Runs one of the delivery operations inside the thread's error guard and
  // acts on its outcome; false when the thread must stop delivering.
  template <class Delivery>
  bool Guarded(Delivery delivery);
  void HandOffCurrent(int count);
  void Fail(const std::string& reason);
  // Makes the host instance (anew); false, with the thread stopped, when it
  // cannot be made.
  bool MakeInstance();

  const WorkerParts parts_;
  TVantixCallbackObject& Queue;
  const Switches switches_;
  const Stream stream_;
  std::unique_ptr<HostDataCallback> Callback;
  std::atomic<bool> Active{true};
  std::atomic<bool> renew_{false};
  std::uint32_t SleepMs = kInactiveSleepMs;
  std::atomic<std::int32_t> Burst{1};
  int late_run_ = 0;  // deliveries in a row the host did not answer in time
};

// Gives delivered jobs back to the pool.
class TDataDisposeThread final : public TVantixCallbackThread {
 public:
  static TDataDisposeThread* Create(const WorkerParts& parts, TVantixCallbackObject& queue);

 private:
  TDataDisposeThread(const WorkerParts& parts, TVantixCallbackObject& queue);
  com::HRESULT DeliverOne() override;
};

// Delivers quote records: one, ten, or a block of up to a thousand.
class TSnapshotServerThread final : public TVantixCallbackThread {
 public:
  // With `deferred`, the creator opens the gate itself (SignalStart).
  static TSnapshotServerThread* Create(const WorkerParts& parts, TVantixCallbackObject& queue,
                                       bool deferred);

 private:
  TSnapshotServerThread(const WorkerParts& parts, TVantixCallbackObject& queue);
  com::HRESULT DeliverOne() override;
  com::HRESULT DeliverTen() override;
  com::HRESULT DeliverBlock(int& consumed) override;

  std::vector<QuoteRecord> records_;  // kBlockMaximum rows, lent the jobs' values
};

// Delivers depth records: one or ten.
class TDepthServerThread final : public TVantixCallbackThread {
 public:
  static TDepthServerThread* Create(const WorkerParts& parts, TVantixCallbackObject& queue);

 private:
  TDepthServerThread(const WorkerParts& parts, TVantixCallbackObject& queue);
  com::HRESULT DeliverOne() override;
  com::HRESULT DeliverTen() override;

  std::array<QuoteRecord, kBatchSize> records_;
};

// Delivers history records: one or ten.
class THistoryServerThread final : public TVantixCallbackThread {
 public:
  static THistoryServerThread* Create(const WorkerParts& parts, TVantixCallbackObject& queue);

 private:
  THistoryServerThread(const WorkerParts& parts, TVantixCallbackObject& queue);
  com::HRESULT DeliverOne() override;
  com::HRESULT DeliverTen() override;

  std::array<HistoryRecord, kBatchSize> records_;
};

}  // namespace hostfeed
