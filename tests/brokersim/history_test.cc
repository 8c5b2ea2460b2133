/*
 * Tests the simulator's history requests made through the late-bound requester objects. It covers
 * daily, minute and tick answers for past days and for the live day, unknown symbols, argument
 * checking and the logged-off case, and it calls AggregateDay and AggregateMinutes directly.
 * HistoryTest logs on, and its Request helper builds the sendRequest arguments for a kind, runs
 * the simulation until the answer arrives and returns the newest recorded result. Answers are
 * checked against each other: minute bars against the same day's daily bar, tick pages against the
 * full tape, and the live day against the current quote.
 */
#include <algorithm>
#include <climits>
#include <cmath>

#include "sim_fixture.h"

namespace brokersim::testing {
namespace {

using namespace brokersdk;
using runtime::EncodeDate;
using runtime::EncodeTime;

class HistoryTest : public SimTest {
 protected:
  void SetUp() override { LogOn(); }

  // Sends a request and runs until its answer; returns the result (or null
  // after an error event).
  std::shared_ptr<HistoryResult> Request(HistoryKind kind, const std::string& symbol,
                                         std::int32_t id, double start, double end,
                                         std::int32_t count) {
    // Each kind has its own requester; any kind that is neither tick nor minute goes to the daily
    // one.
    std::shared_ptr<com::Dispatch> requester = kind == HistoryKind::kTick ? hist->GetTickRequester()
                                               : kind == HistoryKind::kMinute
                                                   ? hist->GetMinuteRequester()
                                                   : hist->GetDailyRequester();
    // The third argument is 60 for minutes, 1 for daily and 0 for ticks. Minute requests append
    // one more true, giving eight arguments instead of seven.
    std::vector<com::Variant> args{com::Variant(symbol),
                                   com::Variant(id),
                                   com::Variant(kind == HistoryKind::kMinute  ? 60
                                                : kind == HistoryKind::kDaily ? 1
                                                                              : 0),
                                   com::Variant(start),
                                   com::Variant(end),
                                   com::Variant(count),
                                   com::Variant(false)};
    if (kind == HistoryKind::kMinute) args.emplace_back(true);
    requester->Invoke("sendRequest", args);
    // Comparing the result count before and after shows whether this request answered. After
    // Run(190) nothing may have arrived, and Run(20) more lets the answer come. When only an error
    // event arrives, the count does not change and null is returned.
    const std::size_t before = recorder.results.size();
    Run(190);
    EXPECT_EQ(recorder.results.size(), before) << "the answer takes its time";
    Run(20);
    return recorder.results.size() > before ? recorder.results.back() : nullptr;
  }

