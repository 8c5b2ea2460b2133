// The host feed's queues and delivery threads on a manual clock, against a
// fake host that records each delivery call with its records in order.
#include "hostfeed/host_feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_data_host.h"
#include "runtime/manual_clock.h"

namespace {

using hostfeed::HostFeed;
using hostfeed::TDataStreamJob;
using testsupport::Call;
using testsupport::FailureMode;
using testsupport::FakeDataHost;

constexpr std::int32_t kPool = 2000;
constexpr int kAllThreads = 4;  // dispose, quote, depth, history

// What the delivery threads report, one line each ("Quote late", "Depth
// stopped: the host has gone", ...).
class RecordingObserver final : public hostfeed::DeliveryObserver {
 public:
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void OnDeliveryLate(hostfeed::Stream s) override { Add(s, "late"); }
  void OnDeliveryAnswered(hostfeed::Stream s, int late) override {
    Add(s, "answered after " + std::to_string(late));
  }
  void OnDeliveryStopped(hostfeed::Stream s, const std::string& reason) override {
    Add(s, "stopped: " + reason);
  }
  void OnDeliveryResumed(hostfeed::Stream s) override { Add(s, "resumed"); }
  void Add(hostfeed::Stream s, const std::string& what) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(hostfeed::StreamName(s)) + " " + what);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class HostFeedTest : public ::testing::Test {
 protected:
  HostFeedTest() {
    clock.Settle(1);
    feed->SetObserver(&observer);
  }
  ~HostFeedTest() override {
    clock.Release();
    feed.reset();
    // The threads have let go of the feed; let them finish freeing themselves.
    EXPECT_TRUE(runtime::TasThread::WaitForLiveThreads(std::chrono::seconds(10)));
  }

  void Start() {
    feed->StartThreads();
    ASSERT_TRUE(clock.Settle(kAllThreads));
  }
  bool Run(std::uint32_t ms = 500) { return clock.RunFor(ms, kAllThreads); }
  // Ends the delivery threads and lets them run out.
  void Stop() {
    feed->StopThreads();
    clock.Advance(hostfeed::kInactiveSleepMs);
    ASSERT_TRUE(feed->WaitForWorkers(1, std::chrono::seconds(20)));
    ASSERT_TRUE(clock.Settle(1));
  }

  TDataStreamJob* Job(const std::string& symbol) {
    TDataStreamJob* job = feed->AcquireJob();
    job->Symbol = symbol;
    job->FieldIdArray() = {4};
    job->DoubleValues() = {1.5};
    return job;
  }
  // Queues `n` jobs named prefix0, prefix1, ... through `hand_off`; returns
  // the records the host should see, in order.
  template <class HandOff>
  std::vector<std::string> QueueJobs(int n, const std::string& prefix, HandOff hand_off) {
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i) {
      hand_off(Job(prefix + std::to_string(i)));
      expected.push_back(prefix + std::to_string(i) + " [4] [1.5]");
    }
    return expected;
  }
  std::vector<std::string> QueueQuotes(int n, const std::string& prefix = "S") {
    return QueueJobs(n, prefix, [&](TDataStreamJob* j) { feed->QueueQuoteJob(j); });
  }

  // The calls made since `from`, as "op count", and their records in order.
  static std::vector<std::string> Shapes(const std::vector<Call>& calls, std::size_t from) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < calls.size(); ++i) {
      out.push_back(calls[i].op + " " + std::to_string(calls[i].records.size()));
    }
    return out;
  }
  static std::vector<std::string> Records(const std::vector<Call>& calls, std::size_t from) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < calls.size(); ++i) {
      out.insert(out.end(), calls[i].records.begin(), calls[i].records.end());
    }
    return out;
  }

  runtime::ManualClock clock;
  FakeDataHost host;
  RecordingObserver observer;
  std::unique_ptr<HostFeed> feed = std::make_unique<HostFeed>(clock, &host, kPool);
};

