#include "runtime/tas_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/terminating.h"

namespace runtime {
namespace {

// Niceness of a below-normal thread: one step down from the process's own.
constexpr int kBelowNormalNiceness = 2;

std::mutex g_live_lock;
std::condition_variable g_live_changed;
int g_live_threads = 0;  // guarded by g_live_lock

}  // namespace

TasThread::TasThread(std::string name) : name_(std::move(name)) {}

TasThread::~TasThread() {
  // A Terminate() in progress on another thread holds state_lock_; wait for it
  // to let go before the lock and the condition are destroyed.
  { std::lock_guard lock(state_lock_); }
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
    std::lock_guard lock(g_live_lock);
    ++g_live_threads;
  }
  thread_ = std::thread(&TasThread::Body, this);
  if (free_on_terminate_) thread_.detach();
}

void TasThread::Body(TasThread* self) {
  std::string name = self->name_.substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  self->native_tid_.store(static_cast<int>(::syscall(SYS_gettid)), std::memory_order_release);
  self->ApplyPriority();
  try {
    self->Execute();
  } catch (...) {
    // A body's failure ends the thread, never the process.
  }
  try {
    self->DoTerminate();
  } catch (...) {
  }
  if (self->free_on_terminate_) delete self;
  std::lock_guard lock(g_live_lock);
  --g_live_threads;
  g_live_changed.notify_all();
}

void TasThread::Terminate() {
  // The flag is set under state_lock_: a self-freeing body that sees it can
  // end only after this call has let go of the lock (see the destructor).
  std::lock_guard lock(state_lock_);
  terminated_.store(true, std::memory_order_release);
  state_changed_.notify_all();
}

void TasThread::TerminateAndJoin() {
  Terminate();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TasThread::ShouldStop() const { return Terminated() || ApplicationTerminating(); }

void TasThread::WaitForStartSignal() {
  std::unique_lock lock(state_lock_);
  waiting_for_start_ = true;
  state_changed_.notify_all();
  while (true) {
    if (state_changed_.wait_for(lock, std::chrono::milliseconds(500),
                                [this] { return start_event_ || Terminated(); }) &&
        start_event_) {
      start_event_ = false;  // manual reset
      break;
    }
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
    if (ShouldStop()) break;
  }
  waiting_for_start_ = false;
}

bool TasThread::IsWaitingForStart() {
  std::lock_guard lock(state_lock_);
  return waiting_for_start_;
}

void TasThread::WaitUntilWaitingForStart(std::uint32_t poll_ms) {
  std::unique_lock lock(state_lock_);
  while (!waiting_for_start_) {
    state_changed_.wait_for(lock, std::chrono::milliseconds(poll_ms));
    if (ShouldStop()) break;
  }
}

void TasThread::SignalStart() {
  std::lock_guard lock(state_lock_);
  start_event_ = true;
  state_changed_.notify_all();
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
  std::lock_guard lock(g_live_lock);
  return g_live_threads;
}

bool TasThread::WaitForLiveThreads(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_live_lock);
  return g_live_changed.wait_for(lock, limit, [] { return g_live_threads == 0; });
}

}  // namespace runtime
