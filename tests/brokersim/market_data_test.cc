/*
 * Tests the simulator's level-one, time-and-sales and depth advice through the quotes object and
 * the Recorder sink. It covers the first quote on advice, updates at each symbol's rate, rate
 * changes, catching up after a stall, book depth, prints, option and forex fields, quote server
 * outages and unknown symbols. Separate tests check that quote time stamps follow the system time
 * zone through a daylight saving change, and that a scripted session repeats exactly for one seed
 * and differs for another.
 */
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "sim_fixture.h"

namespace brokersim::testing {
namespace {

using namespace brokersdk;
using Lines = std::vector<std::string>;

class MarketDataTest : public SimTest {
 protected:
  void SetUp() override { LogOn(); }
};

TEST_F(MarketDataTest, AdviceSendsTheCurrentQuoteWithEveryField) {
  // The symbol is matched without regard to case: "test" is answered with the quote for TEST.
  quotes->AdviseSymbol(&recorder, "test", kAdviseLevelOne | kAdviseTimeAndSales);
  loop.RunUntilIdle();
  ASSERT_EQ(recorder.quotes.size(), 1u);
  const QuoteRecord& q = recorder.quotes[0];
  EXPECT_EQ(q.symbol, "TEST");
  EXPECT_EQ(q.description, "Test Corp");
  EXPECT_DOUBLE_EQ(q.bid, 99.99);
  EXPECT_DOUBLE_EQ(q.ask, 100.01);
  EXPECT_DOUBLE_EQ(q.last, 100.0);
  EXPECT_DOUBLE_EQ(q.previous_close, 100.0);
  EXPECT_EQ(q.bid_size, 500);
  EXPECT_EQ(q.instrument_factor, 1);
  EXPECT_EQ(q.quote_value_b, 0);
  // Local time is UTC - 5 h in this configuration; the stamp is UTC.
  EXPECT_NEAR(q.utc_time, clock.Now() + 5.0 / 24.0, 1e-6);
}

TEST_F(MarketDataTest, AdvisingAgainSendsTheQuoteAgainButNotTheWholeBook) {
  quotes->AdviseSymbol(&recorder, "TEST", kAdviseLevelOne | kAdviseTimeAndSales);
  quotes->AdviseSymbol(&recorder, "TEST", kAdviseLevelOne | kAdviseTimeAndSales | kAdviseDepth);
  quotes->AdviseSymbol(&recorder, "TEST", kAdviseLevelOne | kAdviseTimeAndSales | kAdviseDepth);
  loop.RunUntilIdle();
  // Three advices give three quotes, but the full ten-level book goes out only once, not once for
  // each advice that includes depth.
  EXPECT_EQ(recorder.quotes.size(), 3u);
  EXPECT_EQ(recorder.depth.size(), 10u + 3u);
  // Removing depth keeps level one; removing the rest ends the subscription.
  recorder.Clear();
  quotes->UnadviseSymbol(&recorder, "TEST", kAdviseDepth);
  ASSERT_TRUE(sim->SetPrices("TEST", 99.98, 100.00, 0, 0, 0).ok());
  loop.RunUntilIdle();
  quotes->UnadviseSymbol(&recorder, "TEST", kAdviseLevelOne | kAdviseTimeAndSales);
  ASSERT_TRUE(sim->SetPrices("TEST", 99.97, 99.99, 0, 0, 0).ok());
  loop.RunUntilIdle();
  // Only the first price change is seen, as one quote line with no depth lines. After the last
  // unadvise, the second change sends nothing.
  EXPECT_EQ(recorder.lines, (Lines{"quote TEST 99.98/100 100 500x500"}));
}

TEST_F(MarketDataTest, UpdatesFlowAtTheSymbolsRateUntilUnadvised) {
  quotes->AdviseSymbol(&recorder, "IBM", kAdviseLevelOne);
  Run(10000);
  // One at the advice, then two a second.
  EXPECT_EQ(recorder.quotes.size(), 21u);
  // Each update carries a later stamp, a bid below the ask and a positive bid size.
  for (std::size_t i = 1; i < recorder.quotes.size(); ++i) {
    EXPECT_GT(recorder.quotes[i].utc_time, recorder.quotes[i - 1].utc_time);
    EXPECT_LT(recorder.quotes[i].bid, recorder.quotes[i].ask);
    EXPECT_GT(recorder.quotes[i].bid_size, 0);
  }
  quotes->UnadviseSymbol(&recorder, "IBM", kAdviseLevelOne);
  recorder.Clear();
  Run(2000);
  EXPECT_TRUE(recorder.quotes.empty());
}

TEST_F(MarketDataTest, ARateChangeTakesEffectAtOnceAndNeverDoublesTheUpdates) {
  quotes->AdviseSymbol(&recorder, "IBM", kAdviseLevelOne);
  ASSERT_TRUE(sim->SetUpdateRate("IBM", 0.01));  // one update every 100 s
  // At 0.01 updates a second, nothing is due within the first second. After the switch to 10, two
  // seconds bring 20 updates and two minutes bring 1200, so no update from the old schedule is
  // added.
  Run(1000, 100);
  recorder.Clear();
  ASSERT_TRUE(sim->SetUpdateRate("IBM", 10));
  Run(2000, 100);
  EXPECT_EQ(recorder.quotes.size(), 20u) << "the new rate applies now, not after 100 s";
  recorder.Clear();
  Run(120000, 100);  // past the time the slow rate would have updated
  EXPECT_EQ(recorder.quotes.size(), 1200u);
}

TEST_F(MarketDataTest, AStalledOwnerGetsOnlyTheLastSecondOfUpdates) {
  quotes->AdviseSymbol(&recorder, "IBM", kAdviseLevelOne);
  loop.RunUntilIdle();
  recorder.Clear();
  clock.Advance(10 * 60 * 1000);  // ten minutes without a step
  sim->Step();
  loop.RunUntilIdle();
  // However long the stall, a single Step delivers between one and three updates, each stamped
  // within the last second before now, in UTC.
  EXPECT_LE(recorder.quotes.size(), 3u);
  EXPECT_GE(recorder.quotes.size(), 1u);
  for (const auto& q : recorder.quotes) {
    EXPECT_GE(q.utc_time, clock.Now() + 5.0 / 24.0 - 1.0 / 86400.0) << "from the last second";
  }
}

TEST_F(MarketDataTest, DepthStartsWithTheWholeBookThenFollowsTheInside) {
  quotes->AdviseSymbol(&recorder, "TEST", kAdviseDepth);
  loop.RunUntilIdle();
  // Record 0 is the inside bid at 99.99 with flag 1, record 1 is 100.01, and record 9 reaches
  // 100.05 with flag 0.
  ASSERT_EQ(recorder.depth.size(), 10u);
  EXPECT_TRUE(recorder.quotes.empty()) << "depth alone sends no level one";
  EXPECT_DOUBLE_EQ(recorder.depth[0].price, 99.99);
  EXPECT_EQ(recorder.depth[0].side, kDepthBid);
  EXPECT_EQ(recorder.depth[0].flag, 1);
  EXPECT_DOUBLE_EQ(recorder.depth[1].price, 100.01);
  EXPECT_NEAR(recorder.depth[9].price, 100.05, 1e-9);
  EXPECT_EQ(recorder.depth[9].flag, 0);
  for (const auto& d : recorder.depth) {
    // Each market maker's name must start with its id.
    EXPECT_EQ(d.market_maker.rfind(d.market_maker_id, 0), 0u) << d.market_maker;
  }
  recorder.Clear();
  ASSERT_TRUE(sim->SetPrices("TEST", 99.98, 100.00, 0, 0, 0).ok());
  loop.RunUntilIdle();
  // A change at the inside sends three depth records rather than the whole book, the first two at
  // the new bid and ask.
  ASSERT_EQ(recorder.depth.size(), 3u);
  EXPECT_DOUBLE_EQ(recorder.depth[0].price, 99.98);
  EXPECT_DOUBLE_EQ(recorder.depth[1].price, 100.00);
}

TEST_F(MarketDataTest, TradesAppearAsPrintsAtTheLastPrice) {
  quotes->AdviseSymbol(&recorder, "IBM", kAdviseLevelOne | kAdviseTimeAndSales);
  Run(30000);
  ASSERT_FALSE(recorder.prints.empty());
  for (const auto& p : recorder.prints) {
    EXPECT_EQ(p.symbol, "IBM");
    EXPECT_GT(p.size, 0);
    EXPECT_TRUE(p.print_type == kPrintAtAsk || p.print_type == kPrintAtBid);
  }
  // Each print comes right after the quote of the same update, whose last price it is.
  auto words = [](const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= line.size()) {
      const std::size_t end = std::min(line.find(' ', start), line.size());
      out.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  int checked = 0;
  for (std::size_t i = 1; i < recorder.lines.size(); ++i) {
    if (recorder.lines[i].rfind("print", 0) != 0) continue;
    const auto quote = words(recorder.lines[i - 1]);
    const auto print = words(recorder.lines[i]);
    ASSERT_EQ(quote[0], "quote");
    // In a quote line such as "quote TEST 99.98/100 100 500x500", word 3 is the last price, and it
    // must equal word 2 of the print that follows.
    EXPECT_EQ(quote[3], print[2]) << recorder.lines[i - 1] << " / " << recorder.lines[i];
    ++checked;
  }
  // Every recorded print must have been checked this way, so each one followed a quote line.
  EXPECT_EQ(checked, static_cast<int>(recorder.prints.size()));
}

TEST_F(MarketDataTest, OptionsSendOptionDataAndForexCarriesPassThroughValues) {
  quotes->AdviseSymbol(&recorder, "+TEST270115C100", kAdviseLevelOne);
  quotes->AdviseSymbol(&recorder, "EUR/USD", kAdviseLevelOne);
  Run(2000);
  EXPECT_GT(recorder.options, 0);
  // The option's first option line gives its symbol, its underlying TEST and its strike, 100. Its
  // quotes carry an instrument factor of 100.
  EXPECT_EQ(recorder.With("option").front(), "option +TEST270115C100 TEST 100");
  bool forex = false;
  for (const auto& q : recorder.quotes) {
    if (q.symbol == "+TEST270115C100") {
      EXPECT_EQ(q.instrument_factor, 100);
    }
    if (q.symbol != "EUR/USD") continue;
    forex = true;
    EXPECT_NE(q.quote_value_a, 0.0);
    EXPECT_NE(q.quote_value_b, 0);
    EXPECT_NE(q.quote_value_c, 0);
    // The forex spread must be a whole number of 0.0001 steps.
    EXPECT_NEAR(q.ask - q.bid, std::round((q.ask - q.bid) / 0.0001) * 0.0001, 1e-9);
  }
  EXPECT_TRUE(forex);
}

TEST_F(MarketDataTest, NothingFlowsWhileTheQuoteServerIsDown) {
  quotes->AdviseSymbol(&recorder, "IBM", kAdviseLevelOne);
  Run(1000);
  // While the quote server is down no updates arrive; once it is back up, three seconds bring at
  // least four.
  ASSERT_TRUE(sim->SetServerUp(kQuoteServer, false).ok());
  loop.RunUntilIdle();
  recorder.Clear();
  Run(5000);
  EXPECT_TRUE(recorder.quotes.empty());
  ASSERT_TRUE(sim->SetServerUp(kQuoteServer, true).ok());
  Run(3000);
  EXPECT_GE(recorder.quotes.size(), 4u);
}

TEST_F(MarketDataTest, UnknownSymbolsStayQuietAndStockFormsAreCreatedOnDemand) {
  // /ZZZ99 never gets a quote, while zzzz is created on demand as the stock ZZZZ and updates. A
  // null sink is refused with a ComError.
  quotes->AdviseSymbol(&recorder, "/ZZZ99", kAdviseLevelOne);
  quotes->AdviseSymbol(&recorder, "zzzz", kAdviseLevelOne);
  Run(2000);
  for (const auto& q : recorder.quotes) EXPECT_EQ(q.symbol, "ZZZZ");
  EXPECT_GE(recorder.quotes.size(), 4u);
  EXPECT_THROW(quotes->AdviseSymbol(nullptr, "IBM", 1), com::ComError);
}

TEST_F(MarketDataTest, PricesFollowAProcessThatStaysNearItsStart) {
  brokersdk::QuoteRecord start;
  ASSERT_TRUE(sim->GetQuote("IBM", start));
  Run(3600 * 1000, 1000);  // an hour of updates
  brokersdk::QuoteRecord end;
  ASSERT_TRUE(sim->GetQuote("IBM", end));
  EXPECT_NE(start.bid, end.bid);
  // After an hour the bid has moved, but its log change stays under 0.2, that is, no more than
  // about 18% down or 22% up.
  EXPECT_LT(std::abs(std::log(end.bid / start.bid)), 0.2);
  EXPECT_GE(end.high, end.low);
  EXPECT_GT(end.volume, 0);
}

// Sets the process's time zone for one test and restores it.
class ScopedTimeZone {
 public:
  // Saves any existing TZ value so the destructor can restore it, or remove TZ if none was set.
  // tzset makes the C library read the new value.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(TimeZoneTest, TimeStampsFollowTheComputersOffsetThroughADaylightSavingChange) {
  // A POSIX TZ rule: EST, five hours behind UTC, with daylight time from the second Sunday of
  // March to the first Sunday of November.
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  // 00:30 on the Sunday daylight saving time ends: UTC - 4 h, then UTC - 5 h from 02:00.
  runtime::ManualClock clock(1000,
                             runtime::EncodeDate(2026, 11, 1) + runtime::EncodeTime(0, 30, 0, 0));
  runtime::MessageLoop loop;
  SimulatorConfig config = TestConfig();
  // kSystemUtcOffset makes the stamps use the process's time zone instead of a fixed offset.
  config.utc_offset_minutes = SimulatorConfig::kSystemUtcOffset;
  auto sim = Simulator::Create(clock, loop, config);
  QuoteRecord quote;
  ASSERT_TRUE(sim->GetQuote("TEST", quote));
  EXPECT_NEAR(quote.utc_time, clock.Now() + 4.0 / 24.0, 1e-6);
  // Three hours later, at 03:30, the change has passed and the offset is UTC - 5 h; the Step lets
  // the simulator see the new time.
  clock.Advance(3 * 3600 * 1000);
  sim->Step();
  ASSERT_TRUE(sim->GetQuote("TEST", quote));
  EXPECT_NEAR(quote.utc_time, clock.Now() + 5.0 / 24.0, 1e-6);
  loop.RunUntilIdle();
}

// Runs one scripted session and returns everything its sinks received.
std::vector<std::string> RecordSession(SimulatorConfig config) {
  runtime::ManualClock clock(1000, TestStartTime());
  runtime::MessageLoop loop;
  auto sim = Simulator::Create(clock, loop, std::move(config));
  Recorder recorder;
  auto mgr = sim->ComMgr();
  auto orders = mgr->GetOrderClient();
  const auto c1 = mgr->Advise(&recorder);
  const auto c2 = orders->Advise(&recorder);
  // Steps 10 ms at a time, stepping the simulator and draining the loop after each step, so every
  // run delivers events in the same order.
  auto run = [&](int ms) {
    for (int i = 0; i < ms; i += 10) {
      clock.Advance(10);
      sim->Step();
      loop.RunUntilIdle();
    }
  };
  mgr->Logon(kLogonMember, "DEMOUSER", "demo", 0);
  orders->GetAccounts()->LoadAllAccounts();
  run(1000);
  mgr->GetQuotes()->AdviseSymbol(&recorder, "IBM", 7);
  mgr->GetQuotes()->AdviseSymbol(&recorder, "EUR/USD", 5);
  std::string message;
  com::VariantBool accepted = com::VARIANT_FALSE;
  // A market buy of 1000 IBM on the default account adds order and position events to the recorded
  // stream.
  orders->SubmitOrder(kSideBuy, 1000, "IBM", 0, 0, kTifDay, kCapacityAgency, kOrderTypeMarket,
                      kHandlingAutomated, 0, orders->GetAccounts()->DefaultAccount(), "MBTX", 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0, 0, 0, 0, 0, 0, com::VARIANT_TRUE, message,
                      accepted);
  run(5000);
  mgr->GetQuotes()->UnadviseSymbol(&recorder, "IBM", 7);
  mgr->GetQuotes()->UnadviseSymbol(&recorder, "EUR/USD", 5);
  mgr->Unadvise(c1);
  orders->Unadvise(c2);
  return recorder.lines;
}

// Two runs with the same configuration must match line for line. Changing only the seed to 43 must
// change the stream, and more than 50 lines ensure real traffic is compared.
TEST(DeterminismTest, SameSeedGivesTheSameEventStream) {
  const auto first = RecordSession(TestConfig());
  const auto second = RecordSession(TestConfig());
  ASSERT_GT(first.size(), 50u);
  EXPECT_EQ(first, second);
  SimulatorConfig other = TestConfig();
  other.seed = 43;
  EXPECT_NE(RecordSession(other), first);
}

}  // namespace
}  // namespace brokersim::testing
