// The quote stream over the real simulated brokerage: subscriptions and their
// advise and unadvise calls, level-one updates into information and quote
// jobs with their field codes, the forex filter and session rule, depth and
// prints, re-subscription, and the bound on jobs while the host is behind.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostfeed/field_codes.h"
#include "marketdata/forex_filter.h"
#include "marketdata/quote_day.h"
#include "server/messages.h"
#include "stream_fixture.h"

namespace marketdata::testing {
namespace {

using namespace hostfeed;
using Strings = std::vector<std::string>;

const std::vector<std::int32_t> kQuoteCodes = {0, 1, 2, 3, 4, 5, 6, 11, 13, 12, 14};

std::vector<std::int32_t> QuoteCodes(std::vector<std::int32_t> tail) {
  std::vector<std::int32_t> ids = kQuoteCodes;
  ids.insert(ids.end(), tail.begin(), tail.end());
  return ids;
}

class QuoteStreamTest : public StreamTest {
 public:
  QuoteStreamTest() { MakeStream(); }
};

TEST_F(QuoteStreamTest, TheFirstQuoteWithADescriptionSendsTheInformationThenAFlaggedQuote) {
  stream->AddSymbol(com::Variant("ibm"));
  EXPECT_EQ(quotes->calls, Strings{"advise IBM 5"});
  EXPECT_TRUE(TakeQuotes().empty()) << "a new symbol sends nothing until its first quote";

  // No description yet: no information, and the next quote tries again.
  Send(Quote("IBM", 99.5, 99.75, 99.6, ""));
  auto sent = TakeQuotes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ids, kQuoteCodes);

  brokersdk::QuoteRecord first = Quote("IBM", 100.25, 100.5, 100.3, "International Business");
  first.instrument_factor = 10;
  Send(first);
  sent = TakeQuotes();
  ASSERT_EQ(sent.size(), 2u);
  const SentJob& info = sent[0];
  EXPECT_EQ(info.symbol, "IBM");
  EXPECT_EQ(info.ids, (std::vector<std::int32_t>{0, 40, 19, 17, kFieldClassStock, 43}));
  EXPECT_EQ(info.Number(kFieldTime), h.clock.Now());
  EXPECT_EQ(info.Number(kFieldInstrumentFactor), 10);
  EXPECT_EQ(info.Text(kFieldDescription), "International Business");
  EXPECT_EQ(info.Number(kFieldFlag), 1);
  EXPECT_EQ(info.Number(kFieldClassStock), 1);
  EXPECT_EQ(info.Number(kFieldTickSize), 0.01);
  ASSERT_NE(info.values[4].TryGet<std::int32_t>(), nullptr) << "class code carries an integer";

  const SentJob& quote = sent[1];
  EXPECT_EQ(quote.ids, QuoteCodes({17}));
  const std::vector<double> expected = {h.clock.Now(), 1,      2,   3,     100.3, 5,
                                        6000,          100.25, 300, 100.5, 400,   1};
  std::vector<double> values;
  for (const auto& v : quote.values) values.push_back(*v.TryGet<double>());
  EXPECT_EQ(values, expected);

