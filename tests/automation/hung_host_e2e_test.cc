// A host that takes notices but does not answer them: the server sends its
// notices without waiting for the replies, in order, with a bound on how many
// may wait, serves its other clients meanwhile, and drops no order notice
// past the bound.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QThread>
#include <algorithm>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "automation/dbus/dbus_host_callback.h"
#include "base/swallowed_failure.h"
#include "base/thread_annotations.h"
#include "bus_fixture.h"
#include "com/com_error.h"
#include "protocol/bus_names.h"
#include "server_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The host's component on its own thread and connection: it makes instances
// at once, but holds every notice unanswered until the test answers them.
class HoldingHost : public QThread {
 public:
  explicit HoldingHost(std::string address) : address_(std::move(address)) {}
  ~HoldingHost() override {
    quit();
    wait();
    // The thread's end is not visible to ThreadSanitizer through Qt's
    // uninstrumented wait; taking the lock its writes were made under is.
    base::MutexLock hold(mutex_);
  }

  bool StartAndPublish() {
    std::future<bool> published = published_.get_future();
    start();
    return published.wait_for(20s) == std::future_status::ready && published.get();
  }

  // Waits until `count` notices have come; "Member(first argument)" each, in
  // arrival order.
  std::vector<std::string> WaitForHeld(std::size_t count) {
    base::MutexLock hold(mutex_);
    changed_.WaitFor(mutex_, 20s, [&]() REQUIRES(mutex_) { return names_.size() >= count; });
    return names_;
  }

  // Answers every held notice: the first with an error unless
  // `all_taken`, the others with success.
  void AnswerAll(bool all_taken = false) {
    base::MutexLock hold(mutex_);
    for (std::size_t i = 0; i < held_.size(); ++i) {
      connection_->send(i == 0 && !all_taken
                            ? held_[i].createErrorReply(QStringLiteral("Vantix.Error.Busy"),
                                                        QStringLiteral("not now"))
                            : held_[i].createReply());
    }
    held_.clear();
  }

  // The status of the last OnOrderStatusUpdate of each reference id.
  std::map<std::int32_t, std::int32_t> LastStatuses() {
    base::MutexLock hold(mutex_);
    return last_status_;
  }
  std::size_t HeldCount() {
    base::MutexLock hold(mutex_);
    return held_.size();
  }

 protected:
  void run() override {
    const QString name = QStringLiteral("holding-host");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    {
      Component component(*this);
      {
        base::MutexLock hold(mutex_);
        connection_ = &bus;
      }
      const bool ok = bus.isConnected() &&
                      bus.registerVirtualObject(QString::fromLatin1(protocol::kHostFactoryPath),
                                                &component, QDBusConnection::SubPath) &&
                      bus.registerService(QString::fromLatin1(protocol::kHostServiceName));
      published_.set_value(ok);
      if (ok) exec();
      bus.unregisterObject(QString::fromLatin1(protocol::kHostFactoryPath),
                           QDBusConnection::UnregisterTree);
      base::MutexLock hold(mutex_);
      connection_ = nullptr;
    }
    QDBusConnection::disconnectFromBus(name);
  }

 private:
  class Component final : public QDBusVirtualObject {
   public:
    explicit Component(HoldingHost& owner) : owner_(owner) {}
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
      const QString factory = QString::fromLatin1(protocol::kHostFactoryPath);
      if (message.path() == factory) {
        if (message.member() == QLatin1String("CreateInstance")) {
          connection.send(message.createReply(
              QVariant::fromValue(QDBusObjectPath(factory + QStringLiteral("/Instance1")))));
        } else {
          connection.send(message.createReply());
        }
        return true;
      }
      base::MutexLock hold(owner_.mutex_);
      owner_.held_.push_back(message);
      const QList<QVariant> args = message.arguments();
      owner_.names_.push_back(message.member().toStdString() + "(" +
                              (args.isEmpty() ? std::string() : args[0].toString().toStdString()) +
                              ")");
      if (message.member() == QLatin1String(hostfeed::kOnOrderStatusUpdate) && args.size() == 5) {
        owner_.last_status_[args[0].toInt()] = args[2].toInt();
      }
      owner_.changed_.NotifyAll();
      return true;
    }

