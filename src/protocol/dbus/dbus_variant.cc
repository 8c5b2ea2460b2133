/*
 * Maps com::Variant to and from D-Bus values. Reading enters at FromDBus, which hands the QVariant
 * to FromPlain. A nested QDBusVariant recurses, and a QDBusArgument goes to FromArgument, which
 * reads by the current signature with every array bracketed by ArrayScope. Writing goes through
 * ToDBusVariant, which registers the container types on first use and builds the matching Qt list
 * or list of rows. Any shape outside the accepted signatures ends in Refuse.
 */
#include "protocol/dbus/dbus_variant.h"

#include <QDBusMetaType>
#include <QList>
#include <QStringList>
#include <cmath>
#include <limits>

namespace protocol {
namespace {

using IntRows = QList<QList<int>>;
using DoubleRows = QList<QList<double>>;
using StringRows = QList<QStringList>;
using VariantRows = QList<QVariantList>;

// Every refusal carries DISP_E_TYPEMISMATCH and the signature or Qt type name, so callers see one
// code for any unsupported shape.
[[noreturn]] void Refuse(const QString& signature) {
  throw com::ComError(com::DISP_E_TYPEMISMATCH,
                      "Unsupported D-Bus value of type " + signature.toStdString());
}

// Keeps integer identity where it fits: 5000000000 is above the int32 maximum 2147483647, so it
// becomes the double 5e9.
com::Variant FromInteger(qlonglong value) {
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    return com::Variant(static_cast<std::int32_t>(value));
  }
  return com::Variant(static_cast<double>(value));
}

com::Variant FromArgument(const QDBusArgument& arg);

// A basic value or a nested variant held by QVariant.
com::Variant FromPlain(const QVariant& value) {
  // Matched by exact user type, so only a delivered `v` is unwrapped here; its inner value is
  // converted afresh, which lets variants nest.
  if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    return FromDBus(value.value<QDBusVariant>().variant());
  }
  // QtDBus delivers an array with no registered Qt type as a QDBusArgument, which is read by its
  // signature.
  if (value.userType() == qMetaTypeId<QDBusArgument>()) {
    return FromArgument(value.value<QDBusArgument>());
  }
  switch (value.typeId()) {
    case QMetaType::Int:
      return com::Variant(static_cast<std::int32_t>(value.toInt()));
    // Narrow and wide integer types share FromInteger: UChar 200 becomes int32 200, and LongLong
    // 3000000000 becomes a double.
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::LongLong:
      return FromInteger(value.toLongLong());
    // Handled on its own so the unsigned value is compared without passing through a signed type;
    // anything above the int32 maximum becomes a double.
    case QMetaType::ULongLong: {
      const qulonglong u = value.toULongLong();
      return u <= static_cast<qulonglong>(std::numeric_limits<std::int32_t>::max())
                 ? com::Variant(static_cast<std::int32_t>(u))
                 : com::Variant(static_cast<double>(u));
    }
    case QMetaType::Double:
      return com::Variant(value.toDouble());
    case QMetaType::Bool:
      return com::Variant(value.toBool());
    case QMetaType::QString:
      return com::Variant(value.toString().toStdString());
    case QMetaType::QStringList: {
      std::vector<std::string> out;
      for (const QString& s : value.toStringList()) out.push_back(s.toStdString());
      return com::Variant(std::move(out));
    }
    // Elements convert one by one and may mix types; an empty list becomes the empty variant, the
    // form ToDBusVariant uses to send one.
    case QMetaType::QVariantList: {
      std::vector<com::Variant> out;
      for (const QVariant& v : value.toList()) out.push_back(FromPlain(v));
      if (out.empty()) return com::Variant();
      return com::Variant(std::move(out));
    }
    default:
      Refuse(QString::fromLatin1(value.typeName() ? value.typeName() : "?"));
  }
}

// Enters an array of `arg` and leaves it on every path: an element that is
// refused throws out of the reading, and an array left open would keep its
// demarshaller (memory a client could make the server lose call by call).
class ArrayScope {
 public:
  explicit ArrayScope(const QDBusArgument& arg) : arg_(arg) { arg_.beginArray(); }
  ~ArrayScope() { arg_.endArray(); }
  ArrayScope(const ArrayScope&) = delete;
  ArrayScope& operator=(const ArrayScope&) = delete;