  Send(Quote("IBM", 100.5, 100.75, 100.6, "International Business"));
  sent = TakeQuotes();
  ASSERT_EQ(sent.size(), 1u) << "the information goes once per subscription";
  EXPECT_EQ(sent[0].ids, kQuoteCodes);
  EXPECT_EQ(network.activity.size(), 3u) << "every streamed update counts as network activity";
}

TEST_F(QuoteStreamTest, TheQuoteJobEndsByTheKindOfSymbol) {
  struct Case {
    const char* symbol;
    double bid, last;
    std::vector<std::int32_t> tail;
    double trade;  // the synthetic trade price, when one is sent
  };
  // Wednesday 12:00 UTC: the forex market is open.
  const Case cases[] = {
      {"MSFT", 300, 301, {}, 0},
      {"$SPX", 4000, 0, {15, 16}, 0},               // index: the last, even 0
      {"EUR/USD", 1.08, 1.0801, {15, 16}, 1.0801},  // forex: the last when set
      {"GBP/USD", 1.25, 0, {15, 16}, 1.25},         // forex without a last: the bid
      {"USD/JPY", 0, 0, {}, 0},                     // forex without a bid: nothing
  };
  h.settings.MBForexAutoPriceFilter = false;
  for (const Case& c : cases) {
    stream->AddSymbol(com::Variant(c.symbol));
    Send(Quote(c.symbol, c.bid, c.bid == 0 ? 0 : c.bid + 0.01, c.last));
    ASSERT_EQ(TakeQuotes().size(), 2u) << c.symbol;  // information and flagged quote
    Send(Quote(c.symbol, c.bid, c.bid == 0 ? 0 : c.bid + 0.01, c.last));
    const auto sent = TakeQuotes();
    ASSERT_EQ(sent.size(), 1u) << c.symbol;
    EXPECT_EQ(sent[0].ids, QuoteCodes(c.tail)) << c.symbol;
    if (!c.tail.empty()) {
      EXPECT_EQ(sent[0].Number(kFieldTradePrice), c.trade) << c.symbol;
      EXPECT_EQ(sent[0].Number(kFieldTradeSize), 1) << c.symbol;
    }
  }
}

TEST_F(QuoteStreamTest, AddingAStreamedSymbolAgainSendsItsStateAtOnceStreamingOrNot) {
  streaming.Active = false;
  stream->AddSymbol(com::Variant("IBM"));
  stream->AddSymbol(com::Variant("IBM"));  // before any quote: stamped now
  auto sent = TakeQuotes();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].ids, (std::vector<std::int32_t>{0, 40, 19, 17, kFieldClassStock, 43}));
  EXPECT_EQ(sent[0].Number(kFieldTime), h.clock.Now());
  EXPECT_EQ(sent[1].ids, QuoteCodes({17}));
  EXPECT_EQ(sent[1].Number(kFieldTime), h.clock.Now());
  EXPECT_EQ(quotes->calls, (Strings{"advise IBM 5", "advise IBM 5"}));
}

TEST_F(QuoteStreamTest, FlagsRiseAndFallWithTheirAdviseAndUnadviseCalls) {
  stream->AddSymbol(com::Variant("IBM"));
  stream->AddDepthSymbol(com::Variant("IBM"));
  EXPECT_EQ(Flags("IBM"), 7);
  stream->DeleteSymbol(com::Variant("IBM"));
  EXPECT_EQ(Flags("IBM"), 2);
  stream->DeleteDepthSymbol(com::Variant("IBM"));
  EXPECT_EQ(Flags("IBM"), 0);
  // The removed symbol is unadvised with every flag it was advised with.
  EXPECT_EQ(quotes->calls, (Strings{"advise IBM 5", "advise IBM 7", "unadvise IBM 7"}));

  quotes->calls.clear();
  stream->AddDepthSymbol(com::Variant("MSFT"));
  stream->DeleteSymbol(com::Variant("MSFT"));  // depth only: nothing changes
  EXPECT_EQ(Flags("MSFT"), 2);
  stream->DeleteDepthSymbol(com::Variant("MSFT"));
  stream->DeleteSymbol(com::Variant("XOM"));  // never streamed: nothing
  EXPECT_EQ(quotes->calls, (Strings{"advise MSFT 7", "unadvise MSFT 7"}));

  quotes->calls.clear();
  stream->AddSymbol(com::Variant("GE"));
  stream->DeleteSymbol(com::Variant("GE"));
  EXPECT_EQ(quotes->calls, (Strings{"advise GE 5", "unadvise GE 5"}));
}

TEST_F(QuoteStreamTest, NothingHappensBeforeInitialisationOrForASymbolWithoutText) {
  h.controller.initialized = false;
  stream->AddSymbol(com::Variant("IBM"));
  h.controller.initialized = true;
  stream->AddSymbol(com::Variant());
  stream->AddSymbol(com::Variant(std::vector<std::int32_t>{1, 2}));
  stream->AddDepthSymbol(com::Variant(""));
  EXPECT_TRUE(quotes->calls.empty());
  base::MutexLock lock(market.stream().SymbolLock);
  EXPECT_EQ(market.stream().SymbolCount(), 0u);
}

