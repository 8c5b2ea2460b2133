/*
 * Serves the order server's factory object and its instance objects from one virtual object
 * registered over the factory path's subtree. handleMessage answers introspection itself, sends
 * the factory path to HandleFactory, and sends each live instance path to HandleProperties or
 * HandleInstance; an instance path is the factory path plus "/Instance" and the id. instances_
 * keeps each instance together with the sender name of the client that created it. A service
 * watcher on those names drives OnClientGone, and Release keeps the watch list and the
 * last-release hook in step with instances_. Failures thrown by an instance become error replies
 * carrying the result code in hex and the failure's message.
 */
#include "automation/dbus_server.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

#include "automation/dbus_variant.h"
#include "automation/type_library.h"
#include "com/com_error.h"

namespace automation {
namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");

// Casting to unsigned prints a negative code as its 32-bit pattern; for example, -1 becomes
// 0xFFFFFFFF.
QString FormatCode(com::HRESULT code) {
  return QString::asprintf("0x%08X", static_cast<unsigned>(code));
}

// Typed readers of incoming arguments; a mismatch was refused before.
com::Variant InVariant(const QVariant& v) { return FromDBus(v); }
std::int32_t InInt(const QVariant& v) { return v.toInt(); }
double InDouble(const QVariant& v) { return v.toDouble(); }

// Outgoing variants are wrapped so the reply carries 'v'. VariantBool results are sent as a plain
// bool, 'b'.
QVariant OutVariant(const com::Variant& v) { return QVariant::fromValue(ToDBusVariant(v)); }
QVariant OutBool(com::VariantBool v) { return QVariant(com::FromVariantBool(v)); }

}  // namespace

QDBusMessage ErrorReply(const QDBusMessage& call, const std::exception& failure) {
  // The code comes from ResultCodeOf, and the text is the exception's what() read as UTF-8. A
  // failure "x" gives the message "<code in hex>: x".
  const com::HRESULT code = com::ResultCodeOf(failure);
  return call.createErrorReply(QString::fromLatin1(kErrorName),
                               FormatCode(code) + QStringLiteral(": ") +
                                   QString::fromUtf8(failure.what()));
}

OrderServerBus::OrderServerBus(QDBusConnection connection, controller::Controller& controller,
                               runtime::MessageTarget& window, Hooks hooks)
    : connection_(connection),
      controller_(controller),
      window_(window),
      hooks_(std::move(hooks)),
      watcher_(QString(), connection, QDBusServiceWatcher::WatchForUnregistration) {
  // Variant marshalling is registered before any call can carry a variant.
  RegisterDBusVariantTypes();
  // When a watched client leaves the bus, all of its instances are released.
  QObject::connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                   [this](const QString& name) { OnClientGone(name); });
}

OrderServerBus::~OrderServerBus() {
  // UnregisterTree also drops every instance path beneath the factory.
  connection_.unregisterObject(QString::fromLatin1(kFactoryPath), QDBusConnection::UnregisterTree);
}

bool OrderServerBus::RegisterObjects(QString* error) {
  // SubPath makes this object receive calls for every path under the factory, so instance paths
  // are served without registering each one.
  if (!connection_.registerVirtualObject(QString::fromLatin1(kFactoryPath), this,
                                         QDBusConnection::SubPath)) {
    // `error` may be null when the caller only wants the flag.
    if (error) *error = connection_.lastError().message();
    return false;
  }
  return true;
}

QString OrderServerBus::InstancePath(int id) const {
  return QString::fromLatin1(kFactoryPath) + QStringLiteral("/Instance") + QString::number(id);
}

int OrderServerBus::InstanceId(const QString& path) const {
  const QString prefix = QString::fromLatin1(kFactoryPath) + QStringLiteral("/Instance");
  if (!path.startsWith(prefix)) return 0;
  bool ok = false;
  // Example: the prefix followed by "12" yields 12 while instance 12 is live. A released id, a
  // non-numeric suffix, or the bare prefix all give 0.
  const int id = path.mid(prefix.size()).toInt(&ok);
  // Ids start at 1, so 0 never names an instance.
  return ok && instances_.count(id) ? id : 0;
}

QString OrderServerBus::introspect(const QString& path) const {
  if (path == QString::fromLatin1(kFactoryPath)) {
    QString xml = QString::fromStdString(FactoryIntrospection());
    // Each live instance is listed as a child node so that introspecting tools can walk to it. The
    // order follows the hash map.
    for (const auto& [id, instance] : instances_) {
      xml += QStringLiteral("  <node name=\"Instance%1\"/>\n").arg(id);
    }
    return xml;
  }
  // Instances expose the member table's interface plus the Get and GetAll methods that
  // HandleProperties serves; Set is not listed.
  if (InstanceId(path) != 0) {
    return QString::fromStdString(OrderServerIntrospection()) +
           QStringLiteral("  <interface name=\"org.freedesktop.DBus.Properties\">\n"
                          "    <method name=\"Get\">\n"
                          "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
                          "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
                          "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
                          "    </method>\n"
                          "    <method name=\"GetAll\">\n"
                          "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
                          "      <arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/>\n"
                          "    </method>\n"
                          "  </interface>\n");
  }
  // An empty string means the path is not one this object serves, and handleMessage then returns
  // false.
  return QString();
}