 private:
  const QDBusArgument& arg_;
};

// Reads the elements of one array from `arg` (positioned inside it).
template <class T, class Read>
std::vector<T> ReadElements(const QDBusArgument& arg, Read read) {
  std::vector<T> out;
  // The scope opens the array before the first atEnd test, so atEnd reports the end of this array
  // rather than of the whole argument.
  const ArrayScope array(arg);
  while (!arg.atEnd()) out.push_back(read());
  return out;
}

// Each `av` element is a variant of its own and converts through FromDBus, so an element may
// itself be an array.
com::Variant ReadVariantElement(const QDBusArgument& arg) {
  QDBusVariant v;
  arg >> v;
  return FromDBus(v.variant());
}

template <class T>
com::Variant RowsToMatrix(const std::vector<std::vector<T>>& rows) {
  // The first row fixes the column count, and zero rows give a 0 by 0 matrix. Example: rows
  // {1,2},{3} throw at row 1 because 1 differs from 2.
  const int columns = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  com::Matrix<T> matrix(static_cast<int>(rows.size()), columns);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (static_cast<int>(rows[r].size()) != columns) {
      throw com::ComError(com::DISP_E_TYPEMISMATCH, "Rows of a 2-D array differ in length");
    }
    for (int c = 0; c < columns; ++c)
      matrix.at(static_cast<int>(r), c) = rows[r][static_cast<std::size_t>(c)];
  }
  return com::Variant(std::move(matrix));
}

com::Variant FromArgument(const QDBusArgument& arg) {
  // The signature is read once, before anything is consumed; the lambdas share `arg`, so each read
  // advances the same cursor.
  const QString sig = arg.currentSignature();
  auto read_int = [&] {
    int v = 0;
    arg >> v;
    return static_cast<std::int32_t>(v);
  };
  auto read_double = [&] {
    double v = 0;
    arg >> v;
    return v;
  };
  auto read_string = [&] {
    QString v;
    arg >> v;
    return v.toStdString();
  };
  auto read_variant = [&] { return ReadVariantElement(arg); };
  if (sig == QLatin1String("ai")) return com::Variant(ReadElements<std::int32_t>(arg, read_int));
  if (sig == QLatin1String("ad")) return com::Variant(ReadElements<double>(arg, read_double));
  if (sig == QLatin1String("as")) return com::Variant(ReadElements<std::string>(arg, read_string));
  if (sig == QLatin1String("av")) {
    auto values = ReadElements<com::Variant>(arg, read_variant);
    if (values.empty()) return com::Variant();
    return com::Variant(std::move(values));
  }
  // A two-dimensional array is an array of rows: the outer read opens each row in its own
  // ArrayScope, and RowsToMatrix refuses rows of unequal length, such as rows of 2 and 3 ints.
  if (sig == QLatin1String("aai")) {
    return RowsToMatrix(ReadElements<std::vector<std::int32_t>>(
        arg, [&] { return ReadElements<std::int32_t>(arg, read_int); }));
  }
  if (sig == QLatin1String("aad")) {
    return RowsToMatrix(ReadElements<std::vector<double>>(
        arg, [&] { return ReadElements<double>(arg, read_double); }));
  }
  if (sig == QLatin1String("aas")) {
    return RowsToMatrix(ReadElements<std::vector<std::string>>(
        arg, [&] { return ReadElements<std::string>(arg, read_string); }));
  }
  if (sig == QLatin1String("aav")) {
    return RowsToMatrix(ReadElements<std::vector<com::Variant>>(
        arg, [&] { return ReadElements<com::Variant>(arg, read_variant); }));
  }
  // Structures, dictionaries and deeper nesting all end here, with the signature named in the
  // message.
  Refuse(sig);
}

template <class T, class Convert>
auto ToList(const std::vector<T>& values, Convert convert) {
  // The list's element type is whatever convert returns; values[0] appears only inside decltype,
  // which never evaluates it, so an empty vector is handled.
  QList<decltype(convert(values[0]))> out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const T& v : values) out.append(convert(v));
  return out;
}

