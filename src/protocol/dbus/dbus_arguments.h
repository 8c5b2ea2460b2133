// Argument frames on the bus: the conversion between an ArgFrame's values and
// the QVariants QtDBus sends and delivers, chosen by each argument's type
// alone ("i" int, "d" double, "b" bool, "v" a variant converted by
// protocol/dbus/dbus_variant.h). The server reads a call into a frame and
// writes the reply from it; the sample host writes its calls from one.
//
// Pure functions; any thread (each call's values belong to its caller).
#pragma once

#include <QDBusVariant>
#include <QList>
#include <QVariant>
#include <string_view>

#include "protocol/arg_frame.h"

namespace protocol {

// One argument as QtDBus sends it. REQUIRES: `value` holds the C++ type of
// `type` (see protocol/arg_frame.h).
QVariant ToDBusArgument(std::string_view type, const ArgValue& value);
// One delivered argument of type `type`. Throws com::ComError
// (DISP_E_TYPEMISMATCH) for a variant the server cannot hold.
ArgValue FromDBusArgument(std::string_view type, const QVariant& value);
// A value inside a variant, as a property's value travels.
QDBusVariant ToDBusValue(std::string_view type, const ArgValue& value);

// Stores a call's arguments in the in slots of `frame`, in order. The
// caller has checked the call's signature against the member's in
// signature; a count that still differs throws com::ComError
// (DISP_E_BADPARAMCOUNT), a malformed variant com::ComError
// (DISP_E_TYPEMISMATCH).
void ReadInArguments(const QList<QVariant>& arguments, ArgFrame& frame);
// The in values of `frame` as a call's arguments.
QList<QVariant> InArguments(const ArgFrame& frame);
// The out values of `frame` as a reply's arguments, the result last.
QList<QVariant> OutArguments(const ArgFrame& frame);

}  // namespace protocol
