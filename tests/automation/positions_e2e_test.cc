// Positions and accounts through the real program: after a fill at the
// simulated brokerage the host hears of the new position, asks for it and for
// all positions, and receives the account list and the account values as
// notices; a change of the broker's default account reaches it too.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <string>

#include "com/variant.h"
#include "controller/settings_file.h"
#include "protocol/dbus/dbus_variant.h"
#include "protocol/dbus/simulator_rows.h"
#include "server/settings.h"
#include "server_fixture.h"

namespace e2e {
namespace {

class PositionsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    protocol::RegisterDBusVariantTypes();
    protocol::RegisterSimulatorRowTypes();
    StoreDemoCredentials();
  }

  // The broker's average price of a position, or -1.
  double BrokerPrice(const QString& account, const QString& symbol) {
    const QDBusMessage reply = Simulator("Positions");
    const auto rows =
        qdbus_cast<QList<protocol::PositionRow>>(reply.arguments().value(0).value<QDBusArgument>());
    for (const auto& row : rows) {
      if (row.account == account && row.symbol == symbol) return row.average_price;
    }
    return -1;
  }

  static std::string Text(const QVariant& value) { return protocol::FromDBus(value).DebugString(); }
};

TEST_F(PositionsTest, TheHostFollowsAFilledPositionAndTheAccounts) {
  HostThread host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  const QString instance = CreateInstance();
  ASSERT_EQ(Member(instance, "StartOrderProcessing").type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(WaitConnected(instance)) << server->Output();

  // Another application buys 100 IBM in the default account, once the
  // broker's order server is up.
  QDBusMessage placed;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        placed = Simulator("PlaceExternalOrder", {QString(), QStringLiteral("IBM"), 10000, 100,
                                                  10031, 0.0, 0.0, 10011, QStringLiteral("MBTX")});
        return placed.type() == QDBusMessage::ReplyMessage;
      },
      kLimit))
      << placed.errorMessage().toStdString();
  ASSERT_TRUE(host.WaitForLine("notice OnPositionInfoUpdate(\"IBM\", \"\", 2, \"\", 100, "))
      << server->Output();
  const double price = BrokerPrice(QStringLiteral("DEMO1"), QStringLiteral("IBM"));
  ASSERT_GT(price, 0);
  EXPECT_TRUE(host.HasLine("notice OnPositionInfoUpdate(\"IBM\", \"\", 2, \"\", 100, " +
                           com::Variant(price).DebugString() + ", \"DEMO1\")"));

  // The answer needs the default account, known once the accounts have loaded.
  QDBusMessage info;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        info =
            Member(instance, "GetPositionInfo", {Wrap("ibm"), Wrap(QString()), 2, Wrap(QString())});
        return info.type() == QDBusMessage::ReplyMessage && info.arguments().value(2).toBool();
      },
      kLimit))
      << info.errorMessage().toStdString();
  ASSERT_EQ(info.arguments().size(), 3);
  EXPECT_EQ(info.arguments().value(0).toInt(), 100);
  EXPECT_DOUBLE_EQ(info.arguments().value(1).toDouble(), price);
  EXPECT_EQ(info.arguments().value(2).toBool(), true);

  const QDBusMessage all = Member(instance, "GetAllPositionSpec");
  ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
  ASSERT_EQ(all.arguments().size(), 8);
  EXPECT_EQ(Text(all.arguments().value(0)), "[\"DEMO1\"]");
  EXPECT_EQ(Text(all.arguments().value(1)), "[\"IBM\"]");
  EXPECT_EQ(Text(all.arguments().value(3)), "[2]");
  EXPECT_EQ(Text(all.arguments().value(5)), "[100]");
  EXPECT_EQ(Text(all.arguments().value(6)), "[" + com::Variant(price).DebugString() + "]");
  EXPECT_EQ(all.arguments().value(7).toBool(), true);
  EXPECT_TRUE(host.WaitForLine("notice OnAccountListUpdate([\"DEMO1\", \"DEMO2\"])"));

  const QDBusMessage values = Member(instance, "GetAccountInfo");
  ASSERT_EQ(values.type(), QDBusMessage::ReplyMessage) << values.errorMessage().toStdString();
  EXPECT_EQ(Text(values.arguments().value(0)), "empty");
  EXPECT_EQ(values.arguments().value(1).toBool(), true);
  EXPECT_TRUE(host.WaitForLine(
      "notice OnAccountInfoUpdate([[\"Account\", \"Demo Account 1\", 68, \"Demo Account 2\", 68], "
      "[\"Current Buying Power\", "));
  EXPECT_TRUE(
      host.HasLine("[\"Trades Today\", 1, 260, 0, 260], [\"Shares Today\", 100, 260, 0, "
                   "260]])"));

  ASSERT_EQ(Simulator("SetDefaultAccount", {QStringLiteral("DEMO2")}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_TRUE(host.WaitForLine("notice OnAccountListUpdate([\"DEMO2\", \"DEMO1\"])"));
  // The position is the old default account's: no longer the host's answer.
  const QDBusMessage after =
      Member(instance, "GetPositionSize", {Wrap("IBM"), Wrap(QString()), 2, Wrap(QString())});
  ASSERT_EQ(after.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(after.arguments().value(0).toInt(), 0);
  EXPECT_EQ(after.arguments().value(1).toBool(), false);
}

}  // namespace
}  // namespace e2e
