// The order book's lookups and the Orders grid's cell texts.
#include "orders/order_book.h"

#include <gtest/gtest.h>

namespace orders {
namespace {

// Builds a bare book record with only the reference id and the broker token set. Every other field
// keeps the record's defaults, which later checks rely on.
TVXOrderServerItem Order(std::int32_t ref_id, std::string token = "") {
  TVXOrderServerItem r;
  r.OrderRefId = ref_id;
  r.BrokerToken = std::move(token);
  return r;
}

TEST(OrderBookTest, FindsEveryIdOfABucketInAnyOrder) {
  OrderBook book;
  // Each test that calls the book holds OrderBookLock around the calls, as the fixture's Order
  // helper also does.
  base::MutexLock lock(book.OrderBookLock);
  // 5, 1005, 2005 and 3005 differ by multiples of 1000 and are added out of numeric order, mixed
  // with 0, 7 and 999. Each must still be found, and 4005, which was never added, must miss.
  for (std::int32_t id : {2005, 5, 1005, 7, 3005, 0, 999}) book.Add(Order(id));
  for (std::int32_t id : {2005, 5, 1005, 7, 3005, 0, 999}) {
    const auto* r = book.FindByRefId(id);
    ASSERT_NE(r, nullptr) << id;
    EXPECT_EQ(r->OrderRefId, id);
  }
  EXPECT_EQ(book.FindByRefId(4005), nullptr);
  EXPECT_EQ(book.FindByRefId(-1), nullptr);
  // ItemAt counts positions in the order records were added. Seven records give positions 0 to 6,
  // so 7 and -1 return nullptr, and position 2 is the third added, 1005.
  EXPECT_EQ(book.ItemAt(7), nullptr);
  EXPECT_EQ(book.ItemAt(-1), nullptr);
  EXPECT_EQ(book.ItemAt(2)->OrderRefId, 1005);
}

TEST(OrderBookTest, ADuplicateIdIsKeptButLookupsAnswerFromTheFirst) {
  OrderBook book;
  base::MutexLock lock(book.OrderBookLock);
  auto first = Order(12);
  first.OrderSize = 100;
  auto second = Order(12);
  second.OrderSize = 200;
  book.Add(first);
  // Add returns the new record's position. The duplicate goes in at 1, after the first at 0,
  // rather than being refused.
  EXPECT_EQ(book.Add(second), 1);
  EXPECT_EQ(book.Count(), 2);
  // Sizes 100 and 200 tell the two records apart, so this shows the lookup for 12 returns the one
  // added first.
  EXPECT_EQ(book.FindByRefId(12)->OrderSize, 100);

  // External records (-1) are in the list but never indexed.
  book.Add(Order(-1));
  EXPECT_EQ(book.Count(), 3);
  EXPECT_EQ(book.FindByRefId(-1), nullptr);
}

TEST(OrderBookTest, TokenAndOrderNumberLookupsIgnoreCaseAndKeepTheFirstRecord) {
  OrderBook book;
  base::MutexLock lock(book.OrderBookLock);
  book.Add(Order(1, "tok-A"));
  book.Add(Order(2, ""));
  book.Add(Order(3, "TOK-a"));
  // Add does not index tokens; each id is indexed only when IndexToken is called for it.
  for (std::int32_t id : {1, 2, 3}) book.IndexToken(id);
  ASSERT_NE(book.FindByToken("TOK-A"), nullptr);
  // "TOK-A" matches both "tok-A" and "TOK-a" regardless of case. Id 1 answers because it was
  // indexed before id 3.
  EXPECT_EQ(book.FindByToken("TOK-A")->OrderRefId, 1);
  EXPECT_EQ(book.FindByToken(""), nullptr);  // the record without a token is not indexed

  // Writing through the pointer changes the stored record, but the order-number index only picks
  // up the change when IndexOrderNumber is called.
  book.FindByRefId(2)->BrokerOrderNumber = "n77";
  EXPECT_EQ(book.FindByOrderNumber("N77"), nullptr);  // not yet indexed
  book.IndexOrderNumber(2);
  book.IndexOrderNumber(99);  // unknown id: nothing
  EXPECT_EQ(book.FindByOrderNumber("N77")->OrderRefId, 2);
}

TEST(OrderBookTest, GridCellTexts) {
  TVXOrderServerItem r;
  r.OrderRefId = 42;
  r.Account = "DEMO1";
  r.Symbol = "IBM";
  r.SymType = 2;
  r.OrderType = 5;
  r.OrderModifier = 1;
  r.OrderSize = 300;
  r.OrderPrice = 10.5;
  r.OrderTimeFrame = 1;
  r.Status = 2;
  r.FillSize = 100;
  r.FillPrice = 10.25;
  // The received time is shown as month/day without padding and the clock with two-digit fields:
  // "3/4 09:05:07".
  r.ReceivedTime = runtime::EncodeDateTime({2026, 3, 4, 9, 5, 7, 0});
  const std::vector<std::string> expected = {
      "42",  "DEMO1", "IBM (Stock)", "Manual Sell Lmt", "300", "10.5000",
      "GTC", "100",   "10.2500",     "P. Filled",       "-",   "3/4 09:05:07"};
  // Columns are numbered from 1, so column c is checked against expected[c - 1]. The heading in
  // the failure message names the column.
  for (int column = 1; column <= kOrderGridColumns; ++column) {
    EXPECT_EQ(OrderGridCellText(r, column), expected[static_cast<std::size_t>(column - 1)])
        << OrderGridHeading(column);
  }
  // With modifier 0 the price column (6) shows "-". With fill size 0, the fill size (8) and fill
  // price (9) columns also show "-".
  r.OrderModifier = 0;  // a market order shows no price
  r.FillSize = 0;
  EXPECT_EQ(OrderGridCellText(r, 6), "-");
  EXPECT_EQ(OrderGridCellText(r, 8), "-");
  EXPECT_EQ(OrderGridCellText(r, 9), "-");
}

}  // namespace
}  // namespace orders
