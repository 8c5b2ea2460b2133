// vxhost: a sample host for orderserver.
//
// Serves the host's callback component (printing every notice and delivery it
// receives as one line, after "callback: "; history answers in short: their
// row count with the first and the last row) and runs commands, one per line,
// from a script file or standard input; each command's outcome is printed as
// one line too ("Connected -> false"), and a script's "#" comments are echoed.
//
//   vxhost [--script FILE] [--timeout MS]
//
// Commands:
//   <Member> [args...]     any IOrderServer method, arguments in order; text in
//                          "quotes", `empty` for an empty variant, and for a
//                          date argument `weekday-N` for the N-th weekday
//                          before today (RequestHistory "IBM" 1 weekday-1 7)
//   <Property>             read an IOrderServer property (Connected)
//   create | release       create or release the instance (a member call
//                          creates one when there is none)
//   post MSG WPARAM LPARAM post a private message to the server's window
//   activate               ask the server to show itself
//   wait NAME [MS]         wait until a notice or delivery NAME arrives; a
//                          quoted "NAME(ARGS" waits for one whose arguments
//                          start so (wait "OnOrderStatusUpdate(4, true, 1,")
//   wait-exit [MS]         wait until the server has left the bus
//   wait-connected [MS]    wait until the server reads Connected true
//   sim <Member> [args...] call the simulated brokerage's control interface
//                          (VXOrderServerMB.Simulator), arguments in order
//   sleep MS               pause
//   refuse-create on|off, refuse-calls on|off   make the host component fail
//   deliveries brief|full  print a delivery of several records by its first
//                          record and the number of the others, or whole
//   working-order REF      the broker's number of the working order the host
//                          sent under reference id REF (from the simulated
//                          brokerage's working orders: the one of its symbol
//                          and limit price with no more open than its size)
//   summary                the session in short: the orders sent and adopted
//                          and what became of each (from the status notices),
//                          the quote and depth records per symbol, and the
//                          positions, checked: no status notice repeated or
//                          after a final one, no position notice repeated,
//                          and per symbol the fills equal the positions the
//                          host was told of and the broker's (as the last
//                          `sim Positions` listed them)
//   quit
//
// A command followed by `=> NAME` keeps its answer's first value (the order
// number of `sim PlaceExternalOrder` or `working-order`) as NAME; an unquoted
// `$NAME` in a later command stands for it, as text. The exit status is 1
// when a summary's check failed, else 0.
#include <unistd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDate>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <map>

#include "host_component.h"
#include "protocol/arg_frame.h"
#include "protocol/bus_names.h"
#include "protocol/dbus/dbus_arguments.h"
#include "protocol/dbus/dbus_variant.h"
#include "protocol/dbus/simulator_rows.h"
#include "protocol/host_callback_members.h"
#include "protocol/order_server_members.h"
#include "protocol/simulator_members.h"
#include "session_tally.h"

namespace {

void Print(const QString& line) {
  std::fprintf(stdout, "%s\n", qPrintable(line));
  std::fflush(stdout);
}

QStringList Tokenize(const QString& line) {
  QStringList tokens;
  QString current;
  bool quoted = false, in_token = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c == QLatin1Char('\\') && i + 1 < line.size()) {
        current += line[++i];
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = in_token = true;
      current += QChar(0x1F);  // marks a quoted token: always text
    } else if (c.isSpace()) {
      if (in_token) tokens.append(current);
      current.clear();
      in_token = false;
    } else {
      current += c;
      in_token = true;
    }
  }
  if (in_token) tokens.append(current);
  return tokens;
}

com::Variant VariantArgument(const QString& token) {
  if (token.startsWith(QChar(0x1F))) return com::Variant(token.mid(1).toStdString());
  if (token == QLatin1String("empty")) return com::Variant();
  bool ok = false;
  const int i = token.toInt(&ok);
  if (ok) return com::Variant(static_cast<std::int32_t>(i));
  const double d = token.toDouble(&ok);
  if (ok) return com::Variant(d);
  return com::Variant(token.toStdString());
}

QString Plain(const QString& token) { return token.startsWith(QChar(0x1F)) ? token.mid(1) : token; }