TEST_F(QuoteStreamTest, UpdatesAreDroppedWhileNotConnectedAndForSymbolsNotStreamed) {
  stream->AddSymbol(com::Variant("IBM"));
  session.Connected = false;
  Send(Quote("IBM", 1, 2, 1.5));
  session.Connected = true;
  Send(Quote("MSFT", 1, 2, 1.5));
  EXPECT_TRUE(TakeQuotes().empty());
  EXPECT_TRUE(network.activity.empty());
  // While not streaming the record is kept up to date, but nothing is sent.
  streaming.Active = false;
  Send(Quote("IBM", 10, 11, 10.5));
  EXPECT_TRUE(TakeQuotes().empty());
  base::MutexLock lock(market.stream().SymbolLock);
  EXPECT_EQ(market.stream().FindRecord("IBM")->Bid.Value, 10);
}

TEST_F(QuoteStreamTest, TheBrokersTimeStampIsUsedWithinFiveSecondsOfTheServersTime) {
  h.settings.UsePCTimestamp = false;
  stream->AddSymbol(com::Variant("IBM"));
  const double now = h.clock.Now();
  const struct {
    double offset_s;
    double expected;
  } cases[] = {{4.9, now + 4.9 * kSecond}, {-4.9, now - 4.9 * kSecond}, {5.1, now}, {-5.1, now}};
  for (const auto& c : cases) {
    brokersdk::QuoteRecord r = Quote("IBM", 1, 2, 1.5, "");
    r.utc_time = now + c.offset_s * kSecond;
    Send(r);
    const auto sent = TakeQuotes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(sent[0].Number(kFieldTime), c.expected) << c.offset_s;
  }
  h.settings.UsePCTimestamp = true;
  brokersdk::QuoteRecord r = Quote("IBM", 1, 2, 1.5, "");
  r.utc_time = now + 1 * kSecond;
  Send(r);
  EXPECT_EQ(TakeQuotes().at(0).Number(kFieldTime), now);
}

// Forex with the filter on, the symbol's first two quotes taken: its spread
// ring holds 0.0002.
class ForexFilterTest : public QuoteStreamTest {
 public:
  ForexFilterTest() { Reset(); }
  // A fresh subscription with that first market.
  void Reset() {
    stream->DeleteSymbol(com::Variant("EUR/USD"));
    stream->AddSymbol(com::Variant("EUR/USD"));
    Send(Quote("EUR/USD", 1.1000, 1.1002, 1.1001));
    Send(Quote("EUR/USD", 1.1000, 1.1002, 1.1001));
    TakeQuotes();
  }
  // Sends an update and returns the bid, ask and last the host got.
  std::vector<double> Through(double bid, double ask, double last) {
    Send(Quote("EUR/USD", bid, ask, last));
    const auto sent = TakeQuotes();
    EXPECT_EQ(sent.size(), 1u) << "a rejected update still sends the previous prices";
    if (sent.size() != 1) return {};
    return {sent[0].Number(kFieldBid), sent[0].Number(kFieldAsk), sent[0].Number(kFieldLast)};
  }
  double AverageSpread() {
    base::MutexLock lock(market.stream().SymbolLock);
    return market.stream().FindRecord("EUR/USD")->AverageSpread;
  }
};

