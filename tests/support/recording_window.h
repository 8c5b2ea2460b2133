// RecordingWindow: a window for tests that records every post it receives.
//
// It owns a real handle in the window registry, so posts reach it through the
// same PostMessage path as a loop's window. Each post is recorded with the
// clock's tick at that moment, whether it was accepted or refused; FailWith()
// makes later posts fail with an error code, Destroy() removes the window but
// Handle() keeps answering its stale number, so posts fail with 1400, and a window made with `with_handle` false never has
// one. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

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

  runtime::WindowHandle Handle() const override;
  // Registers a handle for a window made without one.
  runtime::WindowHandle CreateHandle() override;

  // Later posts fail with `error` (kNoError accepts them again).
  void FailWith(std::uint32_t error);
  void Destroy();

  std::vector<RecordedPost> Posts();
  std::vector<RecordedPost> Accepted();
  std::vector<std::uint32_t> AcceptedMessages();
  std::size_t AcceptedCount();

 private:
  std::uint32_t Accept(runtime::WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                       std::int32_t lparam) override;

  runtime::Clock& clock_;
  mutable std::mutex mutex_;
  runtime::WindowHandle handle_ = runtime::kNoWindow;  // guarded by mutex_; stale after Destroy()
  bool destroyed_ = false;                             // guarded by mutex_
  std::uint32_t fail_with_ = runtime::kNoError;        // guarded by mutex_
  std::vector<RecordedPost> posts_;                    // guarded by mutex_
};

}  // namespace testsupport
