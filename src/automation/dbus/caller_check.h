// CallerCheck: admits only callers that run as this process's user.
//
// A session bus normally admits only its own user, but a bus can be
// configured to admit others. The server's objects therefore ask the bus for
// the uid of each call's sender (GetConnectionUnixUser, with a short explicit
// timeout) and refuse any other user with
// org.freedesktop.DBus.Error.AccessDenied. A bus never reuses a unique name,
// so each sender's uid is asked once and kept (the memory is bounded: it is
// emptied when it grows past kRememberedSenders).
//
// Lives on the thread of its connection (the main thread).
#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <cstddef>
#include <optional>
#include <unordered_map>

namespace automation {

class CallerCheck {
 public:
  static constexpr int kUidQueryTimeoutMs = 2000;
  static constexpr std::size_t kRememberedSenders = 4096;

  // `own_uid`: the user admitted (this process's effective user).
  CallerCheck(QDBusConnection connection, uid_t own_uid);

  // True when the sender of the method call `message` runs as the admitted
  // user. Otherwise sends the call's AccessDenied error reply and returns
  // false; the caller then does nothing else with the call.
  bool Admit(const QDBusMessage& message);

 private:
  // The sender's uid as the bus tells it; nothing when the bus does not say.
  std::optional<uid_t> SenderUid(const QString& sender);

  QDBusConnection connection_;
  const uid_t own_uid_;
  std::unordered_map<QString, uid_t> known_;
};

}  // namespace automation