TEST_F(ForexFilterTest, RejectsImplausibleUpdatesAgainstTheRecentSpread) {
  ASSERT_NEAR(AverageSpread(), 0.0002, 1e-12);
  const std::vector<double> before = {1.1000, 1.1002, 1.1001};
  const struct {
    const char* what;
    double bid, ask, last;
    bool accepted;
  } cases[] = {
      {"spread 0.0017 (8.5 x)", 1.1000, 1.1017, 1.1005, true},
      {"spread 0.0020 (10 x)", 1.1000, 1.1020, 1.1005, false},
      {"crossed", 1.1002, 1.1000, 1.1001, false},
      {"last 0.0004 above the ask", 1.1000, 1.1002, 1.1006, true},
      {"last 0.0006 above the ask", 1.1000, 1.1002, 1.1008, false},
      {"last 0.0004 below the bid", 1.1000, 1.1002, 1.0996, true},
      {"last 0.0006 below the bid", 1.1000, 1.1002, 1.0994, false},
      {"no last price", 1.1000, 1.1002, 0, false},
  };
  for (const auto& c : cases) {
    Reset();
    const auto got = Through(c.bid, c.ask, c.last);
    if (c.accepted) {
      EXPECT_EQ(got, (std::vector<double>{c.bid, c.ask, c.last})) << c.what;
    } else {
      EXPECT_EQ(got, before) << c.what;
      EXPECT_NEAR(AverageSpread(), 0.0002, 1e-12)
          << c.what << ": a rejected spread stays out of the ring";
    }
  }
}

TEST_F(ForexFilterTest, RejectsEverythingWhileTheQuoteServerIsUnhealthyButFillsWhatWasNeverSet) {
  session.QuoteServerStatus = 2;
  EXPECT_EQ(Through(1.2, 1.3, 1.25), (std::vector<double>{1.1000, 1.1002, 1.1001}));

  // A fresh subscription takes its first bid and ask from rejected updates.
  stream->AddSymbol(com::Variant("GBP/USD"));
  Send(Quote("GBP/USD", 1.25, 0, 0));
  Send(Quote("GBP/USD", 1.26, 1.2502, 1.2501));
  Send(Quote("GBP/USD", 1.27, 1.2703, 1.2702));
  const auto sent = TakeQuotesFor("GBP/USD");
  // The information, the first quote (forced), and the newest, which the
  // later ones replaced while it waited.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].Number(kFieldBid), 1.25);
  EXPECT_EQ(sent[2].Number(kFieldAsk), 1.2502);
  EXPECT_EQ(sent[2].Number(kFieldLast), 1.2501);
}

TEST(SpreadRingTest, KeepsTheAverageOfTheLastTwentyDistinctPositiveSpreads) {
  TVXOrderServerRealTime r;
  AddSpread(r, 0);
  AddSpread(r, -1);
  EXPECT_EQ(r.SpreadCount, 0);
  AddSpread(r, 2);
  AddSpread(r, 2 + 1e-10);  // the newest entry again
  EXPECT_EQ(r.SpreadCount, 1);
  for (int i = 1; i < 20; ++i) AddSpread(r, i % 2 ? 4 : 2);
  EXPECT_EQ(r.SpreadCount, 20);
  EXPECT_EQ(r.SpreadIndex, 19);
  EXPECT_DOUBLE_EQ(r.AverageSpread, 3.0);
  AddSpread(r, 22);  // replaces the oldest (2)
  EXPECT_EQ(r.SpreadIndex, 0);
  EXPECT_DOUBLE_EQ(r.AverageSpread, 4.0);
  EXPECT_EQ(r.SpreadHistory[0], 22);
}

TEST_F(QuoteStreamTest, AForexSymbolQuotedBeforeStreamingIsNeitherFilteredNorTraded) {
  streaming.Active = false;
  stream->AddSymbol(com::Variant("EUR/USD"));
  Send(Quote("EUR/USD", 1.1, 1.1002, 1.1001));
  streaming.Active = true;
  session.QuoteServerStatus = 2;  // the filter would reject everything
  Send(Quote("EUR/USD", 1.2, 1.2002, 1.2001));
  const auto sent = TakeQuotes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ids, kQuoteCodes);
  EXPECT_EQ(sent[0].Number(kFieldBid), 1.2);
}

