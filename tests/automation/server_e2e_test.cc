// The server as a host meets it: a real orderserver process on a private
// session bus, driven over D-Bus, with the host's callback component served
// from a thread of the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "automation/dbus/dbus_host_callback.h"
#include "automation/single_instance.h"
#include "base/thread_annotations.h"
#include "bus_fixture.h"
#include "protocol/bus_names.h"
#include "protocol/dbus/dbus_variant.h"
#include "protocol/introspection.h"
#include "server_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

// A test name for a command-line switch: "-AUTOMATION" is DashAUTOMATION,
// "/Embedding" SlashEmbedding.
std::string SwitchName(const ::testing::TestParamInfo<const char*>& info) {
  const std::string text = info.param;
  return (text.front() == '/' ? "Slash" : "Dash") + text.substr(1);
}

// --help and --version answer on standard output and end, with no session bus
// to reach and without taking the lock or writing the registration files.
TEST(CommandLineE2eTest, HelpAndVersionAnswerWithoutABus) {
  testsupport::TempDir dir("orderserver_help");
  const std::map<std::string, std::string> env = {
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string()},
      {"XDG_DATA_HOME", (dir.path() / "data").string()},
      {"XDG_RUNTIME_DIR", dir.path().string()},
      {"QT_QPA_PLATFORM", "offscreen"}};
  const std::pair<const char*, const char*> cases[] = {{"--help", "usage: orderserver "},
                                                       {"--version", "orderserver Version "}};
  for (const auto& [option, expected] : cases) {
    // Standard error is dropped: the file holds standard output alone.
    ChildProcess program(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>/dev/null", ORDERSERVER_BIN, option}, env,
        dir.path() / "stdout.txt");
    EXPECT_EQ(program.Wait(kLimit), 0) << option;
    EXPECT_EQ(program.Output().rfind(expected, 0), 0u) << option << ": " << program.Output();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "PREVINST:Orderserver"));
}

// A home that is empty, missing or not a folder is refused before anything
// starts, with a message and a non-zero exit.
TEST(CommandLineE2eTest, AHomeThatIsNoFolderIsRefused) {
  testsupport::TempDir dir("orderserver_home");
  std::ofstream(dir.path() / "file") << "x";
  const std::map<std::string, std::string> env = {
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string()},
      {"XDG_DATA_HOME", (dir.path() / "data").string()},
      {"XDG_RUNTIME_DIR", dir.path().string()},
      {"QT_QPA_PLATFORM", "offscreen"}};
  const std::pair<std::string, const char*> cases[] = {
      {"", "--home needs a folder"},
      {(dir.path() / "missing").string(), "does not exist"},
      {(dir.path() / "file").string(), "is not a folder"},
  };
  for (const auto& [home, expected] : cases) {
    ChildProcess program({ORDERSERVER_BIN, "--headless", "--home", home}, env,
                         dir.path() / "output.txt");
    EXPECT_EQ(program.Wait(kLimit), 2) << home;
    EXPECT_NE(program.Output().find(expected), std::string::npos) << program.Output();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "PREVINST:Orderserver"));
}

TEST_F(ServerTest, AHostDrivesOrderProcessingAndAClosePostSendsTheFinalNotice) {
  HostThread host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();

  const QString instance = CreateInstance();
  ASSERT_FALSE(instance.isEmpty());
  EXPECT_EQ(Connected(instance), false);

  QDBusMessage reply = Member(instance, "StartOrderProcessing");
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_TRUE(host.HasLine("created Instance"));

  // An operation that refuses its arguments fails cleanly and the server runs on.
  reply = Member(instance, "NewOrder",
                 {Wrap(QStringLiteral("IBM")), Wrap(QString()), 2, Wrap(QString()), 0, 0, 0, 100,
                  0.0, -1, Wrap(QString())});
  ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(reply.errorName(), QStringLiteral("VXOrderServerMB.Error"));
  EXPECT_EQ(reply.errorMessage(), QStringLiteral("0x80070057: OrderRefId must not be negative"));

  // Wrong argument types or counts are refused before anything runs.
  for (const auto& args :
       {QList<QVariant>{QStringLiteral("x")}, QList<QVariant>{1, 2}, QList<QVariant>{}}) {
    reply = Member(instance, "CancelOrder", args);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  }
  reply = Member(instance, "NoSuchMember");
  EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
  EXPECT_EQ(Connected(instance), false);

  // 4045 closes without asking; the host hears that order processing ended.
  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(host.WaitForLine("notice OnOrderServerStatusUpdate(0)"));
  EXPECT_EQ(server->Wait(kLimit), 0) << server->Output();

  const auto settings = env_.home() / "ORDERSERVER.INI";
  ASSERT_TRUE(std::filesystem::exists(settings));
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFile(settings).find("Route=MBTX\r\n"), std::string::npos);
}

