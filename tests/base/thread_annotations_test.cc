/*
 * Tests CondVar's Wait, WaitFor and WaitUntil together with Mutex and MutexLock. WaitFor returns
 * the predicate's false when time runs out, and true once another thread sets the flag and
 * notifies. When the predicate throws, every wait form lets the exception out with the mutex held
 * again. FreeForOthers checks that hold from a second thread, because try_lock on the owning
 * thread would not tell.
 */
#include "base/thread_annotations.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace base {
namespace {

using namespace std::chrono_literals;

struct Flag {
  Mutex mu;
  CondVar changed;
  bool set GUARDED_BY(mu) = false;
};

// True when another thread can take `mu` at this moment.
bool FreeForOthers(Mutex& mu) {
  return std::async(std::launch::async,
                    [&mu] {
                      if (!mu.try_lock()) return false;
                      mu.unlock();
                      return true;
                    })
      .get();
}

TEST(CondVarTest, WaitForSeesANotifiedChangeAndTimesOutWithoutOne) {
  Flag flag;
  MutexLock lock(flag.mu);
  // Nothing has set the flag yet, so this 1 ms wait ends with the predicate still false.
  EXPECT_FALSE(flag.changed.WaitFor(flag.mu, 1ms, [&]() REQUIRES(flag.mu) { return flag.set; }));
  std::thread setter([&flag] {
    MutexLock hold(flag.mu);
    flag.set = true;
    flag.changed.NotifyAll();
  });
  // While waiting, WaitFor releases flag.mu, which lets the setter take it; the wait returns true
  // after the setter's NotifyAll makes the predicate hold.
  EXPECT_TRUE(flag.changed.WaitFor(flag.mu, 20s, [&]() REQUIRES(flag.mu) { return flag.set; }));
  setter.join();
}

TEST(CondVarTest, EveryWaitReturnsWithTheMutexHeldWhenItsPredicateThrows) {
  Flag flag;
  const auto fail = []() -> bool { throw std::runtime_error("predicate failed"); };
  MutexLock lock(flag.mu);
  EXPECT_THROW(flag.changed.Wait(flag.mu, fail), std::runtime_error);
  EXPECT_FALSE(FreeForOthers(flag.mu));
  EXPECT_THROW(flag.changed.WaitFor(flag.mu, 1ms, fail), std::runtime_error);
  EXPECT_FALSE(FreeForOthers(flag.mu));
  EXPECT_THROW(flag.changed.WaitUntil(flag.mu, std::chrono::steady_clock::now(), fail),
               std::runtime_error);
  EXPECT_FALSE(FreeForOthers(flag.mu));
}

}  // namespace
}  // namespace base
