#include "runtime/scheduler_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "recording_window.h"
#include "runtime/manual_clock.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testsupport::RecordingWindow;

// The scheduler runs on a manual clock; each test looks at it only while its
// thread sleeps. With no tasks its first tick step plans the longest wait, so
// a test that adds tasks right after SetUp sees them counted at +1000 ms.
class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scheduler_ = TasSchedulerThread::Create(clock_, nullptr);
    ASSERT_TRUE(clock_.Settle());
    start_ = clock_.TickCount();
  }

  void TearDown() override {
    scheduler_->Terminate();
    clock_.Release();
    ASSERT_TRUE(TasThread::WaitForLiveThreads(10s));
  }

  std::int32_t Phase(std::uint32_t msg) {
    return scheduler_->FindTask(msg, &window_)->ElapsedTicks;
  }
  void Add(std::uint32_t msg, std::int32_t interval, bool enabled = true) {
    scheduler_->AddTask(msg, &window_, nullptr, interval, enabled, 0);
  }
  std::vector<std::uint32_t> Offsets() {
    std::vector<std::uint32_t> offsets;
    for (const auto& post : window_.Accepted()) offsets.push_back(post.tick - start_);
    return offsets;
  }

  ManualClock clock_;
  TasSchedulerThread* scheduler_ = nullptr;
  RecordingWindow window_{clock_};
  std::uint32_t start_ = 0;
};

TEST(SchedulerPeriodTest, IntervalsRoundToWholeTicksOfAtLeastOne) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{10, 1},     {0, 1},      {-5, 1},
                                                         {37, 1},     {38, 2},     {2500, 100},
                                                         {5000, 200}, {6012, 240}, {6013, 241}};
  for (auto [interval, ticks] : cases) {
    EXPECT_EQ(TasSchedulerThread::PeriodTicksFor(interval), ticks) << interval;
  }
}

TEST_F(SchedulerTest, WithNoTasksTheThreadWakesOncePerSecond) {
  EXPECT_EQ(clock_.NextWakeupIn(), 1000);
  ASSERT_TRUE(clock_.RunFor(1000));
  EXPECT_EQ(clock_.NextWakeupIn(), 1000);
}

TEST_F(SchedulerTest, SamePeriodTasksGetDifferentPhasesAndFireApart) {
  Add(1, 2500);
  Add(2, 2500);
  EXPECT_EQ(Phase(1), 0);
  EXPECT_EQ(Phase(2), 1);
  ASSERT_TRUE(clock_.RunFor(2600));
  EXPECT_EQ(window_.AcceptedMessages(), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{2475, 2500}));
}

TEST_F(SchedulerTest, PhasesAvoidTheSlotsOfRelatedPeriods) {
  // A 1250 ms task (50 ticks) fires in slots 0 and 50 of a 100-tick cycle.
  Add(1, 1250);
  Add(2, 2500);
  EXPECT_EQ(Phase(2), 1);
}

TEST_F(SchedulerTest, LongerRelatedPeriodsCountTheirNextFiring) {
  Add(1, 2500);  // phase 0
  Add(2, 5000);  // 200 ticks; slots 0 and 100 are taken by task 1: phase 1
  EXPECT_EQ(Phase(2), 1);
  Add(3, 2500);  // slot 0 by task 1, slot 1 by task 2
  EXPECT_EQ(Phase(3), 2);
}

TEST_F(SchedulerTest, UnrelatedOrFarApartPeriodsAreIgnoredWhenChoosingAPhase) {
  Add(1, 775);  // 31 ticks, coprime with 100
  Add(2, 2500);
  EXPECT_EQ(Phase(2), 0);
  Add(3, 1500);  // 60 ticks; with 196 the common cycle exceeds 60 s
  Add(4, 4900);
  EXPECT_EQ(Phase(4), 0);
  Add(5, 300, /*enabled=*/false);  // disabled tasks take no slot
  Add(6, 300);
  EXPECT_EQ(Phase(6), 0);
}

TEST_F(SchedulerTest, ShortIntervalsStartAtARandomPhaseLongOnesAtZero) {
  for (std::uint32_t msg = 1; msg <= 20; ++msg) {
    Add(msg, 250);
    EXPECT_GE(Phase(msg), 0);
    EXPECT_LT(Phase(msg), 10);
  }
  Add(100, 6000);
  EXPECT_EQ(Phase(100), 0);
}

TEST_F(SchedulerTest, ATaskAboveFiveSecondsFirstFiresOneFullPeriodAfterItWasAdded) {
  Add(1, 6000);
  ASSERT_TRUE(clock_.RunFor(12100));
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{6000, 12000}));
}

TEST_F(SchedulerTest, ATaskBehindByManyPeriodsFiresOnce) {
  Add(1, 2500);
  EXPECT_EQ(scheduler_->TickStep(250), 40);
  EXPECT_EQ(window_.AcceptedCount(), 1u);
  EXPECT_EQ(Phase(1), 0);
}

