// Window handles, posted messages and the targets that receive them.
//
// A window is anything that owns a handle in the WindowRegistry and a queue
// (a MessageSink) that posted messages land in; the queue belongs to a message
// loop that runs the window's handler later on its own thread. PostMessage is
// the non-blocking post: it either queues (message id, wparam, lparam) and
// returns kNoError, or fails with an error code. A handle that was never made
// or whose window was destroyed fails with kErrorInvalidWindowHandle (1400).
//
// MessageTarget is what senders hold: an object that may or may not have a
// window handle at the moment of the post.
//
// The registry is process-wide and thread-safe: any thread may post, and a
// window's destruction waits for a post in progress to its queue to finish.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "base/thread_annotations.h"

namespace runtime {

using WindowHandle = std::uint32_t;  // 0 = no window
inline constexpr WindowHandle kNoWindow = 0;

// Error codes of a failed post.
inline constexpr std::uint32_t kNoError = 0;
inline constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr std::uint32_t kErrorNotEnoughQuota = 1816;  // the window's queue is full

// The queue behind a window handle.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Queues one message for `handle` without blocking. Returns kNoError or the
  // failure's code. Called with the registry's lock held: must not post or
  // register windows itself.
  virtual std::uint32_t Accept(WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                               std::int32_t lparam) = 0;
};

class WindowRegistry {
 public:
  static WindowRegistry& Instance();

  // Makes a new handle whose posts go to `sink`. Handles are never reused.
  WindowHandle Register(MessageSink& sink) EXCLUDES(mutex_);
  // Destroys a handle; later posts to it fail with 1400. Waits for a post in progress.
  void Unregister(WindowHandle handle) EXCLUDES(mutex_);
  bool Exists(WindowHandle handle) EXCLUDES(mutex_);

  std::uint32_t Post(WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                     std::int32_t lparam) EXCLUDES(mutex_);

 private:
  // Lock order: Post calls the sink's Accept with mutex_ held, so mutex_
  // comes before every sink's own lock; nothing takes mutex_ inside a sink.
  base::Mutex mutex_;
  WindowHandle next_handle_ GUARDED_BY(mutex_) = 0x10000;
  std::unordered_map<WindowHandle, MessageSink*> windows_ GUARDED_BY(mutex_);
};

// The platform's asynchronous post. Returns kNoError or the failure's code.
inline std::uint32_t PostMessage(WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                                 std::int32_t lparam) {
  return WindowRegistry::Instance().Post(handle, msg, wparam, lparam);
}

// Something that owns (or will own) a window: the receiver of delayed and
// periodic posts. Senders do not own their targets.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // The window's handle, or kNoWindow while it has none. Any thread.
  virtual WindowHandle Handle() const = 0;
  bool HandleAllocated() const { return Handle() != kNoWindow; }
};

// A target that is itself the window's owner and can make its handle on
// demand (the controller makes sure its handle exists before it queues posts).
// CreateHandle belongs to the thread of the window's loop.
class OwnedWindow : public MessageTarget {
 public:
  // Makes the handle if there is none yet; returns it.
  virtual WindowHandle CreateHandle() = 0;
};

}  // namespace runtime
