// Checkable locking: Clang's thread-safety attributes behind macros that are
// empty for other compilers, and a mutex and scoped lock the analysis
// understands (the standard library's are not annotated).
//
// Write the lock beside the data it guards:
//
//   base::Mutex OrderBookLock;
//   std::vector<Order> orders_ GUARDED_BY(OrderBookLock);
//   void Insert(Order o) REQUIRES(OrderBookLock);
//
// The Clang build (-Wthread-safety -Werror) rejects any access that does not
// hold the lock.
#pragma once

#include <mutex>

#if defined(__clang__)
#define ORDERSERVER_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORDERSERVER_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ORDERSERVER_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ORDERSERVER_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ORDERSERVER_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ORDERSERVER_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) ORDERSERVER_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ORDERSERVER_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) ORDERSERVER_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ORDERSERVER_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORDERSERVER_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ORDERSERVER_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) ORDERSERVER_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ORDERSERVER_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) ORDERSERVER_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ORDERSERVER_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace base {

// A std::mutex the analysis can follow. Also a BasicLockable, so it works
// with std::condition_variable_any.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // For std::condition_variable, which needs the standard mutex itself.
  std::mutex& native() RETURN_CAPABILITY(this) { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace base