bool OrderServerBus::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString path = message.path();
  // Introspection is answered here by wrapping introspect()'s body in the document header and the
  // Introspectable interface.
  if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable") &&
      message.member() == QLatin1String("Introspect")) {
    const QString body = introspect(path);
    // An unknown path is left to QtDBus.
    if (body.isEmpty()) return false;
    connection_.send(message.createReply(
        QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection "
                       "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "introspect.dtd\">\n<node>\n") +
        body +
        QStringLiteral("  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                       "    <method name=\"Introspect\">\n"
                       "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
                       "    </method>\n  </interface>\n</node>\n")));
    return true;
  }
  // The factory path is checked before InstanceId, which would return 0 for it.
  if (path == QString::fromLatin1(kFactoryPath)) {
    HandleFactory(message);
    return true;
  }
  const int id = InstanceId(path);
  // Any other path under the factory that is not a live instance, including a just-released one,
  // gets UnknownObject.
  if (id == 0) {
    connection_.send(message.createErrorReply(kUnknownObject, QStringLiteral("No such instance: ") + path));
    return true;
  }
  if (message.interface() == kPropertiesInterface) {
    HandleProperties(id, message);
  } else {
    HandleInstance(id, message);
  }
  return true;
}

void OrderServerBus::HandleFactory(const QDBusMessage& message) {
  const QString member = message.member();
  const QString iface = message.interface();
  const QString sig = message.signature();
  // A call with no interface may match either interface. The member names differ, so no call
  // matches both.
  const bool factory = iface.isEmpty() || iface == QString::fromLatin1(kFactoryInterface);
  const bool window = iface.isEmpty() || iface == QString::fromLatin1(kWindowInterface);
  // Signatures are compared exactly, so a CreateInstance call with any argument falls through to
  // UnknownMethod.
  if (factory && member == QLatin1String("CreateInstance") && sig.isEmpty()) {
    // Ids only grow, so a stale instance path never reaches a newer instance.
    const int id = next_id_++;
    // The sender's name owns the instance. No watch is set when the message has no sender.
    const QString owner = message.service();
    instances_[id] = Instance{owner, std::make_unique<TOrderServer>(controller_)};
    // The path is sent before the presence check, so a client that already left still receives a
    // path that may be released at once.
    connection_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(InstancePath(id)))));
    if (!owner.isEmpty()) {
      watcher_.addWatchedService(owner);
      // A client that left while its request waited here was never seen
      // leaving. Asked after the watch is in place, the bus tells.
      const QDBusReply<bool> present = connection_.interface()->isServiceRegistered(owner);
      // If the bus gives no valid answer, the instance is kept.
      if (present.isValid() && !present.value()) Release(id, /*notify=*/true);
    }
    return;
  }
  if (factory && member == QLatin1String("ReleaseInstance") && sig == QLatin1String("o")) {
    // The signature was checked as 'o', so argument 0 is an object path.
    const int id = InstanceId(message.arguments().at(0).value<QDBusObjectPath>().path());
    if (id == 0) {
      connection_.send(message.createErrorReply(kInvalidArgs, QStringLiteral("Not a live instance")));
      return;
    }
    // The reply is sent before Release, so a last-release hook that ends the program runs after
    // the client has its answer.
    connection_.send(message.createReply());
    Release(id, /*notify=*/true);
    return;
  }
  if (window && member == QLatin1String("PostMessage") && sig == QLatin1String("uii")) {
    const auto args = message.arguments();
    // The three arguments go to the window's message loop. Any result other than kNoError is
    // quoted in the error text.
    const std::uint32_t error = runtime::PostMessage(window_.Handle(), args.at(0).toUInt(),
                                                     args.at(1).toInt(), args.at(2).toInt());
    if (error == runtime::kNoError) {
      connection_.send(message.createReply());
    } else {
      connection_.send(message.createErrorReply(
          QString::fromLatin1(kErrorName),
          QStringLiteral("The message could not be posted (error %1)").arg(error)));
    }
    return;
  }
  if (window && member == QLatin1String("Activate") && sig.isEmpty()) {
    // Activate is acknowledged even when no activate hook is set.
    if (hooks_.activate) hooks_.activate();
    connection_.send(message.createReply());
    return;
  }
  connection_.send(message.createErrorReply(
      kUnknownMethod, QStringLiteral("No method %1 with signature \"%2\"").arg(member, sig)));
}

