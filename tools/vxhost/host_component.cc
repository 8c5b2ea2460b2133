#include "host_component.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDateTime>
#include <cmath>

#include "protocol/bus_names.h"
#include "protocol/dbus/dbus_variant.h"

namespace vxhost {

QString FormatArguments(const QList<QVariant>& arguments);

namespace {

QString InstancePath(int id) {
  return QString::fromLatin1(protocol::kHostFactoryPath) + QStringLiteral("/Instance") +
         QString::number(id);
}

}  // namespace

namespace {

// Calls `row(symbol, ids, values)` for each row of a block of quotes, a(svv).
template <class Row>
void ForEachQuoteBlockRow(const QDBusArgument& arg, Row row) {
  arg.beginArray();
  while (!arg.atEnd()) {
    QString symbol;
    QDBusVariant ids, values;
    arg.beginStructure();
    arg >> symbol >> ids >> values;
    arg.endStructure();
    row(symbol, ids.variant(), values.variant());
  }
  arg.endArray();
}

// The rows of a block of quotes: ("IBM", [0, 4], [41000.5, 12.5]).
QStringList QuoteBlockRows(const QDBusArgument& arg) {
  QStringList rows;
  ForEachQuoteBlockRow(
      arg, [&](const QString& symbol, const QVariant& ids, const QVariant& values) {
        rows.append(QStringLiteral("(\"%1\", %2)").arg(symbol, FormatArguments({ids, values})));
      });
  return rows;
}

bool IsQuoteBlock(const QVariant& arg) {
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
QString FormatBriefly(const QList<QVariant>& arguments) {
  if (arguments.size() == 1 && IsQuoteBlock(arguments[0])) {
    const QStringList rows = QuoteBlockRows(arguments[0].value<QDBusArgument>());
    if (rows.size() <= 1) return QLatin1Char('[') + rows.join(QString()) + QStringLiteral("])");
    return QStringLiteral("[%1, ...]) +%2 more").arg(rows.front()).arg(rows.size() - 1);
  }
  // Ten records of three (quotes, depth) or five (history) arguments each.
  if (arguments.size() == 30 || arguments.size() == 50) {
    return QStringLiteral("%1) +9 more")
        .arg(FormatArguments(arguments.mid(0, static_cast<int>(arguments.size()) / 10)));
  }
  return FormatArguments(arguments) + QLatin1Char(')');
}

// A row of a history answer: its time (days since 1899-12-30) as a date and
// time, then the other values.
QString HistoryRow(const com::Matrix<double>& rows, int r) {
  const double time = rows.at(r, 0);
  const double day = std::floor(time);
  const QDateTime when(
      QDate(1899, 12, 30).addDays(static_cast<qint64>(day)),
      QTime(0, 0).addMSecs(static_cast<int>(std::llround((time - day) * 86400000.0))));
  QStringList values;
  for (int c = 1; c < rows.columns(); ++c) {
    values.append(QString::fromStdString(com::Variant(rows.at(r, c)).DebugString()));
  }
  return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" [") +
         values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

QString SummarizeHistory(const QList<QVariant>& arguments) {
  QStringList records;
  for (qsizetype i = 0; i + 4 < arguments.size(); i += 5) {
    QString values;
    try {
      const com::Variant v = protocol::FromDBus(arguments[i + 2]);
      const int count = arguments[i + 3].toInt();
      if (const auto* rows = v.TryGet<com::Matrix<double>>();
          rows != nullptr && rows->columns() > 0 && count > 0 && count <= rows->rows()) {
        values = QStringLiteral("%1 rows: %2").arg(count).arg(HistoryRow(*rows, 0));
        if (count > 1) values += QStringLiteral(" .. ") + HistoryRow(*rows, count - 1);
      } else {
        values = QString::fromStdString(v.DebugString());
      }
    } catch (const std::exception& e) {
      values = QStringLiteral("<%1>").arg(QString::fromUtf8(e.what()));
    }
    records.append(QStringLiteral("%1, %2, %3, %4, %5")
                       .arg(FormatArguments({arguments[i]}), FormatArguments({arguments[i + 1]}),
                            values, FormatArguments({arguments[i + 3]}),
                            FormatArguments({arguments[i + 4]})));
  }
  return records.join(QStringLiteral(", "));
}

QStringList RecordSymbols(const QList<QVariant>& arguments) {
  QStringList symbols;
  if (arguments.size() == 1 && IsQuoteBlock(arguments[0])) {
    ForEachQuoteBlockRow(
        arguments[0].value<QDBusArgument>(),
        [&](const QString& symbol, const QVariant&, const QVariant&) { symbols.append(symbol); });
    return symbols;
  }
  // One or ten records of three arguments: symbol, field codes, values.
  for (qsizetype i = 0; i + 2 < arguments.size(); i += 3) {
    try {
      symbols.append(QString::fromStdString(protocol::FromDBus(arguments[i]).ToText()));
    } catch (const std::exception&) {
      symbols.append(QString());  // a record without a readable symbol
    }
  }
  return symbols;
}

QString FormatArguments(const QList<QVariant>& arguments) {
  QStringList parts;
  for (const QVariant& arg : arguments) {
    if (IsQuoteBlock(arg)) {
      parts.append(FormatQuoteBlock(arg.value<QDBusArgument>()));
      continue;
    }
    try {
      parts.append(QString::fromStdString(protocol::FromDBus(arg).DebugString()));
    } catch (const std::exception& e) {
      parts.append(QStringLiteral("<%1>").arg(QString::fromUtf8(e.what())));
    }
  }
  return parts.join(QStringLiteral(", "));
}

HostComponent::HostComponent(QDBusConnection connection, LineSink sink)
    : connection_(connection), sink_(std::move(sink)) {
  protocol::RegisterDBusVariantTypes();
}

HostComponent::~HostComponent() {
  connection_.unregisterObject(QString::fromLatin1(protocol::kHostFactoryPath),
                               QDBusConnection::UnregisterTree);
}

base::Status HostComponent::Publish() {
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

QString HostComponent::introspect(const QString&) const { return QString(); }

bool HostComponent::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString path = message.path();
  const QString member = message.member();
  if (path == QString::fromLatin1(protocol::kHostFactoryPath)) {
    if (member == QLatin1String("CreateInstance")) {
      if (refuse_create_) {
        connection_.send(message.createErrorReply(QStringLiteral("Vantix.Error"),
                                                  QStringLiteral("instance creation refused")));
        sink_(QStringLiteral("refused CreateInstance"));
        return true;
      }
      const int id = next_id_++;
      instances_.insert(id);
      sink_(QStringLiteral("created Instance%1").arg(id));
      connection_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(InstancePath(id)))));
      return true;
    }
    if (member == QLatin1String("ReleaseInstance") && message.signature() == QLatin1String("o")) {
      const QString released = message.arguments().at(0).value<QDBusObjectPath>().path();
      const int id = released.mid(released.lastIndexOf(QLatin1String("Instance")) + 8).toInt();
      instances_.erase(id);
      sink_(QStringLiteral("released Instance%1").arg(id));
      connection_.send(message.createReply());
      return true;
    }
    return false;
  }
  const int id = path.mid(path.lastIndexOf(QLatin1String("Instance")) + 8).toInt();
  if (!instances_.count(id)) {
    connection_.send(
        message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                 QStringLiteral("no such instance")));
    return true;
  }
  const QString kind = member.startsWith(QLatin1String("Deliver")) ? QStringLiteral("deliver")
                                                                   : QStringLiteral("notice");
  if (summarize_history_ && member.startsWith(QLatin1String("DeliverHistory"))) {
    sink_(QStringLiteral("%1 %2(%3)").arg(kind, member, SummarizeHistory(message.arguments())));
  } else if (brief_deliveries_ && kind == QLatin1String("deliver")) {
    sink_(QStringLiteral("%1 %2(%3").arg(kind, member, FormatBriefly(message.arguments())));
  } else {
    sink_(QStringLiteral("%1 %2(%3)").arg(kind, member, FormatArguments(message.arguments())));
  }
  if (observer_) observer_(member, message.arguments());
  if (refuse_calls_) {
    connection_.send(
        message.createErrorReply(QStringLiteral("Vantix.Error"), QStringLiteral("call refused")));
  } else {
    connection_.send(message.createReply());
  }
  return true;
}

}  // namespace vxhost
