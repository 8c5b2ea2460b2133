/*
 * Keeps one FIFO of items that both window messages and closures enter, under mutex_. Accept
 * (reached through the registry) and PostTask push under the lock and wake one waiter. TakeOne
 * pops one item under the lock, and Handle runs it with the lock released. Closures run directly;
 * messages go through windows_ to their window's handler. Run, RunUntilIdle, RunOne and RunUntil
 * differ only in how long they wait for the next item. A Window enters the registry and windows_
 * in CreateHandle and leaves both in DestroyHandle.
 */
#include "runtime/message_loop.h"

#include <algorithm>

namespace runtime {

MessageLoop::MessageLoop(std::size_t message_limit) : message_limit_(message_limit) {}

MessageLoop::~MessageLoop() = default;

void MessageLoop::PostTask(std::function<void()> task) {
  Item item;
  item.task = std::move(task);
  base::MutexLock lock(mutex_);
  items_.push_back(std::move(item));
  queued_.NotifyOne();
}

std::uint32_t MessageLoop::Accept(WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                                  std::int32_t lparam) {
  base::MutexLock lock(mutex_);
  // Only window messages are counted. With the default limit of 10000, the 10001st undelivered
  // message is refused until TakeOne removes one.
  if (pending_messages_ >= message_limit_) return kErrorNotEnoughQuota;
  Item item;
  item.handle = handle;
  item.msg = msg;
  item.wparam = wparam;
  item.lparam = lparam;
  items_.push_back(std::move(item));
  ++pending_messages_;
  queued_.NotifyOne();
  return kNoError;
}

bool MessageLoop::TakeOne(Item& item, std::chrono::milliseconds timeout) {
  base::MutexLock lock(mutex_);
  // The predicate also wakes on quit_, so a blocked Run returns soon after Quit. WaitFor returns
  // false only when the timeout passes with neither condition true.
  if (!queued_.WaitFor(mutex_, timeout,
                       [this]() REQUIRES(mutex_) { return !items_.empty() || quit_.load(); })) {
    return false;
  }
  // Woken by Quit with nothing queued: there is no item, so the caller sees false.
  if (items_.empty()) return false;
  item = items_.pop_front();
  // This mirrors Accept, which counted only window messages. Closures never touched
  // pending_messages_.
  if (item.handle != kNoWindow) --pending_messages_;
  return true;
}

void MessageLoop::Handle(Item& item) {
  if (item.handle == kNoWindow) {
    if (item.task) item.task();
    return;
  }
  auto it = windows_.find(item.handle);
  if (it == windows_.end()) return;  // the window was destroyed meanwhile
  it->second->handler_(item.msg, item.wparam, item.lparam);
}

void MessageLoop::Run() {
  quit_.store(false);
  Item item;
  while (!quit_.load()) {
    // The 500 ms bound makes the loop recheck quit_ even when no notification arrives.
    if (TakeOne(item, std::chrono::milliseconds(500))) Handle(item);
    // Resetting releases the handled closure and its captures now, instead of keeping them alive
    // through the next wait.
    item = Item();
  }
}

void MessageLoop::Quit() {
  base::MutexLock lock(mutex_);
  quit_.store(true);
  queued_.NotifyAll();
}

std::size_t MessageLoop::RunUntilIdle() {
  std::size_t handled = 0;
  Item item;
  // A zero timeout ends at the first empty check. Items that handlers post are already queued by
  // then, so this call handles them too.
  while (TakeOne(item, std::chrono::milliseconds(0))) {
    Handle(item);
    item = Item();
    ++handled;
  }
  return handled;
}

bool MessageLoop::RunOne(std::chrono::milliseconds timeout) {
  Item item;
  if (!TakeOne(item, timeout)) return false;
  Handle(item);
  return true;
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // done() is checked once more after the deadline, so a condition that became true in the last
    // step still counts as success.
    if (left.count() <= 0) return done();
    // Waits in slices of at most 50 ms, so done() is rechecked even when no item arrives.
    RunOne(std::min(left, std::chrono::milliseconds(50)));
  }
  return true;
}

Window::Window(MessageLoop& loop, Handler handler) : loop_(loop), handler_(std::move(handler)) {}

Window::~Window() { DestroyHandle(); }

WindowHandle Window::CreateHandle() {
  WindowHandle handle = Handle();
  // A repeated call returns the existing handle and registers nothing.
  if (handle != kNoWindow) return handle;
  handle = WindowRegistry::Instance().Register(loop_);
  loop_.windows_[handle] = this;
  // The map entry exists before the handle is published, so a thread that reads it through
  // Handle() can post and the loop will find the window.
  handle_.store(handle, std::memory_order_release);
  return handle;
}

void Window::DestroyHandle() {
  // The exchange makes a second call, such as the destructor after an explicit DestroyHandle,
  // return at once.
  WindowHandle handle = handle_.exchange(kNoWindow, std::memory_order_acq_rel);
  if (handle == kNoWindow) return;
  WindowRegistry::Instance().Unregister(handle);
  // Messages already queued for this handle no longer find their window in Handle and are dropped.
  loop_.windows_.erase(handle);
}

}  // namespace runtime
