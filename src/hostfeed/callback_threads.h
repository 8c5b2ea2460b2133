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
// A failed delivery (a failure code, an error from the host, or no host
// instance) makes the thread inactive (Active false) and its queue stop
// accepting; it stays so until the thread ends. Jobs still pending when the
// thread ends go to the dispose queue.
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

// What every worker of a feed shares.
struct WorkerParts {
  runtime::Clock& clock;
  TDataStreamBuffer& pool;
  TVantixCallbackObject& dispose_queue;
  HostDataCallbackFactory* factory;  // null: no host instance, deliveries fail
  WorkerCount& workers;
};

class TVantixCallbackThread : public runtime::TasThread {
 public:
  bool IsActive() const { return Active.load(std::memory_order_acquire); }
  // Deliveries between two yields at the moment.
  std::int32_t CurrentBurst() const { return Burst.load(std::memory_order_relaxed); }

 protected:
  struct Switches {
    bool CreateOwnCallback = false;
    bool BatchEnabled = false;
    bool BlockEnabled = false;
  };
  TVantixCallbackThread(std::string name, const WorkerParts& parts, TVantixCallbackObject& queue,
                        Switches switches);
  ~TVantixCallbackThread() override;

  // Called by Create once the object is whole: resets the queue, starts the
  // thread, waits for it at its gate and, unless `deferred`, opens the gate.
  void Launch(bool deferred);

  // One delivery each; true on success. DeliverOne and DeliverTen deliver
  // Current[0] resp. Current[0..9]; the caller disposes them afterwards
  // (a slot left null is not disposed). DeliverBlock takes the front of
  // Pending itself, disposes it and reports how many jobs it consumed.
  virtual bool DeliverOne() { return true; }
  virtual bool DeliverTen() { return true; }
  virtual bool DeliverBlock(int& consumed) {
    consumed = 0;
    return true;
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
  // Runs one of the delivery operations inside the thread's error guard.
  template <class Delivery>
  bool Guarded(Delivery delivery);
  void HandOffCurrent(int count);
  void Fail();

  const WorkerParts parts_;
  TVantixCallbackObject& Queue;
  const Switches switches_;
  std::unique_ptr<HostDataCallback> Callback;
  std::atomic<bool> Active{true};
  std::uint32_t SleepMs = kInactiveSleepMs;
  std::atomic<std::int32_t> Burst{1};
};

// Gives delivered jobs back to the pool.
class TDataDisposeThread final : public TVantixCallbackThread {
 public:
  static TDataDisposeThread* Create(const WorkerParts& parts, TVantixCallbackObject& queue);

 private:
  TDataDisposeThread(const WorkerParts& parts, TVantixCallbackObject& queue);
  bool DeliverOne() override;
};

// Delivers quote records: one, ten, or a block of up to a thousand.
class TSnapshotServerThread final : public TVantixCallbackThread {
 public:
  // With `deferred`, the creator opens the gate itself (SignalStart).
  static TSnapshotServerThread* Create(const WorkerParts& parts, TVantixCallbackObject& queue,
                                       bool deferred);

 private:
  TSnapshotServerThread(const WorkerParts& parts, TVantixCallbackObject& queue);
  bool DeliverOne() override;
  bool DeliverTen() override;
  bool DeliverBlock(int& consumed) override;

  std::vector<QuoteRecord> records_;  // kBlockMaximum rows, lent the jobs' values
};

// Delivers depth records: one or ten.
class TDepthServerThread final : public TVantixCallbackThread {
 public:
  static TDepthServerThread* Create(const WorkerParts& parts, TVantixCallbackObject& queue);

 private:
  TDepthServerThread(const WorkerParts& parts, TVantixCallbackObject& queue);
  bool DeliverOne() override;
  bool DeliverTen() override;

  std::array<QuoteRecord, kBatchSize> records_;
};

// Delivers history records: one or ten.
class THistoryServerThread final : public TVantixCallbackThread {
 public:
  static THistoryServerThread* Create(const WorkerParts& parts, TVantixCallbackObject& queue);

 private:
  THistoryServerThread(const WorkerParts& parts, TVantixCallbackObject& queue);
  bool DeliverOne() override;
  bool DeliverTen() override;

  std::array<HistoryRecord, kBatchSize> records_;
};

}  // namespace hostfeed
