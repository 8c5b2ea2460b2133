// Checkable locking: Clang's thread-safety attributes behind macros that are
// empty for other compilers, and a mutex, scoped lock and condition variable
// the analysis understands (the standard library's are not annotated).
//
// Write the lock beside the data it guards:
//
//   base::Mutex OrderBookLock;
//   std::vector<Order> orders_ GUARDED_BY(OrderBookLock);
//   void Insert(Order o) REQUIRES(OrderBookLock);
//
// The Clang build (-Wthread-safety -Werror) rejects any access that does not
// hold the lock. A lambda that reads guarded data while its caller holds the
// lock (a wait's predicate) says so itself: [this]() REQUIRES(mu_) { ... }.
//
// All three types are used from any thread; none is copyable.
#pragma once

#include <chrono>
#include <condition_variable>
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

// A condition variable whose waits name the Mutex they release, so the
// analysis knows the caller holds it before and after. Every wait returns
// with the mutex held again, also when a predicate throws. Waits may wake
// spuriously; the forms with a predicate loop until it holds.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex& mu) REQUIRES(mu) {
    Adopted held(mu);
    cv_.wait(held.lock);
  }
  template <class Predicate>
  void Wait(Mutex& mu, Predicate done) REQUIRES(mu) {
    Adopted held(mu);
    cv_.wait(held.lock, std::move(done));
  }

  // std::cv_status::timeout when `limit` passed without a notification.
  template <class Rep, class Period>
  std::cv_status WaitFor(Mutex& mu, std::chrono::duration<Rep, Period> limit) REQUIRES(mu) {
    Adopted held(mu);
    return cv_.wait_for(held.lock, limit);
  }
  // The last value of `done()`: false when `limit` passed first.
  template <class Rep, class Period, class Predicate>
  bool WaitFor(Mutex& mu, std::chrono::duration<Rep, Period> limit, Predicate done) REQUIRES(mu) {
    Adopted held(mu);
    return cv_.wait_for(held.lock, limit, std::move(done));
  }
  // The last value of `done()`: false when `deadline` passed first.
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(Mutex& mu, std::chrono::time_point<Clock, Duration> deadline, Predicate done)
      REQUIRES(mu) {
    Adopted held(mu);
    return cv_.wait_until(held.lock, deadline, std::move(done));
  }

  void NotifyOne() noexcept { cv_.notify_one(); }
  void NotifyAll() noexcept { cv_.notify_all(); }

 private:
  // The caller's lock seen as a std::unique_lock for the wait; handed back
  // still locked when the wait ends, however it ends.
  struct Adopted {
    explicit Adopted(Mutex& mu) : lock(mu.native(), std::adopt_lock) {}
    ~Adopted() { lock.release(); }
    Adopted(const Adopted&) = delete;
    Adopted& operator=(const Adopted&) = delete;
    std::unique_lock<std::mutex> lock;
  };

  std::condition_variable cv_;
};

}  // namespace base
