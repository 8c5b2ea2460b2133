#include "automation/dbus/simulator_bus.h"

#include <stdexcept>

#include "automation/dbus/order_server_bus.h"
#include "com/com_error.h"
#include "protocol/bus_names.h"
#include "protocol/dbus/simulator_rows.h"
#include "protocol/simulator_members.h"

namespace automation {
namespace {

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

std::string Text(const QVariant& v) { return v.toString().toStdString(); }

// A refusal of the simulator, as the failure of the call.
void Check(const base::Status& status) {
  if (!status.ok()) throw com::ComError(com::E_INVALIDARG, status.error());
}

}  // namespace

SimulatorBus::SimulatorBus(QDBusConnection connection, brokersim::Control& control, uid_t own_uid)
    : connection_(connection), control_(control), callers_(connection, own_uid) {
  protocol::RegisterSimulatorRowTypes();
  using Args = const QList<QVariant>&;
  const QList<QVariant> none;
  const auto ok = [] { return QList<QVariant>{QVariant(true)}; };
  operations_ = {
      {"SetServerUp",
       [&control, none](Args a) {
         Check(control.SetServerUp(a[0].toInt(), a[1].toBool()));
         return none;
       }},
      {"CutInternet",
       [&control, none](Args) {
         control.CutInternet();
         return none;
       }},
      {"RestoreInternet",
       [&control, none](Args) {
         control.RestoreInternet();
         return none;
       }},
      {"InternetConnected",
       [&control](Args) { return QList<QVariant>{QVariant(control.InternetConnected())}; }},
      {"RaiseCriticalShutdown",
       [&control, none](Args) {
         control.RaiseCriticalShutdown();
         return none;
       }},
      {"PlaceExternalOrder",
       [&control](Args a) {
         brokersim::ExternalOrder order;
         order.account = Text(a[0]);
         order.symbol = Text(a[1]);
         order.side = a[2].toInt();
         order.quantity = a[3].toInt();
         order.order_type = a[4].toInt();
         order.price = a[5].toDouble();
         order.stop_price = a[6].toDouble();
         order.time_in_force = a[7].toInt();
         order.route = Text(a[8]);
         const base::Result<std::string> number = control.PlaceExternalOrder(order);
         if (!number.ok()) throw com::ComError(com::E_INVALIDARG, number.error());
         return QList<QVariant>{QString::fromStdString(*number)};
       }},
      {"ReplaceOrder",
       [&control, ok](Args a) {
         Check(control.ReplaceOrder(Text(a[0]), a[1].toInt(), a[2].toDouble()));
         return ok();
       }},
      {"FillOrder",
       [&control, ok](Args a) {
         Check(control.FillOrder(Text(a[0]), a[1].toInt(), a[2].toDouble()));
         return ok();
       }},
      {"RejectOrder",
       [&control, ok](Args a) {
         Check(control.RejectOrder(Text(a[0]), Text(a[1])));
         return ok();
       }},
      {"CloseSession",
       [&control, none](Args) {
         control.CloseSession();
         return none;
       }},
      {"SetPrices",
       [&control, ok](Args a) {
         Check(control.SetPrices(Text(a[0]), a[1].toDouble(), a[2].toDouble(), a[3].toDouble(),
                                 a[4].toInt(), a[5].toInt()));
         return ok();
       }},
      {"SetUpdateRate",
       [&control, ok](Args a) {
         Check(control.SetUpdateRate(Text(a[0]), a[1].toDouble()));
         return ok();
       }},
      {"SetHistoryTicksPerDay",
       [&control, ok](Args a) {
         Check(control.SetHistoryTicksPerDay(a[0].toInt()));
         return ok();
       }},
      {"SetDefaultAccount",
       [&control, ok](Args a) {
         Check(control.SetDefaultAccount(Text(a[0])));
         return ok();
       }},
      {"WorkingOrders",
       [&control](Args) {
         QList<protocol::WorkingOrderRow> rows;
         for (const brokersim::WorkingOrderInfo& o : control.WorkingOrders()) {
           rows.append({QString::fromStdString(o.order_number), QString::fromStdString(o.account),
                        QString::fromStdString(o.symbol), o.side, o.open_quantity, o.price});
         }
         return QList<QVariant>{QVariant::fromValue(rows)};
       }},
      {"Positions",
       [&control](Args) {
         QList<protocol::PositionRow> rows;
         for (const brokersim::PositionInfo& p : control.Positions()) {
           rows.append({QString::fromStdString(p.account), QString::fromStdString(p.symbol),
                        p.quantity, p.average_price});
         }
         return QList<QVariant>{QVariant::fromValue(rows)};
       }},
  };
  for (const protocol::SimulatorMember& member : protocol::kSimulatorMembers) {
    if (!operations_.count(member.name)) {
      throw std::logic_error(std::string("no operation for Simulator.") + member.name);
    }
  }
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
  if (!callers_.Admit(message)) return true;
  if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) return false;
  const QString iface = message.interface();
  const std::string name = message.member().toStdString();
  const protocol::SimulatorMember* member = protocol::FindSimulatorMember(name);
  if ((!iface.isEmpty() && iface != QString::fromLatin1(protocol::kSimulatorInterface)) ||
      member == nullptr) {
    connection_.send(message.createErrorReply(
        kUnknownMethod, QStringLiteral("No method %1 on %2").arg(message.member(), iface)));
    return true;
  }
  if (message.signature() != QLatin1String(member->in)) {
    connection_.send(message.createErrorReply(
        kInvalidArgs, QStringLiteral("%1 takes arguments \"%2\", not \"%3\"")
                          .arg(message.member(), QLatin1String(member->in), message.signature())));
    return true;
  }
  try {
    connection_.send(message.createReply(operations_.find(name)->second(message.arguments())));
  } catch (const std::exception& e) {
    connection_.send(ErrorReply(message, e));
  }
  return true;
}

}  // namespace automation