// Variants a host should never send: each is refused with a type mismatch
// before the operation runs, well-formed ones (however deeply nested) reach
// it, and the server answers on.
TEST_F(ServerTest, MalformedVariantsAreRefusedAndTheServerRunsOn) {
  protocol::RegisterDBusVariantTypes();
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  const QString instance = CreateInstance();
  ASSERT_FALSE(instance.isEmpty());

  QDBusArgument pair;
  pair.beginStructure();
  pair << 1 << 2;
  pair.endStructure();
  QVariant nested_int = QVariant(5);
  QVariant nested_pair = QVariant::fromValue(pair);
  for (int depth = 0; depth < 30; ++depth) {
    nested_int = Wrap(nested_int);
    nested_pair = Wrap(nested_pair);
  }
  const QString mismatch = QStringLiteral("0x80020005: ");
  const QString reached;  // the operation ran: no error
  const std::pair<QVariant, QString> cases[] = {
      {Wrap(QVariant::fromValue(pair)), mismatch},
      {Wrap(QVariantMap{{QStringLiteral("a"), 1}}), mismatch},
      {Wrap(QByteArray("abc")), mismatch},
      {Wrap(QVariant::fromValue(QList<QList<int>>{{1, 2}, {3}})), mismatch},
      {Wrap(QVariant::fromValue(QList<QVariantList>{{Wrap(1)}, {}})), mismatch},
      {nested_pair, mismatch},
      // Refused inside an array: the open array must still be closed (under
      // AddressSanitizer the server's exit below reports it otherwise).
      {Wrap(QVariant::fromValue(QVariantList{Wrap(1), Wrap(QByteArray("x"))})), mismatch},
      {nested_int, reached},
      {Wrap(QVariant::fromValue(QList<QList<int>>{{1, 2}, {3, 4}})), reached},
      {Wrap(QVariant::fromValue(QList<int>(1 << 20, 7))), reached},
  };
  for (const auto& [value, expected] : cases) {
    const QDBusMessage reply = Member(instance, "AddSymbol", {value});
    if (expected.isEmpty()) {
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
      continue;
    }
    EXPECT_EQ(reply.errorName(), QStringLiteral("VXOrderServerMB.Error"));
    EXPECT_TRUE(reply.errorMessage().startsWith(expected)) << reply.errorMessage().toStdString();
  }
  EXPECT_EQ(Connected(instance), false);
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0) << server->Output();
}

// SIGTERM, SIGINT and a closed terminal (SIGHUP) close the server without
// asking: the final notice goes out and the settings are saved.
class CloseSignalTest : public ServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(CloseSignalTest, IsACloseRequest) {
  HostThread host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  const QString instance = CreateInstance();
  ASSERT_EQ(Member(instance, "StartOrderProcessing").type(), QDBusMessage::ReplyMessage);
  server->Signal(GetParam());
  EXPECT_TRUE(host.WaitForLine("notice OnOrderServerStatusUpdate(0)"));
  EXPECT_EQ(server->Wait(kLimit), 0);
  EXPECT_TRUE(std::filesystem::exists(env_.home() / "ORDERSERVER.INI"));
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A "NIST.ini" that is a FIFO once held the reference-time thread in its
// open, and the exit after it, with the single-instance lock: the server
// never ended and every later start gave up. It is refused at once now; the
// server closes, and the next one starts.
TEST_F(ServerTest, AServerListThatIsAFifoNeitherBlocksTheCloseNorTheNextStart) {
  const std::filesystem::path list = env_.home() / "NIST.ini";
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return server->Output().find(list.string() + " is not a regular file") != std::string::npos;
  })) << server->Output();
  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0) << server->Output();

  auto next = StartServer({}, "next.log");
  EXPECT_TRUE(WaitServing(*next)) << next->Output();
  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(next->Wait(kLimit), 0);
}

