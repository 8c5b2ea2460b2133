// Hand-offs the race detector cannot see.
//
// A value handed from one thread to another through a library built without
// ThreadSanitizer (Qt's posted-event queue, whose lock is Qt's own) is safely
// ordered, but the detector sees the writes on one side and the reads on the
// other with nothing between them. The sending thread calls
// HappensBefore(key) after its last write and before the hand-off; the
// receiving thread calls HappensAfter(key) before its first read. `key` is
// the address of what is handed over, so unrelated hand-offs stay unordered
// and races around them are still found.
//
// Both do nothing in builds without ThreadSanitizer. Any thread.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ORDERSERVER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORDERSERVER_TSAN 1
#endif
#endif

#if defined(ORDERSERVER_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace base {

inline void HappensBefore([[maybe_unused]] const void* key) {
#if defined(ORDERSERVER_TSAN)
  __tsan_release(const_cast<void*>(key));
#endif
}

inline void HappensAfter([[maybe_unused]] const void* key) {
#if defined(ORDERSERVER_TSAN)
  __tsan_acquire(const_cast<void*>(key));
#endif
}

}  // namespace base
