/*
 * Checks the thread base class with a body that parks at a start gate. A thread is started, held
 * at the gate and released by SignalStart, or ended by Terminate or the application-terminating
 * flag, and it frees itself when its body returns or throws. The lock that any thread may release
 * is checked alongside.
 */
#include "runtime/tas_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "runtime/terminating.h"
#include "runtime/try_critical_section.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// A thread whose creator decides when the gate opens; records what its body did.
class GatedThread final : public TasThread {
 public:
  // The fields are atomic because the thread body writes them while the test thread reads them.
  // The Record must outlive the thread, so each test waits for live threads before returning.
  struct Record {
    std::atomic<bool> passed_gate{false};
    std::atomic<bool> destroyed{false};
    std::atomic<int> niceness{0};
  };

  static GatedThread* Create(Record& record, bool throw_in_body = false) {
    return new GatedThread(record, throw_in_body);
  }

 private:
  GatedThread(Record& record, bool throw_in_body)
      : TasThread("gated"), record_(record), throw_in_body_(throw_in_body) {
    SetFreeOnTerminate(true);
    SetPriority(Priority::kBelowNormal);
    Start();
    // Waiting until the body reaches the gate makes IsWaitingForStart true as soon as Create
    // returns, so the tests need no polling for it.
    WaitUntilWaitingForStart(5);
  }
  ~GatedThread() override { record_.destroyed = true; }

  void Execute() override {
    // getpriority with the kernel thread id reads this thread's own nice value on Linux. A larger
    // value means lower priority, which is what the test compares against the process value.
    record_.niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    WaitForStartSignal();
    record_.passed_gate = true;
    if (throw_in_body_) throw std::runtime_error("body failed");
    while (!ShouldStop()) std::this_thread::sleep_for(1ms);
  }

  Record& record_;
  bool throw_in_body_;
};

class TasThreadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The terminating flag is process-wide, so it is cleared after each test; otherwise later
    // threads would find it already set.
    ClearApplicationTerminatingForTest();
    ASSERT_TRUE(TasThread::WaitForLiveThreads(10s));
  }
};

TEST_F(TasThreadTest, BodyWaitsAtTheGateUntilSignalled) {
  GatedThread::Record record;
  GatedThread* thread = GatedThread::Create(record);
  EXPECT_TRUE(thread->IsWaitingForStart());
  EXPECT_FALSE(record.passed_gate);
  EXPECT_GT(record.niceness.load(), getpriority(PRIO_PROCESS, 0));  // below normal
  thread->SignalStart();
  while (!record.passed_gate) std::this_thread::yield();
  EXPECT_FALSE(thread->IsWaitingForStart());
  thread->Terminate();
  ASSERT_TRUE(TasThread::WaitForLiveThreads(10s));
  EXPECT_TRUE(record.destroyed);  // freed itself
}

TEST_F(TasThreadTest, TerminateEndsAThreadWhoseGateNeverOpens) {
  GatedThread::Record record;
  GatedThread* thread = GatedThread::Create(record);
  thread->Terminate();
  ASSERT_TRUE(TasThread::WaitForLiveThreads(10s));
  EXPECT_TRUE(record.destroyed);
}

TEST_F(TasThreadTest, ApplicationTerminatingEndsTheGateWait) {
  GatedThread::Record record;
  GatedThread::Create(record);
  SetApplicationTerminating();
  ASSERT_TRUE(TasThread::WaitForLiveThreads(10s));  // within one 500 ms slice
  EXPECT_TRUE(record.destroyed);
}

TEST_F(TasThreadTest, AFailingBodyEndsOnlyItsThread) {
  GatedThread::Record record;
  GatedThread* thread = GatedThread::Create(record, /*throw_in_body=*/true);
  thread->SignalStart();
  ASSERT_TRUE(TasThread::WaitForLiveThreads(10s));
  EXPECT_TRUE(record.passed_gate);
  EXPECT_TRUE(record.destroyed);
}

TEST(TasTryCriticalSectionTest, IsNotReentrantAndAnyThreadMayLeave) {
  TasTryCriticalSection guard;
  EXPECT_TRUE(guard.TryEnter());
  EXPECT_FALSE(guard.TryEnter());
  EXPECT_TRUE(guard.IsBusy());
  std::thread([&] { guard.Leave(); }).join();
  EXPECT_FALSE(guard.IsBusy());
  EXPECT_TRUE(guard.TryEnter());
}

TEST(TasTryCriticalSectionTest, EnterWaitsForTheHolderToLeave) {
  TasTryCriticalSection guard;
  ASSERT_TRUE(guard.TryEnter());
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    guard.Enter();
    entered = true;
  });
  EXPECT_FALSE(entered);
  guard.Leave();
  waiter.join();
  EXPECT_TRUE(entered);
  // The waiter entered and never left, so the guard stays busy after its thread has joined.
  EXPECT_TRUE(guard.IsBusy());
}

}  // namespace
}  // namespace runtime
