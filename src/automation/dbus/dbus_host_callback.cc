/*
 * Reaches the host's callback component over the bus. Both factories first ask the host's factory
 * object for an instance path through CreateHostInstance, then wrap that path. DBusHostCallback
 * sends notices asynchronously on a shared connection and counts the replies still outstanding.
 * DBusHostDataCallback owns a private named connection per delivery thread and forwards data
 * deliveries to a HostDataSender. Each wrapper's destructor sends ReleaseInstance for its path.
 */
#include "automation/dbus/dbus_host_callback.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <atomic>
#include <string_view>

#include "base/result.h"
#include "base/swallowed_failure.h"
#include "com/com_error.h"
#include "protocol/bus_names.h"
#include "protocol/dbus/dbus_variant.h"
#include "protocol/host_callback_members.h"

namespace automation {
namespace {

// True when the notices of the host's table take only types of `letters`.
constexpr bool NoticesTakeOnly(std::string_view letters) {
  // Runs at compile time over the member table. A notice declared with a type Typed cannot convert
  // therefore fails the build instead of going out wrongly typed.
  for (const protocol::MemberSpec& member : protocol::kHostCallbackMembers) {
    if (member.kind() == protocol::MemberKind::kNotice && !member.TypesAmong(letters)) return false;
  }
  return true;
}
// The types Typed converts a notice's arguments to.
static_assert(NoticesTakeOnly("ibdsv"), "a notice's argument is one of i, b, d, s, v");

// A failure when `reply` is an error or no reply came.
base::Status ReplyStatus(const QDBusMessage& reply) {
  if (reply.type() == QDBusMessage::ErrorMessage) {
    return base::Error(reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString());
  }
  // Any other message type, such as an invalid message, counts as no reply.
  if (reply.type() != QDBusMessage::ReplyMessage) return base::Error("no reply");
  return base::Status::Ok();
}

// A notice's argument as the type `type` of its table.
QVariant Typed(std::string_view type, const com::Variant& value) {
  // Only the first letter of the type is read. 'v', and anything else, goes out wrapped as a bus
  // variant; the static_assert above limits "anything else" to 'v'.
  switch (type[0]) {
    case 'i':
      return QVariant(static_cast<int>(value.ToInt32()));
    case 'b':
      return QVariant(value.ToBool());
    case 'd':
      return QVariant(value.ToDouble());
    case 's':
      return QVariant(QString::fromStdString(value.ToText()));
    default:
      return QVariant::fromValue(protocol::ToDBusVariant(value));
  }
}

// An instance of the host's component: the bus name that answered and the
// instance's object path.
struct HostInstance {
  QString service;
  QString path;
};

// Asks the host's factory on `connection` for a new instance. An error
// reply, no reply within `timeout_ms`, or an answer that is not exactly one
// object path is a failure.
base::Result<HostInstance> CreateHostInstance(const QDBusConnection& connection, int timeout_ms) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(protocol::kHostServiceName),
      QString::fromLatin1(protocol::kHostFactoryPath),
      QString::fromLatin1(protocol::kHostFactoryInterface), QStringLiteral("CreateInstance"));
  // QDBus::Block waits without running the event loop, so the thread is held for up to timeout_ms.
  const QDBusMessage reply = connection.call(call, QDBus::Block, timeout_ms);
  if (base::Status status = ReplyStatus(reply); !status.ok()) return base::Error(status.error());
  if (reply.signature() != QLatin1String("o")) {
    return base::Error("the host's factory answered \"" + reply.signature().toStdString() +
                       "\", not an object path");
  }
  // arguments().at(0) exists because the signature was checked to be "o". The reply's service is
  // the unique name of the process that answered, so later calls go to that process directly.
  return HostInstance{reply.service(), reply.arguments().at(0).value<QDBusObjectPath>().path()};
}

}  // namespace

std::unique_ptr<hostfeed::HostCallback> DBusHostCallbackFactory::Create() {
  base::Result<HostInstance> instance = CreateHostInstance(connection_, timeout_ms_);
  // No instance path came back, so there is nothing to release before throwing.
  if (!instance.ok()) {
    throw com::ComError(com::E_FAIL,
                        "Creating the host callback instance failed: " + instance.error());
  }
  return std::make_unique<DBusHostCallback>(connection_, instance->service, instance->path,
                                            timeout_ms_, max_outstanding_);
}

