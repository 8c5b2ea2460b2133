/*
 * Serves the simulator's control object on the bus. It registers the object at its fixed path and
 * answers introspection from the member table. Each method call goes through a fixed sequence:
 * admit the caller, resolve the member, check the signature, then run the bound operation under
 * the error guard. The constructor registers the row types before anything can be registered or
 * answered.
 */
#include "automation/dbus/simulator_bus.h"

#include "automation/dbus/simulator_bindings.h"
#include "protocol/bus_names.h"
#include "protocol/dbus/bus_replies.h"
#include "protocol/dbus/simulator_rows.h"
#include "protocol/introspection.h"
#include "protocol/simulator_members.h"

namespace automation {

SimulatorBus::SimulatorBus(QDBusConnection connection, brokersim::Control& control, uid_t own_uid)
    : connection_(connection), control_(control), callers_(connection, own_uid) {
  // The row types are registered once per object, before registration, so that replies carrying
  // rows can be marshalled.
  protocol::RegisterSimulatorRowTypes();
}

SimulatorBus::~SimulatorBus() {
  connection_.unregisterObject(QString::fromLatin1(protocol::kSimulatorPath));
}

base::Status SimulatorBus::RegisterObject() {
  if (!connection_.registerVirtualObject(QString::fromLatin1(protocol::kSimulatorPath), this)) {
    return base::Error(connection_.lastError().message().toStdString());
  }
  return base::Status::Ok();
}

QString SimulatorBus::introspect(const QString& path) const {
  if (path != QString::fromLatin1(protocol::kSimulatorPath)) return QString();
  return QString::fromStdString(protocol::SimulatorIntrospection());
}

bool SimulatorBus::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  // Admit answers a refused caller itself. Returning true stops QtDBus from replying a second
  // time.
  if (!callers_.Admit(message)) return true;
  const QString iface = message.interface();
  // Returning false leaves introspection calls to QtDBus, which then calls introspect() above.
  if (iface == QLatin1String(protocol::kIntrospectableInterface)) return false;
  // A call with no interface is treated as the simulator's. A call naming any other interface ends
  // as UnknownMethod.
  const protocol::MemberSpec* member =
      iface.isEmpty() || iface == QLatin1String(protocol::kSimulatorInterface)
          ? protocol::FindSimulatorMember(message.member().toStdString())
          : nullptr;
  if (member == nullptr) {
    connection_.send(
        protocol::ErrorReply(message, protocol::kUnknownMethodError,
                             QStringLiteral("No method %1 on %2").arg(message.member(), iface)));
    return true;
  }
  // A signature mismatch is refused before anything runs, so the simulator never sees a partial
  // call.
  if (auto refused = protocol::WrongArgumentsReply(message, *member)) {
    connection_.send(*refused);
    return true;
  }
  // The guard turns a thrown ComError into the error reply. The lambda builds only the normal
  // reply.
  connection_.send(protocol::GuardedReply(message, [&] {
    return message.createReply(InvokeSimulatorMember(control_, *member, message.arguments()));
  }));
  return true;
}

}  // namespace automation