// A date argument: `weekday-N` is midnight of the N-th weekday before today
// (days since 1899-12-30), anything else a number.
double DateArgument(const QString& token) {
  const QString text = Plain(token);
  if (text.startsWith(QLatin1String("weekday-"))) {
    int n = text.mid(8).toInt();
    QDate day = QDate::currentDate();
    while (n > 0) {
      day = day.addDays(-1);
      if (day.dayOfWeek() <= 5) --n;
    }
    return static_cast<double>(QDate(1899, 12, 30).daysTo(day));
  }
  return text.toDouble();
}

// The answer of a control call: rows of working orders or positions one by
// one, anything else as the host's callback lines show values.
QString FormatSimulatorReply(const QDBusMessage& reply) {
  if (reply.arguments().isEmpty()) return QStringLiteral("ok");
  const QVariant& value = reply.arguments().at(0);
  if (value.userType() == qMetaTypeId<QDBusArgument>()) {
    const QDBusArgument arg = value.value<QDBusArgument>();
    const auto is = [&](std::string_view type) {
      return arg.currentSignature() == QLatin1String(type.data(), type.size());
    };
    QStringList rows;
    if (is(protocol::WorkingOrderRow::kListType)) {
      QList<protocol::WorkingOrderRow> orders;
      arg >> orders;
      for (const auto& o : orders) {
        rows.append(QStringLiteral("%1 %2 %3 side %4 open %5 @ %6")
                        .arg(o.order_number, o.account, o.symbol)
                        .arg(o.side)
                        .arg(o.open_quantity)
                        .arg(o.price));
      }
    } else if (is(protocol::PositionRow::kListType)) {
      QList<protocol::PositionRow> positions;
      arg >> positions;
      for (const auto& p : positions) {
        rows.append(QStringLiteral("%1 %2 %3 @ %4")
                        .arg(p.account, p.symbol)
                        .arg(p.quantity)
                        .arg(p.average_price));
      }
    }
    return QLatin1Char('[') + rows.join(QStringLiteral("; ")) + QLatin1Char(']');
  }
  return vxhost::FormatArguments(reply.arguments());
}

// An answer's value as plain text: a string without quotes, a variant by
// its content.
QString PlainValue(const QVariant& value) {
  if (value.userType() == QMetaType::QString) return value.toString();
  try {
    return QString::fromStdString(protocol::FromDBus(value).ToText());
  } catch (const std::exception&) {
    return vxhost::FormatArguments({value});
  }
}

std::string FrameText(const protocol::ArgFrame& frame, std::size_t i) {
  try {
    return frame.Get<com::Variant>(i).ToText();
  } catch (const std::exception&) {
    return std::string();
  }
}

// The terms of a NewOrder call or of the answer of GetOrderDetails.
vxhost::OrderTerms TermsOf(const protocol::ArgFrame& frame, std::string_view symbol,
                           std::string_view modifier, std::string_view size,
                           std::string_view price) {
  const protocol::MemberSpec& member = frame.member();
  vxhost::OrderTerms terms;
  terms.symbol = FrameText(frame, protocol::ArgIndex(member, symbol));
  terms.order_type = frame.Get<std::int32_t>(protocol::ArgIndex(member, "OrderType"));
  terms.modifier = frame.Get<std::int32_t>(protocol::ArgIndex(member, modifier));
  terms.size = frame.Get<std::int32_t>(protocol::ArgIndex(member, size));
  terms.price = frame.Get<double>(protocol::ArgIndex(member, price));
  return terms;
}

class HostSession : public QObject {
 public:
  HostSession(QDBusConnection bus, int timeout_ms)
      : bus_(bus), timeout_ms_(timeout_ms), host_(bus, [this](const QString& line) {
          Print(QStringLiteral("callback: ") + line);
          seen_.push_back(line);
          CheckWait();
        }) {
    host_.SetCallObserver([this](const protocol::MemberSpec& member, const QList<QVariant>& args) {
      Tally(member, args);
    });
  }

  // A summary's check failed.
  bool ChecksFailed() const { return checks_failed_; }

  bool Start() {
    host_.SetSummarizeHistory(true);
    if (const base::Status published = host_.Publish(); !published.ok()) {
      Print(QStringLiteral("error cannot serve the host component: ") +
            QString::fromStdString(published.error()));
      return false;
    }
    return true;
  }

