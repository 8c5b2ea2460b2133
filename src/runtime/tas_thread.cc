#include "runtime/tas_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/swallowed_failure.h"
#include "runtime/terminating.h"

namespace runtime {
namespace {

// Niceness of a below-normal thread: one step down from the process's own.
constexpr int kBelowNormalNiceness = 2;

// The live-thread count. g_live_lock is never held together with another lock.
base::Mutex g_live_lock;
base::CondVar g_live_changed;
int g_live_threads GUARDED_BY(g_live_lock) = 0;

void LiveThreadEnded() EXCLUDES(g_live_lock) {
  base::MutexLock lock(g_live_lock);
  --g_live_threads;
  g_live_changed.NotifyAll();
}

}  // namespace

TasThread::TasThread(std::string name) : name_(std::move(name)) {}

TasThread::~TasThread() {
  // A Terminate() in progress on another thread holds state_lock_; wait for it
  // to let go before the lock and the condition are destroyed.
  { base::MutexLock lock(state_lock_); }
  // A self-deleting thread is destroyed on its own thread; a joinable handle
  // would then terminate the process, so it is released first.
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      Terminate();
      thread_.join();
    }
  }
}

void TasThread::Start() {
  {
    base::MutexLock lock(g_live_lock);
    ++g_live_threads;
  }
  try {
    thread_ = std::thread(&TasThread::Body, this);
  } catch (...) {
    LiveThreadEnded();  // no body will end: it never started
    throw;
  }
  if (free_on_terminate_) thread_.detach();
}

void TasThread::Body(TasThread* self) {
  // Made first: a self-freeing object is gone before the body's end, and a
  // catch block should not allocate.
  const std::string body_place = "thread body: " + self->name_;
  const std::string end_place = "thread end: " + self->name_;
  pthread_setname_np(pthread_self(), self->name_.substr(0, 15).c_str());
  self->native_tid_.store(static_cast<int>(::syscall(SYS_gettid)), std::memory_order_release);
  self->ApplyPriority();
  try {
    self->Execute();
  } catch (...) {
    // A body's failure ends the thread, never the process.
    base::RecordSwallowedFailure(body_place);
  }
  try {
    self->DoTerminate();
  } catch (...) {
    base::RecordSwallowedFailure(end_place);
  }
  if (self->free_on_terminate_) delete self;
  LiveThreadEnded();
}

void TasThread::Terminate() {
  // The flag is set under state_lock_: a self-freeing body that sees it can
  // end only after this call has let go of the lock (see the destructor).
  base::MutexLock lock(state_lock_);
  terminated_.store(true, std::memory_order_release);
  state_changed_.NotifyAll();
}

void TasThread::TerminateAndJoin() {
  Terminate();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TasThread::ShouldStop() const { return Terminated() || ApplicationTerminating(); }

void TasThread::WaitForStartSignal() {
  base::MutexLock lock(state_lock_);
  waiting_for_start_ = true;
  state_changed_.NotifyAll();
  while (true) {
    if (state_changed_.WaitFor(
            state_lock_, std::chrono::milliseconds(500),
            [this]() REQUIRES(state_lock_) { return start_event_ || Terminated(); }) &&
        start_event_) {
      start_event_ = false;  // manual reset
      break;
    }
    state_lock_.unlock();
    std::this_thread::yield();
    state_lock_.lock();
    if (ShouldStop()) break;
  }
  waiting_for_start_ = false;
}

bool TasThread::IsWaitingForStart() {
  base::MutexLock lock(state_lock_);
  return waiting_for_start_;
}

void TasThread::WaitUntilWaitingForStart(std::uint32_t poll_ms) {
  base::MutexLock lock(state_lock_);
  while (!waiting_for_start_) {
    state_changed_.WaitFor(state_lock_, std::chrono::milliseconds(poll_ms));
    if (ShouldStop()) break;
  }
}

void TasThread::SignalStart() {
  base::MutexLock lock(state_lock_);
  start_event_ = true;
  state_changed_.NotifyAll();
}

void TasThread::SetPriority(Priority priority) {
  priority_.store(priority, std::memory_order_release);
  ApplyPriority();
}

void TasThread::ApplyPriority() {
  int tid = native_tid_.load(std::memory_order_acquire);
  if (tid == 0) return;  // applied when the thread starts
  int base = getpriority(PRIO_PROCESS, 0);
  int nice = priority_.load() == Priority::kBelowNormal ? base + kBelowNormalNiceness : base;
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);  // failure leaves the priority as is
}

int TasThread::LiveThreadCount() {
  base::MutexLock lock(g_live_lock);
  return g_live_threads;
}

bool TasThread::WaitForLiveThreads(std::chrono::milliseconds limit) {
  base::MutexLock lock(g_live_lock);
  return g_live_changed.WaitFor(g_live_lock, limit,
                                []() REQUIRES(g_live_lock) { return g_live_threads == 0; });
}

}  // namespace runtime
