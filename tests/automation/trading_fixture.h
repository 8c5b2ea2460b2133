// TradingTest: a real program logged in to the simulated brokerage with order
// processing started for a host process on a private bus, its IBM market
// frozen at 99.00 / 99.50, and the calls a trading host makes (orders, their
// status, the broker's working orders through the simulator's control
// object).
#pragma once

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <string>
#include <vector>

#include "brokersdk/codes.h"
#include "controller/settings_file.h"
#include "protocol/dbus/simulator_rows.h"
#include "server/settings.h"
#include "server_fixture.h"

namespace e2e {

class TradingTest : public ServerTest {
 protected:
  // A logged-in server with order processing started, its IBM market frozen
  // at 99.00 / 99.50 so that a buy limit at 50 works without filling.
  void SetUp() override {
    ServerTest::SetUp();
    protocol::RegisterSimulatorRowTypes();
    ASSERT_TRUE(host_.StartAndPublish());
    StoreDemoCredentials();
    server_ = StartServer();
    ASSERT_TRUE(WaitServing(*server_)) << server_->Output();
    instance_ = CreateInstance();
    ASSERT_FALSE(instance_.isEmpty());
    ASSERT_EQ(Member(instance_, "StartOrderProcessing").type(), QDBusMessage::ReplyMessage);
    // Logged in, and the broker's order and permission servers up.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
          const std::string log = server_->Output();
          return log.find("Order Server connected") != std::string::npos &&
                 log.find("Permission Server connected") != std::string::npos;
        },
        kLimit))
        << server_->Output();
    ASSERT_EQ(Connected(instance_), true);
    for (const auto& [member, args] :
         std::initializer_list<std::pair<const char*, QList<QVariant>>>{
             {"SetUpdateRate", {QStringLiteral("IBM"), 0.0}},
             {"SetPrices", {QStringLiteral("IBM"), 99.0, 99.5, 0.0, 1000, 1000}}}) {
      const QDBusMessage reply = Simulator(member, args);
      ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << member << " " << Error(reply);
    }
  }

  struct Terms {
    QString symbol = QStringLiteral("IBM");
    std::int32_t type = 0;      // buy
    std::int32_t modifier = 0;  // market
    std::int32_t size = 100;
    double price = 0;
    QVariant account = Wrap(QVariant::fromValue(QVariantList()));  // the empty variant
  };
  // NewOrder as a host sends it: every variant wrapped, an omitted account
  // as the empty variant.
  void NewOrder(std::int32_t ref_id, const Terms& t) {
    const QDBusMessage reply = Member(instance_, "NewOrder",
                                      {Wrap(t.symbol), Wrap(QString()), 2, Wrap(QString()), t.type,
                                       0, t.modifier, t.size, t.price, ref_id, t.account});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << Error(reply);
  }

  struct Status {
    bool found = false;
    std::int32_t status = -1, fill_size = -1;
    double fill_price = -1;
  };
  Status OrderStatus(std::int32_t ref_id) {
    const QDBusMessage reply = Member(instance_, "GetOrderStatus", {ref_id});
    const QList<QVariant> out = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || out.size() != 4) return {};
    return {out[3].toBool(), out[0].toInt(), out[1].toInt(), out[2].toDouble()};
  }

  // The broker's number of the one working order with this open quantity and
  // limit price ("" while there is none).
  std::string WorkingOrderNumber(std::int32_t open_quantity, double price) {
    const QDBusMessage reply = Simulator("WorkingOrders");
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    QList<protocol::WorkingOrderRow> rows;
    reply.arguments().value(0).value<QDBusArgument>() >> rows;
    std::string number;
    for (const auto& row : rows) {
      if (row.open_quantity != open_quantity || row.price != price) continue;
      if (!number.empty()) return {};  // ambiguous
      number = row.order_number.toStdString();
    }
    return number;
  }

  void SimulatorOk(const char* member, const QList<QVariant>& args) {
    const QDBusMessage reply = Simulator(member, args);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << member << " " << Error(reply);
  }

  // Every line the host reported, for a failure's message.
  std::string HostLines() {
    std::string out;
    for (const auto& line : host_.Lines()) out += line + "\n";
    return out;
  }

  // The host's lines that start with `prefix`, in arrival order.
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : host_.Lines()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }

  // The status notices of one order, in arrival order.
  std::vector<std::string> StatusNotices(std::int32_t ref_id) {
    return Lines("notice OnOrderStatusUpdate(" + std::to_string(ref_id) + ", ");
  }

  HostThread host_{env_.address()};
  std::unique_ptr<testsupport::ChildProcess> server_;
  QString instance_;
};

}  // namespace e2e
