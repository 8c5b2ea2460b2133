/*
 * One process-wide map from handle to sink, under one mutex. Post calls the sink's Accept while
 * still holding that mutex, so Unregister cannot finish while a post to that handle is under way.
 */
#include "runtime/message_target.h"

namespace runtime {

WindowRegistry& WindowRegistry::Instance() {
  static WindowRegistry* registry = new WindowRegistry;  // lives until process end
  return *registry;
}

WindowHandle WindowRegistry::Register(MessageSink& sink) {
  base::MutexLock lock(mutex_);
  WindowHandle handle = next_handle_++;
  // On wrap-around, numbering restarts at 0x10000, so 0 (kNoWindow) is never handed out.
  if (next_handle_ == kNoWindow) next_handle_ = 0x10000;
  windows_[handle] = &sink;
  return handle;
}

void WindowRegistry::Unregister(WindowHandle handle) {
  base::MutexLock lock(mutex_);
  windows_.erase(handle);
}

bool WindowRegistry::Exists(WindowHandle handle) {
  base::MutexLock lock(mutex_);
  return windows_.count(handle) != 0;
}

std::uint32_t WindowRegistry::Post(WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                                   std::int32_t lparam) {
  base::MutexLock lock(mutex_);
  auto it = windows_.find(handle);
  if (it == windows_.end()) return kErrorInvalidWindowHandle;
  return it->second->Accept(handle, msg, wparam, lparam);
}

}  // namespace runtime
