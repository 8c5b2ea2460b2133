// The host's callback component reached over the session bus.
//
// DBusHostCallbackFactory creates instances by calling the host's factory
// (Vantix.ClassFactory.CreateInstance on /Vantix/VXDataServerCallback); an
// error, no answer, or an answer that is not one object path fails the
// creation with com::ComError(E_FAIL). Each DBusHostCallback calls the typed
// notices of Vantix.IVXDataServerCallback on its instance object and releases
// the instance when destroyed. Every call has an explicit timeout, so a host
// that hangs cannot hold the server for long; an error reply or no reply is a
// failure (com::ComError).
//
// An instance uses the connection it was made on and belongs to the thread
// that made it.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <string>

#include "automation/dbus/host_data_sender.h"
#include "hostfeed/host_callback.h"

namespace automation {

class DBusHostCallbackFactory : public hostfeed::HostCallbackFactory {
 public:
  explicit DBusHostCallbackFactory(QDBusConnection connection, int timeout_ms = 2000)
      : connection_(connection), timeout_ms_(timeout_ms) {}

  std::unique_ptr<hostfeed::HostCallback> Create() override;

 private:
  QDBusConnection connection_;
  int timeout_ms_;
};

class DBusHostCallback : public hostfeed::HostCallback {
 public:
  DBusHostCallback(QDBusConnection connection, QString service, QString path, int timeout_ms)
      : connection_(connection),
        service_(std::move(service)),
        path_(std::move(path)),
        timeout_ms_(timeout_ms) {}
  ~DBusHostCallback() override;

  void Invoke(const std::string& name, const std::vector<com::Variant>& args) override;

 private:
  QDBusConnection connection_;
  QString service_;
  QString path_;
  int timeout_ms_;
};

// The D-Bus argument types of a notice ("ibiid" for OnOrderStatusUpdate), or
// nullptr for a name the host's interface does not have.
const char* NoticeSignature(const std::string& name);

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
