#include "automation/dbus/host_data_sender.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "com/com_error.h"
#include "protocol/bus_names.h"
#include "protocol/host_callback_members.h"

namespace automation {
namespace {

using hostfeed::HistoryRecord;
using hostfeed::QuoteRecord;

// A record's field `Member`, written as the bus type `Type`: 'v' a variant,
// 'i' a 32-bit integer, 's' a symbol as text (made valid UTF-8 in `scratch`
// when it is not; an empty symbol as ""; a value with no text form throws
// com::ComError).
template <char Type, auto Member>
struct Field {
  static constexpr char kType = Type;
  template <class Record>
  static void Write(DBusWireWriter& writer, std::string& scratch, const Record& record) {
    const auto& value = record.*Member;
    if constexpr (Type == 'v') {
      writer.Variant(value);
    } else if constexpr (Type == 'i') {
      writer.Int32(value);
    } else {
      static_assert(Type == 's');
      if (const std::string* text = value.template TryGet<std::string>()) {
        writer.String(DBusWireWriter::SafeText(*text, scratch));
      } else {
        writer.String(value.IsEmpty() ? std::string() : value.ToText());
      }
    }
  }
};

// A record's fields in their order on the wire, and the signature they make.
template <class... Fields>
struct Layout {
  static constexpr std::array<char, sizeof...(Fields)> kTypes{Fields::kType...};
  static constexpr std::string_view Signature() { return {kTypes.data(), kTypes.size()}; }
  template <class Record>
  static void Write(DBusWireWriter& writer, std::string& scratch, const Record& record) {
    (Fields::Write(writer, scratch, record), ...);
  }
};

using QuoteLayout = Layout<Field<'v', &QuoteRecord::Symbol>, Field<'v', &QuoteRecord::FieldIds>,
                           Field<'v', &QuoteRecord::Values>>;
// A row of a quote block.
using QuoteRowLayout = Layout<Field<'s', &QuoteRecord::Symbol>, Field<'v', &QuoteRecord::FieldIds>,
                              Field<'v', &QuoteRecord::Values>>;
using HistoryLayout =
    Layout<Field<'i', &HistoryRecord::Tag>, Field<'v', &HistoryRecord::FieldIds>,
           Field<'v', &HistoryRecord::Values>, Field<'i', &HistoryRecord::RecordCount>,
           Field<'i', &HistoryRecord::MoreData>>;

// True when `member` takes its records, one after the other, as `L` writes them.
template <class L>
constexpr bool TakesRecords(const protocol::MemberSpec& member) {
  const std::string_view in = member.InSignature();
  const std::string_view record = L::Signature();
  if (in.size() != record.size() * member.records()) return false;
  for (std::size_t r = 0; r < member.records(); ++r) {
    if (in.substr(r * record.size(), record.size()) != record) return false;
  }
  return true;
}

// True when `member` takes one array of rows as `L` writes them.
template <class L>
constexpr bool TakesRows(const protocol::MemberSpec& member) {
  const std::string_view in = member.InSignature();
  const std::string_view row = L::Signature();
  return in.size() == row.size() + 3 && in.substr(0, 2) == "a(" &&
         in.substr(2, row.size()) == row && in.back() == ')';
}

using protocol::kHostMember;

static_assert(TakesRecords<QuoteLayout>(kHostMember<"DeliverQuote">) &&
                  TakesRecords<QuoteLayout>(kHostMember<"DeliverQuotes10">) &&
                  TakesRecords<QuoteLayout>(kHostMember<"DeliverDepth">) &&
                  TakesRecords<QuoteLayout>(kHostMember<"DeliverDepth10">),
              "the quote and depth deliveries take the quote records as they are written");
static_assert(TakesRows<QuoteRowLayout>(kHostMember<"DeliverQuoteBlock">),
              "DeliverQuoteBlock takes the rows as they are written");
static_assert(TakesRecords<HistoryLayout>(kHostMember<"DeliverHistory">) &&
                  TakesRecords<HistoryLayout>(kHostMember<"DeliverHistory10">),
              "the history deliveries take the history records as they are written");

// What a reply says of the delivery: taken, refused by the host, or the host
// gone (its name has no owner, its object is unknown, it left the bus
// without answering).
com::HRESULT ReplyOutcome(DBusMessage* reply) {
  if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) return com::S_OK;
  const char* error = dbus_message_get_error_name(reply);
  const std::string_view name = error != nullptr ? error : "";
  for (std::string_view gone :
       {protocol::kServiceUnknownError, protocol::kUnknownObjectError, protocol::kNoReplyError,
        protocol::kNameHasNoOwnerError, protocol::kDisconnectedError}) {
    if (name == gone) return com::RPC_E_DISCONNECTED;
  }
  return com::E_FAIL;
}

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

void HostDataSender::Begin(const protocol::MemberSpec& member) {
  writer_.Begin(service_, path_, protocol::kHostInterface, member.name(), member.InSignature());
}

com::HRESULT HostDataSender::Send() {
  const std::uint32_t serial = next_serial_++;
  if (next_serial_ == 0) next_serial_ = 0x40000000u;
  writer_.Finish(serial);
  if (!WriteMessage()) return com::RPC_E_DISCONNECTED;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  return AwaitReply(serial, deadline);
}

bool HostDataSender::WriteMessage() {
  // The message goes onto the connection's socket as written: libdbus has
  // nothing queued (it sent only the registration, and flushed it), and this
  // thread alone uses the connection. A message is never left half written
  // (the bus would read the next one as its rest): the bus reads what it is
  // sent whatever its destination does, so this waits for room as long as
  // the connection lives.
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
    pollfd writable{socket_, POLLOUT, 0};
    if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
    if ((writable.revents & (POLLERR | POLLHUP)) != 0) return false;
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
      const com::HRESULT outcome = ReplyOutcome(message);
      dbus_message_unref(message);
      if (reply) return outcome;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Late is not gone: the host may answer yet (its late reply is dropped
    // when it comes).
    if (remaining.count() <= 0) return com::RPC_E_TIMEOUT;
    if (!dbus_connection_read_write(connection_, static_cast<int>(remaining.count()))) {
      return com::RPC_E_DISCONNECTED;  // the bus has gone
    }
  }
}

template <class Layout, class Record>
com::HRESULT HostDataSender::SendRecords(const protocol::MemberSpec& member,
                                         std::span<const Record> records) {
  if (records.size() != member.records()) return com::E_INVALIDARG;
  Begin(member);
  for (const Record& record : records) Layout::Write(writer_, scratch_, record);
  return Send();
}

com::HRESULT HostDataSender::DeliverQuote(const QuoteRecord& record) {
  return SendRecords<QuoteLayout>(kHostMember<"DeliverQuote">, std::span(&record, 1));
}

com::HRESULT HostDataSender::DeliverQuotes10(std::span<const QuoteRecord> records) {
  return SendRecords<QuoteLayout>(kHostMember<"DeliverQuotes10">, records);
}

com::HRESULT HostDataSender::DeliverDepth(const QuoteRecord& record) {
  return SendRecords<QuoteLayout>(kHostMember<"DeliverDepth">, std::span(&record, 1));
}

com::HRESULT HostDataSender::DeliverDepth10(std::span<const QuoteRecord> records) {
  return SendRecords<QuoteLayout>(kHostMember<"DeliverDepth10">, records);
}

com::HRESULT HostDataSender::DeliverQuoteBlock(std::span<const QuoteRecord> records) {
  if (records.size() > 1000) return com::E_INVALIDARG;
  try {
    Begin(kHostMember<"DeliverQuoteBlock">);
    const DBusWireWriter::ArrayMark rows = writer_.BeginArray(8);
    for (const QuoteRecord& record : records) {
      writer_.BeginStruct();
      QuoteRowLayout::Write(writer_, scratch_, record);
    }
    writer_.EndArray(rows);
  } catch (const com::ComError& e) {
    return e.code();  // a symbol with no text form: a failed call, not an exception
  }
  return Send();
}

com::HRESULT HostDataSender::DeliverHistory(const HistoryRecord& record) {
  return SendRecords<HistoryLayout>(kHostMember<"DeliverHistory">, std::span(&record, 1));
}

com::HRESULT HostDataSender::DeliverHistory10(std::span<const HistoryRecord> records) {
  return SendRecords<HistoryLayout>(kHostMember<"DeliverHistory10">, records);
}

}  // namespace automation
