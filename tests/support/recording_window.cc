/*
 * Keeps a list of every post the window registry delivers to this window, with the clock's tick
 * and whether it was accepted, all under mutex_. Registering and unregistering the handle go
 * through the registry outside mutex_, because the registry holds its own lock while it calls
 * Accept. Accepted copies the list under the lock and filters it, and AcceptedMessages and
 * AcceptedCount build on that copy, so refused posts never show up in them.
 */
#include "recording_window.h"

namespace testsupport {

RecordingWindow::RecordingWindow(runtime::Clock& clock, bool with_handle) : clock_(clock) {
  if (with_handle) handle_ = runtime::WindowRegistry::Instance().Register(*this);
}

RecordingWindow::~RecordingWindow() { Destroy(); }

runtime::WindowHandle RecordingWindow::Handle() const {
  base::MutexLock lock(mutex_);
  return handle_;
}

runtime::WindowHandle RecordingWindow::CreateHandle() {
  {
    base::MutexLock lock(mutex_);
    // A handle that is already set, or one left stale by Destroy, is returned without registering
    // again.
    if (handle_ != runtime::kNoWindow || destroyed_) return handle_;
  }
  // Registered outside mutex_: a post holds the registry's lock while it
  // takes mutex_ in Accept.
  const runtime::WindowHandle handle = runtime::WindowRegistry::Instance().Register(*this);
  base::MutexLock lock(mutex_);
  handle_ = handle;
  return handle_;
}

void RecordingWindow::FailWith(std::uint32_t error) {
  base::MutexLock lock(mutex_);
  fail_with_ = error;
}

void RecordingWindow::Destroy() {
  runtime::WindowHandle handle = runtime::kNoWindow;
  {
    base::MutexLock lock(mutex_);
    // Destroy runs only once, so the destructor's call after an explicit Destroy returns here;
    // handle_ keeps its stale value.
    if (destroyed_) return;
    destroyed_ = true;
    handle = handle_;
  }
  if (handle != runtime::kNoWindow) runtime::WindowRegistry::Instance().Unregister(handle);
}

std::uint32_t RecordingWindow::Accept(runtime::WindowHandle, std::uint32_t msg, std::int32_t wparam,
                                      std::int32_t lparam) {
  const std::uint32_t tick = clock_.TickCount();
  base::MutexLock lock(mutex_);
  // A refused post is still recorded, marked not accepted, and the poster gets the same error code
  // back.
  posts_.push_back({msg, wparam, lparam, tick, fail_with_ == runtime::kNoError});
  return fail_with_;
}

std::vector<RecordedPost> RecordingWindow::Posts() {
  base::MutexLock lock(mutex_);
  return posts_;
}

std::vector<RecordedPost> RecordingWindow::Accepted() {
  base::MutexLock lock(mutex_);
  std::vector<RecordedPost> accepted;
  for (const auto& p : posts_) {
    if (p.accepted) accepted.push_back(p);
  }
  return accepted;
}

std::vector<std::uint32_t> RecordingWindow::AcceptedMessages() {
  std::vector<std::uint32_t> msgs;
  for (const auto& p : Accepted()) msgs.push_back(p.msg);
  return msgs;
}

std::size_t RecordingWindow::AcceptedCount() { return Accepted().size(); }

}  // namespace testsupport
