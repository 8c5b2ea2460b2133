/*
 * Serves a tree of objects on a Qt D-Bus connection: the factory path, whose calls create and
 * release server instances, post a message to the window or activate it, and one child path per
 * live instance, whose calls run the member table's operations on that instance's TOrderServer.
 * Each method call passes through handleMessage, which admits the caller and then routes by path
 * and interface to HandleFactory, HandleProperties or HandleInstance. State is kept in step across
 * instances_ (id to owner and object), by_owner_ (sender name to its ids) and watcher_ (the names
 * of owners that still hold instances). When an owner leaves the bus, OnClientGone drops its
 * instances. RegisterObjects must run before any call can arrive.
 */
#include "automation/dbus/order_server_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <string>
#include <utility>

#include "automation/member_bindings.h"
#include "com/com_error.h"
#include "protocol/arg_frame.h"
#include "protocol/bus_names.h"
#include "protocol/dbus/bus_replies.h"
#include "protocol/dbus/dbus_arguments.h"
#include "protocol/dbus/dbus_variant.h"
#include "protocol/introspection.h"
#include "protocol/order_server_members.h"

namespace automation {
namespace {

// Passes the length explicitly, so the view needs no terminating NUL.
QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// An interface argument of the Properties calls: IOrderServer, or empty for
// any interface.
bool IsOrderServerInterface(const QString& name) {
  // Get with another interface answers "No such property"; GetAll with another interface answers
  // an empty map.
  return name.isEmpty() || name == QLatin1String(protocol::kOrderServerInterface);
}

// The table's property named `name`, or nullptr.
const protocol::MemberSpec* FindProperty(const QString& name) {
  // A name that is a method in the table also gives nullptr, so Get or Set on a method is refused
  // as no such property.
  const protocol::MemberSpec* member = protocol::FindOrderServerMember(name.toStdString());
  return member != nullptr && member->is_property() ? member : nullptr;
}

// Runs a property's operation and returns its value.
QDBusVariant ReadProperty(TOrderServer& server, const protocol::MemberSpec& property) {
  // The operation writes the value into the frame's first slot, which is converted by the type of
  // the property's first declared argument.
  protocol::ArgFrame frame(property);
  InvokeMember(server, frame);
  return protocol::ToDBusValue(property.args().front().type, frame[0]);
}

}  // namespace

// The watcher starts with no name; only names added in HandleFactory are watched, and each one's
// unregistration reaches OnClientGone.
OrderServerBus::OrderServerBus(QDBusConnection connection, controller::ServerModules modules,
                               runtime::MessageTarget& window, Hooks hooks, uid_t own_uid)
    : connection_(connection),
      modules_(modules),
      window_(window),
      hooks_(std::move(hooks)),
      callers_(connection, own_uid),
      watcher_(QString(), connection, QDBusServiceWatcher::WatchForUnregistration) {
  protocol::RegisterDBusVariantTypes();
  QObject::connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                   [this](const QString& name) { OnClientGone(name); });
}

// UnregisterTree also removes every instance subpath, so no further call reaches this object.
OrderServerBus::~OrderServerBus() {
  connection_.unregisterObject(QString::fromLatin1(protocol::kFactoryPath),
                               QDBusConnection::UnregisterTree);
}

base::Status OrderServerBus::RegisterObjects() {
  // With SubPath, this one registration also receives calls for every path below the factory path;
  // handleMessage sorts them by path.
  if (!connection_.registerVirtualObject(QString::fromLatin1(protocol::kFactoryPath), this,
                                         QDBusConnection::SubPath)) {
    return base::Error(connection_.lastError().message().toStdString());
  }
  return base::Status::Ok();
}

// For example, id 3 gives the factory path followed by "/Instance3".
QString OrderServerBus::InstancePath(int id) const {
  return QString::fromLatin1(protocol::kFactoryPath) + QStringLiteral("/Instance") +
         QString::number(id);
}

