#include "runtime/event_queue_thread.h"

#include <gtest/gtest.h>

#include <memory>

#include "recording_window.h"
#include "runtime/manual_clock.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testsupport::RecordingWindow;

// The queue thread runs on a manual clock: time moves only in RunFor, and the
// assertions look at the thread only while it sleeps.
class EventQueueTest : public ::testing::Test {
 protected:
  explicit EventQueueTest(std::uint32_t start_tick = 1000) : clock_(start_tick) {}

  void SetUp() override {
    queue_ = TasEventQueueThread::Create(pool_, clock_);
    ASSERT_TRUE(clock_.Settle());
  }

  void TearDown() override {
    queue_->Terminate();
    clock_.Release();
    ASSERT_TRUE(TasThread::WaitForLiveThreads(10s));
  }

  void Post(MessageTarget* target, std::uint32_t msg, std::int32_t kind, std::uint32_t delay,
            bool unique = false, std::int32_t wparam = 0) {
    queue_->PostDelayed(target, msg, wparam, 0, kind, delay, unique);
  }

  void RunFor(std::uint32_t ms) { ASSERT_TRUE(clock_.RunFor(ms)); }

  ManualClock clock_;
  TasEventQueueBuffer pool_{kEventObjectPoolCapacity};
  TasEventQueueThread* queue_ = nullptr;
  RecordingWindow window_{clock_};
};

TEST_F(EventQueueTest, AnImmediateMessageIsPostedAtTheStartOfTheNextPass) {
  const std::uint32_t queued_at = clock_.TickCount();
  Post(&window_, 4040, kRetryForever, 0);
  EXPECT_EQ(window_.Posts().size(), 0u);  // the thread is asleep; nothing happens by itself
  RunFor(20);
  ASSERT_EQ(window_.AcceptedCount(), 1u);
  EXPECT_EQ(window_.Accepted()[0].tick - queued_at, 20u);
  EXPECT_EQ(queue_->PendingCount(), 0);
}

TEST_F(EventQueueTest, DelayOrdersDeliveryAndDueMessagesGoInQueueOrder) {
  const std::uint32_t start = clock_.TickCount();
  Post(&window_, 1, kRetryForever, 2000);  // A
  Post(&window_, 2, kRetryForever, 0);     // B
  Post(&window_, 3, kRetryForever, 10);    // C: due at the first pass, like D
  Post(&window_, 4, kRetryForever, 5);     // D
  RunFor(2100);
  auto posts = window_.Accepted();
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(window_.AcceptedMessages(), (std::vector<std::uint32_t>{2, 3, 4, 1}));
  EXPECT_GE(posts[3].tick - start, 2000u);
  EXPECT_LT(posts[3].tick - start, 2050u);
}

TEST_F(EventQueueTest, ATargetWithoutAWindowLosesTheMessageWithoutRetry) {
  RecordingWindow no_window(clock_, /*with_handle=*/false);
  Post(&no_window, 4040, kRetryForever, 0);
  Post(nullptr, 4041, kRetryForever, 0);
  RunFor(200);
  EXPECT_EQ(no_window.Posts().size(), 0u);
  EXPECT_EQ(queue_->PendingCount(), 0);
}

TEST_F(EventQueueTest, InvalidWindowHandleDropsEvenForeverRetries) {
  window_.Destroy();
  Post(&window_, 4040, kRetryForever, 0);
  RunFor(200);
  EXPECT_EQ(queue_->PendingCount(), 0);
  EXPECT_EQ(window_.Posts().size(), 0u);  // the registry refused before the window saw it
}

struct RetryCase {
  std::int32_t kind;
  std::size_t attempts;  // failed posts before the message is dropped; 0 = never dropped
};

class EventQueueRetryTest : public EventQueueTest,
                            public ::testing::WithParamInterface<RetryCase> {};

TEST_P(EventQueueRetryTest, RetryKindDecidesHowLongAFailingPostIsRetried) {
  window_.FailWith(kErrorNotEnoughQuota);
  Post(&window_, 4040, GetParam().kind, 0);
  RunFor(3000);
  auto posts = window_.Posts();
  if (GetParam().attempts == 0) {
    EXPECT_EQ(queue_->PendingCount(), 1);
    EXPECT_GT(posts.size(), 100u);
  } else {
    EXPECT_EQ(queue_->PendingCount(), 0);
    ASSERT_EQ(posts.size(), GetParam().attempts);
  }
  // A retry waits for the next pass, 20 ms on; only a kind-4 message that
  // moves to the tail is tried again at once.
  for (std::size_t i = 1; i < posts.size(); ++i) {
    const std::uint32_t gap = posts[i].tick - posts[i - 1].tick;
    if (GetParam().kind == kRetryForever && gap == 0) continue;
    EXPECT_EQ(gap, 20u) << "attempt " << i;
  }
}