// A supervisor that signals until the process is gone: the close runs and
// the process ends, however many signals arrive while it closes.
TEST_F(ServerTest, RepeatedSigtermsEndTheServer) {
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (server->Running() && std::chrono::steady_clock::now() < deadline) {
    server->Signal(SIGTERM);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(server->Wait(0ms), 0) << server->Output();
  EXPECT_TRUE(std::filesystem::exists(env_.home() / "ORDERSERVER.INI"));
}

TEST_F(ServerTest, WithoutAHostComponentOrderProcessingStillStarts) {
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  const QString instance = CreateInstance();
  EXPECT_EQ(Member(instance, "StartOrderProcessing").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

// Started by the bus for a client, the server ends as soon as its last
// instance goes, without the close sequence: no notice, no settings save.
class EndByHostTest : public ServerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndByHostTest, TheServerEndsWhenItsLastClientGoes) {
  HostThread host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  auto server = StartServer({GetParam()});
  ASSERT_TRUE(WaitServing(*server));

  QString first;
  {
    QDBusConnection client = env_.Connect(QStringLiteral("second"));
    first = CreateInstance(&client);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_EQ(
        Call(first, protocol::kOrderServerInterface, "StartOrderProcessing", {}, &client).type(),
        QDBusMessage::ReplyMessage);
  }
  const QString second = CreateInstance();
  ASSERT_FALSE(second.isEmpty());

  // The client that leaves the bus takes its instance with it.
  QDBusConnection::disconnectFromBus(QStringLiteral("second"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !Connected(first).has_value(); }));
  EXPECT_TRUE(server->Running());  // one instance is still live

  // Releasing the last one ends the process.
  EXPECT_EQ(Call(QString::fromLatin1(protocol::kFactoryPath), protocol::kFactoryInterface,
                 "ReleaseInstance", {QVariant::fromValue(QDBusObjectPath(second))})
                .type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0) << server->Output();
  EXPECT_FALSE(host.HasLine("OnOrderServerStatusUpdate"));
  EXPECT_FALSE(std::filesystem::exists(env_.home() / "ORDERSERVER.INI"));
}

INSTANTIATE_TEST_SUITE_P(Switches, EndByHostTest,
                         ::testing::Values("-AUTOMATION", "/Embedding", "-automation"), SwitchName);

// A client that leaves while its CreateInstance waits in the server's queue
// is never seen leaving; its instance must not keep a server started for
// clients alive.
TEST_F(ServerTest, AClientGoneBeforeItsInstanceIsMadeHoldsNoInstance) {
  auto server = StartServer({"-AUTOMATION"});
  ASSERT_TRUE(WaitServing(*server));
  const QString kept = CreateInstance();
  ASSERT_FALSE(kept.isEmpty());

  server->Signal(SIGSTOP);  // the server's queue holds what follows
  QString client_name;
  {
    QDBusConnection client = env_.Connect(QStringLiteral("second"));
    client_name = client.baseService();
    client.send(QDBusMessage::createMethodCall(
        QString::fromLatin1(protocol::kServiceName), QString::fromLatin1(protocol::kFactoryPath),
        QString::fromLatin1(protocol::kFactoryInterface), QStringLiteral("CreateInstance")));
    // The bus answers this only after it has routed the request above.
    ASSERT_TRUE(client.interface()->isServiceRegistered(client_name).value());
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("second"));
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return !bus_.interface()->isServiceRegistered(client_name).value(); }));
  server->Signal(SIGCONT);

  // Releasing the driver's instance releases the last one.
  EXPECT_EQ(Call(QString::fromLatin1(protocol::kFactoryPath), protocol::kFactoryInterface,
                 "ReleaseInstance", {QVariant::fromValue(QDBusObjectPath(kept))})
                .type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

TEST_F(ServerTest, StartedByHandTheServerOutlivesItsInstances) {
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  const QString instance = CreateInstance();
  Call(QString::fromLatin1(protocol::kFactoryPath), protocol::kFactoryInterface, "ReleaseInstance",
       {QVariant::fromValue(QDBusObjectPath(instance))});
  EXPECT_FALSE(Connected(instance).has_value());  // the released instance is gone
  const QString again = CreateInstance();
  EXPECT_EQ(Connected(again), false);
  EXPECT_TRUE(server->Running());
  PostToWindow(4045);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

TEST_F(ServerTest, ASecondInstanceAsksTheFirstToShowItselfAndEnds) {
  auto first = StartServer();
  ASSERT_TRUE(WaitServing(*first));
  for (const char* extra : {"", "-REGSERVER"}) {
    std::vector<std::string> switches;
    if (*extra) switches.push_back(extra);
    auto second = StartServer(switches, "second.log");
    EXPECT_EQ(second->Wait(kLimit), 0) << extra;
    EXPECT_EQ(second->Output().find("serving"), std::string::npos) << second->Output();
  }
  EXPECT_TRUE(first->Running());
  const QString instance = CreateInstance();
  EXPECT_EQ(Connected(instance), false);
}

// Asking the running instance to show itself must not make the bus start a
// server: here the instance holds the lock but is not on this bus, and the
// registered program only leaves a mark when started.
TEST_F(ServerTest, ASecondInstanceNeverHasTheBusStartAServer) {
  const auto mark = env_.root() / "started";
  std::filesystem::create_directories(env_.data() / "dbus-1/services");
  std::ofstream(env_.data() / "dbus-1/services/VXOrderServerMB.OrderServer.service")
      << "[D-BUS Service]\nName=VXOrderServerMB.OrderServer\nExec=/bin/touch " << mark.string()
      << "\n";
  const std::string run = (env_.root() / "run").string();
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_value = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  automation::SingleInstanceGuard running("Orderserver");
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ASSERT_TRUE(running.FirstInstance());

  auto second = StartServer();
  // It does not end silently, nor as a success: the lock's holder could not
  // be reached.
  EXPECT_EQ(second->Wait(kLimit), 1) << second->Output();
  EXPECT_FALSE(std::filesystem::exists(mark));
  EXPECT_NE(second->Output().find("another process holds the lock " + run +
                                  "/PREVINST:Orderserver, but no running server could be reached"),
            std::string::npos)
      << second->Output();
}

class RegistrationTest : public ServerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RegistrationTest, RegisterSwitchWritesTheBusActivationFilesAndEnds) {
  auto server = StartServer({GetParam()});
  EXPECT_EQ(server->Wait(kLimit), 0) << server->Output();
  EXPECT_FALSE(bus_.interface()->isServiceRegistered(QString::fromLatin1(protocol::kServiceName)));
  const std::string service =
      ReadFile(env_.data() / "dbus-1/services/VXOrderServerMB.OrderServer.service");
  EXPECT_NE(service.find("Name=VXOrderServerMB.OrderServer\n"), std::string::npos);
  EXPECT_NE(service.find(std::string("Exec=") + ORDERSERVER_BIN + " -AUTOMATION --home "),
            std::string::npos);
  const std::string xml =
      ReadFile(env_.data() / "dbus-1/interfaces/VXOrderServerMB.IOrderServer.xml");
  EXPECT_NE(xml.find(protocol::kInterfaceGuid), std::string::npos);
  EXPECT_NE(xml.find(protocol::kClassGuid), std::string::npos);
  EXPECT_NE(xml.find(protocol::kLibraryGuid), std::string::npos);

  auto unregister = StartServer({"-unregserver"}, "unregister.log");
  EXPECT_EQ(unregister->Wait(kLimit), 0);
  EXPECT_FALSE(
      std::filesystem::exists(env_.data() / "dbus-1/services/VXOrderServerMB.OrderServer.service"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationTest,
                         ::testing::Values("/regserver", "-REGSERVER", "-RegServer"), SwitchName);

// Another orderserver outside the test holds the single-instance lock of the
// environment the test was started with while the test's bus comes up.
class OutsideInstance {
 protected:
  OutsideInstance() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR")) saved_ = dir;
    ::setenv("XDG_RUNTIME_DIR", outside_.path().c_str(), 1);
    guard_ = std::make_unique<automation::SingleInstanceGuard>("Orderserver");
  }
  void RestoreEnvironment() {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  testsupport::TempDir outside_{"orderserver_outside"};
  std::optional<std::string> saved_;
  std::unique_ptr<automation::SingleInstanceGuard> guard_;
};

class ActivationTest : public OutsideInstance, public ServerTest {
 protected:
  ActivationTest() { RestoreEnvironment(); }  // the test's bus has started by now
};

// The server the bus starts uses the test's own runtime folder, so an
// instance outside the test does not turn it into a second instance.
TEST_F(ActivationTest, AfterRegistrationTheBusStartsTheServerForAHost) {
  ASSERT_TRUE(guard_->FirstInstance());
  auto registration = StartServer({"-regserver"});
  ASSERT_EQ(registration->Wait(kLimit), 0);
  // No server runs; the first call activates one through the service file.
  const QString instance = CreateInstance();
  ASSERT_FALSE(instance.isEmpty());
  EXPECT_EQ(Connected(instance), false);
  const auto pid = static_cast<pid_t>(
      bus_.interface()->servicePid(QString::fromLatin1(protocol::kServiceName)).value());
  ASSERT_GT(pid, 0);
  // Started for a client: releasing the only instance ends it.
  Call(QString::fromLatin1(protocol::kFactoryPath), protocol::kFactoryInterface, "ReleaseInstance",
       {QVariant::fromValue(QDBusObjectPath(instance))});
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return !bus_.interface()->isServiceRegistered(QString::fromLatin1(protocol::kServiceName));
  }));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ::kill(pid, 0) != 0; }));
  // Its output went to the bus's log: no sanitizer found a fault in it.
  const std::string log = env_.DaemonLog();
  EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

