// The outbox alone: delivery order across event kinds, one posted drain per
// batch, quote sinks by their flags, and failures that are recorded and
// swallowed. Detaching and nested loops are pinned through the SDK in
// session_test.cc.
#include "brokersim/outbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"

namespace brokersim {
namespace {

using namespace brokersdk;
using Lines = std::vector<std::string>;

// A TaskPoster whose tasks the test runs.
class PostedTasks final : public runtime::TaskPoster {
 public:
  void PostTask(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void RunAll() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.erase(tasks.begin());
      task();
    }
  }
  std::vector<std::function<void()>> tasks;
};

class Sink final : public IMbtComMgrEvents, public IMbtOrderClientEvents, public QuoteSink {
 public:
  Sink(std::string name, Lines& lines) : name_(std::move(name)), lines_(lines) {}
  bool fail = false;
  void OnHealthUpdate(std::int32_t index, std::int32_t state) override {
    Note("health " + std::to_string(index) + " " + std::to_string(state));
  }
  void OnCriticalShutdown() override { Note("critical shutdown"); }
  void OnLogonSucceed() override { Note("logon succeeded"); }
  com::HRESULT OnQuoteData(const QuoteRecord& r) override { return Note("quote " + r.symbol); }
  com::HRESULT OnLevel2Data(const Level2Record& r) override { return Note("depth " + r.symbol); }
  com::HRESULT OnTSData(const TimeSalesRecord& r) override { return Note("print " + r.symbol); }
  com::HRESULT OnOptionsData(const OptionsRecord& r) override { return Note("option " + r.symbol); }

 private:
  com::HRESULT Note(const std::string& line) {
    lines_.push_back(name_ + ": " + line);
    if (fail) throw std::runtime_error(name_ + " failed");
    return com::S_OK;
  }
  std::string name_;
  Lines& lines_;
};

class OutboxTest : public ::testing::Test {
 protected:
  PostedTasks poster;
  Outbox outbox{poster};
  Lines lines;
  Sink a{"a", lines};
  Sink b{"b", lines};
};

TEST_F(OutboxTest, EventsOfEveryKindArriveInTheOrderRaisedFromOneDrain) {
  outbox.AddComMgrSink(&a);
  outbox.AddOrderSink(&a);
  outbox.Subscribe(0, &a, kAdviseLevelOne | kAdviseDepth | kAdviseTimeAndSales);
  outbox.RaiseOrder([](IMbtOrderClientEvents& s) { s.OnLogonSucceed(); });
  outbox.QueueQuote(0).symbol = "Q1";
  outbox.RaiseComMgr([](IMbtComMgrEvents& s) { s.OnHealthUpdate(2, 4); });
  outbox.QueueDepth(0).symbol = "D1";
  outbox.QueuePrint(0).symbol = "P1";
  outbox.QueueQuote(0).symbol = "Q2";
  outbox.QueueOption(0).symbol = "O1";
  EXPECT_TRUE(lines.empty()) << "nothing is delivered inside a call";
  ASSERT_EQ(poster.tasks.size(), 1u);
  poster.RunAll();
  EXPECT_EQ(lines, (Lines{"a: logon succeeded", "a: quote Q1", "a: health 2 4", "a: depth D1",
                          "a: print P1", "a: quote Q2", "a: option O1"}));
  // Slots are reused by the next batch, which posts its own drain.
  lines.clear();
  outbox.QueueQuote(0).symbol = "Q3";
  ASSERT_EQ(poster.tasks.size(), 1u);
  poster.RunAll();
  EXPECT_EQ(lines, (Lines{"a: quote Q3"}));
}

TEST_F(OutboxTest, QuoteSinksGetTheKindsTheirFlagsNameForTheirSymbol) {
  EXPECT_EQ(outbox.Subscribe(3, &a, kAdviseLevelOne), kAdviseLevelOne);
  EXPECT_EQ(outbox.Subscribe(3, &a, kAdviseLevelOne | kAdviseDepth), kAdviseDepth)
      << "only the flags it did not have are new";
  EXPECT_EQ(outbox.Subscribe(1, &b, kAdviseTimeAndSales), kAdviseTimeAndSales);
  EXPECT_TRUE(outbox.HasSubscriber(3, kAdviseDepth));
  EXPECT_FALSE(outbox.HasSubscriber(3, kAdviseTimeAndSales));
  EXPECT_FALSE(outbox.HasSubscriber(7)) << "a symbol nobody advised";
  outbox.QueueQuote(3).symbol = "Q";
  outbox.QueuePrint(3).symbol = "P";
  outbox.QueueDepth(1).symbol = "D";
  outbox.QueuePrint(1).symbol = "P";
  poster.RunAll();
  EXPECT_EQ(lines, (Lines{"a: quote Q", "b: print P"}));

  outbox.Unsubscribe(3, &a, kAdviseLevelOne);
  EXPECT_TRUE(outbox.HasSubscriber(3));
  outbox.Unsubscribe(3, &a, kAdviseDepth);
  EXPECT_FALSE(outbox.HasSubscriber(3)) << "no flag left ends the subscription";
}

TEST_F(OutboxTest, ASinksFailureIsRecordedAndTheNextSinkStillGetsTheEvent) {
  Lines recorded;
  const auto previous =
      base::SetFailureSink([&recorded](std::string_view place, std::string_view message) {
        recorded.push_back(std::string(place) + ": " + std::string(message));
      });
  a.fail = true;
  outbox.AddComMgrSink(&a);
  outbox.AddComMgrSink(&b);
  outbox.Subscribe(0, &a, kAdviseLevelOne);
  outbox.Subscribe(0, &b, kAdviseLevelOne);
  outbox.RaiseComMgr([](IMbtComMgrEvents& s) { s.OnCriticalShutdown(); });
  outbox.QueueQuote(0).symbol = "Q";
  poster.RunAll();
  base::SetFailureSink(previous);
  EXPECT_EQ(lines,
            (Lines{"a: critical shutdown", "b: critical shutdown", "a: quote Q", "b: quote Q"}));
  EXPECT_EQ(recorded,
            (Lines{"brokersim: com manager sink: a failed", "brokersim: quote sink: a failed"}));
}

TEST_F(OutboxTest, CookiesAreUniqueAcrossTheConnectionPoints) {
  const auto c1 = outbox.AddComMgrSink(&a);
  const auto c2 = outbox.AddOrderSink(&a);
  EXPECT_NE(c1, c2);
  outbox.RemoveComMgrSink(c2);  // another list's cookie: nothing happens
  outbox.RaiseComMgr([](IMbtComMgrEvents& s) { s.OnCriticalShutdown(); });
  poster.RunAll();
  EXPECT_EQ(lines, (Lines{"a: critical shutdown"}));
}

TEST_F(OutboxTest, ADrainPostedByAnOutboxThatIsGoneDoesNothing) {
  PostedTasks other_poster;
  {
    Outbox gone(other_poster);
    gone.AddComMgrSink(&a);
    gone.RaiseComMgr([](IMbtComMgrEvents& s) { s.OnCriticalShutdown(); });
  }
  Outbox reusing_its_slot(other_poster);
  other_poster.RunAll();
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace brokersim
