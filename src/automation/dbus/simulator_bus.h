// SimulatorBus: the simulated brokerage's control interface on the session
// bus (object /VXOrderServerMB/Simulator, interface VXOrderServerMB.Simulator),
// so that tests, the demo and an operator can move markets and inject faults
// into the broker the running server talks to.
//
// Each call is checked against the member table (protocol/simulator_members.h)
// and runs the control operation bound to its member
// (automation/dbus/simulator_bindings.h): an unknown member gets
// UnknownMethod, a wrong signature InvalidArgs, and a refusal of the
// simulator (an unknown server index or order number, a crossed market, a
// price that is not finite, ...) the error VXOrderServerMB.Error with the
// result code E_INVALIDARG and the refusal's text
// (automation/dbus/bus_replies.h); a refused call changes nothing. The
// object's introspection is the table's.
//
// Lives on the main thread, like the simulator; QtDBus delivers every call
// there. Only the server's own user is served; any other gets AccessDenied.
// REQUIRES: the simulator outlives the object's registration.
#pragma once

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "automation/dbus/caller_check.h"
#include "base/result.h"
#include "brokersim/control.h"

namespace automation {

class SimulatorBus : public QDBusVirtualObject {
 public:
  // `own_uid`: the only user whose calls are served (see CallerCheck).
  SimulatorBus(QDBusConnection connection, brokersim::Control& control,
               uid_t own_uid = ::geteuid());
  ~SimulatorBus() override;

  // Registers the object. Fails with the bus's message.
  base::Status RegisterObject();

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QDBusConnection connection_;
  brokersim::Control& control_;
  CallerCheck callers_;
};

}  // namespace automation