// The host's component reached from the server's side: notices with array
// values on the main thread, and data deliveries from a thread with its own
// connection.
class HostCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(env_.address().empty());
    ASSERT_TRUE(host_.StartAndPublish());
  }
  BusEnvironment env_;
  HostThread host_{env_.address()};
};

TEST_F(HostCallbackTest, NoticesCarryScalarsAndArraysToTheHost) {
  QDBusConnection bus = env_.Connect(QStringLiteral("notices"));
  {
    automation::DBusHostCallbackFactory factory(bus);
    auto callback = factory.Create();
    com::Matrix<com::Variant> info(2, 3);
    info.at(0, 0) = com::Variant("Account");
    info.at(0, 1) = com::Variant("DEMO1");
    info.at(0, 2) = com::Variant(68);
    info.at(1, 0) = com::Variant("Current Equity");
    info.at(1, 1) = com::Variant(25000.5);
    info.at(1, 2) = com::Variant(160);
    callback->Invoke(hostfeed::kOnAccountInfoUpdate, {com::Variant(info)});
    callback->Invoke(hostfeed::kOnOrderStatusUpdate,
                     {com::Variant(7), com::Variant(true), com::Variant(5), com::Variant(100),
                      com::Variant(12.5)});
    callback->Invoke(
        hostfeed::kOnHeartBeatUpdate,
        {com::Variant(3), com::Variant(std::vector<std::int32_t>{1, 2}), com::Variant()});
    EXPECT_THROW(callback->Invoke("OnNoSuchNotice", {}), com::ComError);
    EXPECT_THROW(callback->Invoke(hostfeed::kOnOrderStatusUpdate, {com::Variant(1)}),
                 com::ComError);
  }
  EXPECT_TRUE(
      host_.WaitForLine("notice OnAccountInfoUpdate([[\"Account\", \"DEMO1\", 68], [\"Current "
                        "Equity\", 25000.5, 160]])"));
  EXPECT_TRUE(host_.WaitForLine("notice OnOrderStatusUpdate(7, true, 5, 100, 12.5)"));
  EXPECT_TRUE(host_.WaitForLine("notice OnHeartBeatUpdate(3, [1, 2], empty)"));
  EXPECT_TRUE(host_.WaitForLine("released Instance1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("notices"));
}

TEST_F(HostCallbackTest, DataDeliveriesComeFromAThreadWithItsOwnConnection) {
  std::vector<com::HRESULT> results;
  std::thread delivery([&] {
    automation::DBusHostDataCallbackFactory factory(env_.address());
    auto data = factory.Create();
    hostfeed::QuoteRecord quote{com::Variant("IBM"), com::Variant(std::vector<std::int32_t>{0, 4}),
                                com::Variant(std::vector<double>{41000.5, 187.25})};
    results.push_back(data->DeliverQuote(quote));
    std::vector<hostfeed::QuoteRecord> block(3, quote);
    block[2].Symbol = com::Variant("MSFT");
    results.push_back(data->DeliverQuoteBlock(block));
    std::vector<hostfeed::QuoteRecord> ten(10, quote);
    results.push_back(data->DeliverQuotes10(ten));
    com::Matrix<double> bars(1, 2);
    bars.at(0, 0) = 41000.0;
    bars.at(0, 1) = 10.5;
    results.push_back(data->DeliverHistory(
        {9, com::Variant(std::vector<std::int32_t>{0, 4}), com::Variant(bars), 1, 0}));
    results.push_back(data->DeliverQuotes10(block));  // not ten: refused before the bus
    block[1].Symbol = com::Variant(std::vector<std::int32_t>{1, 2});  // a symbol with no text
    results.push_back(data->DeliverQuoteBlock(block));
  });
  delivery.join();
  EXPECT_EQ(results, (std::vector<com::HRESULT>{com::S_OK, com::S_OK, com::S_OK, com::S_OK,
                                                com::E_INVALIDARG, com::DISP_E_TYPEMISMATCH}));
  EXPECT_TRUE(host_.WaitForLine("deliver DeliverQuote(\"IBM\", [0, 4], [41000.5, 187.25])"));
  EXPECT_TRUE(host_.WaitForLine(
      "deliver DeliverQuoteBlock([(\"IBM\", [0, 4], [41000.5, 187.25]), "
      "(\"IBM\", [0, 4], [41000.5, 187.25]), (\"MSFT\", [0, 4], [41000.5, 187.25])])"));
  EXPECT_TRUE(host_.WaitForLine("deliver DeliverHistory(9, [0, 4], [[41000, 10.5]], 1, 0)"));
  EXPECT_TRUE(host_.WaitForLine("deliver DeliverQuotes10(\"IBM\""));
}

// The sample host's component checks each call against the host's table and
// describes its interface from it: what the server sends matches the table
// (the tests above see it arrive), anything else is refused.
TEST_F(HostCallbackTest, TheHostComponentServesItsTableAndRefusesOtherCalls) {
  QDBusConnection bus = env_.Connect(QStringLiteral("probe"));
  const auto call = [&](const QString& path, const char* iface, const char* member,
                        const QList<QVariant>& args = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(protocol::kHostServiceName), path,
                                       QString::fromLatin1(iface), QString::fromLatin1(member));
    message.setArguments(args);
    return bus.call(message, QDBus::Block, 20000);
  };
  const auto introspect = [&](const QString& path) {
    return call(path, protocol::kIntrospectableInterface, "Introspect")
        .arguments()
        .value(0)
        .toString()
        .toStdString();
  };
  const QString factory = QString::fromLatin1(protocol::kHostFactoryPath);
  const QDBusMessage created = call(factory, protocol::kHostFactoryInterface, "CreateInstance");
  ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage) << Error(created);
  const QString instance = created.arguments().value(0).value<QDBusObjectPath>().path();

  const std::string factory_xml = introspect(factory);
  EXPECT_NE(factory_xml.find(protocol::HostFactoryIntrospection()), std::string::npos)
      << factory_xml;
  EXPECT_NE(factory_xml.find("<node name=\"Instance1\"/>"), std::string::npos) << factory_xml;
  const std::string instance_xml = introspect(instance);
  EXPECT_NE(instance_xml.find(protocol::HostCallbackIntrospection()), std::string::npos)
      << instance_xml;

  const std::string invalid = "org.freedesktop.DBus.Error.InvalidArgs ";
  const RefusedCall cases[] = {
      {"DeliverQuote", {1}, invalid + "DeliverQuote takes arguments \"vvv\", not \"i\""},
      {"OnOrderStatusUpdate",
       {1, true, 2, 3, 4},
       invalid + "OnOrderStatusUpdate takes arguments \"ibiid\", not \"ibiii\""},
      {"DeliverRawBlock",
       {},
       "org.freedesktop.DBus.Error.UnknownMethod No method DeliverRawBlock on "
       "Vantix.IVXDataServerCallback"},
  };
  for (const RefusedCall& c : cases) {
    const QDBusMessage reply = call(instance, protocol::kHostInterface, c.member, c.args);
    EXPECT_EQ(Error(reply), c.error) << c.member;
    EXPECT_TRUE(host_.HasLine(std::string("refused ") + c.member + ": ")) << c.member;
  }
  // A call of the table's shape is taken.
  const QDBusMessage taken =
      call(instance, protocol::kHostInterface, "OnOrderServerStatusUpdate", {0});
  EXPECT_EQ(taken.type(), QDBusMessage::ReplyMessage) << Error(taken);
  EXPECT_TRUE(host_.HasLine("notice OnOrderServerStatusUpdate(0)"));
  QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
}