  void AddLine(const QString& line) {
    lines_.push_back(line);
    if (!busy_) QTimer::singleShot(0, this, [this] { RunNext(); });
  }
  void EndOfInput() {
    input_done_ = true;
    if (!busy_) QTimer::singleShot(0, this, [this] { RunNext(); });
  }

 private:
  void RunNext() {
    if (busy_) return;
    while (!lines_.empty()) {
      const QString line = lines_.front().trimmed();
      lines_.pop_front();
      if (line.isEmpty()) continue;
      if (line.startsWith(QLatin1Char('#'))) {
        Print(line);  // a script's comments narrate the transcript
        continue;
      }
      busy_ = true;
      Run(Tokenize(line));
      return;
    }
    if (input_done_) QCoreApplication::exit(checks_failed_ ? 1 : 0);
  }

  void Done() {
    if (!keep_as_.isEmpty()) {
      Print(QStringLiteral("error nothing to keep as ") + keep_as_);
      keep_as_.clear();
    }
    busy_ = false;
    QTimer::singleShot(0, this, [this] { RunNext(); });
  }

  QDBusMessage ServerCall(const QString& path, const char* iface, const QString& member) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(protocol::kServiceName), path,
                                          QString::fromLatin1(iface), member);
  }

  // Sends `call` without blocking, so the host component keeps answering the
  // server meanwhile; prints the outcome with `label`.
  void Send(const QDBusMessage& call, const QString& label,
            std::function<void(const QDBusMessage&)> on_reply = nullptr) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeout_ms_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, label, on_reply](QDBusPendingCallWatcher* w) {
              const QDBusMessage reply = w->reply();
              if (reply.type() == QDBusMessage::ErrorMessage) {
                Print(QStringLiteral("%1 -> error %2: %3")
                          .arg(label, reply.errorName(), reply.errorMessage()));
              } else {
                if (on_reply) on_reply(reply);
                Print(QStringLiteral("%1 -> %2")
                          .arg(label, reply.arguments().isEmpty()
                                          ? QStringLiteral("ok")
                                          : vxhost::FormatArguments(reply.arguments())));
                if (!reply.arguments().isEmpty()) Keep(PlainValue(reply.arguments().at(0)));
              }
              w->deleteLater();
              Done();
            });
  }

  void WithInstance(std::function<void()> then) {
    if (!instance_.isEmpty()) return then();
    QDBusMessage call = ServerCall(QString::fromLatin1(protocol::kFactoryPath),
                                   protocol::kFactoryInterface, QStringLiteral("CreateInstance"));
    QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, timeout_ms_);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      instance_ = reply.arguments().at(0).value<QDBusObjectPath>().path();
      Print(QStringLiteral("create -> ") + instance_);
      then();
    } else {
      Print(QStringLiteral("create -> error %1: %2").arg(reply.errorName(), reply.errorMessage()));
      Done();
    }
  }

  // Keeps `value` under the name the running command was given with `=>`.
  void Keep(const QString& value) {
    if (keep_as_.isEmpty()) return;
    variables_[keep_as_] = value;
    Print(QStringLiteral("$%1 = %2").arg(keep_as_, value));
    keep_as_.clear();
  }

  // Takes a trailing `=> NAME` off the command and puts the kept values in
  // for unquoted `$NAME` tokens (as text). False, after saying why, when a
  // token names no kept value.
  bool Prepare(QStringList& t) {
    if (t.size() >= 3 && t[t.size() - 2] == QLatin1String("=>")) {
      keep_as_ = Plain(t.last());
      t.removeLast();
      t.removeLast();
    }
    for (QString& token : t) {
      if (!token.startsWith(QLatin1Char('$')) || token.size() < 2) continue;
      const auto it = variables_.find(token.mid(1));
      if (it == variables_.end()) {
        Print(QStringLiteral("error no value kept as ") + token.mid(1));
        keep_as_.clear();
        return false;
      }
      token = QChar(0x1F) + it->second;  // always text
    }
    return true;
  }

  void Run(QStringList t) {
    if (!Prepare(t)) return Done();
    const QString cmd = t.value(0);
    if (cmd == QLatin1String("quit")) {
      lines_.clear();
      QCoreApplication::exit(checks_failed_ ? 1 : 0);
      return;
    }
    if (cmd == QLatin1String("sleep")) {
      QTimer::singleShot(t.value(1).toInt(), this, [this] { Done(); });
      return;
    }
    if (cmd == QLatin1String("wait")) {
      wait_name_ = Plain(t.value(1));
      wait_timer_.reset(new QTimer);
      wait_timer_->setSingleShot(true);
      connect(wait_timer_.get(), &QTimer::timeout, this, [this] {
        Print(QStringLiteral("wait %1 -> timeout").arg(wait_name_));
        wait_name_.clear();
        Done();
      });
      wait_timer_->start(t.size() > 2 ? t.value(2).toInt() : timeout_ms_);
      CheckWait();
      return;
    }
    if (cmd == QLatin1String("wait-exit")) {
      const int limit = t.size() > 1 ? t.value(1).toInt() : timeout_ms_;
      WaitExit(limit);
      return;
    }
    if (cmd == QLatin1String("refuse-create") || cmd == QLatin1String("refuse-calls")) {
      const bool on = t.value(1) == QLatin1String("on");
      if (cmd == QLatin1String("refuse-create")) {
        host_.SetRefuseCreate(on);
      } else {
        host_.SetRefuseCalls(on);
      }
      Print(cmd + QStringLiteral(" -> ") + t.value(1));
      return Done();
    }
    if (cmd == QLatin1String("deliveries")) {
      host_.SetBriefDeliveries(t.value(1) == QLatin1String("brief"));
      Print(cmd + QStringLiteral(" -> ") + t.value(1));
      return Done();
    }
    if (cmd == QLatin1String("create")) {
      instance_.clear();
      return WithInstance([this] { Done(); });
    }
    if (cmd == QLatin1String("release")) {
      if (instance_.isEmpty()) {
        Print(QStringLiteral("release -> no instance"));
        return Done();
      }
      QDBusMessage call =
          ServerCall(QString::fromLatin1(protocol::kFactoryPath), protocol::kFactoryInterface,
                     QStringLiteral("ReleaseInstance"));
      call << QVariant::fromValue(QDBusObjectPath(instance_));
      instance_.clear();
      return Send(call, QStringLiteral("release"));
    }
    if (cmd == QLatin1String("post")) {
      QDBusMessage call = ServerCall(QString::fromLatin1(protocol::kFactoryPath),
                                     protocol::kWindowInterface, QStringLiteral("PostMessage"));
      call << static_cast<uint>(t.value(1).toUInt()) << t.value(2).toInt() << t.value(3).toInt();
      return Send(call, QStringLiteral("post ") + t.value(1));
    }
    if (cmd == QLatin1String("wait-connected")) {
      WaitConnected(t.size() > 1 ? t.value(1).toInt() : timeout_ms_);
      return;
    }
    if (cmd == QLatin1String("sim")) return CallSimulator(t);
    if (cmd == QLatin1String("working-order")) return FindWorkingOrder(t.value(1).toInt());
    if (cmd == QLatin1String("summary")) {
      for (const std::string& line : tally_.Summary()) {
        Print(QStringLiteral("summary: ") + QString::fromStdString(line));
      }
      if (!tally_.ChecksHold()) checks_failed_ = true;
      return Done();
    }
    if (cmd == QLatin1String("activate")) {
      return Send(ServerCall(QString::fromLatin1(protocol::kFactoryPath),
                             protocol::kWindowInterface, QStringLiteral("Activate")),
                  QStringLiteral("activate"));
    }
    const protocol::MemberSpec* member = protocol::FindOrderServerMember(cmd.toStdString());
    if (member == nullptr) {
      Print(QStringLiteral("error unknown command: ") + cmd);
      return Done();
    }
    WithInstance([this, member, t] {
      const QString name = QString::fromStdString(std::string(member->name()));
      if (member->is_property()) {
        QDBusMessage call =
            ServerCall(instance_, protocol::kPropertiesInterface, QStringLiteral("Get"));
        call << QString::fromLatin1(protocol::kOrderServerInterface) << name;
        return Send(call, name);
      }
      QDBusMessage call = ServerCall(instance_, protocol::kOrderServerInterface, name);
      protocol::ArgFrame frame(*member);
      const auto args = member->args();
      int token = 1;
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].out()) continue;
        const QString text = t.value(token++);
        if (args[i].type == "i") {
          frame[i] = static_cast<std::int32_t>(Plain(text).toInt());
        } else if (args[i].type == "d") {
          frame[i] = DateArgument(text);
        } else if (args[i].type == "v" && !text.isNull()) {
          frame[i] = VariantArgument(text);
        }  // a missing variant stays empty
      }
      call.setArguments(protocol::InArguments(frame));
      if (name == QLatin1String("NewOrder")) {
        const std::int32_t ref_id =
            frame.Get<std::int32_t>(protocol::ArgIndex(*member, "OrderRefId"));
        const vxhost::OrderTerms terms =
            TermsOf(frame, "Symbol", "OrderModifier", "OrderSize", "OrderPrice");
        return Send(call, name, [this, ref_id, terms](const QDBusMessage&) {
          tally_.OrderSent(ref_id, terms);
        });
      }
      if (name == QLatin1String("GetOrderDetails")) {
        const std::int32_t ref_id =
            frame.Get<std::int32_t>(protocol::ArgIndex(*member, "NewRefId"));
        return Send(call, name, [this, member, ref_id](const QDBusMessage& reply) {
          NoteAdoption(*member, ref_id, reply);
        });
      }
      Send(call, name);
    });
  }

  // An order placed elsewhere that GetOrderDetails adopted under `ref_id`.
  void NoteAdoption(const protocol::MemberSpec& member, std::int32_t ref_id,
                    const QDBusMessage& reply) {
    protocol::ArgFrame out(member);
    const auto args = member.args();
    qsizetype next = 0;
    try {
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].out()) continue;
        out[i] = protocol::FromDBusArgument(args[i].type, reply.arguments().value(next++));
      }
    } catch (const std::exception&) {
      return;  // an answer of another shape adopts nothing
    }
    if (!out.Get<bool>(protocol::ArgIndex(member, "Value"))) return;
    vxhost::OrderTerms terms = TermsOf(out, "Sym", "OrderMod", "OrderSize", "OrderPrice");
    terms.adopted = true;
    tally_.OrderSent(ref_id, std::move(terms));
  }

  // What the host component was told, for the summary. The component has
  // checked the arguments against the member's.
  void Tally(const protocol::MemberSpec& member, const QList<QVariant>& a) {
    using protocol::kHostMember;
    const auto arg = [&](std::string_view name) { return a.at(protocol::ArgIndex(member, name)); };
    if (&member == &kHostMember<"OnOrderStatusUpdate">) {
      tally_.OrderStatus(arg("OrderRefId").toInt(), arg("Status").toInt(), arg("FillSize").toInt(),
                         arg("FillPrice").toDouble());
    } else if (&member == &kHostMember<"OnOrderModified">) {
      tally_.OrderModified(arg("OrderRefId").toInt(), arg("OrderSize").toInt(),
                           arg("OrderPrice").toDouble());
    } else if (&member == &kHostMember<"OnPositionInfoUpdate">) {
      tally_.PositionNotice(arg("Account").toString().toStdString(),
                            arg("Symbol").toString().toStdString(), arg("PosSize").toInt(),
                            arg("PosCost").toDouble());
    } else if (&member == &kHostMember<"DeliverQuote"> ||
               &member == &kHostMember<"DeliverQuotes10"> ||
               &member == &kHostMember<"DeliverQuoteBlock">) {
      for (const QString& symbol : vxhost::RecordSymbols(member, a)) {
        if (symbol != QLatin1String("##MBT##")) tally_.QuoteRecord(symbol.toStdString());
      }
    } else if (&member == &kHostMember<"DeliverDepth"> ||
               &member == &kHostMember<"DeliverDepth10">) {
      for (const QString& symbol : vxhost::RecordSymbols(member, a)) {
        tally_.DepthRecord(symbol.toStdString());
      }
    }
  }

  // The broker's number of the working order sent under `ref_id`: among the
  // simulated brokerage's working orders, the one of its symbol and limit
  // price with no more open than its size.
  void FindWorkingOrder(std::int32_t ref_id) {
    const QString label = QStringLiteral("working-order %1").arg(ref_id);
    const std::optional<vxhost::OrderTerms> known = tally_.Terms(ref_id);
    if (!known) {
      Print(label + QStringLiteral(" -> error the host sent no order under this reference id"));
      keep_as_.clear();
      return Done();
    }
    const vxhost::OrderTerms terms = *known;
    QDBusMessage call = ServerCall(QString::fromLatin1(protocol::kSimulatorPath),
                                   protocol::kSimulatorInterface, QStringLiteral("WorkingOrders"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeout_ms_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, label, terms](QDBusPendingCallWatcher* w) {
              const QDBusMessage reply = w->reply();
              w->deleteLater();
              if (reply.type() == QDBusMessage::ErrorMessage) {
                Print(QStringLiteral("%1 -> error %2: %3")
                          .arg(label, reply.errorName(), reply.errorMessage()));
                keep_as_.clear();
                return Done();
              }
              QList<protocol::WorkingOrderRow> rows;
              reply.arguments().value(0).value<QDBusArgument>() >> rows;
              QStringList numbers;
              for (const auto& row : rows) {
                if (row.symbol.compare(QString::fromStdString(terms.symbol), Qt::CaseInsensitive) ==
                        0 &&
                    row.price == terms.price && row.open_quantity <= terms.size) {
                  numbers.append(row.order_number);
                }
              }
              if (numbers.size() == 1) {
                Print(label + QStringLiteral(" -> ") + numbers.front());
                Keep(numbers.front());
              } else {
                Print(label + (numbers.isEmpty()
                                   ? QStringLiteral(" -> error no such working order")
                                   : QStringLiteral(" -> error several working orders match: ") +
                                         numbers.join(QStringLiteral(", "))));
                keep_as_.clear();
              }
              Done();
            });
  }

  // Ends a wait when a line for its name (or its beginning, when it holds the
  // opening bracket) has arrived. Lines are kept until a wait takes them, one
  // each, so two waits may match in either order.
  void CheckWait() {
    if (wait_name_.isEmpty()) return;
    const QString wanted =
        QLatin1Char(' ') + wait_name_ +
        (wait_name_.contains(QLatin1Char('(')) ? QString() : QStringLiteral("("));
    for (auto it = seen_.begin(); it != seen_.end(); ++it) {
      if (it->contains(wanted)) {
        seen_.erase(it);
        Print(QStringLiteral("wait %1 -> ok").arg(wait_name_));
        wait_name_.clear();
        wait_timer_.reset();
        Done();
        return;
      }
    }
  }

  // Calls a member of the simulator's control interface; each argument token
  // becomes the type the member's signature names.
  void CallSimulator(const QStringList& t) {
    const QString name = Plain(t.value(1));
    const protocol::MemberSpec* member = protocol::FindSimulatorMember(name.toStdString());
    if (member == nullptr) {
      Print(QStringLiteral("error unknown simulator member: ") + name);
      return Done();
    }
    QDBusMessage call = ServerCall(QString::fromLatin1(protocol::kSimulatorPath),
                                   protocol::kSimulatorInterface, name);
    int token = 2;
    for (const protocol::ArgSpec& arg : member->args()) {
      if (arg.out()) continue;
      const QString text = Plain(t.value(token++));
      if (arg.type == "i") {
        call << text.toInt();
      } else if (arg.type == "d") {
        call << text.toDouble();
      } else if (arg.type == "b") {
        call << (text == QLatin1String("true") || text == QLatin1String("1") ||
                 text == QLatin1String("on"));
      } else {
        call << text;
      }
    }
    const QString label = QStringLiteral("sim ") + name;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeout_ms_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, label](QDBusPendingCallWatcher* w) {
              const QDBusMessage reply = w->reply();
              if (reply.type() == QDBusMessage::ErrorMessage) {
                Print(QStringLiteral("%1 -> error %2: %3")
                          .arg(label, reply.errorName(), reply.errorMessage()));
              } else {
                Print(label + QStringLiteral(" -> ") + FormatSimulatorReply(reply));
                if (label == QLatin1String("sim Positions")) NoteBrokerPositions(reply);
                if (!reply.arguments().isEmpty()) Keep(PlainValue(reply.arguments().at(0)));
              }
              w->deleteLater();
              Done();
            });
  }

  void NoteBrokerPositions(const QDBusMessage& reply) {
    QList<protocol::PositionRow> rows;
    reply.arguments().value(0).value<QDBusArgument>() >> rows;
    std::vector<vxhost::BrokerPosition> positions;
    for (const auto& row : rows) {
      positions.push_back({row.account.toStdString(), row.symbol.toStdString(), row.quantity});
    }
    tally_.BrokerPositions(std::move(positions));
  }

  // Polls the Connected property until it reads true.
  void WaitConnected(int limit_ms) {
    WithInstance([this, limit_ms] {
      auto* timer = new QTimer(this);
      auto spent = std::make_shared<int>(0);
      connect(timer, &QTimer::timeout, this, [this, timer, spent, limit_ms] {
        *spent += 100;
        QDBusMessage call =
            ServerCall(instance_, protocol::kPropertiesInterface, QStringLiteral("Get"));
        call << QString::fromLatin1(protocol::kOrderServerInterface) << QStringLiteral("Connected");
        const QDBusMessage reply = bus_.call(call, QDBus::Block, timeout_ms_);
        const bool connected = reply.type() == QDBusMessage::ReplyMessage &&
                               reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
        if (connected || *spent >= limit_ms) {
          Print(connected ? QStringLiteral("wait-connected -> ok")
                          : QStringLiteral("wait-connected -> timeout"));
          timer->deleteLater();
          Done();
        }
      });
      timer->start(100);
    });
  }

  void WaitExit(int limit_ms) {
    auto* timer = new QTimer(this);
    auto spent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, spent, limit_ms] {
      *spent += 50;
      const bool present =
          bus_.interface()->isServiceRegistered(QString::fromLatin1(protocol::kServiceName));
      if (!present || *spent >= limit_ms) {
        Print(present ? QStringLiteral("wait-exit -> timeout") : QStringLiteral("wait-exit -> ok"));
        timer->deleteLater();
        Done();
      }
    });
    timer->start(50);
  }

  QDBusConnection bus_;
  int timeout_ms_;
  vxhost::HostComponent host_;
  std::deque<QString> lines_;
  std::deque<QString> seen_;
  bool busy_ = false;
  bool input_done_ = false;
  QString instance_;
  QString wait_name_;
  std::unique_ptr<QTimer> wait_timer_;
  std::map<QString, QString> variables_;
  QString keep_as_;  // the name the running command's answer is kept as
  vxhost::SessionTally tally_;
  bool checks_failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString script;
  int timeout_ms = 10000;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--script") && i + 1 < args.size()) {
      script = args[++i];
    } else if (args[i] == QLatin1String("--timeout") && i + 1 < args.size()) {
      timeout_ms = args[++i].toInt();
    } else {
      std::fprintf(stderr, "usage: vxhost [--script FILE] [--timeout MS]\n");
      return 2;
    }
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "vxhost: no session bus\n");
    return 1;
  }
  protocol::RegisterSimulatorRowTypes();
  HostSession session(bus, timeout_ms);
  if (!session.Start()) return 1;

  std::unique_ptr<QSocketNotifier> input;
  if (!script.isEmpty()) {
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      std::fprintf(stderr, "vxhost: cannot read %s\n", qPrintable(script));
      return 1;
    }
    QTextStream in(&file);
    while (!in.atEnd()) session.AddLine(in.readLine());
    session.EndOfInput();
  } else {
    input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input.get(), &QSocketNotifier::activated, [&session, &input, pending] {
      char buffer[4096];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        input->setEnabled(false);
        if (!pending->isEmpty()) session.AddLine(QString::fromUtf8(*pending));
        session.EndOfInput();
        return;
      }
      pending->append(buffer, n);
      qsizetype nl;
      while ((nl = pending->indexOf('\n')) >= 0) {
        session.AddLine(QString::fromUtf8(pending->left(nl)));
        pending->remove(0, nl + 1);
      }
    });
  }
  return app.exec();
}
