/*
 * Decides whether a bus method call comes from this process's user. It asks the bus daemon for the
 * sender's uid and caches the answer per unique name. A refused call is answered here with an
 * access-denied error.
 */
#include "automation/dbus/caller_check.h"

#include "protocol/bus_names.h"
#include "protocol/dbus/bus_replies.h"

namespace automation {

CallerCheck::CallerCheck(QDBusConnection connection, uid_t own_uid)
    : connection_(connection), own_uid_(own_uid) {}

bool CallerCheck::Admit(const QDBusMessage& message) {
  const std::optional<uid_t> uid = SenderUid(message.service());
  if (uid && *uid == own_uid_) return true;
  connection_.send(protocol::ErrorReply(
      message, protocol::kAccessDeniedError,
      uid ? QStringLiteral("Only the server's own user may call it; the caller runs as uid %1")
                .arg(*uid)
          : QStringLiteral("The bus did not tell the caller's user")));
  return false;
}

std::optional<uid_t> CallerCheck::SenderUid(const QString& sender) {
  if (sender.isEmpty()) return std::nullopt;
  // A cached uid skips the blocking round trip to the bus.
  if (auto it = known_.find(sender); it != known_.end()) return it->second;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
  ask << sender;
  const QDBusMessage reply = connection_.call(ask, QDBus::Block, kUidQueryTimeoutMs);
  // An error, a timeout or an unexpected reply shape is not cached, so the next call from that
  // sender asks again.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u")) {
    return std::nullopt;
  }
  const uid_t uid = reply.arguments().at(0).toUInt();
  // Clearing everything at the bound keeps the map small; evicted senders are simply asked again.
  if (known_.size() >= kRememberedSenders) known_.clear();
  known_.emplace(sender, uid);
  return uid;
}

}  // namespace automation