// A host's factory that answers CreateInstance with whatever the test sets,
// served from a thread with its own connection.
class ScriptedHostFactory : public QThread {
 public:
  explicit ScriptedHostFactory(std::string address) : address_(std::move(address)) {}
  ~ScriptedHostFactory() override {
    quit();
    wait();
  }

  // Starts the thread and waits until the factory owns the host's bus name.
  bool StartAndPublish() {
    std::future<bool> published = published_.get_future();
    start();
    return published.wait_for(20s) == std::future_status::ready && published.get();
  }

  void SetAnswer(QList<QVariant> answer) {
    base::MutexLock hold(mutex_);
    answer_ = std::move(answer);
  }

 protected:
  void run() override {
    const QString name = QStringLiteral("scripted-host");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    {
      Factory factory(*this);
      const bool ok =
          bus.isConnected() &&
          bus.registerVirtualObject(QString::fromLatin1(protocol::kHostFactoryPath), &factory) &&
          bus.registerService(QString::fromLatin1(protocol::kHostServiceName));
      published_.set_value(ok);
      if (ok) exec();
      bus.unregisterObject(QString::fromLatin1(protocol::kHostFactoryPath));
    }
    QDBusConnection::disconnectFromBus(name);
  }

 private:
  class Factory final : public QDBusVirtualObject {
   public:
    explicit Factory(ScriptedHostFactory& owner) : owner_(owner) {}
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
      if (message.member() != QLatin1String("CreateInstance")) return false;
      base::MutexLock hold(owner_.mutex_);
      connection.send(message.createReply(owner_.answer_));
      return true;
    }