std::vector<std::string> Repeat(const std::string& shape, int times) {
  return std::vector<std::string>(static_cast<std::size_t>(times), shape);
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(HostFeedTest, EachThreadChoosesBlockTenOrOneAndKeepsArrivalOrder) {
  enum Queue { kQuote, kDepth, kHistory };
  struct Case {
    Queue queue;
    int jobs;
    std::vector<std::string> shapes;
  };
  const std::vector<Case> cases = {
      {kQuote, 75, {"DeliverQuoteBlock 75"}},
      {kQuote, 51, {"DeliverQuoteBlock 51"}},
      {kQuote, 50, Repeat("DeliverQuotes10 10", 5)},
      {kQuote, 37, Concat(Repeat("DeliverQuotes10 10", 3), Repeat("DeliverQuote 1", 7))},
      {kQuote, 1200, {"DeliverQuoteBlock 1000", "DeliverQuoteBlock 200"}},
      {kQuote, 1061, {"DeliverQuoteBlock 1000", "DeliverQuoteBlock 61"}},
      {kQuote, 1010, {"DeliverQuoteBlock 1000", "DeliverQuotes10 10"}},
      {kDepth, 75, Concat(Repeat("DeliverDepth10 10", 7), Repeat("DeliverDepth 1", 5))},
      {kDepth, 3, Repeat("DeliverDepth 1", 3)},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.jobs) + " jobs on queue " + std::to_string(c.queue));
    const std::size_t before = host.Calls().size();
    auto expected = QueueJobs(c.jobs, "S", [&](TDataStreamJob* job) {
      if (c.queue == kQuote) feed->QueueQuoteJob(job);
      if (c.queue == kDepth) feed->QueueDepthJob(job);
    });
    ASSERT_TRUE(Run());
    const auto calls = host.Calls();
    EXPECT_EQ(Shapes(calls, before), c.shapes);
    EXPECT_EQ(Records(calls, before), expected);
    EXPECT_EQ(feed->pool().FreeCount(), kPool) << "every delivered job is back in the pool";
  }
  EXPECT_EQ(host.created(), 3) << "one host instance per delivery thread";
}

TEST_F(HostFeedTest, RecordsReachTheHostWithTheirFieldsAndValues) {
  Start();
  TDataStreamJob* quote = feed->AcquireJob();
  quote->Symbol = "IBM";
  quote->FieldIdArray() = {4, 6};
  quote->DoubleValues() = {12.5, 300};
  feed->QueueQuoteJob(quote);
  TDataStreamJob* depth = feed->AcquireJob();
  depth->Symbol = "MSFT";
  depth->FieldIdArray() = {11, 41};
  depth->VariantValues() = {com::Variant(20.25), com::Variant("ARCA")};
  feed->QueueDepthJob(depth);
  for (int i = 0; i < 11; ++i) {  // ten and one, a progress notice last
    TDataStreamJob* h = feed->AcquireJob();
    h->Tag = 7;
    h->MoreData = 1;
    if (i < 10) {
      h->FieldIds = com::Variant(std::vector<std::int32_t>{0, 4});
      com::Matrix<double> rows(1, 2);
      rows.at(0, 0) = 45000.5 + i;
      rows.at(0, 1) = 10.0 + i;
      h->Values = com::Variant(rows);
      h->RecordCount = 1;
    } else {
      h->FieldIds = com::Variant();
      h->Values = com::Variant();
      h->RecordCount = 0;
    }
    feed->QueueHistoryJob(h);
  }
  ASSERT_TRUE(Run());

  const auto calls = host.Calls();
  std::vector<std::string> quotes, depths, history;
  for (const Call& c : calls) {
    if (c.op == "DeliverQuote") quotes = c.records;
    if (c.op == "DeliverDepth") depths = c.records;
    if (c.op.starts_with("DeliverHistory")) history.push_back(c.op + ": " + c.records.front());
  }
  EXPECT_EQ(quotes, std::vector<std::string>{"IBM [4, 6] [12.5, 300]"});
  EXPECT_EQ(depths, std::vector<std::string>{"MSFT [11, 41] [20.25, \"ARCA\"]"});
  EXPECT_EQ(history, (std::vector<std::string>{"DeliverHistory10: 7 [0, 4] [[45000.5, 10]] 1 1",
                                               "DeliverHistory: 7 empty empty 0 1"}));
}