TEST(ForexSessionTest, TheMarketIsClosedFromFridayEveningToSundayEveningNewYorkTime) {
  const double start = 16.5 / 24, end = 18.5 / 24;
  // 2023-03-17 is a Friday.
  const double friday = runtime::EncodeDate(2023, 3, 17);
  const double minute = 1.0 / 1440;
  const struct {
    const char* when;
    double new_york;
    bool open;
  } cases[] = {
      {"Thursday 23:59", friday - minute, true},
      {"Friday 18:29", friday + end - minute, true},
      {"Friday 18:31", friday + end + minute, false},
      {"Saturday 00:00", friday + 1, false},
      {"Saturday 12:00", friday + 1.5, false},
      {"Sunday 16:29", friday + 2 + start - minute, false},
      {"Sunday 16:31", friday + 2 + start + minute, true},
      {"Monday 03:00", friday + 3 + 3 * kHour, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForexMarketOpen(c.new_york, start, end), c.open) << c.when;
  }
}

TEST_F(QuoteStreamTest, ForexQuotesCarryATradeWhileTheSessionIsOpenAndFlag17WhenClosed) {
  h.settings.MBForexAutoPriceFilter = false;
  stream->AddSymbol(com::Variant("EUR/USD"));
  Send(Quote("EUR/USD", 1.1, 1.1002, 1.1001));
  TakeQuotes();
  const double friday_ny = runtime::EncodeDate(2023, 3, 17);
  const struct {
    double utc;
    std::vector<std::int32_t> tail;
  } cases[] = {
      {friday_ny + 18.5 / 24 - 60 * kSecond + 5 * kHour, {15, 16}},  // Friday 18:29 New York
      {friday_ny + 18.5 / 24 + 60 * kSecond + 5 * kHour, {17}},      // Friday 18:31
      {friday_ny + 1.5 + 5 * kHour, {17}},                           // Saturday
  };
  for (const auto& c : cases) {
    utc_now = c.utc;
    Send(Quote("EUR/USD", 1.1, 1.1002, 1.1001));
    const auto sent = TakeQuotes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ids, QuoteCodes(c.tail));
  }
  // New York time unknown: closed.
  new_york_unknown = true;
  Send(Quote("EUR/USD", 1.1, 1.1002, 1.1001));
  EXPECT_EQ(TakeQuotes().at(0).ids, QuoteCodes({17}));
}

TEST(QuoteDayTest, DatesATimeOfDayByTheLastQuote) {
  const double day = 45000;
  const double s = kSecond;
  const struct {
    const char* what;
    double last, record;
    std::optional<double> dated;
  } cases[] = {
      {"no quote yet", 0, day + 0.5, std::nullopt},
      {"later the same day", day + 0.5, 44000 + 0.5 + 10 * s, day + 0.5 + 10 * s},
      {"half a second earlier", day + 0.5, 44000 + 0.5 - 0.5 * s, day + 0.5 - 0.5 * s},
      {"two seconds earlier", day + 0.5, 44000 + 0.5 - 2 * s, std::nullopt},
      {"past midnight", day + 1 - 30 * s, 44000 + 10 * s, day + 1 + 10 * s},
  };
  for (const auto& c : cases) {
    const auto dated = AlignToQuoteDay(c.record, c.last);
    ASSERT_EQ(dated.has_value(), c.dated.has_value()) << c.what;
    if (dated) {
      EXPECT_NEAR(*dated, *c.dated, 1e-9) << c.what;
    }
  }
}

