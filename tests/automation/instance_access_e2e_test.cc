// Who may do what with the server's instances: a client releases only its
// own, holds a bounded number of them, and callers that run as another user
// are refused whatever they call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QList>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/dbus/order_server_bus.h"
#include "bus_fixture.h"
#include "protocol/bus_names.h"
#include "server_fixture.h"

namespace e2e {
namespace {

using testsupport::ChildProcess;

const QString kAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

class InstanceAccessTest : public ServerTest {
 protected:
  QDBusMessage Release(const QString& instance, QDBusConnection* on = nullptr) {
    return Call(QString::fromLatin1(protocol::kFactoryPath), protocol::kFactoryInterface,
                "ReleaseInstance", {QVariant::fromValue(QDBusObjectPath(instance))}, on);
  }
};

// Instance paths are easy to guess; another client must not be able to end
// an instance (and so, on a server the bus started, the whole server).
TEST_F(InstanceAccessTest, OnlyTheClientThatCreatedAnInstanceMayReleaseIt) {
  auto server = StartServer({"-AUTOMATION"});
  ASSERT_TRUE(WaitServing(*server));
  const QString hosts = CreateInstance();
  ASSERT_FALSE(hosts.isEmpty());
  QDBusConnection other = env_.Connect(QStringLiteral("second"));
  const QString others = CreateInstance(&other);
  ASSERT_FALSE(others.isEmpty());

  const QDBusMessage refused = Release(hosts, &other);
  EXPECT_EQ(refused.errorName(), kAccessDenied) << refused.errorMessage().toStdString();
  EXPECT_EQ(Connected(hosts), false);  // still live
  EXPECT_EQ(Release(others, &other).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(server->Running());  // the host's instance keeps it running

  EXPECT_EQ(Release(hosts).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

// One client may hold a bounded number of live instances; the one past the
// bound is refused with an automation error and costs nothing. When that
// client leaves, all of its instances go at once.
TEST_F(InstanceAccessTest, AClientHoldsABoundedNumberOfInstancesAndTakesThemAlongWhenItGoes) {
  constexpr int kMax = automation::OrderServerBus::kMaxInstancesPerClient;
  auto server = StartServer({"-AUTOMATION"});
  ASSERT_TRUE(WaitServing(*server));
  const QString kept = CreateInstance();  // the driver's: keeps the server running
  ASSERT_FALSE(kept.isEmpty());

  // The client's connection lives in this scope: once it ends, the client
  // can leave the bus.
  std::vector<QString> made;
  {
    QDBusConnection greedy = env_.Connect(QStringLiteral("second"));
    const QDBusMessage create = QDBusMessage::createMethodCall(
        QString::fromLatin1(protocol::kServiceName), QString::fromLatin1(protocol::kFactoryPath),
        QString::fromLatin1(protocol::kFactoryInterface), QStringLiteral("CreateInstance"));
    std::vector<QDBusPendingCall> pending;
    for (int i = 0; i <= kMax; ++i) pending.push_back(greedy.asyncCall(create, 20000));
    int refused = 0;
    for (QDBusPendingCall& call : pending) {
      call.waitForFinished();
      const QDBusMessage reply = call.reply();
      if (reply.type() == QDBusMessage::ReplyMessage) {
        made.push_back(reply.arguments().value(0).value<QDBusObjectPath>().path());
      } else {
        ++refused;
        EXPECT_EQ(reply.errorName(), QString::fromLatin1(protocol::kErrorName));
        EXPECT_TRUE(reply.errorMessage().startsWith(QStringLiteral("0x8007000E: ")))
            << reply.errorMessage().toStdString();
      }
    }
    ASSERT_EQ(static_cast<int>(made.size()), kMax);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(Connected(made.back()), false);

    // Releasing one makes room for one more.
    EXPECT_EQ(Release(made.front(), &greedy).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(CreateInstance(&greedy).isEmpty());
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("second"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !Connected(made.back()).has_value(); }));
  EXPECT_FALSE(Connected(made[1]).has_value());
  EXPECT_EQ(Connected(kept), false);
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(Release(kept).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

// A bus that admits every user: the server serves its own user only.
class OtherUserTest : public ServerTest {
 protected:
  OtherUserTest() : ServerTest(BusEnvironment::Users::kEvery) {}

  // Runs dbus-send as the user "nobody" against the test's bus; its output.
  std::string CallAsNobody(const std::vector<std::string>& call) {
    std::vector<std::string> argv = {"/usr/bin/setpriv",
                                     "--reuid=65534",
                                     "--regid=65534",
                                     "--clear-groups",
                                     "dbus-send",
                                     "--bus=" + env_.address(),
                                     "--print-reply",
                                     "--reply-timeout=20000",
                                     "--dest=" + std::string(protocol::kServiceName)};
    argv.insert(argv.end(), call.begin(), call.end());
    ChildProcess client(argv, {}, env_.root() / "nobody.log");
    EXPECT_EQ(client.Wait(kLimit), 1) << client.Output();
    return client.Output();
  }
};

TEST_F(OtherUserTest, CallsFromAnotherUserAreRefusedWithAnAccessError) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  const QString instance = CreateInstance();  // the server's own user is served
  ASSERT_FALSE(instance.isEmpty());

  const std::string factory = protocol::kFactoryPath;
  const std::vector<std::vector<std::string>> calls = {
      {factory, std::string(protocol::kFactoryInterface) + ".CreateInstance"},
      {factory, std::string(protocol::kFactoryInterface) + ".ReleaseInstance",
       "objpath:" + instance.toStdString()},
      {factory, std::string(protocol::kWindowInterface) + ".PostMessage", "uint32:4045", "int32:0",
       "int32:0"},
      {instance.toStdString(), std::string(protocol::kOrderServerInterface) + ".HeartBeat",
       "int32:1"},
      {protocol::kSimulatorPath, std::string(protocol::kSimulatorInterface) + ".CutInternet"},
      {factory, "org.freedesktop.DBus.Introspectable.Introspect"},
  };
  for (const auto& call : calls) {
    const std::string output = CallAsNobody(call);
    // The server refused it (not the bus), having asked the bus for the uid.
    EXPECT_NE(output.find("Error org.freedesktop.DBus.Error.AccessDenied: Only the server's own "
                          "user may call it; the caller runs as uid 65534"),
              std::string::npos)
        << call[1] << ": " << output;
  }
  EXPECT_EQ(Connected(instance), false);  // nothing the other user sent took effect
  EXPECT_EQ(Simulator("InternetConnected").arguments().value(0).toBool(), true);
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

}  // namespace
}  // namespace e2e