   private:
    ScriptedHostFactory& owner_;
  };

  std::string address_;
  std::promise<bool> published_;
  base::Mutex mutex_;
  QList<QVariant> answer_ GUARDED_BY(mutex_);
};

// Both factories take an instance only from an answer that is one object
// path; anything else fails the creation the same way, before any instance
// exists.
TEST(HostFactoryAnswerTest, OnlyAnObjectPathMakesAnInstance) {
  BusEnvironment env;
  ASSERT_FALSE(env.address().empty());
  ScriptedHostFactory host(env.address());
  ASSERT_TRUE(host.StartAndPublish());
  QDBusConnection bus = env.Connect(QStringLiteral("notices"));

  const QString path =
      QString::fromLatin1(protocol::kHostFactoryPath) + QStringLiteral("/Instance1");
  const QVariant object_path = QVariant::fromValue(QDBusObjectPath(path));
  struct Case {
    const char* answer;
    QList<QVariant> arguments;
    bool made;
  };
  const Case cases[] = {
      {"an object path", {object_path}, true},
      {"the path as a string", {path}, false},
      {"nothing", {}, false},
      {"two object paths", {object_path, object_path}, false},
      {"a number", {7}, false},
  };
  for (const Case& c : cases) {
    host.SetAnswer(c.arguments);
    auto expect = [&](const char* factory, auto create) {
      try {
        EXPECT_NE(create(), nullptr);
        EXPECT_TRUE(c.made) << factory << " made an instance from " << c.answer;
      } catch (const com::ComError& e) {
        EXPECT_FALSE(c.made) << factory << " refused " << c.answer << ": " << e.what();
        EXPECT_EQ(e.code(), com::E_FAIL) << factory << ", " << c.answer;
      }
    };
    expect("notices", [&] { return automation::DBusHostCallbackFactory(bus).Create(); });
    expect("deliveries",
           [&] { return automation::DBusHostDataCallbackFactory(env.address()).Create(); });
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("notices"));
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