// Kind 3: attempts every 20 ms from the first; the failure at +1020 ms is the
// first more than 1000 ms after it, so 52 posts are made in all.
INSTANTIATE_TEST_SUITE_P(Kinds, EventQueueRetryTest,
                         ::testing::Values(RetryCase{0, 1}, RetryCase{1, 1}, RetryCase{2, 6},
                                           RetryCase{3, 52}, RetryCase{4, 0}, RetryCase{9, 0}),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

TEST_F(EventQueueTest, AFailingKind4MessageYieldsTheHeadAfterEachSecond) {
  RecordingWindow other(clock_);
  window_.FailWith(kErrorNotEnoughQuota);
  Post(&window_, 1, kRetryForever, 0);
  Post(&other, 2, kRetryForever, 0);
  RunFor(900);
  EXPECT_EQ(other.AcceptedCount(), 0u);  // held up behind the failing head
  RunFor(300);
  EXPECT_EQ(other.AcceptedCount(), 1u);
  EXPECT_EQ(queue_->PendingCount(), 1);  // the failing message never disappears
  window_.FailWith(kNoError);
  RunFor(100);
  EXPECT_EQ(window_.AcceptedCount(), 1u);
  EXPECT_EQ(queue_->PendingCount(), 0);
}

TEST_F(EventQueueTest, AFailingKind2MessageHoldsTheHeadUntilDropped) {
  RecordingWindow other(clock_);
  window_.FailWith(kErrorNotEnoughQuota);
  Post(&window_, 1, kRetrySixTimes, 0);
  Post(&other, 2, kRetryForever, 0);
  RunFor(100);
  EXPECT_EQ(other.AcceptedCount(), 0u);
  RunFor(100);
  EXPECT_EQ(window_.Posts().size(), 6u);
  EXPECT_EQ(other.AcceptedCount(), 1u);
}

TEST_F(EventQueueTest, UniqueDropsAnIdenticalPendingMessageOnly) {
  Post(&window_, 7, kRetryForever, 500, true, 1);
  Post(&window_, 7, kRetryForever, 0, true, 1);   // identical, pending: dropped
  Post(&window_, 7, kRetryForever, 0, true, 2);   // other wparam: kept
  Post(&window_, 7, kRetryForever, 0, false, 1);  // not unique: kept
  RunFor(600);
  auto posts = window_.Accepted();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].wparam, 2);
  EXPECT_EQ(posts[1].wparam, 1);
  EXPECT_EQ(posts[2].wparam, 1);

  Post(&window_, 7, kRetryForever, 0, true, 1);  // the first was delivered: goes out again
  RunFor(100);
  EXPECT_EQ(window_.AcceptedCount(), 4u);
}

TEST_F(EventQueueTest, AfterStopDispatchPostsAreAcceptedButNeverDelivered) {
  Post(&window_, 1, kRetryForever, 0);
  queue_->StopDispatch();
  Post(&window_, 2, kRetryForever, 0);
  RunFor(1000);
  EXPECT_EQ(window_.Posts().size(), 0u);
  EXPECT_EQ(queue_->PendingCount(), 2);
  // TearDown shows that the thread still ends normally and gives both back.
}

TEST_F(EventQueueTest, MoreMessagesThanThePoolHoldsAreAllDelivered) {
  const int count = kEventObjectPoolCapacity + 700;
  for (int i = 0; i < count; ++i) Post(&window_, 1, kRetryForever, 0, false, i);
  EXPECT_EQ(pool_.FreeCount(), 0);
  EXPECT_EQ(pool_.OverflowLive(), 700);
  ASSERT_TRUE(clock_.AdvanceUntil(
      [&] { return window_.AcceptedCount() == static_cast<std::size_t>(count); }, 5, 60000));
  auto posts = window_.Accepted();
  for (int i = 0; i < count; ++i) ASSERT_EQ(posts[static_cast<std::size_t>(i)].wparam, i);
  EXPECT_EQ(pool_.OverflowLive(), 0);  // extra objects were freed, not kept
  EXPECT_EQ(pool_.FreeCount(), kEventObjectPoolCapacity);
}

TEST_F(EventQueueTest, ABusyQueueSleepsAfterEveryFourPasses) {
  for (int i = 0; i < 8; ++i) Post(&window_, 1, kRetryForever, 0, false, i);
  RunFor(20);  // the idle sleep ends; the eight are taken over, then four posts run back to back
  auto posts = window_.Accepted();
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[3].tick, posts[0].tick);
  RunFor(5);
  EXPECT_EQ(window_.AcceptedCount(), 8u);
}

// Ticks wrap at 2^32: a delay that spans the wrap is still honoured.
class EventQueueWrapTest : public EventQueueTest {
 protected:
  EventQueueWrapTest() : EventQueueTest(0xFFFFFF00u) {}
};

TEST_F(EventQueueWrapTest, DelayAcrossTheTickWrapIsHonoured) {
  const std::uint32_t start = clock_.TickCount();
  Post(&window_, 1, kRetryForever, 500);
  RunFor(480);
  EXPECT_EQ(window_.AcceptedCount(), 0u);
  RunFor(60);
  ASSERT_EQ(window_.AcceptedCount(), 1u);
  EXPECT_LT(window_.Accepted()[0].tick, start);  // delivered after the wrap
  EXPECT_GE(window_.Accepted()[0].tick - start, 500u);
}

}  // namespace
}  // namespace runtime