DBusHostCallback::DBusHostCallback(QDBusConnection connection, QString service, QString path,
                                   int timeout_ms, int max_outstanding)
    : connection_(connection),
      service_(std::move(service)),
      path_(std::move(path)),
      timeout_ms_(timeout_ms),
      max_outstanding_(max_outstanding),
      replies_(std::make_unique<QObject>()) {}

DBusHostCallback::~DBusHostCallback() {
  // Destroying the watchers first disconnects their lambdas, which capture this, before any member
  // is torn down.
  replies_.reset();  // outstanding replies are no longer taken in
  QDBusMessage call = QDBusMessage::createMethodCall(
      service_, QString::fromLatin1(protocol::kHostFactoryPath),
      QString::fromLatin1(protocol::kHostFactoryInterface), QStringLiteral("ReleaseInstance"));
  call << QVariant::fromValue(QDBusObjectPath(path_));
  // send does not wait, so destruction never blocks on a slow host.
  connection_.send(call);  // errors of a release are ignored
}

void DBusHostCallback::Invoke(const std::string& name, const std::vector<com::Variant>& args,
                              hostfeed::NoticeReply reply) {
  const protocol::MemberSpec* notice = protocol::FindHostCallbackMember(name);
  if (notice == nullptr || notice->kind() != protocol::MemberKind::kNotice) {
    throw com::ComError(com::DISP_E_UNKNOWNNAME, "Unknown name " + name);
  }
  const auto types = notice->args();
  if (types.size() != args.size()) {
    throw com::ComError(com::DISP_E_BADPARAMCOUNT, "Wrong number of arguments for " + name);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      service_, path_, QString::fromLatin1(protocol::kHostInterface), QString::fromStdString(name));
  QList<QVariant> converted;
  // types[i].type is the table's declared letter for argument i, so the conversion follows the
  // table rather than the Variant's own type.
  for (std::size_t i = 0; i < args.size(); ++i) converted.append(Typed(types[i].type, args[i]));
  call.setArguments(converted);
  // The bound is checked after converting but before sending. A refused notice never reaches the
  // bus and leaves outstanding_ unchanged.
  if (outstanding_ >= max_outstanding_) {
    throw com::ComError(com::E_FAIL, name + " not sent: " + std::to_string(outstanding_) +
                                         " notices already wait for the host's reply");
  }
  // Sent now, in call order; the reply is taken in by the loop later.
  auto* watcher =
      new QDBusPendingCallWatcher(connection_.asyncCall(call, timeout_ms_), replies_.get());
  // The count rises before control returns to the event loop, which is the only place replies are
  // taken in, so Busy() already counts this notice.
  ++outstanding_;
  // With replies_ as the context object, the connection dies with replies_, so the lambda never
  // runs after this object is gone. name and reply are copied into the lambda because Invoke's
  // arguments no longer exist by then.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, replies_.get(),
                   [this, name, reply = std::move(reply)](QDBusPendingCallWatcher* done) {
                     --outstanding_;
                     const base::Status status = ReplyStatus(done->reply());
                     if (!status.ok()) base::RecordFailure("host notice " + name, status.error());
                     // deleteLater rather than delete, because the watcher is still emitting
                     // finished.
                     done->deleteLater();
                     // An empty NoticeReply is allowed and skipped. A set one learns only success
                     // or failure, after any failure was recorded.
                     if (reply) reply(status.ok());
                   });
}

}  // namespace automation

