// The rows the simulated brokerage's control interface answers with, as
// QtDBus types: a working order (sssiid) and a position (ssid), each with the
// bus type of a list of them as the operators below write it (the type its
// member declares in protocol/simulator_members.h). Register them once per
// process (RegisterSimulatorRowTypes) before a call that carries them is made
// or answered.
//
// Plain values; any thread.
#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <string_view>

namespace protocol {

struct WorkingOrderRow {
  static constexpr std::string_view kListType = "a(sssiid)";

  QString order_number;
  QString account;
  QString symbol;
  qint32 side = 0;
  qint32 open_quantity = 0;
  double price = 0;
};

struct PositionRow {
  static constexpr std::string_view kListType = "a(ssid)";

  QString account;
  QString symbol;
  qint32 quantity = 0;
  double average_price = 0;
};

QDBusArgument& operator<<(QDBusArgument& out, const WorkingOrderRow& row);
const QDBusArgument& operator>>(const QDBusArgument& in, WorkingOrderRow& row);
QDBusArgument& operator<<(QDBusArgument& out, const PositionRow& row);
const QDBusArgument& operator>>(const QDBusArgument& in, PositionRow& row);

void RegisterSimulatorRowTypes();

}  // namespace protocol

Q_DECLARE_METATYPE(protocol::WorkingOrderRow)
Q_DECLARE_METATYPE(protocol::PositionRow)