TEST_F(HostFeedTest, FailedDeliveryStopsTheThreadUntilStreamingRestarts) {
  struct Case {
    const char* name;
    FailureMode mode;
  };
  for (const Case& c : {Case{"failure code", FailureMode::kFailureCode},
                        Case{"error raised", FailureMode::kThrow}}) {
    SCOPED_TRACE(c.name);
    Start();
    const std::size_t before = host.Calls().size();
    host.FailCall(static_cast<int>(before) + 1, c.mode);  // the second ten-job call
    const auto expected = QueueQuotes(37);
    ASSERT_TRUE(Run());

    const auto calls = host.Calls();
    EXPECT_EQ(Shapes(calls, before), Repeat("DeliverQuotes10 10", 2))
        << "nothing after the failure";
    EXPECT_EQ(Records(calls, before),
              std::vector<std::string>(expected.begin(), expected.begin() + 20));
    EXPECT_FALSE(feed->QuoteActive());
    EXPECT_TRUE(feed->DepthActive()) << "the other threads go on";
    EXPECT_FALSE(feed->quote_queue().IsAccepting());
    // The failed call's jobs were disposed; 17 wait in the stopped thread.
    EXPECT_EQ(feed->pool().FreeCount(), kPool - 17);
    QueueQuotes(5, "late");
    ASSERT_TRUE(Run());
    EXPECT_EQ(feed->pool().FreeCount(), kPool - 17) << "a refusing queue gives jobs straight back";
    EXPECT_EQ(host.Calls().size(), calls.size());

    Stop();
    Start();
    ASSERT_TRUE(Run());
    EXPECT_EQ(feed->pool().FreeCount(), kPool) << "the stopped thread's leftovers are disposed";
    EXPECT_TRUE(feed->QuoteActive());
    const std::size_t after_restart = host.Calls().size();
    const auto again = QueueQuotes(3, "T");
    ASSERT_TRUE(Run());
    EXPECT_EQ(Records(host.Calls(), after_restart), again);
    Stop();
  }
}

// A host that answers late is slow, not gone: what the late call carried
// counts as delivered and delivering goes on; the observer hears of the run
// of late calls once and of its end.
TEST_F(HostFeedTest, ALateAnswerIsNotAFailure) {
  Start();
  host.FailCall(1, FailureMode::kLate);  // the second ten-job call
  const auto expected = QueueQuotes(37);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Records(host.Calls(), 0), expected);
  EXPECT_TRUE(feed->QuoteActive());
  EXPECT_EQ(observer.Lines(), (std::vector<std::string>{"Quote late", "Quote answered after 1"}));
  EXPECT_EQ(feed->pool().FreeCount(), kPool);
  Stop();
}

// A host that has gone stops its thread, which says why; when the host is
// back, the thread makes a new instance and delivers again.
TEST_F(HostFeedTest, AThreadStoppedByAGoneHostResumesWithANewInstance) {
  Start();
  ASSERT_EQ(host.created(), 3);
  host.FailCall(0, FailureMode::kGone);
  QueueQuotes(1, "lost");
  ASSERT_TRUE(Run());
  EXPECT_FALSE(feed->QuoteActive());
  EXPECT_FALSE(feed->quote_queue().IsAccepting());
  EXPECT_EQ(observer.Lines(), std::vector<std::string>{"Quote stopped: the host has gone"});

  feed->RenewInstances();
  ASSERT_TRUE(Run());
  EXPECT_TRUE(feed->QuoteActive());
  EXPECT_EQ(host.created(), 6) << "every delivery thread made its instance anew";
  const std::size_t before = host.Calls().size();
  const auto again = QueueQuotes(3, "again");
  ASSERT_TRUE(Run());
  EXPECT_EQ(Records(host.Calls(), before), again);
  EXPECT_THAT(observer.Lines(),
              ::testing::UnorderedElementsAre("Quote stopped: the host has gone", "Quote resumed",
                                              "Depth resumed", "History resumed"));
  Stop();
}

// History answers are what the host asked for: neither a stopped thread nor
// a restart of the stream drops them; they wait for the next thread.
TEST_F(HostFeedTest, HistoryAnswersOutliveAStoppedThreadAndARestart) {
  Start();
  host.FailCall(0, FailureMode::kGone);
  const auto answer = [&](std::int32_t tag) {
    TDataStreamJob* job = Job("history");
    job->Tag = tag;
    feed->QueueHistoryJob(job);
  };
  answer(1);  // its delivery finds the host gone
  ASSERT_TRUE(Run());
  ASSERT_FALSE(feed->HistoryActive());
  answer(2);
  answer(3);
  ASSERT_TRUE(Run());
  Stop();
  Start();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Records(host.Calls(), 1),
            (std::vector<std::string>{"2 [4] [1.5] 0 0", "3 [4] [1.5] 0 0"}));
  EXPECT_EQ(feed->pool().FreeCount(), kPool);
  Stop();
}