void OrderServerBus::HandleProperties(int id, const QDBusMessage& message) {
  const QString member = message.member();
  const auto args = message.arguments();
  const QString connected = QStringLiteral("Connected");
  // at() cannot throw here, because handleMessage passes only live ids.
  TOrderServer& server = *instances_.at(id).object;
  try {
    if (member == QLatin1String("Get") && message.signature() == QLatin1String("ss")) {
      const QString iface = args.at(0).toString();
      // Connected is the only property. An empty interface name is accepted, as in GetAll.
      if ((iface.isEmpty() || iface == QString::fromLatin1(kOrderServerInterface)) &&
          args.at(1).toString() == connected) {
        const bool value = com::FromVariantBool(server.Connected());
        // Get's value is wrapped as a variant, as its 'v' out argument requires; GetAll puts the
        // plain bool into the a{sv} map.
        connection_.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return;
      }
      connection_.send(message.createErrorReply(kInvalidArgs, QStringLiteral("No such property")));
      return;
    }
    if (member == QLatin1String("GetAll") && message.signature() == QLatin1String("s")) {
      QVariantMap all;
      const QString iface = args.at(0).toString();
      if (iface.isEmpty() || iface == QString::fromLatin1(kOrderServerInterface)) {
        // A foreign interface gets an empty map, not an error.
        all.insert(connected, QVariant(com::FromVariantBool(server.Connected())));
      }
      connection_.send(message.createReply(QVariant::fromValue(all)));
      return;
    }
    // Any Set call is refused as read-only, whatever its arguments.
    if (member == QLatin1String("Set")) {
      connection_.send(message.createErrorReply(
          QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
          QStringLiteral("Connected is read-only")));
      return;
    }
  } catch (const std::exception& e) {
    connection_.send(ErrorReply(message, e));
    return;
  }
  // Get or GetAll with the wrong signature also ends up here.
  connection_.send(message.createErrorReply(kUnknownMethod, QStringLiteral("No such method")));
}

void OrderServerBus::HandleInstance(int id, const QDBusMessage& message) {
  const QString iface = message.interface();
  if (!iface.isEmpty() && iface != QString::fromLatin1(kOrderServerInterface)) {
    connection_.send(message.createErrorReply(kUnknownMethod, QStringLiteral("No such interface")));
    return;
  }
  const MemberSpec* member = FindOrderServerMember(message.member().toStdString());
  // The table entry whose dispid is 1 cannot be called over the bus. It gets the same
  // UnknownMethod reply as an unknown name.
  if (member == nullptr || member->dispid == 1) {
    connection_.send(message.createErrorReply(
        kUnknownMethod, QStringLiteral("No method %1").arg(message.member())));
    return;
  }
  // Only the in arguments are compared. CallMember produces the out values.
  if (message.signature().toStdString() != member->InSignature()) {
    connection_.send(message.createErrorReply(
        kInvalidArgs, QStringLiteral("%1 takes arguments \"%2\", not \"%3\"")
                          .arg(message.member(), QString::fromStdString(member->InSignature()),
                               message.signature())));
    return;
  }
  try {
    // The member runs synchronously, and the reply carries CallMember's out values in order.
    TOrderServer& server = *instances_.at(id).object;
    connection_.send(message.createReply(CallMember(server, *member, message.arguments())));
  } catch (const std::exception& e) {
    connection_.send(ErrorReply(message, e));
  } catch (...) {
    // Exceptions not derived from std::exception are reported with the code ResultCodeOf gives a
    // plain runtime_error.
    connection_.send(ErrorReply(message, std::runtime_error("Unexpected failure")));
  }
}