// Gives 0 for a path without the prefix, a suffix toInt rejects (for example "Instance7x"), or an
// id that is not live; every caller reads 0 as no instance.
int OrderServerBus::InstanceId(const QString& path) const {
  const QString prefix = QString::fromLatin1(protocol::kFactoryPath) + QStringLiteral("/Instance");
  if (!path.startsWith(prefix)) return 0;
  bool ok = false;
  const int id = path.mid(prefix.size()).toInt(&ok);
  return ok && instances_.count(id) ? id : 0;
}

// The factory's XML gets one child node per live instance so that tools walking the tree can find
// them; an unknown path gives an empty string.
QString OrderServerBus::introspect(const QString& path) const {
  if (path == QString::fromLatin1(protocol::kFactoryPath)) {
    QString xml = QString::fromStdString(protocol::FactoryIntrospection());
    for (const auto& [id, instance] : instances_) {
      xml += QStringLiteral("  <node name=\"Instance%1\"/>\n").arg(id);
    }
    return xml;
  }
  if (InstanceId(path) != 0) {
    return QString::fromStdString(protocol::OrderServerIntrospection() +
                                  protocol::PropertiesIntrospection());
  }
  return QString();
}

// Returning false leaves signals and replies to Qt; a caller Admit refuses is taken as handled and
// gets no reply.
bool OrderServerBus::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  if (!callers_.Admit(message)) return true;
  const QString path = message.path();
  // Checked before the path routing, so Introspect on the factory path never reaches
  // HandleFactory.
  if (message.interface() == QLatin1String(protocol::kIntrospectableInterface) &&
      message.member() == QLatin1String("Introspect")) {
    const QString body = introspect(path);
    // The path is neither the factory nor a live instance, so the call is left to Qt.
    if (body.isEmpty()) return false;
    connection_.send(message.createReply(QString::fromStdString(protocol::IntrospectionDocument(
        body.toStdString() + protocol::IntrospectableIntrospection()))));
    return true;
  }
  if (path == QString::fromLatin1(protocol::kFactoryPath)) {
    HandleFactory(message);
    return true;
  }
  const int id = InstanceId(path);
  // An unknown instance path under the tree gets the unknown-object error here, because returning
  // false would hand it back to Qt.
  if (id == 0) {
    connection_.send(protocol::ErrorReply(message, protocol::kUnknownObjectError,
                                          QStringLiteral("No such instance: ") + path));
    return true;
  }
  if (message.interface() == QLatin1String(protocol::kPropertiesInterface)) {
    HandleProperties(id, message);
  } else {
    HandleInstance(id, message);
  }
  return true;
}

