// RecordingWindow: a window for tests that records every post it receives.
//
// It owns a real handle in the window registry, so posts reach it through the
// same PostMessage path as a loop's window. Each post is recorded with the
// clock's tick at that moment, whether it was accepted or refused; FailWith()
// makes later posts fail with an error code, Destroy() removes the window but
// Handle() keeps answering its stale number, so posts fail with 1400, and a
// window made with `with_handle` false never has one. Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "base/thread_annotations.h"
#include "runtime/clock.h"
#include "runtime/message_target.h"

namespace testsupport {

struct RecordedPost {
  std::uint32_t msg = 0;
  std::int32_t wparam = 0;
  std::int32_t lparam = 0;
  std::uint32_t tick = 0;
  bool accepted = false;
};

class RecordingWindow final : public runtime::OwnedWindow, private runtime::MessageSink {
 public:
  explicit RecordingWindow(runtime::Clock& clock, bool with_handle = true);
  ~RecordingWindow() override;

  runtime::WindowHandle Handle() const override EXCLUDES(mutex_);
  // Registers a handle for a window made without one.
  runtime::WindowHandle CreateHandle() override EXCLUDES(mutex_);

  // Later posts fail with `error` (kNoError accepts them again).
  void FailWith(std::uint32_t error) EXCLUDES(mutex_);
  void Destroy() EXCLUDES(mutex_);

  std::vector<RecordedPost> Posts() EXCLUDES(mutex_);
  std::vector<RecordedPost> Accepted() EXCLUDES(mutex_);
  std::vector<std::uint32_t> AcceptedMessages() EXCLUDES(mutex_);
  std::size_t AcceptedCount() EXCLUDES(mutex_);

 private:
  // Called by the registry with its lock held.
  std::uint32_t Accept(runtime::WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                       std::int32_t lparam) override EXCLUDES(mutex_);

  runtime::Clock& clock_;
  // Lock order: the registry's lock comes before mutex_ (a post holds it
  // while it calls Accept), so the registry is never called with mutex_ held.
  mutable base::Mutex mutex_;
  runtime::WindowHandle handle_ GUARDED_BY(mutex_) = runtime::kNoWindow;  // stale after Destroy()
  bool destroyed_ GUARDED_BY(mutex_) = false;
  std::uint32_t fail_with_ GUARDED_BY(mutex_) = runtime::kNoError;
  std::vector<RecordedPost> posts_ GUARDED_BY(mutex_);
};

}  // namespace testsupport