// Dispatches by name to the instance's method, reading in arguments by position with the typed
// readers. Out parameters start at zero or empty. They are returned in declaration order, followed
// by the method's VariantBool result as 'b'. For example, GetPositionInfo replies with size, cost,
// then the flag.
QList<QVariant> OrderServerBus::CallMember(TOrderServer& s, const MemberSpec& member,
                                           const QList<QVariant>& in) {
  const std::string name = member.name;
  auto v = [&](int i) { return InVariant(in.at(i)); };
  auto i32 = [&](int i) { return InInt(in.at(i)); };
  auto dbl = [&](int i) { return InDouble(in.at(i)); };
  if (name == "NewOrder") {
    s.NewOrder(v(0), v(1), i32(2), v(3), i32(4), i32(5), i32(6), i32(7), dbl(8), i32(9), v(10));
    return {};
  }
  // The comma operator runs the call, then yields an empty reply list.
  if (name == "CancelOrder") return s.CancelOrder(i32(0)), QList<QVariant>{};
  if (name == "GetOrderStatus") {
    std::int32_t status = 0, fill_size = 0;
    double fill_price = 0;
    const com::VariantBool r = s.GetOrderStatus(i32(0), status, fill_size, fill_price);
    return {status, fill_size, fill_price, OutBool(r)};
  }
  if (name == "GetPositionSize") {
    std::int32_t size = 0;
    const com::VariantBool r = s.GetPositionSize(v(0), v(1), i32(2), v(3), size);
    return {size, OutBool(r)};
  }
  if (name == "GetPositionInfo") {
    std::int32_t size = 0;
    double cost = 0;
    const com::VariantBool r = s.GetPositionInfo(v(0), v(1), i32(2), v(3), size, cost);
    return {size, cost, OutBool(r)};
  }
  if (name == "GetAllPositionSpec") {
    com::Variant a, b, c, d, e, f, g;
    const com::VariantBool r = s.GetAllPositionSpec(a, b, c, d, e, f, g);
    return {OutVariant(a), OutVariant(b), OutVariant(c), OutVariant(d),
            OutVariant(e), OutVariant(f), OutVariant(g), OutBool(r)};
  }
  if (name == "GetAccountInfo") {
    com::Variant info;
    const com::VariantBool r = s.GetAccountInfo(info);
    return {OutVariant(info), OutBool(r)};
  }
  if (name == "AddSymbol") return s.AddSymbol(v(0)), QList<QVariant>{};
  if (name == "DeleteSymbol") return s.DeleteSymbol(v(0)), QList<QVariant>{};
  if (name == "StopStreaming") return s.StopStreaming(), QList<QVariant>{};
  if (name == "StartStreaming") return s.StartStreaming(), QList<QVariant>{};
  if (name == "Symbol2LCSymbol") return {OutVariant(s.Symbol2LCSymbol(v(0)))};
  if (name == "AddDepthSymbol") return s.AddDepthSymbol(v(0)), QList<QVariant>{};
  if (name == "DeleteDepthSymbol") return s.DeleteDepthSymbol(v(0)), QList<QVariant>{};
  if (name == "StartOrderProcessing") return s.StartOrderProcessing(), QList<QVariant>{};
  if (name == "StopOrderProcessing") return s.StopOrderProcessing(), QList<QVariant>{};
  if (name == "HeartBeat") return s.HeartBeat(i32(0)), QList<QVariant>{};
  if (name == "GetOrderDetails") {
    com::Variant account, sym, exp, exch;
    std::int32_t sym_type = 0, order_type = 0, order_mod = 0, time_frame = 0, size = 0,
                 status = 0, fill_size = 0;
    double price = 0, fill_price = 0;
    const com::VariantBool r =
        s.GetOrderDetails(v(0), i32(1), account, sym, exp, exch, sym_type, order_type, order_mod,
                          time_frame, size, price, status, fill_size, fill_price);
    return {OutVariant(account), OutVariant(sym), OutVariant(exp), OutVariant(exch),
            sym_type, order_type, order_mod, time_frame, size, price, status, fill_size,
            fill_price, OutBool(r)};
  }
  if (name == "RequestHistory") return s.RequestHistory(v(0), i32(1), dbl(2), i32(3)), QList<QVariant>{};
  if (name == "CancelRequest") return s.CancelRequest(i32(0)), QList<QVariant>{};
  // Reached for a table member that has no branch here.
  throw com::ComError(com::DISP_E_UNKNOWNNAME, "Unknown member " + name);
}

void OrderServerBus::Release(int id, bool notify) {
  auto it = instances_.find(id);
  // An unknown id does nothing, so an instance released both by its client and by the client's
  // leaving is handled only once.
  if (it == instances_.end()) return;
  const QString owner = it->second.owner;
  instances_.erase(it);
  bool owner_has_more = false;
  // Scans every remaining instance to decide whether the owner's watch can be dropped.
  for (const auto& [other, instance] : instances_) owner_has_more |= instance.owner == owner;
  if (!owner_has_more && !owner.isEmpty()) watcher_.removeWatchedService(owner);
  // With notify false, as ReleaseAllInstances passes it, the hook does not run.
  if (notify && instances_.empty() && hooks_.on_last_release) hooks_.on_last_release();
}

void OrderServerBus::OnClientGone(const QString& owner) {
  // Ids are collected first because Release erases from instances_, which would invalidate this
  // loop's iterators.
  std::vector<int> gone;
  for (const auto& [id, instance] : instances_) {
    if (instance.owner == owner) gone.push_back(id);
  }
  for (int id : gone) Release(id, /*notify=*/true);
}

// Releasing from begin() repeatedly empties the map without erasing while iterating.
void OrderServerBus::ReleaseAllInstances() {
  while (!instances_.empty()) Release(instances_.begin()->first, /*notify=*/false);
}

}  // namespace automation