// A call is matched on member and exact signature; an empty interface is accepted for both the
// factory and the window interface.
void OrderServerBus::HandleFactory(const QDBusMessage& message) {
  const QString member = message.member();
  const QString iface = message.interface();
  const QString sig = message.signature();
  const bool factory = iface.isEmpty() || iface == QString::fromLatin1(protocol::kFactoryInterface);
  const bool window = iface.isEmpty() || iface == QString::fromLatin1(protocol::kWindowInterface);
  if (factory && member == QLatin1String("CreateInstance") && sig.isEmpty()) {
    const QString owner = message.service();
    auto owned = by_owner_.find(owner);
    // The per-owner cap is checked before anything is created, so a refused call leaves all three
    // structures unchanged.
    if (owned != by_owner_.end() && owned->second.size() >= kMaxInstancesPerClient) {
      connection_.send(protocol::ErrorReply(
          message, com::ComError(com::E_OUTOFMEMORY, "A client may hold at most " +
                                                         std::to_string(kMaxInstancesPerClient) +
                                                         " live instances; release one first")));
      return;
    }
    // Taken before by_owner_[owner] below creates the entry, because it decides whether a watch is
    // added.
    const bool first_of_owner = owned == by_owner_.end();
    const int id = next_id_++;
    instances_.emplace(id, Instance{owner, std::make_unique<TOrderServer>(modules_)});
    by_owner_[owner].insert(id);
    connection_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(InstancePath(id)))));
    if (first_of_owner && !owner.isEmpty()) {
      watcher_.addWatchedService(owner);
      // A client that left while its request waited here was never seen
      // leaving. Asked after the watch is in place, the bus tells; later
      // instances of the same client are covered by the same watch.
      const QDBusReply<bool> present = connection_.interface()->isServiceRegistered(owner);
      // If the owner has already gone, this removes every instance it holds, the one just created
      // included, after its path was already sent.
      if (present.isValid() && !present.value()) OnClientGone(owner);
    }
    return;
  }
  if (factory && member == QLatin1String("ReleaseInstance") && sig == QLatin1String("o")) {
    // The "o" signature guarantees that argument 0 exists and is an object path.
    const int id = InstanceId(message.arguments().at(0).value<QDBusObjectPath>().path());
    if (id == 0) {
      connection_.send(protocol::ErrorReply(message, protocol::kInvalidArgsError,
                                            QStringLiteral("Not a live instance")));
      return;
    }
    if (instances_.at(id).owner != message.service()) {
      connection_.send(protocol::ErrorReply(
          message, protocol::kAccessDeniedError,
          QStringLiteral("Only the client that created an instance may release it")));
      return;
    }
    // The reply goes out before Release, so the caller has its answer before on_last_release runs.
    connection_.send(message.createReply());
    Release(id, /*notify=*/true);
    return;
  }
  if (window && member == QLatin1String("PostMessage") && sig == QLatin1String("uii")) {
    const auto args = message.arguments();
    const std::uint32_t error = runtime::PostMessage(window_.Handle(), args.at(0).toUInt(),
                                                     args.at(1).toInt(), args.at(2).toInt());
    // A nonzero error from PostMessage is passed back to the caller in the text of the error
    // reply.
    if (error == runtime::kNoError) {
      connection_.send(message.createReply());
    } else {
      connection_.send(protocol::ErrorReply(
          message, protocol::kErrorName,
          QStringLiteral("The message could not be posted (error %1)").arg(error)));
    }
    return;
  }
  if (window && member == QLatin1String("Activate") && sig.isEmpty()) {
    // The hook is optional; the reply is sent whether or not it is set.
    if (hooks_.activate) hooks_.activate();
    connection_.send(message.createReply());
    return;
  }
  connection_.send(
      protocol::ErrorReply(message, protocol::kUnknownMethodError,
                           QStringLiteral("No method %1 with signature \"%2\"").arg(member, sig)));
}

void OrderServerBus::HandleProperties(int id, const QDBusMessage& message) {
  const QString member = message.member();
  const QString signature = message.signature();
  const QList<QVariant> args = message.arguments();
  TOrderServer& server = *instances_.at(id).object;
  // The signature is checked first, so args.at(0) and args.at(1) exist when they are read.
  if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
    const protocol::MemberSpec* property = IsOrderServerInterface(args.at(0).toString())
                                               ? FindProperty(args.at(1).toString())
                                               : nullptr;
    if (property == nullptr) {
      connection_.send(protocol::ErrorReply(message, protocol::kInvalidArgsError,
                                            QStringLiteral("No such property")));
      return;
    }
    connection_.send(protocol::GuardedReply(message, [&] {
      return message.createReply(QVariant::fromValue(ReadProperty(server, *property)));
    }));
    return;
  }
  if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
    connection_.send(protocol::GuardedReply(message, [&] {
      QVariantMap all;
      if (IsOrderServerInterface(args.at(0).toString())) {
        // Each property's operation is run in turn, in the table's order, each value going into
        // the map under the property's name.
        for (const protocol::MemberSpec& property : protocol::kOrderServerMembers) {
          if (property.is_property()) {
            all.insert(Latin1(property.name()), ReadProperty(server, property).variant());
          }
        }
      }
      return message.createReply(QVariant::fromValue(all));
    }));
    return;
  }
  // Any signature reaches this branch; one other than "ssv" is answered "No such property" rather
  // than "No such method".
  if (member == QLatin1String("Set")) {
    // Every property of the table is read-only.
    const protocol::MemberSpec* property =
        signature == QLatin1String("ssv") && IsOrderServerInterface(args.at(0).toString())
            ? FindProperty(args.at(1).toString())
            : nullptr;
    if (property == nullptr) {
      connection_.send(protocol::ErrorReply(message, protocol::kInvalidArgsError,
                                            QStringLiteral("No such property")));
    } else {
      connection_.send(
          protocol::ErrorReply(message, protocol::kPropertyReadOnlyError,
                               Latin1(property->name()) + QStringLiteral(" is read-only")));
    }
    return;
  }
  connection_.send(protocol::ErrorReply(message, protocol::kUnknownMethodError,
                                        QStringLiteral("No such method")));
}