namespace automation {
namespace {

// Shared by all factories and threads; it is atomic because Create runs on each delivery thread.
std::atomic<int> g_connection_serial{0};

}  // namespace

std::unique_ptr<hostfeed::HostDataCallback> DBusHostDataCallbackFactory::Create() {
  // Each connection needs a distinct name, since Qt keeps named connections per process. The first
  // three Create calls get suffixes 1, 2 and 3.
  const QString name = QStringLiteral("orderserver-delivery-%1").arg(++g_connection_serial);
  QDBusConnection connection =
      address_.empty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                       : QDBusConnection::connectToBus(QString::fromStdString(address_), name);
  // Qt registers the name even for a failed connection, so the name is removed here before
  // throwing.
  if (!connection.isConnected()) {
    QDBusConnection::disconnectFromBus(name);
    throw com::ComError(com::E_FAIL, "No bus connection for a delivery thread");
  }
  base::Result<HostInstance> instance = CreateHostInstance(connection, timeout_ms_);
  if (!instance.ok()) {
    QDBusConnection::disconnectFromBus(name);
    throw com::ComError(com::E_FAIL,
                        "Creating the host's data instance failed: " + instance.error());
  }
  base::Result<std::unique_ptr<HostDataSender>> sender = HostDataSender::Open(
      address_, instance->service.toStdString(), instance->path.toStdString(), timeout_ms_);
  if (!sender.ok()) {
    { DBusHostDataCallback release(name, instance->service, instance->path, nullptr); }
    throw com::ComError(com::E_FAIL, "No delivery connection: " + sender.error());
  }
  return std::make_unique<DBusHostDataCallback>(name, instance->service, instance->path,
                                                std::move(*sender));
}

DBusHostDataCallback::DBusHostDataCallback(QString connection_name, QString service, QString path,
                                           std::unique_ptr<HostDataSender> sender)
    : connection_name_(std::move(connection_name)),
      service_(std::move(service)),
      path_(std::move(path)),
      sender_(std::move(sender)) {}

DBusHostDataCallback::~DBusHostDataCallback() {
  // The sender goes first, so its own connection closes before the instance it writes to is
  // released.
  sender_.reset();
  {
    // Looks up the connection Create opened under this name. The scope ends its use before
    // disconnectFromBus below.
    QDBusConnection connection(connection_name_);
    QDBusMessage call = QDBusMessage::createMethodCall(
        service_, QString::fromLatin1(protocol::kHostFactoryPath),
        QString::fromLatin1(protocol::kHostFactoryInterface), QStringLiteral("ReleaseInstance"));
    call << QVariant::fromValue(QDBusObjectPath(path_));
    // A blocking call with a fixed one-second limit, so the release has gone out before the
    // connection is dropped.
    connection.call(call, QDBus::Block, 1000);  // errors of a release are ignored
  }
  QDBusConnection::disconnectFromBus(connection_name_);
}

com::HRESULT DBusHostDataCallback::DeliverQuote(const hostfeed::QuoteRecord& record) {
  // Null for the release-only wrapper Create builds on failure; each Deliver method below guards
  // the same way.
  if (!sender_) return com::E_FAIL;  // no delivery connection
  return sender_->DeliverQuote(record);
}

com::HRESULT DBusHostDataCallback::DeliverQuotes10(std::span<const hostfeed::QuoteRecord> records) {
  if (!sender_) return com::E_FAIL;  // no delivery connection
  return sender_->DeliverQuotes10(records);
}

com::HRESULT DBusHostDataCallback::DeliverQuoteBlock(
    std::span<const hostfeed::QuoteRecord> records) {
  if (!sender_) return com::E_FAIL;  // no delivery connection
  return sender_->DeliverQuoteBlock(records);
}

com::HRESULT DBusHostDataCallback::DeliverDepth(const hostfeed::QuoteRecord& record) {
  if (!sender_) return com::E_FAIL;  // no delivery connection
  return sender_->DeliverDepth(record);
}

com::HRESULT DBusHostDataCallback::DeliverDepth10(std::span<const hostfeed::QuoteRecord> records) {
  if (!sender_) return com::E_FAIL;  // no delivery connection
  return sender_->DeliverDepth10(records);
}

com::HRESULT DBusHostDataCallback::DeliverHistory(const hostfeed::HistoryRecord& record) {
  if (!sender_) return com::E_FAIL;  // no delivery connection
  return sender_->DeliverHistory(record);
}

com::HRESULT DBusHostDataCallback::DeliverHistory10(
    std::span<const hostfeed::HistoryRecord> records) {
  if (!sender_) return com::E_FAIL;  // no delivery connection
  return sender_->DeliverHistory10(records);
}

}  // namespace automation
