// MessageLoop: the plain main-thread message loop, and Window, a message
// target whose posted messages the loop hands to a handler.
//
// Everything posted to the loop (window messages through PostMessage and
// closures through PostTask) is handled one item at a time, in posting order,
// on the thread that runs the loop. A message to a window destroyed before its
// turn is dropped. The loop's queue of window messages holds at most
// `message_limit` entries; a post beyond that fails with kErrorNotEnoughQuota.
// Closures are for work that must run on the loop's thread (broker and host
// events); they are not counted against the limit.
//
// PostTask, Quit and posts through the registry may come from any thread;
// Run, RunUntilIdle, RunOne and RunUntil belong to the loop's thread, and so
// do Window's constructor, CreateHandle, DestroyHandle and destructor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "base/thread_annotations.h"
#include "runtime/message_target.h"
#include "runtime/ring_queue.h"
#include "runtime/task_poster.h"

namespace runtime {

class Window;

class MessageLoop final : public MessageSink, public TaskPoster {
 public:
  static constexpr std::size_t kDefaultMessageLimit = 10000;

  explicit MessageLoop(std::size_t message_limit = kDefaultMessageLimit);
  ~MessageLoop() override;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Queues a closure. Any thread.
  void PostTask(std::function<void()> task) override EXCLUDES(mutex_);

  // Handles items until Quit() is called.
  void Run();
  // Makes Run() return after the item in progress. Any thread.
  void Quit() EXCLUDES(mutex_);

  // Handles what is queued, including what those handlers queue, without
  // waiting. Returns the number of items handled.
  std::size_t RunUntilIdle();
  // Waits up to `timeout` for an item and handles it. Returns true if one was handled.
  bool RunOne(std::chrono::milliseconds timeout);
  // Handles items until `done()` is true; false if `timeout` passed first.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Called by the window registry with its lock held.
  std::uint32_t Accept(WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                       std::int32_t lparam) override EXCLUDES(mutex_);

 private:
  friend class Window;

  struct Item {
    WindowHandle handle = kNoWindow;  // kNoWindow: a closure
    std::uint32_t msg = 0;
    std::int32_t wparam = 0;
    std::int32_t lparam = 0;
    std::function<void()> task;
  };

  bool TakeOne(Item& item, std::chrono::milliseconds timeout) EXCLUDES(mutex_);
  void Handle(Item& item);

  const std::size_t message_limit_;
  // Lock order: the window registry's lock, when held, comes before mutex_
  // (a post reaches Accept with it held). Handlers run without mutex_.
  base::Mutex mutex_;
  base::CondVar queued_;
  RingQueue<Item> items_ GUARDED_BY(mutex_);
  std::size_t pending_messages_ GUARDED_BY(mutex_) = 0;
  std::atomic<bool> quit_{false};

  std::unordered_map<WindowHandle, Window*> windows_;  // loop thread only
};

class Window : public OwnedWindow {
 public:
  using Handler = std::function<void(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam)>;

  Window(MessageLoop& loop, Handler handler);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle CreateHandle() override;
  // Destroys the handle: later posts fail with 1400 and queued ones are dropped.
  void DestroyHandle();

  WindowHandle Handle() const override { return handle_.load(std::memory_order_acquire); }

 private:
  friend class MessageLoop;
  MessageLoop& loop_;
  Handler handler_;
  std::atomic<WindowHandle> handle_{kNoWindow};
};

}  // namespace runtime
