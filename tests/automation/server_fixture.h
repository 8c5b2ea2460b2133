// ServerTest: one real orderserver process per test on a private session
// bus, and the calls a host makes to it (factory, instance members, the
// Connected property, posts to the window, the simulator's control object).
#pragma once

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "controller/settings_file.h"
#include "protocol/bus_names.h"
#include "server/settings.h"

namespace e2e {

inline constexpr auto kLimit = std::chrono::seconds(30);

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A value as a host passes it in a variant argument.
inline QVariant Wrap(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

// An error reply's name and message, for a failed expectation.
inline std::string Error(const QDBusMessage& reply) {
  return reply.errorName().toStdString() + " " + reply.errorMessage().toStdString();
}

// A call a test expects refused, and its error as Error() renders it.
struct RefusedCall {
  const char* member;
  QList<QVariant> args;
  std::string error;
};

class ServerTest : public ::testing::Test {
 protected:
  explicit ServerTest(BusEnvironment::Users users = BusEnvironment::Users::kOwn) : env_(users) {}

  void SetUp() override {
    ASSERT_FALSE(env_.address().empty()) << "dbus-daemon did not start";
    bus_ = env_.Connect(QStringLiteral("driver"));
    ASSERT_TRUE(bus_.isConnected());
  }

  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("driver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
  }

  std::unique_ptr<testsupport::ChildProcess> StartServer(std::vector<std::string> switches = {},
                                                         const std::string& log = "server.log") {
    std::vector<std::string> argv = {ORDERSERVER_BIN, "--headless", "--home", env_.home().string()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    return std::make_unique<testsupport::ChildProcess>(argv, env_.Env(), env_.root() / log);
  }

  // The home's settings file holds the simulated brokerage's demo
  // credentials, so the server logs in by itself.
  void StoreDemoCredentials() {
    server::ControllerSettings settings;
    settings.Username = "DEMOUSER";
    settings.Password = "demo";
    ASSERT_TRUE(controller::SaveSettings(env_.home() / "ORDERSERVER.INI", settings).ok());
  }

  bool WaitServing(testsupport::ChildProcess& server) {
    return testsupport::WaitUntil([&] {
             return !server.Running() || bus_.interface()->isServiceRegistered(
                                             QString::fromLatin1(protocol::kServiceName));
           }) &&
           server.Running();
  }

  QDBusMessage Call(const QString& path, const char* iface, const char* member,
                    const QList<QVariant>& args = {}, QDBusConnection* on = nullptr) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(protocol::kServiceName), path,
                                       QString::fromLatin1(iface), QString::fromLatin1(member));
    call.setArguments(args);
    return (on ? *on : bus_).call(call, QDBus::Block, 20000);
  }

  QString CreateInstance(QDBusConnection* on = nullptr) {
    QDBusMessage reply = Call(QString::fromLatin1(protocol::kFactoryPath),
                              protocol::kFactoryInterface, "CreateInstance", {}, on);
    if (reply.type() != QDBusMessage::ReplyMessage) return QString();
    return reply.arguments().value(0).value<QDBusObjectPath>().path();
  }

  QDBusMessage Member(const QString& instance, const char* member,
                      const QList<QVariant>& args = {}) {
    return Call(instance, protocol::kOrderServerInterface, member, args);
  }

  std::optional<bool> Connected(const QString& instance) {
    QDBusMessage reply =
        Call(instance, "org.freedesktop.DBus.Properties", "Get",
             {QString::fromLatin1(protocol::kOrderServerInterface), QStringLiteral("Connected")});
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
  }

  bool WaitConnected(const QString& instance) {
    return testsupport::WaitUntil([&] { return Connected(instance) == true; }, kLimit);
  }

  // A call to the simulated brokerage's control object.
  QDBusMessage Simulator(const char* member, const QList<QVariant>& args = {}) {
    return Call(QString::fromLatin1(protocol::kSimulatorPath), protocol::kSimulatorInterface,
                member, args);
  }

  QDBusMessage PostToWindow(std::uint32_t msg) {
    return Call(QString::fromLatin1(protocol::kFactoryPath), protocol::kWindowInterface,
                "PostMessage", {QVariant::fromValue(msg), 0, 0});
  }

  BusEnvironment env_;
  QDBusConnection bus_{QString()};
};

}  // namespace e2e