   private:
    HoldingHost& owner_;
  };

  std::string address_;
  std::promise<bool> published_;
  base::Mutex mutex_;
  base::CondVar changed_;
  QDBusConnection* connection_ GUARDED_BY(mutex_) = nullptr;
  std::vector<QDBusMessage> held_ GUARDED_BY(mutex_);
  std::vector<std::string> names_ GUARDED_BY(mutex_);
  std::map<std::int32_t, std::int32_t> last_status_ GUARDED_BY(mutex_);
};

// Records the failures swallowed while it lives.
class RecordedFailures {
 public:
  RecordedFailures()
      : saved_(base::SetFailureSink([this](std::string_view place, std::string_view message) {
          base::MutexLock hold(mutex_);
          lines_.push_back(std::string(place) + ": " + std::string(message));
        })) {}
  ~RecordedFailures() { base::SetFailureSink(saved_); }
  std::vector<std::string> Lines() {
    base::MutexLock hold(mutex_);
    return lines_;
  }

 private:
  base::Mutex mutex_;
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
  base::FailureSink saved_;
};

// The notice instance itself: notices leave at once and in order while none
// is answered, no more than the bound wait, and a failed reply is recorded
// when it comes back.
TEST(HungHostTest, NoticesGoOutInOrderWithoutWaitingUpToTheBound) {
  BusEnvironment env;
  ASSERT_FALSE(env.address().empty());
  HoldingHost host(env.address());
  ASSERT_TRUE(host.StartAndPublish());
  RecordedFailures failures;
  {
    QDBusConnection bus = env.Connect(QStringLiteral("notices"));
    automation::DBusHostCallbackFactory factory(bus, 20000, /*max_outstanding=*/5);
    auto created = factory.Create();
    auto* callback = dynamic_cast<automation::DBusHostCallback*>(created.get());
    ASSERT_NE(callback, nullptr);
    const auto notice = [&](int n) {
      callback->Invoke(hostfeed::kOnOrderServerStatusUpdate, {com::Variant(n)});
    };
    for (int n = 1; n <= 5; ++n) notice(n);  // returns at once: nothing is answered
    EXPECT_EQ(callback->Outstanding(), 5);
    try {
      notice(6);
      ADD_FAILURE() << "a sixth notice was sent while five wait";
    } catch (const com::ComError& e) {
      EXPECT_EQ(e.code(), com::E_FAIL);
    }
    EXPECT_EQ(
        host.WaitForHeld(5),
        (std::vector<std::string>{"OnOrderServerStatusUpdate(1)", "OnOrderServerStatusUpdate(2)",
                                  "OnOrderServerStatusUpdate(3)", "OnOrderServerStatusUpdate(4)",
                                  "OnOrderServerStatusUpdate(5)"}));

    host.AnswerAll();
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      QCoreApplication::processEvents();
      return callback->Outstanding() == 0;
    }));
    EXPECT_EQ(failures.Lines(), std::vector<std::string>{"host notice OnOrderServerStatusUpdate: "
                                                         "Vantix.Error.Busy: not now"});
    notice(7);  // room again
    EXPECT_EQ(host.WaitForHeld(6).back(), "OnOrderServerStatusUpdate(7)");
    host.AnswerAll();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("notices"));
}