TEST_F(QuoteStreamTest, DepthRecordsBecomeDepthJobs) {
  stream->AddDepthSymbol(com::Variant("IBM"));
  brokersdk::Level2Record level;
  level.symbol = "IBM";
  level.market_maker = "NSDQ.B";
  level.market_maker_id = "NSDQ";
  level.size = 700;
  level.price = 99.5;
  level.side = brokersdk::kDepthBid;
  level.flag = 1;
  level.utc_time = h.clock.Now();
  stream->sink().OnLevel2Data(level);
  level.side = 0;  // any side but 1 is the ask
  level.market_maker = "ARCA";
  level.flag = 0;
  stream->sink().OnLevel2Data(level);
  const auto sent = TakeDepth();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].symbol, "IBM");
  EXPECT_EQ(sent[0].ids, (std::vector<std::int32_t>{0, 11, 13, 41, 42}));
  EXPECT_EQ(sent[0].Number(kFieldTime), h.clock.Now());
  EXPECT_EQ(sent[0].Number(kFieldBid), 99.5);
  EXPECT_EQ(sent[0].Number(kFieldBidSize), 700);
  EXPECT_NE(sent[0].values[2].TryGet<std::int32_t>(), nullptr);
  EXPECT_EQ(sent[0].Text(kFieldMarketMaker), "NSDQ");
  EXPECT_EQ(sent[0].Number(kFieldDepthFlag), 3);
  EXPECT_EQ(sent[1].ids, (std::vector<std::int32_t>{0, 12, 14, 41, 42}));
  EXPECT_EQ(sent[1].Text(kFieldMarketMaker), "ARCA");
  EXPECT_EQ(sent[1].Number(kFieldDepthFlag), 0);
  EXPECT_TRUE(TakeQuotes().empty());
}

TEST_F(QuoteStreamTest, DepthAndPrintsAreDatedByTheLastQuoteUnlessForex) {
  h.settings.UsePCTimestamp = false;
  stream->AddSymbol(com::Variant("IBM"));
  stream->AddDepthSymbol(com::Variant("EUR/USD"));
  brokersdk::TimeSalesRecord print;
  print.symbol = "IBM";
  print.price = 100.5;
  print.size = 200;
  print.print_type = brokersdk::kPrintAtAsk;
  print.utc_time = h.clock.Now();
  brokersdk::Level2Record level;
  level.symbol = "IBM";
  level.utc_time = h.clock.Now();

  // Before the first quote nothing can be dated.
  stream->sink().OnTSData(print);
  stream->sink().OnLevel2Data(level);
  EXPECT_TRUE(TakeQuotes().empty());
  EXPECT_TRUE(TakeDepth().empty());

  Send(Quote("IBM", 100, 101, 100.5));
  TakeQuotes();
  print.utc_time = h.clock.Now() - 1 + 2 * kSecond;  // a time of day two seconds on
  stream->sink().OnTSData(print);
  print.print_type = brokersdk::kPrintAtBid;
  print.utc_time = h.clock.Now() - 3 * kSecond;  // too early: dropped
  stream->sink().OnTSData(print);
  auto sent = TakeQuotes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ids, (std::vector<std::int32_t>{0, 15, 16, 18}));
  EXPECT_NEAR(sent[0].Number(kFieldTime), h.clock.Now() + 2 * kSecond, 1e-9);
  EXPECT_EQ(sent[0].Number(kFieldTradePrice), 100.5);
  EXPECT_EQ(sent[0].Number(kFieldTradeSize), 200);

  // Forex: prints are dropped; depth is never dated and always stamped now.
  Send(Quote("EUR/USD", 1.1, 1.1002, 1.1001));
  TakeQuotes();
  print.symbol = level.symbol = "EUR/USD";
  print.utc_time = level.utc_time = h.clock.Now() - 0.25;
  stream->sink().OnTSData(print);
  stream->sink().OnLevel2Data(level);
  EXPECT_TRUE(TakeQuotes().empty());
  sent = TakeDepth();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Number(kFieldTime), h.clock.Now());
}

