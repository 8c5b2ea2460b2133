// Orders through the real program: a host places, cancels and queries orders
// over a private bus, the server trades them on the simulated brokerage, and
// the host's callback component receives the status, modified and heartbeat
// notices. Broker-side events (fills, replaces, orders placed by another
// application) are injected through the simulator's control object.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <string>

#include "brokersdk/codes.h"
#include "protocol/dbus/simulator_rows.h"
#include "trading_fixture.h"

namespace e2e {
namespace {

using OrdersE2eTest = TradingTest;

TEST_F(OrdersE2eTest, AMarketBuyFillsAndALimitOrderWorksUntilCancelled) {
  NewOrder(1, {});
  NewOrder(2, {.modifier = 1, .size = 200, .price = 50});
  // The market buy takes the ask in full.
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(1, true, 1, 100, 99.5)"))
      << server_->Output();
  const Status filled = OrderStatus(1);
  EXPECT_TRUE(filled.found);
  EXPECT_EQ(filled.status, 1);
  EXPECT_EQ(filled.fill_size, 100);
  EXPECT_DOUBLE_EQ(filled.fill_price, 99.5);

  // The broker works the limit order; the host sees it open (an
  // acknowledgement changes no status, so it sends no notice).
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !WorkingOrderNumber(200, 50).empty(); }))
      << HostLines() << server_->Output();
  EXPECT_EQ(OrderStatus(2).status, 0);
  ASSERT_EQ(Member(instance_, "CancelOrder", {2}).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(2, true, 3, 0, 0)"));
  EXPECT_EQ(OrderStatus(2).status, 3);
  EXPECT_TRUE(WorkingOrderNumber(200, 50).empty());
  // Neither order went back to an earlier status after its final one.
  EXPECT_EQ(StatusNotices(1).back(), "notice OnOrderStatusUpdate(1, true, 1, 100, 99.5)");
  EXPECT_EQ(StatusNotices(2).back(), "notice OnOrderStatusUpdate(2, true, 3, 0, 0)");

  // A heartbeat lists the orders this caller has not been told about; the
  // next one from the same caller only what came since.
  ASSERT_EQ(Member(instance_, "HeartBeat", {9}).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(host_.WaitForLine("notice OnHeartBeatUpdate(9, [1, 2], empty)"));
  NewOrder(3, {.modifier = 1, .size = 10, .price = 40});
  ASSERT_EQ(Member(instance_, "HeartBeat", {9}).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(host_.WaitForLine("notice OnHeartBeatUpdate(9, [3], empty)"));
}

TEST_F(OrdersE2eTest, OrdersTheServerCannotTakeAreRejectedAndNeverReachTheBroker) {
  struct Case {
    std::int32_t ref_id;
    Terms terms;
  } cases[] = {
      {11, {.size = 0}},
      {12, {.size = -5}},
      {13, {.account = Wrap(QStringLiteral("NOBODY"))}},
      {14, {.symbol = QStringLiteral("NOSUCHSYMBOL")}},
  };
  for (const Case& c : cases) NewOrder(c.ref_id, c.terms);
  for (const Case& c : cases) {
    EXPECT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(" + std::to_string(c.ref_id) +
                                  ", true, 8, 0, 0)"))
        << c.ref_id << "\n"
        << server_->Output();
    EXPECT_EQ(OrderStatus(c.ref_id).status, 8) << c.ref_id;
  }
  // A good order after them goes through: the refusals held nothing up.
  NewOrder(15, {});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(15, true, 1, 100, 99.5)"));
  const QDBusMessage positions = Simulator("Positions");
  ASSERT_EQ(positions.type(), QDBusMessage::ReplyMessage);
  QList<protocol::PositionRow> rows;
  positions.arguments().value(0).value<QDBusArgument>() >> rows;
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].quantity, 100);
}

TEST_F(OrdersE2eTest, APartialFillAndAReplaceAtTheBrokerReachTheHost) {
  NewOrder(4, {.modifier = 1, .size = 200, .price = 50});
  std::string number;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    number = WorkingOrderNumber(200, 50);
    return !number.empty();
  })) << server_->Output();

  SimulatorOk("FillOrder", {QString::fromStdString(number), 80, 50.0});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(4, true, 2, 80, 50)"));
  SimulatorOk("ReplaceOrder", {QString::fromStdString(number), 150, 51.0});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderModified(4, 1, 51, 150)"));
  // The replace keeps the fill; the rest fills at the new price.
  EXPECT_EQ(WorkingOrderNumber(70, 51), number);
  SimulatorOk("FillOrder", {QString::fromStdString(number), 0, 51.0});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(4, true, 1, 150, 50.4666"));
  const Status done = OrderStatus(4);
  EXPECT_EQ(done.status, 1);
  EXPECT_EQ(done.fill_size, 150);
  EXPECT_NEAR(done.fill_price, (80 * 50.0 + 70 * 51.0) / 150, 1e-9);
}

// The external order arrives after the server has loaded the broker's open
// orders (a filled order of the host's first), so only the broker's
// acknowledgement can tell the server about it.
TEST_F(OrdersE2eTest, AnExternalOrderIsAdoptedUnderTheHostsNewReferenceId) {
  NewOrder(1, {});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(1, true, 1, 100, 99.5)"));
  const QDBusMessage placed =
      Simulator("PlaceExternalOrder", {QString(), QStringLiteral("IBM"), brokersdk::kSideBuy, 60,
                                       brokersdk::kOrderTypeLimit, 45.0, 0.0,
                                       brokersdk::kTifGoodTillCancel, QStringLiteral("MBTX")});
  ASSERT_EQ(placed.type(), QDBusMessage::ReplyMessage) << Error(placed);
  const QString number = placed.arguments().value(0).toString();
  ASSERT_FALSE(number.isEmpty());

  // The server learns of the order from the broker's events; until it has,
  // the adoption finds nothing and changes nothing.
  QList<QVariant> details;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    const QDBusMessage reply = Member(instance_, "GetOrderDetails", {Wrap(number), 55});
    details = reply.arguments();
    return reply.type() == QDBusMessage::ReplyMessage && details.value(13).toBool();
  })) << server_->Output();
  // Account, Sym, SymExp, SymExch, SymType, OrderType, OrderMod, TimeFrame,
  // OrderSize, OrderPrice, Status, FillSize, FillPrice, found.
  ASSERT_EQ(details.size(), 14);
  EXPECT_EQ(details[1].value<QDBusVariant>().variant().toString(), QStringLiteral("IBM"));
  EXPECT_EQ(details[5].toInt(), 0);   // buy
  EXPECT_EQ(details[6].toInt(), 1);   // limit
  EXPECT_EQ(details[7].toInt(), 1);   // good till cancelled
  EXPECT_EQ(details[8].toInt(), 60);  // size
  EXPECT_DOUBLE_EQ(details[9].toDouble(), 45.0);
  EXPECT_EQ(details[10].toInt(), 0);  // working

  // Adopted once: a second adoption of the number finds nothing.
  const QDBusMessage again = Member(instance_, "GetOrderDetails", {Wrap(number), 56});
  EXPECT_FALSE(again.arguments().value(13).toBool());
  EXPECT_FALSE(OrderStatus(56).found);

  // From now on the broker's events on it reach the host under the new id.
  EXPECT_TRUE(OrderStatus(55).found);
  SimulatorOk("FillOrder", {number, 0, 45.0});
  EXPECT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(55, true, 1, 60, 45)"))
      << server_->Output();
}

}  // namespace
}  // namespace e2e
