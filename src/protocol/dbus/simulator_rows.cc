/*
 * Marshals the simulator's row structs field by field as D-Bus structures, and registers them and
 * their lists with QtDBus once per process.
 */
#include "protocol/dbus/simulator_rows.h"

#include <QDBusMetaType>

namespace protocol {

QDBusArgument& operator<<(QDBusArgument& out, const WorkingOrderRow& row) {
  out.beginStructure();
  // The field order must match operator>> and the declared sssiid; reordering changes the wire
  // signature that every peer sees.
  out << row.order_number << row.account << row.symbol << row.side << row.open_quantity
      << row.price;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, WorkingOrderRow& row) {
  in.beginStructure();
  in >> row.order_number >> row.account >> row.symbol >> row.side >> row.open_quantity >> row.price;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const PositionRow& row) {
  out.beginStructure();
  out << row.account << row.symbol << row.quantity << row.average_price;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PositionRow& row) {
  in.beginStructure();
  in >> row.account >> row.symbol >> row.quantity >> row.average_price;
  in.endStructure();
  return in;
}

// Registering the QList types lets QtDBus marshal a whole list as a(...) with no per-call code;
// the static makes repeat calls do nothing.
void RegisterSimulatorRowTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<WorkingOrderRow>();
    qDBusRegisterMetaType<QList<WorkingOrderRow>>();
    qDBusRegisterMetaType<PositionRow>();
    qDBusRegisterMetaType<QList<PositionRow>>();
    return true;
  }();
  (void)registered;
}

}  // namespace protocol