TEST_F(QuoteStreamTest, TheBrokersStreamOfASymbolFlowsUntilItIsDeleted) {
  LogInBroker();
  ASSERT_TRUE(sim->SetUpdateRate("IBM", 40).ok());
  stream->AddSymbol(com::Variant("IBM"));
  stream->AddDepthSymbol(com::Variant("IBM"));
  Run(1000);
  EXPECT_GT(TakeQuotesFor("IBM").size(), 20u);
  EXPECT_GT(TakeDepth().size(), 20u);
  EXPECT_GT(quotes->sent["print IBM"], 0);

  // SetPrices reaches the host as the next quote.
  ASSERT_TRUE(sim->SetPrices("IBM", 99.25, 99.5, 0, 0, 0).ok());
  Pump();
  auto sent = TakeQuotesFor("IBM");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().Number(kFieldBid), 99.25);
  EXPECT_EQ(sent.back().Number(kFieldAsk), 99.5);

  // Quotes deleted first, depth after: the broker stops sending anything.
  stream->DeleteSymbol(com::Variant("IBM"));
  stream->DeleteDepthSymbol(com::Variant("IBM"));
  Run(100);  // what was on its way
  TakeQuotes();
  TakeDepth();
  const auto sent_before = quotes->sent;
  Run(1000);
  EXPECT_EQ(quotes->sent, sent_before) << "the broker streams nothing for a deleted symbol";
  EXPECT_TRUE(TakeQuotes().empty());
  EXPECT_TRUE(TakeDepth().empty());
}

TEST_F(QuoteStreamTest, AReturningQuoteServerGetsEverySymbolAdvisedAgainWhileStreaming) {
  LogInBroker();
  stream->AddSymbol(com::Variant("MSFT"));
  stream->AddDepthSymbol(com::Variant("IBM"));
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kQuoteServer, false).ok());
  Run(200);
  TakeQuotes();
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kQuoteServer, true).ok());
  for (int i = 0; i < 400 && sim->ServerState(brokersdk::kQuoteServer) != server::kServerHealthy;
       ++i) {
    Run(25);
  }
  ASSERT_EQ(sim->ServerState(brokersdk::kQuoteServer), server::kServerHealthy);
  TakeQuotes();
  quotes->calls.clear();

  streaming.Active = false;
  h.messages.Dispatch(server::kMsgResubscribe, 0, 0);
  EXPECT_TRUE(quotes->calls.empty()) << "only while streaming";
  streaming.Active = true;
  h.messages.Dispatch(server::kMsgResubscribe, 0, 0);
  EXPECT_EQ(quotes->calls, (Strings{"advise IBM 7", "advise MSFT 5"}));
  Pump();
  EXPECT_FALSE(TakeQuotesFor("MSFT").empty()) << "the broker answers with the current quote";
}

// The bound on jobs beyond the pool: the pool has 100 jobs and the stream
// may make 10 more; the test's "host" reads nothing until it is told to.
// A host that reads more slowly than the feed: each symbol's waiting quote
// is replaced by the newest, so the host gets the newest quote of every
// symbol (late, never stale) and what waits stays bounded; prints are kept;
// the episode is logged when it begins and once it is over, with its counts.
TEST_F(StreamTest, AHostThatFallsBehindGetsTheNewestQuoteOfEverySymbolAndEveryPrint) {
  MakeStream();
  for (const char* symbol : {"IBM", "MSFT"}) {
    stream->AddSymbol(com::Variant(symbol));
    Send(Quote(symbol, 1, 2, 1.5, "Description"));  // the information and a forced quote
  }
  for (int i = 1; i <= 150; ++i) {
    Send(Quote("IBM", 10 + i, 11 + i, 1.5, ""));
    Send(Quote("MSFT", 500 + i, 501 + i, 1.5, ""));
  }
  brokersdk::TimeSalesRecord print;
  print.symbol = "IBM";
  print.size = 100;
  print.utc_time = h.clock.Now();
  for (int i = 1; i <= 3; ++i) {
    print.price = 100 + i;
    stream->sink().OnTSData(print);
  }
  Send(Quote("IBM", 900, 901, 1.5, ""));  // after the prints: waits behind them

  const auto sent = TakeQuotes();
  Strings shape;
  for (const SentJob& job : sent) {
    shape.push_back(job.symbol + (job.Has(kFieldTradePrice) ? " print" : "") +
                    (job.Has(kFieldBid) ? " " + std::to_string(job.Number(kFieldBid)) : ""));
  }
  EXPECT_EQ(shape,
            (Strings{"IBM", "IBM 1.000000", "MSFT", "MSFT 1.000000", "IBM 160.000000",
                     "MSFT 650.000000", "IBM print", "IBM print", "IBM print", "IBM 900.000000"}));
  EXPECT_EQ(feed.QuotesReplaced(), 298u);
  EXPECT_EQ(feed.pool().OverflowLive(), 0);
  ASSERT_EQ(h.log.Lines().size(), 1u);
  EXPECT_EQ(h.log.Lines()[0].rfind("Market data: the host is behind; quotes are merged per "
                                   "symbol, and prints and depth beyond their bounds dropped @ ",
                                   0),
            0u)
      << h.log.Lines()[0];

  // Caught up: quotes go out one by one again, and once nothing was merged or
  // dropped for five seconds the episode's end is logged.
  Send(Quote("IBM", 1000, 1001, 1.5, ""));
  EXPECT_EQ(TakeQuotes().size(), 1u);
  h.clock.Advance(kBacklogQuietMs);
  Send(Quote("IBM", 1001, 1002, 1.5, ""));
  ASSERT_EQ(h.log.Lines().size(), 2u);
  EXPECT_EQ(h.log.Lines()[1].rfind("Market data: the host caught up; 298 quotes merged, 0 prints "
                                   "and 0 depth updates dropped @ ",
                                   0),
            0u)
      << h.log.Lines()[1];
}

