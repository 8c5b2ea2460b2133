// The host's callback component reached over the session bus.
//
// DBusHostCallbackFactory creates instances by calling the host's factory
// (Vantix.ClassFactory.CreateInstance on /Vantix/VXDataServerCallback), a
// blocking call with a short explicit timeout; an error, no answer, or an
// answer that is not one object path fails the creation with
// com::ComError(E_FAIL).
//
// Each DBusHostCallback sends the notices of Vantix.IVXDataServerCallback,
// typed as its table declares them (protocol/host_callback_members.h), to
// its instance object without waiting for the replies: they go out in call
// order, and each reply is handed to the notice's NoticeReply when it comes
// back (a reply that reports an error, or none within the timeout, is also
// recorded through the failure hook), so a hung host never stalls the
// caller. At most `max_outstanding` notices may wait for their replies: the
// instance is Busy() then, and a notice sent anyway is refused
// (com::ComError(E_FAIL)). The instance is released when the object is
// destroyed; replies still outstanding then are ignored.
//
// An instance uses the connection it was made on and belongs to the thread
// that made it, which must run a Qt event loop for replies to be taken in.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "automation/dbus/host_data_sender.h"
#include "hostfeed/host_callback.h"

namespace automation {

// The bound on notices waiting for the host's replies, per instance.
inline constexpr int kMaxOutstandingNotices = 1000;

class DBusHostCallbackFactory : public hostfeed::HostCallbackFactory {
 public:
  // `timeout_ms`: for creating an instance, and for each notice's reply.
  explicit DBusHostCallbackFactory(QDBusConnection connection, int timeout_ms = 2000,
                                   int max_outstanding = kMaxOutstandingNotices)
      : connection_(connection), timeout_ms_(timeout_ms), max_outstanding_(max_outstanding) {}

  std::unique_ptr<hostfeed::HostCallback> Create() override;

 private:
  QDBusConnection connection_;
  int timeout_ms_;
  int max_outstanding_;
};

class DBusHostCallback : public hostfeed::HostCallback {
 public:
  DBusHostCallback(QDBusConnection connection, QString service, QString path, int timeout_ms,
                   int max_outstanding = kMaxOutstandingNotices);
  ~DBusHostCallback() override;

  // Sends the notice and returns; throws com::ComError for an unknown name, a
  // wrong argument count, or when max_outstanding notices wait already.
  void Invoke(const std::string& name, const std::vector<com::Variant>& args,
              hostfeed::NoticeReply reply = {}) override;
  bool Busy() const override { return outstanding_ >= max_outstanding_; }

  // Notices sent whose replies have not come back yet.
  int Outstanding() const { return outstanding_; }

 private:
  QDBusConnection connection_;
  QString service_;
  QString path_;
  int timeout_ms_;
  int max_outstanding_;
  int outstanding_ = 0;
  // Parent of the watchers of outstanding replies: destroyed with this
  // object, so no reply is handled after it.
  std::unique_ptr<QObject> replies_;
};

}  // namespace automation

namespace automation {

// Data deliveries to the host over the bus. Each instance has a connection of
// its own, opened by the thread that creates it (a delivery thread's own
// "apartment"); no connection or instance crosses threads. Creation checks
// the host's answer as DBusHostCallbackFactory does, and fails the same way.
// The deliveries themselves go out through a HostDataSender, which writes
// them in the bus's wire format on a second connection of the same thread. A
// delivery that fails or gets no answer within the timeout returns a failure
// code.
class DBusHostDataCallbackFactory : public hostfeed::HostDataCallbackFactory {
 public:
  // `address` of the bus; empty: the session bus of the environment.
  explicit DBusHostDataCallbackFactory(std::string address = {}, int timeout_ms = 5000)
      : address_(std::move(address)), timeout_ms_(timeout_ms) {}

  std::unique_ptr<hostfeed::HostDataCallback> Create() override;

 private:
  std::string address_;
  int timeout_ms_;
};

class DBusHostDataCallback : public hostfeed::HostDataCallback {
 public:
  DBusHostDataCallback(QString connection_name, QString service, QString path,
                       std::unique_ptr<HostDataSender> sender);
  ~DBusHostDataCallback() override;

  com::HRESULT DeliverQuote(const hostfeed::QuoteRecord& record) override;
  com::HRESULT DeliverQuotes10(std::span<const hostfeed::QuoteRecord> records) override;
  com::HRESULT DeliverQuoteBlock(std::span<const hostfeed::QuoteRecord> records) override;
  com::HRESULT DeliverDepth(const hostfeed::QuoteRecord& record) override;
  com::HRESULT DeliverDepth10(std::span<const hostfeed::QuoteRecord> records) override;
  com::HRESULT DeliverHistory(const hostfeed::HistoryRecord& record) override;
  com::HRESULT DeliverHistory10(std::span<const hostfeed::HistoryRecord> records) override;

 private:
  QString connection_name_;
  QString service_;
  QString path_;
  std::unique_ptr<HostDataSender> sender_;
};

}  // namespace automation
