/*
 * Turns failed bus calls into error replies. A thrown exception becomes VXOrderServerMB.Error
 * carrying its result code and message. A call whose signature differs from the member's in
 * signature gets InvalidArgs before any operation runs. GuardedReply wraps a handler so that no
 * exception leaves it, and every reply here ends in the named-error overload.
 */
#include "protocol/dbus/bus_replies.h"

#include <stdexcept>
#include <string_view>

#include "base/swallowed_failure.h"
#include "com/com_error.h"
#include "protocol/bus_names.h"

namespace protocol {
namespace {

QString FormatCode(com::HRESULT code) {
  // The cast to unsigned prints a negative HRESULT as its bit pattern, and the width is padded
  // with zeros to eight uppercase digits, so code 10 reads 0x0000000A.
  return QString::asprintf("0x%08X", static_cast<unsigned>(code));
}

}  // namespace

QDBusMessage ErrorReply(const QDBusMessage& call, const std::exception& failure) {
  const com::HRESULT code = com::ResultCodeOf(failure);
  return ErrorReply(call, kErrorName,
                    FormatCode(code) + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
}

QDBusMessage ErrorReply(const QDBusMessage& call, const char* name, const QString& text) {
  return call.createErrorReply(QString::fromLatin1(name), text);
}

QDBusMessage GuardedReply(const QDBusMessage& call, const std::function<QDBusMessage()>& answer) {
  try {
    return answer();
  } catch (const std::exception& e) {
    return ErrorReply(call, e);
  } catch (...) {
    // The caller learns only that the call failed; the record keeps what it was.
    base::RecordSwallowedFailure("bus call " + call.interface().toStdString() + "." +
                                 call.member().toStdString());
    // Goes through the std::exception overload, so the reply carries whatever code
    // com::ResultCodeOf gives a plain runtime_error.
    return ErrorReply(call, std::runtime_error("Unexpected failure"));
  }
}

std::optional<QDBusMessage> WrongArgumentsReply(const QDBusMessage& call,
                                                const protocol::MemberSpec& member) {
  const std::string_view in = member.InSignature();
  const QString expected = QString::fromLatin1(in.data(), static_cast<qsizetype>(in.size()));
  // An exact string match: a member with no in arguments expects the empty signature.
  if (call.signature() == expected) return std::nullopt;
  return ErrorReply(call, kInvalidArgsError,
                    QStringLiteral("%1 takes arguments \"%2\", not \"%3\"")
                        .arg(call.member(), expected, call.signature()));
}

}  // namespace protocol
