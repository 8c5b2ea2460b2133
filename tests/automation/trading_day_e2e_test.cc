// A trading day through the real program, as a host lives it: it streams
// quotes of two symbols and depth of a third, asks for a day of minute bars,
// trades (a fill, a partial fill and a cancel, a replace at the broker, an
// order placed elsewhere and adopted), rides out a quote-server outage and an
// internet outage, and stops streaming. What the host received is then held
// to the rules a host relies on: each order's status notices in order with
// no repeats and nothing after its final one, positions equal to the fills,
// and market data for the subscribed symbols only.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brokersdk/codes.h"
#include "protocol/dbus/simulator_rows.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "trading_fixture.h"

namespace e2e {
namespace {

// The last weekday before today: the simulated brokerage's past has data on
// weekdays only.
double LastWeekday() {
  double day = std::floor(runtime::SystemClock::Instance().Now()) - 1;
  while (runtime::DayOfWeek(day) == 1 || runtime::DayOfWeek(day) == 7) day -= 1;
  return day;
}

// The status field of "notice OnOrderStatusUpdate(ref, found, status, ...)".
int StatusOf(const std::string& notice) {
  std::size_t at = notice.find('(');
  for (int comma = 0; comma < 2 && at != std::string::npos; ++comma) at = notice.find(", ", at + 1);
  return at == std::string::npos ? -100 : std::atoi(notice.c_str() + at + 2);
}

bool IsFinal(int status) { return status == 1 || status == 3 || status == 8; }

class TradingDayTest : public TradingTest {
 protected:
  // The symbols named in the host's quote and depth deliveries: each record
  // starts with its symbol followed by its list of field codes.
  std::set<std::string> StreamedSymbols() {
    std::set<std::string> out;
    for (const std::string& line : host_.Lines()) {
      if (line.rfind("deliver DeliverQuote", 0) != 0 &&
          line.rfind("deliver DeliverDepth", 0) != 0) {
        continue;
      }
      // Each record: "SYMBOL", [codes...]
      for (std::size_t at = line.find("\", ["); at != std::string::npos;
           at = line.find("\", [", at + 1)) {
        if (at + 4 >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at + 4]))) {
          continue;
        }
        const std::size_t open = line.rfind('"', at - 1);
        if (open != std::string::npos) out.insert(line.substr(open + 1, at - open - 1));
      }
    }
    return out;
  }

  // Sets new IBM prices and waits until a quote carrying them reaches the
  // host.
  ::testing::AssertionResult QuoteArrives(double bid, double ask) {
    SimulatorOk("SetPrices", {QStringLiteral("IBM"), bid, ask, 0.0, 700, 800});
    char text[96];
    std::snprintf(text, sizeof text, "%g, 700, %g, 800]", bid, ask);
    if (host_.WaitForLine(text, kLimit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no IBM quote with " << text << "\n"
                                         << server_->Output();
  }

  ::testing::AssertionResult Reconnected() {
    const bool ok = testsupport::WaitUntil(
        [&] {
          const std::string log = server_->Output();
          return Connected(instance_) == true &&
                 log.rfind("Quote Server connected") > log.rfind("Quote Server disconnected");
        },
        kLimit);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << server_->Output();
  }
};

TEST_F(TradingDayTest, AHostStreamsTradesAndRidesOutOutagesWithoutLosingOrRepeatingAnything) {
  // Streaming: two symbols, depth for a third, the marker first.
  ASSERT_EQ(Member(instance_, "StartStreaming").type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(host_.WaitForLine("##MBT##", kLimit));
  for (const auto& [member, symbol] :
       {std::pair{"AddSymbol", "IBM"}, {"AddSymbol", "EUR/USD"}, {"AddDepthSymbol", "MSFT"}}) {
    ASSERT_EQ(Member(instance_, member, {Wrap(QString::fromLatin1(symbol))}).type(),
              QDBusMessage::ReplyMessage)
        << member << " " << symbol;
  }
  ASSERT_TRUE(QuoteArrives(99.0, 99.5));
  EXPECT_TRUE(host_.WaitForLine("\"EUR/USD\", [0, 1, 2, 3, 4, 5, 6, 11, 13, 12, 14", kLimit));
  EXPECT_TRUE(host_.WaitForLine("\"MSFT\", [0, 11, 13, 41, 42]", kLimit));

  // A day of minute bars, answered while the trading goes on.
  ASSERT_EQ(Member(instance_, "RequestHistory", {Wrap(QStringLiteral("IBM")), 1, LastWeekday(), 7})
                .type(),
            QDBusMessage::ReplyMessage);

  // A market buy fills; a limit buy is worked, partly filled, then cancelled.
  NewOrder(1, {});
  NewOrder(2, {.modifier = 1, .size = 200, .price = 50});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(1, true, 1, 100, 99.5)"))
      << server_->Output();
  std::string limit;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    return !(limit = WorkingOrderNumber(200, 50)).empty();
  })) << server_->Output();
  SimulatorOk("FillOrder", {QString::fromStdString(limit), 80, 50.0});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(2, true, 2, 80, 50)"));
  ASSERT_EQ(Member(instance_, "CancelOrder", {2}).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(2, true, 3, 80, 50)")) << HostLines();

  // The broker replaces a working order; an order placed elsewhere is
  // adopted and filled.
  NewOrder(3, {.modifier = 1, .size = 100, .price = 40});
  std::string working;
  ASSERT_TRUE(
      testsupport::WaitUntil([&] { return !(working = WorkingOrderNumber(100, 40)).empty(); }));
  SimulatorOk("ReplaceOrder", {QString::fromStdString(working), 120, 41.0});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderModified(3, 1, 41, 120)")) << HostLines();
  const QDBusMessage placed =
      Simulator("PlaceExternalOrder", {QString(), QStringLiteral("IBM"), brokersdk::kSideBuy, 60,
                                       brokersdk::kOrderTypeLimit, 45.0, 0.0,
                                       brokersdk::kTifGoodTillCancel, QStringLiteral("MBTX")});
  ASSERT_EQ(placed.type(), QDBusMessage::ReplyMessage) << Error(placed);
  const QString external = placed.arguments().value(0).toString();
  QDBusMessage details;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    details = Member(instance_, "GetOrderDetails", {Wrap(external), 55});
    return details.arguments().value(13).toBool();
  })) << external.toStdString()
      << " " << Error(details) << "\n"
      << server_->Output();
  SimulatorOk("FillOrder", {external, 0, 45.0});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(55, true, 1, 60, 45)"));

  // A quote-server outage: quotes resume after it, with the new prices.
  SimulatorOk("SetServerUp", {0, false});
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return server_->Output().find("Quote Server disconnected") != std::string::npos; },
      kLimit));
  SimulatorOk("SetServerUp", {0, true});
  ASSERT_TRUE(Reconnected());
  ASSERT_TRUE(QuoteArrives(98.25, 98.75));

  // An internet outage: every server drops and comes back; the session, the
  // stream and the order path all work again.
  SimulatorOk("CutInternet", {});
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return server_->Output().find("Internet connection dropped") != std::string::npos; },
      kLimit));
  SimulatorOk("RestoreInternet", {});
  ASSERT_TRUE(Reconnected());
  ASSERT_TRUE(QuoteArrives(97.5, 98.0));
  NewOrder(4, {});
  ASSERT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(4, true, 1, 100, 98)"))
      << HostLines() << server_->Output();

  // The minute bars arrived as one final answer.
  ASSERT_TRUE(host_.WaitForLine("deliver DeliverHistory(7, [0, 1, 2, 3, 4, 6], [[", kLimit));
  ASSERT_EQ(Member(instance_, "StopStreaming").type(), QDBusMessage::ReplyMessage);

  // Each order's notices: in order, no notice repeated, nothing after the
  // final one, and the final one is what the broker did.
  const std::map<std::int32_t, std::string> finals = {
      {1, "notice OnOrderStatusUpdate(1, true, 1, 100, 99.5)"},
      {2, "notice OnOrderStatusUpdate(2, true, 3, 80, 50)"},
      {55, "notice OnOrderStatusUpdate(55, true, 1, 60, 45)"},
      {4, "notice OnOrderStatusUpdate(4, true, 1, 100, 98)"},
  };
  for (const auto& [ref_id, final_notice] : finals) {
    const std::vector<std::string> notices = StatusNotices(ref_id);
    ASSERT_FALSE(notices.empty()) << ref_id;
    EXPECT_EQ(notices.back(), final_notice) << HostLines();
    for (std::size_t i = 1; i < notices.size(); ++i) {
      EXPECT_NE(notices[i], notices[i - 1]) << "repeated notice for " << ref_id;
      EXPECT_FALSE(IsFinal(StatusOf(notices[i - 1]))) << "notice after a final one: " << notices[i];
    }
  }
  // The replaced order worked through both outages: its notices repeat
  // nothing either. Nor does any position notice repeat the one before it
  // (every notice here is of the one IBM position).
  for (const std::vector<std::string>& notices :
       {StatusNotices(3), Lines("notice OnPositionInfoUpdate(")}) {
    ASSERT_FALSE(notices.empty());
    for (std::size_t i = 1; i < notices.size(); ++i) {
      EXPECT_NE(notices[i], notices[i - 1]) << HostLines();
    }
  }
  // The replaced order still works at the broker with its new terms.
  EXPECT_EQ(OrderStatus(3).status, 0);
  EXPECT_EQ(WorkingOrderNumber(120, 41), working);

  // Positions equal the fills: 100 + 80 + 60 + 100 IBM shares, at the broker
  // and as the host is told.
  const QDBusMessage positions = Simulator("Positions");
  ASSERT_EQ(positions.type(), QDBusMessage::ReplyMessage);
  QList<protocol::PositionRow> rows;
  positions.arguments().value(0).value<QDBusArgument>() >> rows;
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].quantity, 340);
  const QDBusMessage size =
      Member(instance_, "GetPositionSize",
             {Wrap(QStringLiteral("IBM")), Wrap(QString()), 2, Wrap(QString())});
  ASSERT_EQ(size.type(), QDBusMessage::ReplyMessage) << Error(size);
  EXPECT_EQ(size.arguments().value(0).toInt(), 340);
  EXPECT_EQ(size.arguments().value(1).toBool(), true);

  // Market data for the subscribed symbols (and the stream's marker) only.
  EXPECT_EQ(StreamedSymbols(), (std::set<std::string>{"##MBT##", "EUR/USD", "IBM", "MSFT"}));
}

}  // namespace
}  // namespace e2e
