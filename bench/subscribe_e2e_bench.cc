// Subscribing 5,000 symbols end to end: the real program on a private session
// bus, logged in to the simulated brokerage, and a host that calls AddSymbol
// for 5,000 symbols the broker makes on first use.
//
// Prints, from one run:
//   reference   5,000 Symbol2LCSymbol calls (the same one-variant call, whose
//               operation only translates the text), sent without waiting
//               and then all answered: what the bus and the server's loop
//               cost per call;
//   pipelined   5,000 AddSymbol calls sent the same way;
//   one by one  AddSymbol of 1,000 other symbols, each call waiting for its
//               answer (the way a simple host calls): bound by the round trip.
//               Measured before the 5,000, and on fewer symbols, because the
//               simulated brokerage gives every symbol it makes a live tape of
//               20,000 ticks (about 0.8 MB) at its first trade: thousands of new
//               symbols soon keep its loop busy with page faults.
// Run by hand: build/<preset>/bench/subscribe_e2e_bench.
#include <csignal>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "controller/settings_file.h"
#include "protocol/bus_names.h"
#include "server/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

QDBusMessage Call(const QString& path, const char* iface, const char* member,
                  const QList<QVariant>& args = {}) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(protocol::kServiceName), path,
                                     QString::fromLatin1(iface), QString::fromLatin1(member));
  call.setArguments(args);
  return call;
}

// Five-letter stock symbols starting with `first`.
std::vector<QString> Symbols(char first, int count = 5000) {
  std::vector<QString> symbols;
  for (int i = 0; i < count; ++i) {
    std::string s(1, first);
    for (int n = i, k = 0; k < 4; ++k, n /= 26) s += static_cast<char>('A' + n % 26);
    symbols.push_back(QString::fromStdString(s));
  }
  return symbols;
}

// Sends one call per symbol without waiting, then waits for every answer;
// seconds taken, or -1 when a call failed.
double Pipelined(QDBusConnection& bus, const QString& instance, const char* member,
                 const std::vector<QString>& symbols) {
  const auto start = Clock::now();
  std::vector<QDBusPendingCall> pending;
  pending.reserve(symbols.size());
  for (const QString& symbol : symbols) {
    pending.push_back(bus.asyncCall(Call(instance, protocol::kOrderServerInterface, member,
                                         {QVariant::fromValue(QDBusVariant(symbol))}),
                                    60000));
  }
  bool ok = true;
  for (QDBusPendingCall& call : pending) {
    call.waitForFinished();
    ok = ok && !call.isError();
  }
  return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

double OneByOne(QDBusConnection& bus, const QString& instance,
                const std::vector<QString>& symbols) {
  const auto start = Clock::now();
  for (const QString& symbol : symbols) {
    const QDBusMessage reply = bus.call(Call(instance, protocol::kOrderServerInterface, "AddSymbol",
                                             {QVariant::fromValue(QDBusVariant(symbol))}),
                                        QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testsupport::TempDir dir("orderserver_subscribe_bench");
  for (const char* sub : {"home", "data", "run"})
    std::filesystem::create_directories(dir.path() / sub);
  server::ControllerSettings settings;
  settings.Username = "DEMOUSER";
  settings.Password = "demo";
  settings.UseInternetReferenceTime = false;
  if (!controller::SaveSettings(dir.path() / "home" / "ORDERSERVER.INI", settings).ok()) return 1;
  testsupport::DBusDaemon daemon(dir.path(), dir.path() / "data",
                                 {{"XDG_RUNTIME_DIR", (dir.path() / "run").string()}});
  if (daemon.address().empty()) {
    std::fprintf(stderr, "subscribe_e2e_bench: no dbus-daemon\n");
    return 1;
  }
  testsupport::ChildProcess server(
      {ORDERSERVER_BIN, "--headless", "--home", (dir.path() / "home").string()},
      {{"DBUS_SESSION_BUS_ADDRESS", daemon.address()},
       {"XDG_DATA_HOME", (dir.path() / "data").string()},
       {"XDG_RUNTIME_DIR", (dir.path() / "run").string()}},
      dir.path() / "server.log");
  QDBusConnection bus =
      QDBusConnection::connectToBus(QString::fromStdString(daemon.address()), "bench");
  QString instance;
  const bool serving = testsupport::WaitUntil([&] {
    const QDBusMessage reply = bus.call(Call(QString::fromLatin1(protocol::kFactoryPath),
                                             protocol::kFactoryInterface, "CreateInstance"),
                                        QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) return false;
    instance = reply.arguments().value(0).value<QDBusObjectPath>().path();
    return true;
  });
  // AddSymbol runs once the server has initialised and is logged in.
  const bool connected =
      serving && testsupport::WaitUntil([&] {
        const QDBusMessage reply =
            bus.call(Call(instance, "org.freedesktop.DBus.Properties", "Get",
                          {QString::fromLatin1(protocol::kOrderServerInterface), "Connected"}),
                     QDBus::Block, 2000);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
      });
  if (!connected) {
    std::fprintf(stderr, "subscribe_e2e_bench: the server did not log in:\n%s\n",
                 server.Output().c_str());
    return 1;
  }

  const double reference = Pipelined(bus, instance, "Symbol2LCSymbol", Symbols('R'));
  const double one_by_one = OneByOne(bus, instance, Symbols('P', 1000));
  const double pipelined = Pipelined(bus, instance, "AddSymbol", Symbols('Q'));
  std::printf("Calls over the bus, one run:\n");
  std::printf("  reference  5,000 Symbol2LCSymbol, pipelined  %7.3f s  (%6.0f calls/s)\n",
              reference, 5000 / reference);
  std::printf(
      "  5,000 AddSymbol, pipelined                   %7.3f s  (%6.0f calls/s)  %.2f x ref\n",
      pipelined, 5000 / pipelined, pipelined / reference);
  std::printf("  1,000 AddSymbol, one by one                  %7.3f s  (%6.0f calls/s)\n",
              one_by_one, 1000 / one_by_one);
  server.Signal(SIGTERM);
  server.Wait(std::chrono::seconds(20));
  return 0;
}