TEST_F(HostFeedTest, BurstLengthensWhileDeliveriesAreQuickAndShortensWhenSlow) {
  Start();
  EXPECT_EQ(feed->QuoteBurst(), 1);
  QueueQuotes(50);  // five ten-job calls: yields after the first and the third
  ASSERT_TRUE(Run());
  EXPECT_EQ(feed->QuoteBurst(), 3);

  host.SetCallCost(&clock, 300);  // each call now takes longer than a burst may
  QueueQuotes(50);                // yields after the third (burst of 900 ms) and the fifth (600 ms)
  ASSERT_TRUE(Run());
  EXPECT_EQ(feed->QuoteBurst(), 1);
  host.SetCallCost(nullptr, 0);
  EXPECT_EQ(host.Calls().size(), 10u) << "a slow host loses nothing";
}

TEST_F(HostFeedTest, ThreadWithoutHostInstanceFailsItsFirstDelivery) {
  host.RefuseCreate(true);
  Start();
  QueueJobs(2, "D", [&](TDataStreamJob* j) { feed->QueueDepthJob(j); });
  ASSERT_TRUE(Run());
  EXPECT_FALSE(feed->DepthActive());
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_EQ(feed->pool().FreeCount(), kPool - 1) << "the failed job is disposed, one stays pending";
}

TEST_F(HostFeedTest, StartingResetsTheQueuesAndStoppingLeavesQueuedJobsUntilThen) {
  QueueQuotes(5, "old");  // queued before any thread exists
  Start();
  ASSERT_TRUE(Run());
  EXPECT_TRUE(host.Calls().empty()) << "jobs from before the start are disposed, not delivered";
  EXPECT_EQ(feed->pool().FreeCount(), kPool);

  Stop();
  QueueQuotes(4, "between");
  ASSERT_TRUE(clock.RunFor(500, 1));
  EXPECT_EQ(feed->quote_queue().Count(), 4) << "no thread drains the queue while stopped";
  Start();
  ASSERT_TRUE(Run());
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_EQ(feed->pool().FreeCount(), kPool);
}

TEST_F(HostFeedTest, DryPoolStillDeliversAndKeepsItsExtraJobsForTheNextRound) {
  Start();
  const auto expected = QueueQuotes(kPool + 5);
  EXPECT_EQ(feed->pool().OverflowLive(), 5);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Records(host.Calls(), 0), expected);
  EXPECT_EQ(feed->pool().OverflowLive(), 0);
  EXPECT_EQ(feed->pool().FreeCount(), kPool + 5);

  // A working set of the same size again: every job comes from the pool.
  QueueQuotes(kPool + 5, "again");
  EXPECT_EQ(feed->pool().OverflowLive(), 0);
  EXPECT_EQ(feed->pool().InUse(), kPool + 5);
  ASSERT_TRUE(Run());
  EXPECT_EQ(feed->pool().FreeCount(), kPool + 5);
}

TEST_F(HostFeedTest, DisposedJobsComeBackWithEmptyArrays) {
  TDataStreamJob* job = feed->AcquireJob();
  job->Symbol = "X";
  job->FieldIdArray() = {1, 2, 3};
  job->DoubleValues() = std::vector<double>(hostfeed::kKeptArrayCapacity + 1, 1.0);
  const std::int32_t* kept = job->FieldIdArray().data();
  job->FieldIdArray() = {1, 2, 3};
  feed->DisposeJob(job);
  ASSERT_TRUE(clock.RunFor(200, 1));
  EXPECT_EQ(feed->pool().FreeCount(), kPool);

  TDataStreamJob* again = feed->AcquireJob();
  ASSERT_EQ(again, job) << "the pool hands out the job it got back last";
  ASSERT_NE(again->FieldIds.TryGet<std::vector<std::int32_t>>(), nullptr);
  EXPECT_EQ(again->FieldIds.ArrayLength(), 0);
  EXPECT_EQ(again->FieldIdArray().data(), kept) << "a small array keeps its storage";
  EXPECT_TRUE(again->Values.IsEmpty()) << "a large array is freed";
  feed->DisposeJob(again);
}

}  // namespace
