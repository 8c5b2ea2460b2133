#include "automation/dbus/host_data_sender.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "protocol/bus_names.h"

namespace automation {
namespace {

// The signatures of the ten-record calls: a record's own, ten times.
constexpr std::string_view kQuoteSignature = "vvv";
constexpr std::string_view kQuotes10Signature = "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvv";
constexpr std::string_view kHistorySignature = "ivvii";
constexpr std::string_view kHistory10Signature =
    "ivviiivviiivviiivviiivviiivviiivviiivviiivviiivvii";

// An error of libdbus as text, freeing it.
std::string TakeError(DBusError& error) {
  std::string text = error.message ? error.message : "unknown error";
  dbus_error_free(&error);
  return text;
}

}  // namespace

base::Result<std::unique_ptr<HostDataSender>> HostDataSender::Open(const std::string& address,
                                                                   std::string service,
                                                                   std::string path,
                                                                   int timeout_ms) {
  dbus_threads_init_default();
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = address.empty()
                                   ? dbus_bus_get_private(DBUS_BUS_SESSION, &error)
                                   : dbus_connection_open_private(address.c_str(), &error);
  if (connection == nullptr) return base::Error("no bus connection: " + TakeError(error));
  // A bus that goes away is a failed delivery, not the end of the program.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  int socket = -1;
  if (!address.empty() && !dbus_bus_register(connection, &error)) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return base::Error("the bus refused the connection: " + TakeError(error));
  }
  dbus_connection_flush(connection);
  if (!dbus_connection_get_socket(connection, &socket)) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return base::Error("the bus connection has no socket");
  }
  return std::unique_ptr<HostDataSender>(
      new HostDataSender(connection, socket, std::move(service), std::move(path), timeout_ms));
}

HostDataSender::HostDataSender(DBusConnection* connection, int socket, std::string service,
                               std::string path, int timeout_ms)
    : connection_(connection),
      socket_(socket),
      service_(std::move(service)),
      path_(std::move(path)),
      timeout_ms_(timeout_ms) {}

HostDataSender::~HostDataSender() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

void HostDataSender::Begin(const char* member, std::string_view signature) {
  writer_.Begin(service_, path_, protocol::kHostInterface, member, signature);
}

com::HRESULT HostDataSender::Send() {
  const std::uint32_t serial = next_serial_++;
  if (next_serial_ == 0) next_serial_ = 0x40000000u;
  writer_.Finish(serial);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  if (!WriteMessage(deadline)) return com::E_FAIL;
  return AwaitReply(serial, deadline);
}

bool HostDataSender::WriteMessage(std::chrono::steady_clock::time_point deadline) {
  // The message goes onto the connection's socket as written: libdbus has
  // nothing queued (it sent only the registration, and flushed it), and this
  // thread alone uses the connection.
  const char* data = writer_.data();
  std::size_t left = writer_.size();
  while (left > 0) {
    const ssize_t n = ::send(socket_, data, left, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return false;
    pollfd writable{socket_, POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(remaining.count())) < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

com::HRESULT HostDataSender::AwaitReply(std::uint32_t serial,
                                        std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Anything else that arrives (the bus's signals, a late reply to a call
    // that timed out) is read and dropped.
    while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
      const bool reply = dbus_message_get_reply_serial(message) == serial;
      const int type = dbus_message_get_type(message);
      dbus_message_unref(message);
      if (reply) return type == DBUS_MESSAGE_TYPE_METHOD_RETURN ? com::S_OK : com::E_FAIL;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return com::E_FAIL;
    if (!dbus_connection_read_write(connection_, static_cast<int>(remaining.count()))) {
      return com::E_FAIL;  // the bus has gone
    }
  }
}

void HostDataSender::Symbol(const com::Variant& symbol) {
  const std::string* text = symbol.TryGet<std::string>();
  if (text != nullptr) {
    writer_.String(DBusWireWriter::SafeText(*text, scratch_));
  } else {
    writer_.String(symbol.IsEmpty() ? std::string() : symbol.ToText());
  }
}

com::HRESULT HostDataSender::Quotes(const char* member, std::string_view signature,
                                    std::span<const hostfeed::QuoteRecord> records) {
  Begin(member, signature);
  for (const hostfeed::QuoteRecord& r : records) {
    writer_.Variant(r.Symbol);
    writer_.Variant(r.FieldIds);
    writer_.Variant(r.Values);
  }
  return Send();
}

com::HRESULT HostDataSender::Histories(const char* member, std::string_view signature,
                                       std::span<const hostfeed::HistoryRecord> records) {
  Begin(member, signature);
  for (const hostfeed::HistoryRecord& r : records) {
    writer_.Int32(r.Tag);
    writer_.Variant(r.FieldIds);
    writer_.Variant(r.Values);
    writer_.Int32(r.RecordCount);
    writer_.Int32(r.MoreData);
  }
  return Send();
}

com::HRESULT HostDataSender::DeliverQuote(const hostfeed::QuoteRecord& record) {
  return Quotes("DeliverQuote", kQuoteSignature, std::span(&record, 1));
}

com::HRESULT HostDataSender::DeliverQuotes10(std::span<const hostfeed::QuoteRecord> records) {
  if (records.size() != 10) return com::E_INVALIDARG;
  return Quotes("DeliverQuotes10", kQuotes10Signature, records);
}

com::HRESULT HostDataSender::DeliverDepth(const hostfeed::QuoteRecord& record) {
  return Quotes("DeliverDepth", kQuoteSignature, std::span(&record, 1));
}

com::HRESULT HostDataSender::DeliverDepth10(std::span<const hostfeed::QuoteRecord> records) {
  if (records.size() != 10) return com::E_INVALIDARG;
  return Quotes("DeliverDepth10", kQuotes10Signature, records);
}

com::HRESULT HostDataSender::DeliverQuoteBlock(std::span<const hostfeed::QuoteRecord> records) {
  if (records.size() > 1000) return com::E_INVALIDARG;
  try {
    Begin("DeliverQuoteBlock", "a(svv)");
    const DBusWireWriter::ArrayMark rows = writer_.BeginArray(8);
    for (const hostfeed::QuoteRecord& r : records) {
      writer_.BeginStruct();
      Symbol(r.Symbol);
      writer_.Variant(r.FieldIds);
      writer_.Variant(r.Values);
    }
    writer_.EndArray(rows);
  } catch (const com::ComError& e) {
    return e.code();  // a symbol with no text form: a failed call, not an exception
  }
  return Send();
}

com::HRESULT HostDataSender::DeliverHistory(const hostfeed::HistoryRecord& record) {
  return Histories("DeliverHistory", kHistorySignature, std::span(&record, 1));
}

com::HRESULT HostDataSender::DeliverHistory10(std::span<const hostfeed::HistoryRecord> records) {
  if (records.size() != 10) return com::E_INVALIDARG;
  return Histories("DeliverHistory10", kHistory10Signature, records);
}

}  // namespace automation
