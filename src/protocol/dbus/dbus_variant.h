// Conversions between automation variants and D-Bus values.
//
// On the bus a variant is a `v`: 32-bit integers `i`, doubles `d`, booleans
// `b`, strings `s`, one-dimensional arrays `ai` / `ad` / `as` / `av`, and
// two-dimensional arrays as arrays of rows (`aai`, `aad`, `aas`, `aav`). An
// empty variant travels as a `v` holding an empty `av`, and an empty `av`
// comes back as an empty variant. Other integer types are read as 32-bit
// integers when they fit, else as doubles. Anything else (structures,
// dictionaries, ragged rows) is refused with com::ComError.
//
// Pure conversions; any thread (each call's values belong to its caller).
#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QVariant>

#include "com/variant.h"

namespace protocol {

// Registers the container types with Qt's D-Bus type system. Call once
// before marshalling (idempotent).
void RegisterDBusVariantTypes();

QDBusVariant ToDBusVariant(const com::Variant& value);
// `value` is what QtDBus delivers for a `v` argument (QDBusVariant inside a
// QVariant) or a plain typed argument.
com::Variant FromDBus(const QVariant& value);

}  // namespace protocol