  static const double kDec8;  // the last day before the live session (a Tuesday)
};

// EncodeDate gives whole days as a double, so kDec8 + 1 is the next midnight and a single day is
// the window [day, day + 1].
const double HistoryTest::kDec8 = EncodeDate(2026, 12, 8);

TEST_F(HistoryTest, DailyBarsCoverPastWeekdaysNewestFirstAndChainToTheLivePrice) {
  auto r = Request(HistoryKind::kDaily, "TEST", 7, EncodeDate(2026, 1, 1), EncodeDate(2026, 12, 31),
                   366);
  ASSERT_TRUE(r);
  // The recorder's last line names the request id and the number of records returned.
  EXPECT_EQ(recorder.lines.back(), "history data 7 " + std::to_string(r->ResultCount()));
  int weekdays = 0;
  // Counts the days from 1 January through kDec8, skipping those that DayOfWeek numbers 1 and 7,
  // to get the expected number of daily bars.
  for (double d = EncodeDate(2026, 1, 1); d <= kDec8; d += 1) {
    const int dow = runtime::DayOfWeek(d);
    if (dow != 1 && dow != 7) ++weekdays;
  }
  ASSERT_EQ(r->ResultCount(), weekdays);
  r->SelectRecord(0);
  EXPECT_EQ(r->Time(), kDec8);
  EXPECT_NEAR(r->Close(), 100.0, 1e-9) << "the last close is the live session's start";
  double newer_open = r->Open();
  // Moving back in time, each older bar's close must equal the open of the newer bar read just
  // before it, so the bars form one unbroken price path.
  for (int i = 1; i < r->ResultCount(); ++i) {
    r->SelectRecord(i);
    EXPECT_NEAR(r->Close(), newer_open, 1e-9) << "each day opens at the close before it";
    EXPECT_GE(r->High(), std::max(r->Open(), r->Close()));
    EXPECT_LE(r->Low(), std::min(r->Open(), r->Close()));
    EXPECT_GT(r->Volume(), 0);
    newer_open = r->Open();
  }
  r->ReleaseResult();
  // After ReleaseResult, reading the count throws a ComError instead of answering.
  EXPECT_THROW(r->ResultCount(), com::ComError);
}

TEST_F(HistoryTest, MinuteBarsAggregateTheDaysGoodTrades) {
  // Both requests cover kDec8 alone, so the minute bars must rebuild that day's daily bar: the
  // first open, the last close, the total volume, and the extreme high and low.
  auto daily = Request(HistoryKind::kDaily, "TEST", 1, kDec8, kDec8, 1);
  auto minutes = Request(HistoryKind::kMinute, "TEST", 2, kDec8, kDec8 + 1, 1450);
  ASSERT_TRUE(daily && minutes);
  ASSERT_GT(minutes->ResultCount(), 100);
  daily->SelectRecord(0);
  std::int64_t volume = 0;
  double high = 0, low = 1e9, previous = 0;
  for (int i = 0; i < minutes->ResultCount(); ++i) {
    minutes->SelectRecord(i);
    EXPECT_GT(minutes->Time(), previous) << "oldest first";
    previous = minutes->Time();
    volume += minutes->Volume();
    high = std::max(high, minutes->High());
    low = std::min(low, minutes->Low());
    if (i == 0) {
      EXPECT_NEAR(minutes->Open(), daily->Open(), 1e-9);
    }
  }
  EXPECT_NEAR(minutes->Close(), daily->Close(), 1e-9);
  EXPECT_EQ(volume, daily->Volume());
  EXPECT_NEAR(high, daily->High(), 1e-9);
  EXPECT_NEAR(low, daily->Low(), 1e-9);
  minutes->SelectRecord(0);
  // Record 0 is the oldest minute, and it may not fall before 09:30 that day.
  EXPECT_GE(minutes->Time(), kDec8 + EncodeTime(9, 30, 0, 0));
}

TEST_F(HistoryTest, TicksComeNewestFirstWithinTheWindowAndPageBackwards) {
  const double start = kDec8;
  const double end = kDec8 + 1;
  // A count far above the tape asks for everything, and 600 ticks come back. Their times must not
  // increase, and each millisecond field must match its time, measured from the day's start, to
  // within 1 ms.
  auto all = Request(HistoryKind::kTick, "TEST", 3, start, end, 25000);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->ResultCount(), 600);  // the configured tape length
  int filtered = 0;
  double previous = 1e9;
  for (int i = 0; i < all->ResultCount(); ++i) {
    all->SelectRecord(i);
    EXPECT_LE(all->Time(), previous);
    previous = all->Time();
    EXPECT_NEAR(all->Millisecond(), (all->Time() - kDec8) * 86400000.0, 1.0);
    EXPECT_TRUE(all->RecordKind() >= kTickTrade && all->RecordKind() <= kTickAsk);
    EXPECT_GT(all->Size(), 0);
    if (all->Filter() != 0) ++filtered;
  }
  // Fewer than 30 of the 600 ticks may carry a nonzero filter.
  EXPECT_LT(filtered, 30);

