#include "hostfeed/host_feed.h"

#include "base/swallowed_failure.h"
#include "runtime/terminating.h"

namespace hostfeed {

HostFeed::HostFeed(runtime::Clock& clock, HostDataCallbackFactory* factory,
                   std::int32_t pool_capacity)
    : JobPool(pool_capacity, pool_capacity * kJobPoolKeepFactor),
      DisposeQueue(JobPool, nullptr),
      QuoteQueue(JobPool, &DisposeQueue),
      DepthQueue(JobPool, &DisposeQueue),
      HistoryQueue(JobPool, &DisposeQueue, /*keeps_jobs=*/true),
      parts_{clock, JobPool, DisposeQueue, factory, workers_} {
  QuoteQueue.SetPrintBound(kPrintBacklog);
  DisposeThread = TDataDisposeThread::Create(parts_, DisposeQueue);
}

HostFeed::~HostFeed() {
  // Once the application terminates, the threads end and free themselves on
  // their own and must not be touched; otherwise they are asked to end. The
  // delivery threads hand their leftovers to the dispose queue as they end;
  // the dispose thread ends last. Jobs still queued go back to the pool with
  // the queues.
  if (runtime::ApplicationTerminating()) {
    QuoteThread = nullptr;
    DepthThread = nullptr;
    HistoryThread = nullptr;
  } else {
    StopThreads();
    workers_.WaitForAtMost(1, std::chrono::hours(1));
    DisposeThread->Terminate();
  }
  workers_.WaitForAtMost(0, std::chrono::hours(1));
}

void HostFeed::StartThreads() {
  if (QuoteThread == nullptr) {
    QuoteThread = TSnapshotServerThread::Create(parts_, QuoteQueue, /*deferred=*/true);
    QuoteThread->SetPriority(runtime::TasThread::Priority::kNormal);
    QuoteThread->SignalStart();
  }
  if (DepthThread == nullptr) DepthThread = TDepthServerThread::Create(parts_, DepthQueue);
  if (HistoryThread == nullptr) HistoryThread = THistoryServerThread::Create(parts_, HistoryQueue);
}

void HostFeed::RenewInstances() {
  for (TVantixCallbackThread* thread : {static_cast<TVantixCallbackThread*>(QuoteThread),
                                        static_cast<TVantixCallbackThread*>(DepthThread),
                                        static_cast<TVantixCallbackThread*>(HistoryThread)}) {
    if (thread != nullptr) thread->RenewInstance();
  }
}

void HostFeed::StopThreads() {
  for (TVantixCallbackThread* thread : {static_cast<TVantixCallbackThread*>(QuoteThread),
                                        static_cast<TVantixCallbackThread*>(DepthThread),
                                        static_cast<TVantixCallbackThread*>(HistoryThread)}) {
    if (thread == nullptr) continue;
    try {
      thread->Terminate();
    } catch (...) {
      base::RecordSwallowedFailure("host feed: end a delivery thread");
    }
  }
  QuoteThread = nullptr;
  DepthThread = nullptr;
  HistoryThread = nullptr;
}

}  // namespace hostfeed
