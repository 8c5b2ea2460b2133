// HostComponent: a host's callback component ("Vantix.VXDataServerCallback")
// on the session bus, for the sample host and the tests.
//
// Serves the factory (/Vantix/VXDataServerCallback, Vantix.ClassFactory:
// CreateInstance, ReleaseInstance) and one object per instance implementing
// Vantix.IVXDataServerCallback as its table declares it
// (protocol/host_callback_members.h), introspection included: every notice
// and delivery is answered with success and reported as one readable line
// ("notice OnOrderStatusUpdate(7, true, 5, 100, 12.5)", "deliver
// DeliverQuote(...)"); a call of a member the table lacks gets UnknownMethod,
// one whose arguments are not the member's InvalidArgs, each reported as
// "refused NAME: why". It can be told to refuse instance creation or calls,
// to show how the server copes. Lives on the thread of its connection.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <set>
#include <utility>

#include "base/result.h"
#include "protocol/member_table.h"

namespace vxhost {

class HostComponent : public QDBusVirtualObject {
 public:
  using LineSink = std::function<void(const QString& line)>;
  // Told of every notice and delivery after its line: the table's member and
  // its arguments as they arrived.
  using CallObserver =
      std::function<void(const protocol::MemberSpec& member, const QList<QVariant>& args)>;

  HostComponent(QDBusConnection connection, LineSink sink);
  ~HostComponent() override;

  // Registers the objects and takes the bus name.
  base::Status Publish();

  void SetCallObserver(CallObserver observer) { observer_ = std::move(observer); }
  void SetRefuseCreate(bool refuse) { refuse_create_ = refuse; }
  void SetRefuseCalls(bool refuse) { refuse_calls_ = refuse; }
  // Brief: a delivery of several records is reported by its first record and
  // the number of the others ("deliver DeliverDepth10(\"IBM\", ...) +9 more").
  void SetBriefDeliveries(bool brief) { brief_deliveries_ = brief; }
  // Reports history deliveries in short: each record's tag, field codes, the
  // number of rows with the first and the last, RecordCount and MoreData.
  void SetSummarizeHistory(bool summarize) { summarize_history_ = summarize; }
  int LiveInstances() const { return static_cast<int>(instances_.size()); }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QDBusConnection connection_;
  LineSink sink_;
  CallObserver observer_;
  std::set<int> instances_;
  int next_id_ = 1;
  bool refuse_create_ = false;
  bool refuse_calls_ = false;
  bool brief_deliveries_ = false;
  bool summarize_history_ = false;
};

// A readable rendering of a call's arguments: "7, true, \"IBM\", [1, 2]".
QString FormatArguments(const QList<QVariant>& arguments);
// The symbol of each record of a quote or depth delivery (DeliverQuote,
// DeliverQuotes10, DeliverQuoteBlock, DeliverDepth, DeliverDepth10) as
// `member` declares its records, in order.
QStringList RecordSymbols(const protocol::MemberSpec& member, const QList<QVariant>& arguments);
// The records of a history delivery (DeliverHistory, DeliverHistory10) in
// short: "7, [0, 15], 2 rows: 2026-12-11 09:30:00 [12.5, 100, 15] ..
// 2026-12-11 09:30:01 [...], 2, 0".
QString SummarizeHistory(const protocol::MemberSpec& member, const QList<QVariant>& arguments);

}  // namespace vxhost
