// The error replies of the objects served on the bus, for every adaptor of
// the server (OrderServerBus, SimulatorBus) and for the sample host's
// component: the error of a failed operation, VXOrderServerMB.Error with the
// result code in hex and the failure's message, and the bus's own errors
// (protocol/bus_names.h) for a call refused before any operation runs: an
// unknown member, arguments that are not the member's.
//
// Pure functions; use them on the thread of the call's connection.
#pragma once

#include <QDBusMessage>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "protocol/member_table.h"

namespace protocol {

// The error reply of a failed operation: VXOrderServerMB.Error whose message
// is the result code in hex (E_UNEXPECTED when the failure has no code of its
// own), ": " and the failure's message.
QDBusMessage ErrorReply(const QDBusMessage& call, const std::exception& failure);

// The error reply named `name` (one of protocol/bus_names.h) saying `text`.
QDBusMessage ErrorReply(const QDBusMessage& call, const char* name, const QString& text);

// The reply `answer` makes, or the error reply of what it throws. A throw
// that is no std::exception is recorded (base::RecordSwallowedFailure) and
// answered as "Unexpected failure".
QDBusMessage GuardedReply(const QDBusMessage& call, const std::function<QDBusMessage()>& answer);

// Nothing when the call's signature is the in signature of `member`; else
// the InvalidArgs reply that names both ("SetServerUp takes arguments \"ib\",
// not \"sb\"").
std::optional<QDBusMessage> WrongArgumentsReply(const QDBusMessage& call,
                                                const protocol::MemberSpec& member);

}  // namespace protocol