template <class T, class Convert>
auto ToRows(const com::Matrix<T>& m, Convert convert) {
  QList<QList<decltype(convert(m.cells()[0]))>> rows;
  for (int r = 0; r < m.rows(); ++r) {
    QList<decltype(convert(m.cells()[0]))> row;
    for (int c = 0; c < m.columns(); ++c) row.append(convert(m.at(r, c)));
    rows.append(row);
  }
  return rows;
}

int AsInt(std::int32_t v) { return v; }
double AsDouble(double v) { return v; }
QString AsString(const std::string& v) { return QString::fromStdString(v); }
QVariant AsVariant(const com::Variant& v) { return QVariant::fromValue(ToDBusVariant(v)); }

}  // namespace

void RegisterDBusVariantTypes() {
  // A function-local static runs the registrations once; the language makes concurrent first
  // callers wait for that single initialization.
  static const bool registered = [] {
    qDBusRegisterMetaType<QList<int>>();
    qDBusRegisterMetaType<QList<double>>();
    qDBusRegisterMetaType<IntRows>();
    qDBusRegisterMetaType<DoubleRows>();
    qDBusRegisterMetaType<StringRows>();
    qDBusRegisterMetaType<VariantRows>();
    return true;
  }();
  (void)registered;
}

QDBusVariant ToDBusVariant(const com::Variant& value) {
  RegisterDBusVariantTypes();
  using com::VarType;
  switch (value.type()) {
    case VarType::kEmpty:
    case VarType::kMissing:
      // Empty and missing both go out as a `v` holding an empty `av`, which the readers here turn
      // back into the empty variant, so a missing variant returns as empty.
      return QDBusVariant(QVariant::fromValue(QVariantList()));
    case VarType::kInt32:
      return QDBusVariant(QVariant(static_cast<int>(*value.TryGet<std::int32_t>())));
    case VarType::kDouble:
      return QDBusVariant(QVariant(*value.TryGet<double>()));
    case VarType::kBool:
      return QDBusVariant(QVariant(*value.TryGet<bool>()));
    case VarType::kString:
      return QDBusVariant(QVariant(QString::fromStdString(*value.TryGet<std::string>())));
    case VarType::kInt32Array:
      return QDBusVariant(
          QVariant::fromValue(ToList(*value.TryGet<std::vector<std::int32_t>>(), AsInt)));
    case VarType::kDoubleArray:
      return QDBusVariant(
          QVariant::fromValue(ToList(*value.TryGet<std::vector<double>>(), AsDouble)));
    // QStringList and QVariantList marshal as `as` and `av` without registration; int and double
    // lists use the QList types registered above.
    case VarType::kStringArray: {
      QStringList list;
      for (const auto& s : *value.TryGet<std::vector<std::string>>()) list.append(AsString(s));
      return QDBusVariant(QVariant(list));
    }
    case VarType::kVariantArray: {
      QVariantList list;
      for (const auto& v : *value.TryGet<std::vector<com::Variant>>()) list.append(AsVariant(v));
      return QDBusVariant(QVariant(list));
    }
    case VarType::kInt32Matrix:
      return QDBusVariant(
          QVariant::fromValue(ToRows(*value.TryGet<com::Matrix<std::int32_t>>(), AsInt)));
    case VarType::kDoubleMatrix:
      return QDBusVariant(
          QVariant::fromValue(ToRows(*value.TryGet<com::Matrix<double>>(), AsDouble)));
    case VarType::kStringMatrix:
      return QDBusVariant(
          QVariant::fromValue(ToRows(*value.TryGet<com::Matrix<std::string>>(), AsString)));
    case VarType::kVariantMatrix:
      return QDBusVariant(
          QVariant::fromValue(ToRows(*value.TryGet<com::Matrix<com::Variant>>(), AsVariant)));
  }
  // A type the switch does not list is answered the same way as an empty variant.
  return QDBusVariant(QVariant::fromValue(QVariantList()));
}

com::Variant FromDBus(const QVariant& value) { return FromPlain(value); }

}  // namespace protocol
