// OrderServerBus: the automation server on the session bus.
//
// Serves the factory object (VXOrderServerMB.ClassFactory: CreateInstance,
// ReleaseInstance; VXOrderServerMB.Window: PostMessage, Activate) and one
// object per host instance below it, each implementing IOrderServer through a
// TOrderServer. Instance calls are driven by the member table: the member is
// looked up by name, the call's signature checked against the declared in
// arguments, the arguments read into an argument frame, the bound operation
// run (automation/member_bindings.h) and the frame's out values sent back.
// The table's properties are served read-only through
// org.freedesktop.DBus.Properties.
//
// Every call runs inside an error guard: a failure becomes the error
// VXOrderServerMB.Error whose message is the result code in hex, ": " and the
// failure's message (E_UNEXPECTED when the failure has no code of its own;
// automation/dbus/bus_replies.h). A call whose arguments do not match the
// member's signature gets org.freedesktop.DBus.Error.InvalidArgs and changes
// nothing.
//
// Only callers that run as the server's own user are served (CallerCheck);
// others get org.freedesktop.DBus.Error.AccessDenied, whatever they call.
//
// An instance ends when its client releases it or leaves the bus; only the
// client that created an instance may release it (another gets AccessDenied).
// One client holds at most kMaxInstancesPerClient live instances; a
// CreateInstance beyond that fails with VXOrderServerMB.Error (E_OUTOFMEMORY).
// Creating, releasing and a client's leaving cost O(1) per instance. When the
// count of live instances falls to zero by a release or a leaving client,
// `on_last_release` runs (the program ends there when the bus started it for
// a client).
//
// Lives on the main thread; QtDBus delivers every call there.
#pragma once

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "automation/dbus/caller_check.h"
#include "automation/order_server.h"
#include "base/result.h"
#include "runtime/message_target.h"

namespace automation {

class OrderServerBus : public QDBusVirtualObject {
 public:
  static constexpr int kMaxInstancesPerClient = 1000;

  struct Hooks {
    std::function<void()> activate;         // show the window
    std::function<void()> on_last_release;  // the last live instance went away
  };

  // `own_uid`: the only user whose calls are served.
  OrderServerBus(QDBusConnection connection, controller::ServerModules modules,
                 runtime::MessageTarget& window, Hooks hooks, uid_t own_uid = ::geteuid());
  ~OrderServerBus() override;

  // Registers the object tree. Fails with the bus's message.
  base::Status RegisterObjects();

  int LiveInstanceCount() const { return static_cast<int>(instances_.size()); }
  // Releases every instance without running `on_last_release` (final close).
  void ReleaseAllInstances();

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  struct Instance {
    QString owner;
    std::unique_ptr<TOrderServer> object;
  };

  void HandleFactory(const QDBusMessage& message);
  void HandleInstance(int id, const QDBusMessage& message);
  void HandleProperties(int id, const QDBusMessage& message);
  void Release(int id, bool notify);
  void OnClientGone(const QString& owner);
  QString InstancePath(int id) const;
  int InstanceId(const QString& path) const;  // 0 when not an instance path

  QDBusConnection connection_;
  controller::ServerModules modules_;
  runtime::MessageTarget& window_;
  Hooks hooks_;
  std::unordered_map<int, Instance> instances_;
  // The ids of each client's live instances.
  std::unordered_map<QString, std::unordered_set<int>> by_owner_;
  int next_id_ = 1;
  CallerCheck callers_;
  QDBusServiceWatcher watcher_;
};

}  // namespace automation
