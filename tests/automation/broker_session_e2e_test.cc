// The broker session through the real program: the server logs in to the
// simulated brokerage from its settings file, rides out the faults injected
// through the simulator's control object, and a critical shutdown of the
// broker closes it properly.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <cmath>
#include <limits>

#include "controller/settings_file.h"
#include "protocol/dbus/simulator_rows.h"
#include "protocol/introspection.h"
#include "server/settings.h"
#include "server_fixture.h"

namespace e2e {
namespace {

class BrokerSessionTest : public ServerTest {
 protected:
  // The server's settings file, kept in the test's home folder.
  std::filesystem::path SettingsFile() const { return env_.home() / "ORDERSERVER.INI"; }
};

TEST_F(BrokerSessionTest, LogsInFromItsSettingsAndRidesOutTheBrokersFaults) {
  StoreDemoCredentials();
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  const QString instance = CreateInstance();
  ASSERT_FALSE(instance.isEmpty());
  ASSERT_TRUE(WaitConnected(instance)) << server->Output();

  // Index 2 is the order server, as the simulator's error text in a later test says. It goes down,
  // then back up.
  for (const bool up : {false, true}) {
    const QDBusMessage reply = Simulator("SetServerUp", {2, up});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << Error(reply);
  }
  ASSERT_EQ(Simulator("CutInternet").type(), QDBusMessage::ReplyMessage);
  // The state is read after each step, so the cut and the restore are observed, not only accepted.
  EXPECT_EQ(Simulator("InternetConnected").arguments().value(0).toBool(), false);
  ASSERT_EQ(Simulator("RestoreInternet").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(Simulator("InternetConnected").arguments().value(0).toBool(), true);

  // Still serving, still logged in, and the broker answers.
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(Connected(instance), true);
  protocol::RegisterSimulatorRowTypes();
  const QDBusMessage orders = Simulator("WorkingOrders");
  ASSERT_EQ(orders.type(), QDBusMessage::ReplyMessage) << Error(orders);
  // Only the reply's type is checked: an array of structs of three strings, two ints and a double.
  // The rows may be empty.
  EXPECT_EQ(orders.signature(), QStringLiteral("a(sssiid)"));
}

TEST_F(BrokerSessionTest, TheBrokersCriticalShutdownClosesWithTheFinalNoticesAndTheSettings) {
  // Published before the server starts, so the host object is on the bus when the server's notices
  // arrive.
  HostThread host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  StoreDemoCredentials();
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  const QString instance = CreateInstance();
  ASSERT_EQ(Member(instance, "StartOrderProcessing").type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(WaitConnected(instance)) << server->Output();
  // Read at start; the close writes it again.
  std::filesystem::remove(SettingsFile());

  ASSERT_EQ(Simulator("RaiseCriticalShutdown").type(), QDBusMessage::ReplyMessage);
  // A critical shutdown must end the server with exit code 0 within kLimit.
  EXPECT_EQ(server->Wait(kLimit), 0) << server->Output();
  EXPECT_TRUE(host.WaitForLine("notice OnOrderServerStatusUpdate(0)"));
  const std::string settings = ReadFile(SettingsFile());
  // The file was removed above, so these lines prove the close rewrote it, with CRLF line ends.
  // Only the password key is checked, not its value.
  EXPECT_NE(settings.find("Username=DEMOUSER\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("ProtectedPassword="), std::string::npos) << settings;
}

TEST_F(BrokerSessionTest, SimulatorCallsWithBadArgumentsAreRefusedAndChangeNothing) {
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Prefix of every refusal the simulator gives; bus-level errors below carry their own error
  // names.
  const std::string refused = "VXOrderServerMB.Error 0x80070057: ";
  // Each case is a member, its arguments and the exact error text expected: bad values, wrong
  // argument types and an unknown member.
  const RefusedCall cases[] = {
      {"SetServerUp",
       {7, true},
       refused + "Unknown server index 7 (0 quote, 1 permission, 2 order server)"},
      {"FillOrder", {QStringLiteral("NOPE"), 0, 0.0}, refused + "No working order NOPE"},
      {"SetPrices",
       {QStringLiteral("IBM"), 101.0, 100.0, 0.0, 0, 0},
       refused + "The market is crossed: the ask is below the bid"},
      {"SetPrices",
       {QStringLiteral("IBM"), nan, 100.0, 0.0, 0, 0},
       refused +
           "Prices must be finite, above 0 and at most 1e9 (a last price of 0 keeps the last)"},
      {"SetDefaultAccount", {QStringLiteral("NOBODY")}, refused + "Unknown account NOBODY"},
      {"PlaceExternalOrder",  // a refusal of a member that answers a value
       {QString(), QStringLiteral("IBM"), 10000, 100, 10031, 0.0, 0.0, 10011, QString()},
       refused + "Not logged on"},
      {"SetServerUp",
       {QStringLiteral("2"), true},
       "org.freedesktop.DBus.Error.InvalidArgs SetServerUp takes arguments \"ib\", not \"sb\""},
      {"CutInternet",
       {1},
       "org.freedesktop.DBus.Error.InvalidArgs CutInternet takes arguments \"\", not \"i\""},
      {"Explode",
       {},
       "org.freedesktop.DBus.Error.UnknownMethod No method Explode on "
       "VXOrderServerMB.Simulator"},
  };
  // ASSERT_EQ ends the test at the first case that is not refused.
  for (const RefusedCall& c : cases) {
    const QDBusMessage reply = Simulator(c.member, c.args);
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.member;
    EXPECT_EQ(Error(reply), c.error) << c.member;
  }
  // A member of the table on another interface is no member at all.
  const QDBusMessage elsewhere = Call(QString::fromLatin1(protocol::kSimulatorPath),
                                      protocol::kWindowInterface, "CutInternet");
  // Members are looked up per interface, so the same name on the window interface is unknown.
  EXPECT_EQ(Error(elsewhere),
            "org.freedesktop.DBus.Error.UnknownMethod No method CutInternet on "
            "VXOrderServerMB.Window");
  // The refusals changed nothing; a good call still works.
  EXPECT_TRUE(server->Running());
  // The refused CutInternet call did not cut the connection.
  EXPECT_EQ(Simulator("InternetConnected").arguments().value(0).toBool(), true);
  // Bid 99 below ask 99.5 is not crossed (the refused case had 101 over 100); a last price of 0
  // keeps the last.
  const QDBusMessage good = Simulator("SetPrices", {QStringLiteral("IBM"), 99.0, 99.5, 0.0, 0, 0});
  ASSERT_EQ(good.type(), QDBusMessage::ReplyMessage) << Error(good);
  EXPECT_EQ(good.arguments().value(0).toBool(), true);
}

// The control object describes the interface its table declares, as QtDBus
// serves the introspection of the object.
TEST_F(BrokerSessionTest, TheSimulatorObjectDescribesItsTable) {
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  // The standard Introspect call on the simulator's object path.
  const QDBusMessage reply = Call(QString::fromLatin1(protocol::kSimulatorPath),
                                  protocol::kIntrospectableInterface, "Introspect");
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << Error(reply);
  const std::string xml = reply.arguments().value(0).toString().toStdString();
  // A substring match, so the other interfaces QtDBus lists around the table's interface do not
  // matter.
  EXPECT_NE(xml.find(protocol::SimulatorIntrospection()), std::string::npos) << xml;
}

}  // namespace
}  // namespace e2e
