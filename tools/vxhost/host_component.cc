/*
 * Serves a host's callback objects on D-Bus and turns each incoming call into one readable text
 * line. Publish registers the factory path as a virtual object that also covers its sub-paths,
 * then claims the bus name. From then on QtDBus routes method calls under that path to
 * handleMessage. It creates or releases instance ids in instances_ and checks callback calls
 * against the member table. For each accepted call it passes a formatted line to the sink and the
 * raw arguments to the observer, then replies. The free functions render arguments: quote blocks
 * (a(svv)) row by row, history records as their first and last rows with dates, and anything else
 * through the protocol's variant conversion.
 */
#include "host_component.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDateTime>
#include <cmath>
#include <optional>

#include "protocol/bus_names.h"
#include "protocol/dbus/bus_replies.h"
#include "protocol/dbus/dbus_variant.h"
#include "protocol/host_callback_members.h"
#include "protocol/introspection.h"

namespace vxhost {

// Declared ahead because the quote-block helpers below call it, while it calls them back for
// a(svv) arguments.
QString FormatArguments(const QList<QVariant>& arguments);

namespace {

QString InstancePrefix() {
  return QString::fromLatin1(protocol::kHostFactoryPath) + QStringLiteral("/Instance");
}

QString InstancePath(int id) { return InstancePrefix() + QString::number(id); }

// The instance number of an object path below the factory, 0 when none.
int InstanceId(const QString& path) {
  const QString prefix = InstancePrefix();
  // With path ".../Instance12" this gives 12. A non-numeric tail, or the factory path itself,
  // gives 0, which no live instance has because ids start at next_id_ = 1.
  return path.startsWith(prefix) ? path.mid(prefix.size()).toInt() : 0;
}

// True for a member that takes one array of quote rows (DeliverQuoteBlock).
bool TakesQuoteRows(const protocol::MemberSpec& member) {
  return member.args().size() == 1 && member.args()[0].type == "a(svv)";
}

// Calls `row(symbol, ids, values)` for each row of a block of quotes, a(svv).
template <class Row>
void ForEachQuoteBlockRow(const QDBusArgument& arg, Row row) {
  // The reads follow the a(svv) signature exactly: enter the array, then for each element a
  // structure holding a string and two variants.
  arg.beginArray();
  while (!arg.atEnd()) {
    QString symbol;
    QDBusVariant ids, values;
    arg.beginStructure();
    arg >> symbol >> ids >> values;
    arg.endStructure();
    // Both variants are unwrapped before reaching the callback, so callers see plain QVariants.
    row(symbol, ids.variant(), values.variant());
  }
  arg.endArray();
}

// The rows of a block of quotes: ("IBM", [0, 4], [41000.5, 12.5]).
QStringList QuoteBlockRows(const QDBusArgument& arg) {
  QStringList rows;
  ForEachQuoteBlockRow(
      arg, [&](const QString& symbol, const QVariant& ids, const QVariant& values) {
        // The two unwrapped variants go through FormatArguments together, giving "[0, 4],
        // [41000.5, 12.5]" inside the row's brackets.
        rows.append(QStringLiteral("(\"%1\", %2)").arg(symbol, FormatArguments({ids, values})));
      });
  return rows;
}

bool IsQuoteBlock(const QVariant& arg) {
  // A quote block arrives still marshalled as a QDBusArgument, so only its current signature tells
  // it apart from other compound arguments.
  return arg.userType() == qMetaTypeId<QDBusArgument>() &&
         arg.value<QDBusArgument>().currentSignature() == QLatin1String("a(svv)");
}

}  // namespace

// A block of quote rows: [("IBM", [0, 4], [41000.5, 12.5]), ...].
QString FormatQuoteBlock(const QDBusArgument& arg) {
  return QLatin1Char('[') + QuoteBlockRows(arg).join(QStringLiteral(", ")) + QLatin1Char(']');
}

namespace {

// A delivery's arguments and closing bracket, a delivery of several records
// by its first record and the number of the others.
QString FormatBriefly(const protocol::MemberSpec& member, const QList<QVariant>& arguments) {
  // The caller's format leaves the bracket open, so each branch closes it. With 3 rows the result
  // is "[row0, ...]) +2 more"; with 0 or 1 row the whole list is shown, e.g. "[]" or "[row0]".
  if (TakesQuoteRows(member)) {
    const QStringList rows = QuoteBlockRows(arguments[0].value<QDBusArgument>());
    if (rows.size() <= 1) return QLatin1Char('[') + rows.join(QString()) + QStringLiteral("])");
    return QStringLiteral("[%1, ...]) +%2 more").arg(rows.front()).arg(rows.size() - 1);
  }
  // For a member with records() 10 and record_size() 4, the first 4 arguments are shown followed
  // by "+9 more".
  if (member.records() > 1) {
    return QStringLiteral("%1) +%2 more")
        .arg(FormatArguments(arguments.mid(0, static_cast<qsizetype>(member.record_size()))))
        .arg(member.records() - 1);
  }
  return FormatArguments(arguments) + QLatin1Char(')');
}

// A row of a history answer: its time (days since 1899-12-30) as a date and
// time, then the other values.
QString HistoryRow(const com::Matrix<double>& rows, int r) {
  // Column 0 holds days as a double. Its fraction times 86400000 gives milliseconds: 0.5 gives
  // 43200000 ms, i.e. 12:00:00. Because floor rounds down, -0.25 gives day -1 and 18:00.
  const double time = rows.at(r, 0);
  const double day = std::floor(time);
  const QDateTime when(
      QDate(1899, 12, 30).addDays(static_cast<qint64>(day)),
      QTime(0, 0).addMSecs(static_cast<int>(std::llround((time - day) * 86400000.0))));
  QStringList values;
  // Column 0 was the time, so the values start at column 1.
  for (int c = 1; c < rows.columns(); ++c) {
    values.append(QString::fromStdString(com::Variant(rows.at(r, c)).DebugString()));
  }
  return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" [") +
         values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A history record's values in short: its row count with the first and the
// last row.
QString HistoryValues(const QVariant& values, int count) {
  try {
    const com::Variant v = protocol::FromDBus(values);
    if (const auto* rows = v.TryGet<com::Matrix<double>>();
        rows != nullptr && rows->columns() > 0 && count > 0 && count <= rows->rows()) {
      QString text = QStringLiteral("%1 rows: %2").arg(count).arg(HistoryRow(*rows, 0));
      // A count of 1 shows one row; a count of 3 shows rows 0 and 2.
      if (count > 1) text += QStringLiteral(" .. ") + HistoryRow(*rows, count - 1);
      return text;
    }
    return QString::fromStdString(v.DebugString());
  } catch (const std::exception& e) {
    // A value the conversion rejects becomes "<reason>" instead of throwing out of the message
    // handler.
    return QStringLiteral("<%1>").arg(QString::fromUtf8(e.what()));
  }
}

}  // namespace

QString SummarizeHistory(const protocol::MemberSpec& member, const QList<QVariant>& arguments) {
  const auto size = static_cast<qsizetype>(member.record_size());
  const auto values_at = static_cast<qsizetype>(protocol::ArgIndex(member, "Values"));
  const auto count_at = static_cast<qsizetype>(protocol::ArgIndex(member, "RecordCount"));
  QStringList records;
  // Arguments are walked one record at a time. A trailing partial record is skipped. Each Values
  // entry is summarized using the RecordCount of its own record.
  for (qsizetype first = 0; first + size <= arguments.size(); first += size) {
    QStringList parts;
    for (qsizetype i = 0; i < size; ++i) {
      parts.append(i == values_at ? HistoryValues(arguments[first + values_at],
                                                  arguments[first + count_at].toInt())
                                  : FormatArguments({arguments[first + i]}));
    }
    records.append(parts.join(QStringLiteral(", ")));
  }
  return records.join(QStringLiteral(", "));
}

QStringList RecordSymbols(const protocol::MemberSpec& member, const QList<QVariant>& arguments) {
  QStringList symbols;
  // A quote block carries its symbols inside its rows rather than as separate record arguments.
  if (TakesQuoteRows(member)) {
    ForEachQuoteBlockRow(
        arguments[0].value<QDBusArgument>(),
        [&](const QString& symbol, const QVariant&, const QVariant&) { symbols.append(symbol); });
    return symbols;
  }
  const auto size = static_cast<qsizetype>(member.record_size());
  const auto symbol_at = static_cast<qsizetype>(protocol::ArgIndex(member, "Symbol"));
  for (qsizetype first = 0; first + size <= arguments.size(); first += size) {
    try {
      symbols.append(
          QString::fromStdString(protocol::FromDBus(arguments[first + symbol_at]).ToText()));
    } catch (const std::exception&) {
      // An empty entry keeps the list at one symbol per record.
      symbols.append(QString());  // a record without a readable symbol
    }
  }
  return symbols;
}

QString FormatArguments(const QList<QVariant>& arguments) {
  QStringList parts;
  for (const QVariant& arg : arguments) {
    // Quote blocks are rendered here row by row rather than through FromDBus.
    if (IsQuoteBlock(arg)) {
      parts.append(FormatQuoteBlock(arg.value<QDBusArgument>()));
      continue;
    }
    try {
      parts.append(QString::fromStdString(protocol::FromDBus(arg).DebugString()));
    } catch (const std::exception& e) {
      // A rejected value shows as "<reason>" in its place, so the remaining arguments still print.
      parts.append(QStringLiteral("<%1>").arg(QString::fromUtf8(e.what())));
    }
  }
  return parts.join(QStringLiteral(", "));
}

HostComponent::HostComponent(QDBusConnection connection, LineSink sink)
    : connection_(connection), sink_(std::move(sink)) {
  // The variant types are registered before any message can be handled.
  protocol::RegisterDBusVariantTypes();
}

HostComponent::~HostComponent() {
  // UnregisterTree also drops every instance sub-path served below the factory.
  connection_.unregisterObject(QString::fromLatin1(protocol::kHostFactoryPath),
                               QDBusConnection::UnregisterTree);
}

base::Status HostComponent::Publish() {
  // SubPath makes this single object receive calls for every path below the factory, which is how
  // instance paths are served without registering each one.
  if (!connection_.registerVirtualObject(QString::fromLatin1(protocol::kHostFactoryPath), this,
                                         QDBusConnection::SubPath)) {
    return base::Error(connection_.lastError().message().toStdString());
  }
  const auto reply = connection_.interface()->registerService(
      QString::fromLatin1(protocol::kHostServiceName), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    return base::Error(std::string("the bus name ") + protocol::kHostServiceName + " is taken");
  }
  return base::Status::Ok();
}

QString HostComponent::introspect(const QString& path) const {
  if (path == QString::fromLatin1(protocol::kHostFactoryPath)) {
    QString xml = QString::fromStdString(protocol::HostFactoryIntrospection());
    // Each live instance is listed as a child node so that introspecting clients can find it.
    for (int id : instances_) xml += QStringLiteral("  <node name=\"Instance%1\"/>\n").arg(id);
    return xml;
  }
  if (instances_.count(InstanceId(path))) {
    return QString::fromStdString(protocol::HostCallbackIntrospection());
  }
  return QString();
}

bool HostComponent::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  // Returning false leaves the message to QtDBus.
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  // Introspection is QtDBus's, with the interfaces introspect() tells.
  if (message.interface() == QLatin1String(protocol::kIntrospectableInterface)) return false;
  const QString path = message.path();
  const QString member = message.member();
  if (path == QString::fromLatin1(protocol::kHostFactoryPath)) {
    if (member == QLatin1String("CreateInstance")) {
      // A refused creation sends an error reply and uses up no id.
      if (refuse_create_) {
        connection_.send(message.createErrorReply(QStringLiteral("Vantix.Error"),
                                                  QStringLiteral("instance creation refused")));
        sink_(QStringLiteral("refused CreateInstance"));
        return true;
      }
      // Ids only increase and are not reused after release.
      const int id = next_id_++;
      instances_.insert(id);
      sink_(QStringLiteral("created Instance%1").arg(id));
      connection_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(InstancePath(id)))));
      return true;
    }
    // The signature check ensures that argument 0 exists and is an object path before it is read.
    if (member == QLatin1String("ReleaseInstance") && message.signature() == QLatin1String("o")) {
      const int id = InstanceId(message.arguments().at(0).value<QDBusObjectPath>().path());
      // Erasing an unknown id changes nothing, yet the release is still reported and answered with
      // success.
      instances_.erase(id);
      sink_(QStringLiteral("released Instance%1").arg(id));
      connection_.send(message.createReply());
      return true;
    }
    return false;
  }
  // A path without a number maps to 0, which is never live, so it gets UnknownObject.
  if (!instances_.count(InstanceId(path))) {
    connection_.send(protocol::ErrorReply(message, protocol::kUnknownObjectError,
                                          QStringLiteral("no such instance")));
    return true;
  }
  const QString iface = message.interface();
  // An empty interface counts as the host interface. Any other interface leaves called null, which
  // leads to UnknownMethod.
  const protocol::MemberSpec* called =
      iface.isEmpty() || iface == QLatin1String(protocol::kHostInterface)
          ? protocol::FindHostCallbackMember(member.toStdString())
          : nullptr;
  std::optional<QDBusMessage> refused;
  if (called == nullptr) {
    refused = protocol::ErrorReply(message, protocol::kUnknownMethodError,
                                   QStringLiteral("No method %1 on %2").arg(member, iface));
  } else {
    // This yields a message only when the arguments do not match the member, so refused stays
    // empty for a valid call.
    refused = protocol::WrongArgumentsReply(message, *called);
  }
  if (refused) {
    sink_(QStringLiteral("refused %1: %2").arg(member, refused->errorMessage()));
    connection_.send(*refused);
    return true;
  }
  const bool delivery = called->kind() == protocol::MemberKind::kDelivery;
  const QString kind = delivery ? QStringLiteral("deliver") : QStringLiteral("notice");
  const QList<QVariant> args = message.arguments();
  // The history summary takes precedence over brief mode.
  if (summarize_history_ && (called == &protocol::kHostMember<"DeliverHistory"> ||
                             called == &protocol::kHostMember<"DeliverHistory10">)) {
    sink_(QStringLiteral("%1 %2(%3)").arg(kind, member, SummarizeHistory(*called, args)));
  } else if (brief_deliveries_ && delivery) {
    // No closing bracket here: FormatBriefly supplies it, together with any "+N more".
    sink_(QStringLiteral("%1 %2(%3").arg(kind, member, FormatBriefly(*called, args)));
  } else {
    sink_(QStringLiteral("%1 %2(%3)").arg(kind, member, FormatArguments(args)));
  }
  // The observer runs after the line has reached the sink, and it still runs when calls are
  // refused below.
  if (observer_) observer_(*called, args);
  if (refuse_calls_) {
    connection_.send(
        message.createErrorReply(QStringLiteral("Vantix.Error"), QStringLiteral("call refused")));
  } else {
    connection_.send(message.createReply());
  }
  return true;
}

}  // namespace vxhost