// Depth comes as level changes: past the bound a symbol's depth is dropped,
// and once the host has caught up its whole book is asked for again.
TEST_F(StreamTest, DepthDroppedWhileTheHostIsBehindComesBackAsAWholeBook) {
  MakeStream();
  LogInBroker();
  stream->AddDepthSymbol(com::Variant("IBM"));
  Send(Quote("IBM", 99, 100, 99.5, "Description"));
  quotes->calls.clear();
  brokersdk::Level2Record level;
  level.symbol = "IBM";
  level.side = brokersdk::kDepthBid;
  level.price = 99;
  level.size = 100;
  level.utc_time = h.clock.Now();
  for (int i = 0; i < kDepthBacklog + 5; ++i) stream->sink().OnLevel2Data(level);
  EXPECT_EQ(stream->jobs().DepthDropped(), 5u);
  EXPECT_EQ(feed.DepthWaiting(), kDepthBacklog);
  EXPECT_TRUE(quotes->calls.empty()) << "no book asked for while the host is behind";

  TakeDepth();                         // the host reads
  stream->sink().OnLevel2Data(level);  // still dropped: the whole book comes instead
  EXPECT_EQ(stream->jobs().DepthDropped(), 6u);
  EXPECT_EQ(quotes->calls, (Strings{"unadvise IBM 2", "advise IBM 7"}));
  stream->sink().OnLevel2Data(level);
  EXPECT_EQ(TakeDepth().size(), 1u);
}

// The last bound: should the jobs alive still grow past the pool by the
// overflow limit (here ten, over many symbols), updates are dropped until the
// backlog has fallen to half, and the host is told once.
TEST_F(StreamTest, PastTheOverflowLimitUpdatesAreDroppedAndTheHostIsToldOnce) {
  MakeStream(/*overflow_limit=*/10);
  // Far more symbols than the pool (100 jobs) holds: nothing to merge.
  for (int i = 0; i < 60; ++i) {
    const std::string symbol = "S" + std::to_string(i);
    stream->AddSymbol(com::Variant(symbol));
    Send(Quote(symbol, 1, 2, 1.5, "Description"));
  }
  EXPECT_EQ(feed.pool().OverflowLive(), 10);
  EXPECT_GT(stream->jobs().Dropped(), 0u);
  const auto lines = h.log.Lines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.rfind(
                                      "Market data: the host is not keeping up; updates "
                                      "are dropped @ ",
                                      0) == 0;
                         }),
            lines.end());
  TakeQuotes();
  Send(Quote("S0", 2, 3, 1.5, ""));
  EXPECT_EQ(TakeQuotes().size(), 1u);
  EXPECT_EQ(h.log.Lines().back().rfind("Market data: the host caught up; ", 0), 0u)
      << h.log.Lines().back();
}

}  // namespace
}  // namespace marketdata::testing
