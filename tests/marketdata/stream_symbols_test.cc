// The table of streamed symbols: lookups without case, fresh records for a
// symbol added again, entries that keep reaching their own records while
// slots are reused, and a bounded number of records under churn.
#include "marketdata/stream_symbols.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace marketdata {
namespace {

// Each test gets its own empty StreamSymbolTable, so record and symbol counts start from zero.
class StreamSymbolsTest : public ::testing::Test {
 protected:
  StreamSymbolTable table;
};

TEST_F(StreamSymbolsTest, FindsASubscribedSymbolInAnyCase) {
  // Every test holds the table's SymbolLock for its whole body while it adds, finds and removes
  // records.
  base::MutexLock hold(table.SymbolLock);
  TVXOrderServerRealTime& added = table.AddRecord("IBM", kSubscribeQuotes);
  // A lookup in another case returns the same record object, compared by address.
  EXPECT_EQ(table.FindRecord("ibm"), &added);
  EXPECT_EQ(table.FindRecord("IBM"), &added);
  EXPECT_EQ(table.FindRecord("MSFT"), nullptr);

  TVXOrderServerRealTime& lower = table.AddRecord("eur/usd", kSubscribeDepth);
  // The stored symbol is upper-cased, whatever case it was added in.
  EXPECT_EQ(lower.Symbol, "EUR/USD");
  EXPECT_EQ(table.FindRecord("Eur/Usd"), &lower);
  // A symbol is subscribed once: adding it again (in any case) is refused.
  EXPECT_THROW(table.AddRecord("ibm", kSubscribeAll), std::logic_error);
  // The refused add leaves the first record in place, and the count stays at two.
  EXPECT_EQ(table.FindRecord("IBM"), &added);
  EXPECT_EQ(table.SymbolCount(), 2u);
}

TEST_F(StreamSymbolsTest, ANewRecordStartsWithTheInitialValues) {
  base::MutexLock hold(table.SymbolLock);
  const TVXOrderServerRealTime& r = table.AddRecord("IBM", kSubscribeAll);
  EXPECT_EQ(r.SubscriptionFlags, 7);
  EXPECT_TRUE(r.NeedsInfo);
  EXPECT_FALSE(r.Bid.Present || r.Ask.Present || r.Last.Present || r.QuoteValueA.Present ||
               r.QuoteValueB.Present || r.QuoteValueC.Present);
  EXPECT_EQ(r.InstrumentFactor, 1.0);
  EXPECT_EQ(r.LastTime, 0);
  EXPECT_EQ(r.SpreadCount, 0);
}

TEST_F(StreamSymbolsTest, ASymbolAddedAgainGetsAFreshRecord) {
  base::MutexLock hold(table.SymbolLock);
  TVXOrderServerRealTime& old = table.AddRecord("IBM", kSubscribeQuotes);
  // Every kind of field is changed here, so the record added again below can show that each one
  // starts over.
  old.NeedsInfo = false;
  old.Description = "International Business Machines";
  old.Bid.Set(139.5);
  old.Ask.Set(139.6);
  old.Last.Set(0);
  old.QuoteValueB.Set(3);
  old.SpreadHistory[0] = 0.1;
  old.SpreadCount = 1;
  old.IsForex = true;

  // Removal also ignores case: "ibm" removes the record added as "IBM".
  table.RemoveSymbol("ibm");
  EXPECT_EQ(table.FindRecord("IBM"), nullptr);
  EXPECT_TRUE(table.CopySymbols().empty());

  const TVXOrderServerRealTime& fresh = table.AddRecord("IBM", kSubscribeDepth);
  EXPECT_EQ(table.FindRecord("IBM"), &fresh);
  EXPECT_EQ(fresh.SubscriptionFlags, kSubscribeDepth);
  EXPECT_TRUE(fresh.NeedsInfo);
  EXPECT_TRUE(fresh.Description.empty());
  EXPECT_FALSE(fresh.Bid.Present || fresh.Ask.Present || fresh.Last.Present ||
               fresh.QuoteValueB.Present);
  EXPECT_EQ(fresh.SpreadHistory[0], 0);
  EXPECT_EQ(fresh.SpreadCount, 0);
  EXPECT_FALSE(fresh.IsForex);
}

TEST_F(StreamSymbolsTest, EntriesKeepReachingTheirOwnRecordsWhileSlotsAreReused) {
  base::MutexLock hold(table.SymbolLock);
  const std::vector<std::string> symbols = {"AAPL", "IBM", "MSFT"};
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // Volumes 1, 2 and 3 mark which record each symbol owns, so a later lookup that reached the
    // wrong record would show the wrong number.
    table.AddRecord(symbols[i], kSubscribeQuotes).Volume = static_cast<std::int32_t>(i + 1);
  }
  table.RemoveSymbol("IBM");
  table.RemoveSymbol("NOTSUBSCRIBED");  // nothing to do
  // INTC is added after IBM's removal, so it may take the freed record.
  table.AddRecord("INTC", kSubscribeQuotes).Volume = 40;

  EXPECT_EQ(table.FindRecord("AAPL")->Volume, 1);
  EXPECT_EQ(table.FindRecord("MSFT")->Volume, 3);
  EXPECT_EQ(table.FindRecord("INTC")->Volume, 40);
  EXPECT_EQ(table.FindRecord("INTC")->Symbol, "INTC");
  EXPECT_EQ(table.FindRecord("IBM"), nullptr);
  // Four adds and one removal leave three records, not four, so the record IBM freed was reused.
  EXPECT_EQ(table.RecordCount(), 3u);
  EXPECT_EQ(table.CopySymbols(), (std::vector<std::string>{"AAPL", "INTC", "MSFT"}));
}

TEST_F(StreamSymbolsTest, ListsTheSymbolsSortedWithoutRegardToCase) {
  base::MutexLock hold(table.SymbolLock);
  for (const char* symbol : {"msft", "IBM", "aapl", "$SPX", "/ESH27", "EUR/USD"}) {
    table.AddRecord(symbol, kSubscribeQuotes);
  }
  // The order follows character codes after upper-casing: '$' sorts before '/', and '/' sorts
  // before letters, so "$SPX" comes first and "MSFT" comes last.
  EXPECT_EQ(table.CopySymbols(),
            (std::vector<std::string>{"$SPX", "/ESH27", "AAPL", "EUR/USD", "IBM", "MSFT"}));
}

// Records are as many as symbols were ever subscribed at once, however often
// the host subscribes and unsubscribes.
TEST_F(StreamSymbolsTest, ChurnLeavesOneEntryAndNoMoreRecordsThanEverSubscribedAtOnce) {
  base::MutexLock hold(table.SymbolLock);
  table.AddRecord("IBM", kSubscribeQuotes);
  // A thousand remove-and-add cycles of one symbol must leave exactly one record.
  for (int i = 0; i < 1000; ++i) {
    table.RemoveSymbol("IBM");
    table.AddRecord("IBM", kSubscribeQuotes);
  }
  EXPECT_EQ(table.SymbolCount(), 1u);
  EXPECT_EQ(table.RecordCount(), 1u);

  // Each round adds ten new symbols and then removes them. At most IBM plus ten symbols are held
  // at once, so the thirty symbols in all need only eleven records.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) table.AddRecord("S" + std::to_string(round * 10 + i), 5);
    for (int i = 0; i < 10; ++i) table.RemoveSymbol("S" + std::to_string(round * 10 + i));
  }
  EXPECT_EQ(table.SymbolCount(), 1u);
  EXPECT_EQ(table.RecordCount(), 11u);
}

}  // namespace
}  // namespace marketdata