  // A chunk of 100 holds the newest 100; asking again up to the oldest of them continues.
  auto first = Request(HistoryKind::kTick, "TEST", 4, start, end, 100);
  ASSERT_EQ(first->ResultCount(), 100);
  first->SelectRecord(99);
  const double boundary = first->Time();
  // The second page ends at the oldest time of the first page; since the end is included, its
  // first record repeats that boundary tick, which is also record 99 of the full tape.
  auto next = Request(HistoryKind::kTick, "TEST", 5, start, boundary, 100);
  ASSERT_EQ(next->ResultCount(), 100);
  next->SelectRecord(0);
  EXPECT_EQ(next->Time(), boundary) << "the window's end is included";
  all->SelectRecord(99);
  EXPECT_EQ(all->Time(), boundary);
}

TEST_F(HistoryTest, TicksPerDayCanGrowBeyondAChunkWhileRunning) {
  const double start = kDec8, end = kDec8 + 1;
  auto before = Request(HistoryKind::kTick, "TEST", 1, start, end, 1000000);
  ASSERT_TRUE(before);
  // A new ticks-per-day figure applies to the next request and can exceed the first answer's
  // count. Values of 1 and 1000001 are refused.
  ASSERT_TRUE(sim->SetHistoryTicksPerDay(60000).ok());
  auto after = Request(HistoryKind::kTick, "TEST", 2, start, end, 1000000);
  ASSERT_TRUE(after);
  EXPECT_LT(before->ResultCount(), 60000);
  EXPECT_EQ(after->ResultCount(), 60000);
  EXPECT_FALSE(sim->SetHistoryTicksPerDay(1).ok());
  EXPECT_FALSE(sim->SetHistoryTicksPerDay(1000001).ok());
}

TEST_F(HistoryTest, DaysWithoutTradesAnswerEmpty) {
  // Saturday 5 December has no trades to answer with, and TEST has none yet on the live day, 9
  // December.
  const double saturday = EncodeDate(2026, 12, 5);
  auto weekend = Request(HistoryKind::kTick, "TEST", 1, saturday, saturday + 1, 25000);
  auto today = Request(HistoryKind::kMinute, "TEST", 2, EncodeDate(2026, 12, 9),
                       EncodeDate(2026, 12, 10), 1450);
  ASSERT_TRUE(weekend && today);
  EXPECT_EQ(weekend->ResultCount(), 0);
  EXPECT_EQ(today->ResultCount(), 0);
}

TEST_F(HistoryTest, LiveDayAnswersFromTheSessionsOwnTrades) {
  // Two minutes of updates in 100 ms steps give IBM a traded volume on the live day for the
  // history to be checked against.
  Run(120000, 100);
  ASSERT_TRUE(sim->SetUpdateRate("IBM", 0));  // holds still while the requests run
  QuoteRecord quote;
  ASSERT_TRUE(sim->GetQuote("IBM", quote));
  ASSERT_GT(quote.volume, 0);
  const double today = EncodeDate(2026, 12, 9);
  auto minutes = Request(HistoryKind::kMinute, "IBM", 1, today, today + 1, 1450);
  ASSERT_TRUE(minutes);
  ASSERT_GE(minutes->ResultCount(), 2);
  std::int64_t volume = 0;
  for (int i = 0; i < minutes->ResultCount(); ++i) {
    minutes->SelectRecord(i);
    volume += minutes->Volume();
  }
  // The live day's minute bars sum to the quote's volume and end at its last price.
  EXPECT_EQ(volume, quote.volume);
  EXPECT_DOUBLE_EQ(minutes->Close(), quote.last);

  auto ticks = Request(HistoryKind::kTick, "IBM", 2, today, today + 1, 5);
  ASSERT_EQ(ticks->ResultCount(), 5);
  ticks->SelectRecord(0);
  // The newest tick is the last trade, stamped no later than the clock's present time.
  EXPECT_DOUBLE_EQ(ticks->Price(), quote.last);
  EXPECT_LE(ticks->Time(), clock.Now());

  auto daily = Request(HistoryKind::kDaily, "IBM", 3, EncodeDate(2026, 12, 1), today, 366);
  ASSERT_TRUE(daily);
  daily->SelectRecord(0);
  // Record 0 of the daily list is today, built from the session. Record 1 is kDec8, which closes
  // at the quote's previous close.
  EXPECT_EQ(daily->Time(), today);
  EXPECT_DOUBLE_EQ(daily->Close(), quote.last);
  EXPECT_EQ(daily->Volume(), quote.volume);
  daily->SelectRecord(1);
  EXPECT_EQ(daily->Time(), kDec8);
  EXPECT_DOUBLE_EQ(daily->Close(), quote.previous_close);
}

TEST_F(HistoryTest, UnknownSymbolAnswersWithTheErrorEvent) {
  EXPECT_FALSE(Request(HistoryKind::kDaily, "/ZZZ99", 9, EncodeDate(2026, 1, 1),
                       EncodeDate(2026, 12, 31), 366));
  // An unknown symbol yields no result, only an error event logged with request id 9 and code 3.
  EXPECT_EQ(recorder.lines.back(), "history error 9 3");
}

TEST_F(HistoryTest, LateBoundCallsCheckNameArgumentsAndConnection) {
  auto requester = hist->GetDailyRequester();
  // Returns S_OK when Invoke returns normally, and otherwise the ComError's code.
  auto code_of = [&](std::string_view name, std::vector<com::Variant> args) {
    try {
      requester->Invoke(name, args);
    } catch (const com::ComError& e) {
      return e.code();
    }
    return com::S_OK;
  };
  std::vector<com::Variant> good{com::Variant("TEST"), com::Variant(1),     com::Variant(1),
                                 com::Variant(kDec8),  com::Variant(kDec8), com::Variant(1),
                                 com::Variant(false)};
  // Each call in turn checks name lookup, the argument count, the argument type and that names
  // match without regard to case.
  EXPECT_EQ(code_of("sendRequst", good), com::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(code_of("sendRequest", {com::Variant("TEST")}), com::DISP_E_BADPARAMCOUNT);
  auto bad_date = good;
  bad_date[3] = com::Variant("not a date");
  EXPECT_EQ(code_of("sendRequest", bad_date), com::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(code_of("SENDREQUEST", good), com::S_OK);
  // Windows outside the calendar (years 1 to 9999) are refused at once: answering
  // them would walk an unbounded number of days.
  for (const auto& [start, end] : {std::pair{-1e19, kDec8}, std::pair{kDec8, 1e300},
                                   std::pair{1e300, 1e300}, std::pair{-1e6, kDec8}}) {
    auto window = good;
    window[3] = com::Variant(start);
    window[4] = com::Variant(end);
    EXPECT_EQ(code_of("sendRequest", window), com::E_INVALIDARG) << start << " " << end;
  }
}

// Each tick sits at noon plus i ms in both its time and millisecond fields, so all three fall in
// one minute. Their total of three billion exceeds INT32_MAX, so both the day bar and the single
// minute bar must cap volume at INT32_MAX.
TEST(HistoryAggregationTest, BarVolumesSaturateInsteadOfOverflowing) {
  // Three trades of a billion in one minute of one day.
  const std::int64_t day = 46000;
  std::vector<HistoryTick> ticks(3);
  for (int i = 0; i < 3; ++i) {
    ticks[i].time = static_cast<double>(day) + 0.5 + i / 86400000.0;
    ticks[i].millisecond = 43200000 + i;
    ticks[i].price = 10.0;
    ticks[i].size = 1000000000;
  }
  HistoryBar bar;
  ASSERT_TRUE(AggregateDay(day, ticks, bar));
  EXPECT_EQ(bar.volume, INT32_MAX);
  std::vector<HistoryBar> minutes;
  AggregateMinutes(day, ticks, minutes);
  ASSERT_EQ(minutes.size(), 1u);
  EXPECT_EQ(minutes[0].volume, INT32_MAX);
}

TEST(HistoryOfflineTest, RequestsFailWhileLoggedOff) {
  // No logon happens here: the simulator is built directly and never logged on, so sendRequest
  // must throw.
  runtime::ManualClock clock(1000, TestStartTime());
  runtime::MessageLoop loop;
  auto sim = Simulator::Create(clock, loop, TestConfig());
  auto requester = sim->ComMgr()->GetHistMgr()->GetTickRequester();
  EXPECT_THROW(
      requester->Call("sendRequest",
                      {com::Variant("TEST"), com::Variant(1), com::Variant(0), com::Variant(1.0),
                       com::Variant(2.0), com::Variant(10), com::Variant(false)}),
      com::ComError);
}

}  // namespace
}  // namespace brokersim::testing