TEST_F(SchedulerTest, DisableKeepsTheCountAndReEnablingChoosesANewPhase) {
  Add(1, 2500);
  ASSERT_TRUE(clock_.RunFor(1000));  // 40 ticks counted
  EXPECT_EQ(Phase(1), 40);
  scheduler_->DisableTask(1, &window_);
  ASSERT_TRUE(clock_.RunFor(5000));
  EXPECT_EQ(Phase(1), 40);  // disabled tasks count no time
  EXPECT_EQ(window_.AcceptedCount(), 0u);

  Add(2, 2500);  // takes slot 0 while task 1 is off
  EXPECT_EQ(Phase(2), 0);
  scheduler_->SetTask(1, &window_, nullptr, 2500, true, 0);
  EXPECT_EQ(Phase(1), 1);
  EXPECT_TRUE(scheduler_->FindTask(1, &window_)->Enabled);
}

TEST_F(SchedulerTest, SetTaskWithoutAChangeKeepsThePhase) {
  Add(1, 2500);
  Add(2, 2500);
  ASSERT_TRUE(clock_.RunFor(1000));
  const std::int32_t before = Phase(2);
  scheduler_->SetTask(2, &window_, nullptr, 2500, true, 4);
  scheduler_->SetTask(2, &window_, nullptr, 0, true, 4);  // interval 0 keeps the old one
  auto task = scheduler_->FindTask(2, &window_);
  EXPECT_EQ(task->ElapsedTicks, before);
  EXPECT_EQ(task->IntervalMs, 2500);
  EXPECT_EQ(task->Kind, 4);

  scheduler_->SetTask(2, &window_, nullptr, 1000, true, 0);  // a new interval: new phase
  EXPECT_EQ(scheduler_->FindTask(2, &window_)->PeriodTicks, 40);

  scheduler_->SetTask(9, &window_, nullptr, 2500, false, 0);  // unknown: added
  ASSERT_TRUE(scheduler_->FindTask(9, &window_).has_value());
  EXPECT_FALSE(scheduler_->FindTask(9, &window_)->Enabled);
}

TEST_F(SchedulerTest, AFalseConditionSuppressesOnePostOnly) {
  std::atomic<int> asked{0};
  scheduler_->AddTask(
      1, &window_, [&] { return ++asked > 1; }, 500, true, 0);
  ASSERT_TRUE(clock_.RunFor(2100));
  EXPECT_EQ(asked.load(), 3);  // at +1000 (refused), +1500, +2000
  EXPECT_EQ(Offsets(), (std::vector<std::uint32_t>{1500, 2000}));
}

TEST_F(SchedulerTest, TheReservedMessageRunsItsConditionButNeverPosts) {
  std::atomic<int> asked{0};
  scheduler_->AddTask(
      kReservedSchedulerMsg, &window_, [&] { return ++asked > 0; }, 500, true, 0);
  ASSERT_TRUE(clock_.RunFor(1600));
  EXPECT_EQ(asked.load(), 2);
  EXPECT_EQ(window_.Posts().size(), 0u);
}

TEST_F(SchedulerTest, ADirectPostToATargetWithoutAWindowIsSkipped) {
  RecordingWindow no_window(clock_, /*with_handle=*/false);
  scheduler_->AddTask(1, &no_window, nullptr, 500, true, 0);
  scheduler_->AddTask(2, nullptr, nullptr, 500, true, 0);
  EXPECT_EQ(scheduler_->TickStep(20), 20);
  EXPECT_EQ(no_window.Posts().size(), 0u);
}

// With a non-zero kind the post goes through the event queue and gets its
// retries; a direct post that fails is simply lost.
class SchedulerWithQueueTest : public SchedulerTest,
                               public ::testing::WithParamInterface<std::int32_t> {
 protected:
  void SetUp() override {
    queue_ = TasEventQueueThread::Create(pool_, clock_);
    scheduler_ = TasSchedulerThread::Create(clock_, queue_);
    ASSERT_TRUE(clock_.Settle(2));
    start_ = clock_.TickCount();
  }
  void TearDown() override {
    queue_->Terminate();
    SchedulerTest::TearDown();
  }

  TasEventQueueBuffer pool_{100};
  TasEventQueueThread* queue_ = nullptr;
};

TEST_P(SchedulerWithQueueTest, KindDecidesBetweenDirectAndQueuedPosts) {
  const std::int32_t kind = GetParam();
  window_.FailWith(kErrorNotEnoughQuota);
  scheduler_->AddTask(1, &window_, nullptr, 10000, true, kind);
  ASSERT_TRUE(clock_.RunFor(10050, 2));  // fired at +10000; the post failed
  if (kind == 0) {
    EXPECT_EQ(window_.Posts().size(), 1u);
  } else {
    EXPECT_GE(window_.Posts().size(), 1u);
  }
  window_.FailWith(kNoError);
  ASSERT_TRUE(clock_.RunFor(100, 2));
  EXPECT_EQ(window_.AcceptedCount(), kind != 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SchedulerWithQueueTest, ::testing::Values(0, 4),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

}  // namespace
}  // namespace runtime
