// HostDataSender: sends the data deliveries (quotes, depth, history) to one
// instance of the host's component over a bus connection of its own, writing
// each call's arguments straight into the bus's wire format.
//
// Deliveries are the hot path of the server's traffic to the host: a block
// of a thousand quote rows is one call. Boxing every value into Qt's variant
// types costs several times what the bus itself costs for such a call, and
// so does building the message through libdbus's own checked writers. This
// sender therefore writes each call with DBusWireWriter into a buffer it
// reuses and puts the bytes straight onto its connection's socket; libdbus
// opens, authenticates and registers the connection and reads the replies.
// The bus checks every message it routes, so a malformed one would cost the
// connection (every later delivery fails), never the host's data. The member
// names and signatures are those of the host's table
// (protocol/host_callback_members.h); the records are written by layouts
// from which the signature they make is derived and checked against the
// table's at compile time, and a call of several records takes as many as
// the table's member has.
//
// Every call waits for the host's reply, at most the timeout. The result
// says what became of it: S_OK taken; RPC_E_TIMEOUT no answer in time (the
// host may be slow, not gone: the caller goes on); RPC_E_DISCONNECTED the
// host or the bus has gone (an unknown name or object, a host that left
// without answering, a broken connection); E_FAIL the host refused it.
// Nothing is retried here.
//
// One sender per delivery thread, made and used on that thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "automation/dbus/dbus_wire_writer.h"
#include "base/result.h"
#include "com/hresult.h"
#include "hostfeed/host_callback.h"
#include "protocol/member_table.h"

struct DBusConnection;

namespace automation {

class HostDataSender {
 public:
  // Opens a private connection to the bus at `address` (empty: the session
  // bus of the environment) for the instance `path` owned by `service`.
  static base::Result<std::unique_ptr<HostDataSender>> Open(const std::string& address,
                                                            std::string service, std::string path,
                                                            int timeout_ms);
  ~HostDataSender();
  HostDataSender(const HostDataSender&) = delete;
  HostDataSender& operator=(const HostDataSender&) = delete;

  com::HRESULT DeliverQuote(const hostfeed::QuoteRecord& record);
  com::HRESULT DeliverQuotes10(std::span<const hostfeed::QuoteRecord> records);
  com::HRESULT DeliverQuoteBlock(std::span<const hostfeed::QuoteRecord> records);
  com::HRESULT DeliverDepth(const hostfeed::QuoteRecord& record);
  com::HRESULT DeliverDepth10(std::span<const hostfeed::QuoteRecord> records);
  com::HRESULT DeliverHistory(const hostfeed::HistoryRecord& record);
  com::HRESULT DeliverHistory10(std::span<const hostfeed::HistoryRecord> records);

 private:
  HostDataSender(DBusConnection* connection, int socket, std::string service, std::string path,
                 int timeout_ms);

  // Writes `member`'s header; the caller then writes the arguments.
  void Begin(const protocol::MemberSpec& member);
  // Sends the message written since Begin and waits for the reply.
  com::HRESULT Send();
  bool WriteMessage();
  com::HRESULT AwaitReply(std::uint32_t serial, std::chrono::steady_clock::time_point deadline);
  // Sends `member` with `records` written one after the other as `Layout`
  // lays them out. A count that is not the member's records() is refused
  // (E_INVALIDARG) before anything is sent.
  template <class Layout, class Record>
  com::HRESULT SendRecords(const protocol::MemberSpec& member, std::span<const Record> records);

  DBusConnection* connection_;
  const int socket_;  // the connection's, written to directly
  const std::string service_;
  const std::string path_;
  const int timeout_ms_;
  DBusWireWriter writer_;
  std::string scratch_;
  // Serials of our own, far above those libdbus gives the connection's own
  // messages (its registration), so replies never mix up.
  std::uint32_t next_serial_ = 0x40000000u;
};

}  // namespace automation
