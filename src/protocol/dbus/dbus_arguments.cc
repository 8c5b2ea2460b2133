/*
 * Converts between ArgFrame slots and the QVariants QtDBus carries, choosing the conversion by
 * each argument's one-letter type; 'v' goes through ToDBusVariant and FromDBus. ReadInArguments
 * walks the member's arguments, skips out slots and consumes delivered values in order, so the nth
 * in argument takes the nth value of the call. InArguments and OutArguments filter the frame by
 * direction the same way.
 */
#include "protocol/dbus/dbus_arguments.h"

#include <stdexcept>
#include <string>

#include "com/com_error.h"
#include "protocol/dbus/dbus_variant.h"

namespace protocol {
namespace {

QList<QVariant> Arguments(const ArgFrame& frame, Direction direction) {
  QList<QVariant> arguments;
  const auto args = frame.member().args();
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The argument index doubles as the slot index because the frame holds one slot per declared
    // argument; only the requested direction is appended, in declaration order.
    if (args[i].direction == direction) arguments.append(ToDBusArgument(args[i].type, frame[i]));
  }
  return arguments;
}

// The letter of a type of one letter, else NUL.
char Letter(std::string_view type) { return type.size() == 1 ? type[0] : '\0'; }

}  // namespace

QVariant ToDBusArgument(std::string_view type, const ArgValue& value) {
  switch (Letter(type)) {
    case 'i':
      return QVariant(static_cast<int>(std::get<std::int32_t>(value)));
    case 'd':
      return QVariant(std::get<double>(value));
    case 'b':
      return QVariant(std::get<bool>(value));
    case 'v':
      return QVariant::fromValue(ToDBusVariant(std::get<com::Variant>(value)));
  }
  throw std::invalid_argument("no argument type '" + std::string(type) + "'");
}

ArgValue FromDBusArgument(std::string_view type, const QVariant& value) {
  switch (Letter(type)) {
    case 'i':
      // QVariant::toInt gives 0 for a value that does not convert, so a mismatched value arrives
      // as zero here rather than as an error.
      return static_cast<std::int32_t>(value.toInt());
    case 'd':
      return value.toDouble();
    case 'b':
      return value.toBool();
    case 'v':
      return FromDBus(value);
  }
  throw std::invalid_argument("no argument type '" + std::string(type) + "'");
}

QDBusVariant ToDBusValue(std::string_view type, const ArgValue& value) {
  // A 'v' value is already a QDBusVariant; wrapping the QVariant that holds it again would nest
  // one variant inside another.
  if (type == "v") return ToDBusVariant(std::get<com::Variant>(value));
  return QDBusVariant(ToDBusArgument(type, value));
}

void ReadInArguments(const QList<QVariant>& arguments, ArgFrame& frame) {
  const auto args = frame.member().args();
  qsizetype next = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].out()) continue;
    // Example: arguments (in i, out d, in b) with two delivered values fill slots 0 and 2; a third
    // delivered value fails the count check after the loop.
    if (next >= arguments.size()) {
      throw com::ComError(com::DISP_E_BADPARAMCOUNT,
                          "Too few arguments for " + std::string(frame.member().name()));
    }
    frame[i] = FromDBusArgument(args[i].type, arguments.at(next++));
  }
  if (next != arguments.size()) {
    throw com::ComError(com::DISP_E_BADPARAMCOUNT,
                        "Too many arguments for " + std::string(frame.member().name()));
  }
}

QList<QVariant> InArguments(const ArgFrame& frame) { return Arguments(frame, Direction::kIn); }
QList<QVariant> OutArguments(const ArgFrame& frame) { return Arguments(frame, Direction::kOut); }

}  // namespace protocol