void OrderServerBus::HandleInstance(int id, const QDBusMessage& message) {
  const QString iface = message.interface();
  if (!iface.isEmpty() && iface != QLatin1String(protocol::kOrderServerInterface)) {
    connection_.send(protocol::ErrorReply(message, protocol::kUnknownMethodError,
                                          QStringLiteral("No such interface")));
    return;
  }
  const protocol::MemberSpec* member =
      protocol::FindOrderServerMember(message.member().toStdString());
  // Properties are reachable only through the Properties interface, never as methods.
  if (member == nullptr || member->is_property()) {
    connection_.send(protocol::ErrorReply(message, protocol::kUnknownMethodError,
                                          QStringLiteral("No method %1").arg(message.member())));
    return;
  }
  // The arguments are checked against the member before anything is read or run, so a refused call
  // never touches the server.
  if (auto refused = protocol::WrongArgumentsReply(message, *member)) {
    connection_.send(*refused);
    return;
  }
  TOrderServer& server = *instances_.at(id).object;
  connection_.send(protocol::GuardedReply(message, [&] {
    protocol::ArgFrame frame(*member);
    protocol::ReadInArguments(message.arguments(), frame);
    InvokeMember(server, frame);
    return message.createReply(protocol::OutArguments(frame));
  }));
}

// An id that is no longer live is ignored, so a second release of the same id does nothing.
void OrderServerBus::Release(int id, bool notify) {
  auto it = instances_.find(id);
  if (it == instances_.end()) return;
  const QString owner = it->second.owner;
  instances_.erase(it);
  auto owned = by_owner_.find(owner);
  if (owned != by_owner_.end()) {
    owned->second.erase(id);
    if (owned->second.empty()) {
      by_owner_.erase(owned);
      // Removing the owner's last instance also drops its watch, so a later CreateInstance by the
      // same name adds a fresh one.
      if (!owner.isEmpty()) watcher_.removeWatchedService(owner);
    }
  }
  // The hook fires only when the last instance goes and notify is set; ReleaseAllInstances passes
  // false.
  if (notify && instances_.empty() && hooks_.on_last_release) hooks_.on_last_release();
}

// A name without instances, such as one already cleaned up, is ignored.
void OrderServerBus::OnClientGone(const QString& owner) {
  auto owned = by_owner_.find(owner);
  if (owned == by_owner_.end()) return;
  // The id set is moved out before its entry is erased, because erasing the entry would destroy
  // the set the loop below reads.
  const std::unordered_set<int> gone = std::move(owned->second);
  by_owner_.erase(owned);
  watcher_.removeWatchedService(owner);
  for (int id : gone) instances_.erase(id);
  // The hook fires only if this owner held instances and none remain for anyone.
  if (!gone.empty() && instances_.empty() && hooks_.on_last_release) hooks_.on_last_release();
}

// Reads begin() on every pass, because each Release erases that entry; on_last_release is not
// called.
void OrderServerBus::ReleaseAllInstances() {
  while (!instances_.empty()) Release(instances_.begin()->first, /*notify=*/false);
}

}  // namespace automation