// The whole server: while its host holds twenty notices unanswered (each
// would have blocked the main thread for two seconds), another client is
// served at once, and the notices reach the host in order.
TEST_F(ServerTest, AHungHostDoesNotStallTheServerForOtherClients) {
  HoldingHost host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  const QString instance = CreateInstance();
  ASSERT_EQ(Member(instance, "StartOrderProcessing").type(), QDBusMessage::ReplyMessage);
  // With an order in the book, every heartbeat of a new caller is answered by
  // a notice once the server has initialised.
  const QVariant none = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QVariantList())));
  const auto text = [](const char* s) {
    return QVariant::fromValue(QDBusVariant(QString::fromLatin1(s)));
  };
  ASSERT_EQ(
      Member(instance, "NewOrder", {text("IBM"), text(""), 2, text(""), 0, 0, 0, 100, 0.0, 1, none})
          .type(),
      QDBusMessage::ReplyMessage);
  // The heartbeat notices of callers below 1000, in arrival order.
  const auto heartbeats = [&](int first_caller) {
    std::vector<std::string> seen;
    for (const std::string& name : host.WaitForHeld(0)) {
      const std::string prefix = "OnHeartBeatUpdate(";
      if (name.rfind(prefix, 0) == 0 && std::stoi(name.substr(prefix.size())) >= first_caller) {
        seen.push_back(name);
      }
    }
    return seen;
  };
  int caller = 1000;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    Member(instance, "HeartBeat", {++caller});
    return !heartbeats(1000).empty();
  }));

  for (int n = 1; n <= 20; ++n) {
    ASSERT_EQ(Member(instance, "HeartBeat", {n}).type(), QDBusMessage::ReplyMessage) << n;
  }
  QDBusConnection other = env_.Connect(QStringLiteral("second"));
  const QString others = CreateInstance(&other);
  EXPECT_FALSE(others.isEmpty()) << "the other client was not served";

  std::vector<std::string> expected;
  for (int n = 1; n <= 20; ++n) expected.push_back("OnHeartBeatUpdate(" + std::to_string(n) + ")");
  std::vector<std::string> held;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    held = heartbeats(1);
    held.erase(
        std::remove_if(held.begin(), held.end(),
                       [](const std::string& name) { return std::stoi(name.substr(18)) >= 1000; }),
        held.end());
    return held.size() >= expected.size();
  }));
  EXPECT_EQ(held, expected);
  host.AnswerAll();
  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

// The whole server, its host answering nothing while the orders of a flood
// fill: past the bound on notices awaiting replies nothing is dropped; the
// newest status of each order waits, and once the host answers, every order's
// final status arrives.
TEST_F(ServerTest, PastTheBoundOnRepliesEveryOrdersFinalStatusArrives) {
  HoldingHost host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  StoreDemoCredentials();
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server));
  const QString instance = CreateInstance();
  ASSERT_TRUE(WaitConnected(instance));
  ASSERT_EQ(Member(instance, "StartOrderProcessing").type(), QDBusMessage::ReplyMessage);
  // A market that holds still with room at the touch for every order.
  ASSERT_EQ(Simulator("SetUpdateRate", {QStringLiteral("IBM"), 0.0}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_EQ(Simulator("SetPrices", {QStringLiteral("IBM"), 99.0, 99.5, 0.0, 1000000000, 1000000000})
                .type(),
            QDBusMessage::ReplyMessage);
  const QVariant none = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QVariantList())));
  const QVariant ibm = QVariant::fromValue(QDBusVariant(QStringLiteral("IBM")));
  const QVariant empty = QVariant::fromValue(QDBusVariant(QString()));
  // Market orders of 100, buys and sells in turn: more than the server's
  // bound of 1000 notices awaiting the host's replies.
  constexpr std::int32_t kOrders = 1200;
  for (std::int32_t ref = 1; ref <= kOrders; ++ref) {
    ASSERT_EQ(
        Member(instance, "NewOrder", {ibm, empty, 2, empty, ref % 2, 0, 0, 100, 0.0, ref, none})
            .type(),
        QDBusMessage::ReplyMessage)
        << ref;
  }
  const auto all_final = [&] {
    const std::map<std::int32_t, std::int32_t> statuses = host.LastStatuses();
    if (statuses.size() != static_cast<std::size_t>(kOrders)) return false;
    return std::all_of(statuses.begin(), statuses.end(), [](const auto& s) {
      return s.second == 1;  // filled
    });
  };
  // The host answers what it holds, again and again, until every order has
  // its final status.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] {
        host.AnswerAll(/*all_taken=*/true);
        return all_final();
      },
      std::chrono::seconds(120)));
  const std::map<std::int32_t, std::int32_t> statuses = host.LastStatuses();
  EXPECT_EQ(statuses.size(), static_cast<std::size_t>(kOrders));
  EXPECT_EQ(server->Output().find("notices already wait"), std::string::npos);
  host.AnswerAll(/*all_taken=*/true);
  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

}  // namespace
}  // namespace e2e
