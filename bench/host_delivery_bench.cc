// Data deliveries to a host process over a private session bus, three ways
// side by side in one run:
//   (a) the server's own path: DBusHostDataCallback::DeliverQuoteBlock with
//       a block of 1000 quote rows, written anew for every call;
//   (b) the ceiling of the a(svv) signature: the same block written once and
//       sent again and again by a plain libdbus sender (the bus and the host
//       still check and read every message);
//   (c) the same bytes as one opaque byte array (ay).
// And the same for DeliverHistory10 carrying a day of 25,000 ticks (ten
// records of 2,500 rows of time, price, size, kind) against its own ceiling.
//
// The host is this program started again with --receiver: a libdbus process
// that owns the host's bus name, makes instances, and walks every value of
// every delivery before it replies. Loopback only: the bus is a private
// dbus-daemon in a temporary folder.
//
//   build/default/bench/host_delivery_bench [SECONDS_PER_ROUND]
#include <dbus/dbus.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "automation/dbus/dbus_host_callback.h"
#include "automation/dbus/dbus_wire_writer.h"
#include "child_process.h"
#include "protocol/bus_names.h"
#include "protocol/host_callback_members.h"

namespace {

using Clock = std::chrono::steady_clock;

// --- the host ---------------------------------------------------------------

// Reads every value below `iter`; returns a checksum so nothing is skipped.
double Walk(DBusMessageIter* iter) {
  // The checksum is a plain sum: numbers add their value, booleans 0 or 1, strings their length.
  // The do-while reads the value under the iterator before advancing, so a one-value container
  // still counts.
  double sum = 0;
  do {
    const int type = dbus_message_iter_get_arg_type(iter);
    switch (type) {
      // An empty array or struct gives a sub-iterator whose type is already INVALID. Returning
      // here stops the walk before dbus_message_iter_next is called on it.
      case DBUS_TYPE_INVALID:
        return sum;
      case DBUS_TYPE_INT32: {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(iter, &v);
        sum += v;
        break;
      }
      case DBUS_TYPE_DOUBLE: {
        double v = 0;
        dbus_message_iter_get_basic(iter, &v);
        sum += v;
        break;
      }
      case DBUS_TYPE_BOOLEAN: {
        dbus_bool_t v = 0;
        dbus_message_iter_get_basic(iter, &v);
        sum += v;
        break;
      }
      case DBUS_TYPE_STRING:
      case DBUS_TYPE_OBJECT_PATH: {
        const char* v = nullptr;
        dbus_message_iter_get_basic(iter, &v);
        // strlen runs over the whole string, so every byte of each symbol is read, not just the
        // pointer.
        sum += static_cast<double>(std::strlen(v));
        break;
      }
      case DBUS_TYPE_ARRAY: {
        // Only fixed-size elements can be read in one block with
        // dbus_message_iter_get_fixed_array. Arrays of structs, variants or strings go to the else
        // branch, which walks them element by element.
        const int element = dbus_message_iter_get_element_type(iter);
        DBusMessageIter sub;
        dbus_message_iter_recurse(iter, &sub);
        if (element == DBUS_TYPE_BYTE || element == DBUS_TYPE_INT32 ||
            element == DBUS_TYPE_DOUBLE) {
          const void* data = nullptr;
          int n = 0;
          dbus_message_iter_get_fixed_array(&sub, &data, &n);
          if (element == DBUS_TYPE_BYTE) {
            const auto* b = static_cast<const unsigned char*>(data);
            for (int i = 0; i < n; ++i) sum += b[i];
          } else if (element == DBUS_TYPE_INT32) {
            const auto* v = static_cast<const dbus_int32_t*>(data);
            for (int i = 0; i < n; ++i) sum += v[i];
          } else {
            const auto* v = static_cast<const double*>(data);
            for (int i = 0; i < n; ++i) sum += v[i];
          }
        } else {
          // For an a(svv) block, `sub` steps over the 1000 structs, and each struct recurses again
          // through the STRUCT case below.
          sum += Walk(&sub);
        }
        break;
      }
      case DBUS_TYPE_STRUCT:
      case DBUS_TYPE_VARIANT: {
        DBusMessageIter sub;
        dbus_message_iter_recurse(iter, &sub);
        sum += Walk(&sub);
        break;
      }
      // Types not listed, such as 64-bit or unsigned integers, are passed over without adding to
      // the sum.
      default:
        break;
    }
  } while (dbus_message_iter_next(iter));
  return sum;
}

// The connection must be registered with the bus before it can request a name. DO_NOT_QUEUE makes
// the request fail at once, rather than wait, when another process already owns the host's name.
int RunReceiver(const char* address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address, &error);
  if (bus == nullptr || !dbus_bus_register(bus, &error)) {
    std::fprintf(stderr, "receiver: %s\n", error.message);
    return 1;
  }
  if (dbus_bus_request_name(bus, protocol::kHostServiceName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "receiver: the host's name is taken\n");
    return 1;
  }
  double checksum = 0;
  // Blocks until there is traffic. The loop ends, and the receiver returns 0, only when the
  // connection drops.
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      // Signals from the bus itself, such as the name-acquired notice, get no reply.
      if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
        dbus_message_unref(message);
        continue;
      }
      const std::string member = dbus_message_get_member(message);
      DBusMessage* reply = dbus_message_new_method_return(message);
      // CreateInstance returns the same object path the senders address. ReleaseInstance gets an
      // empty reply without being walked. Every other call, Quit included, is walked in full
      // before it is answered.
      if (member == "CreateInstance") {
        const char* path = "/Vantix/VXDataServerCallback/Instance1";
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
      } else if (member != "ReleaseInstance") {
        DBusMessageIter iter;
        if (dbus_message_iter_init(message, &iter)) checksum += Walk(&iter);
      }
      // Every method call is answered, because each sender blocks until its reply arrives.
      dbus_connection_send(bus, reply, nullptr);
      dbus_message_unref(reply);
      dbus_message_unref(message);
      // The flush sends Quit's reply out before the process returns, so the caller's blocking call
      // does not time out.
      if (member == "Quit") {
        dbus_connection_flush(bus);
        std::printf("receiver checksum %g\n", checksum);
        return 0;
      }
    }
  }
  return 0;
}

// --- the senders ------------------------------------------------------------

// A plain libdbus sender: the message written once, then copied and sent
// again and again, each call waiting for the host's reply.
class PlainSender {
 public:
  explicit PlainSender(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    bus_ = dbus_connection_open_private(address.c_str(), &error);
    if (bus_ != nullptr) dbus_bus_register(bus_, &error);
    dbus_error_free(&error);
  }
  ~PlainSender() {
    if (message_) dbus_message_unref(message_);
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
  }
  // Takes the message `writer` holds.
  void Keep(const automation::DBusWireWriter& writer) {
    // The new message is built from the writer's bytes, so the writer can be rewritten afterwards.
    // main relies on this: it reuses the same writer for the history.
    if (message_) dbus_message_unref(message_);
    message_ = dbus_message_demarshal(writer.data(), static_cast<int>(writer.size()), nullptr);
  }
  // The same message, its body as one byte array.
  void KeepOpaque(const automation::DBusWireWriter& writer) {
    if (message_) dbus_message_unref(message_);
    // Same destination, path and interface as the written block, but under its own member. The
    // argument is only the writer's body, the bytes from body_offset to the end.
    message_ = dbus_message_new_method_call(protocol::kHostServiceName,
                                            "/Vantix/VXDataServerCallback/Instance1",
                                            protocol::kHostInterface, "DeliverRawBlock");
    const char* body = writer.data() + writer.body_offset();
    const int n = static_cast<int>(writer.size() - writer.body_offset());
    DBusMessageIter iter, array;
    dbus_message_iter_init_append(message_, &iter);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "y", &array);
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &body, n);
    dbus_message_iter_close_container(&iter, &array);
  }
  bool SendOnce() {
    // Each send uses a copy, given the next number of this sender's own serial counter. The kept
    // message stays untouched for the next call.
    DBusMessage* copy = dbus_message_copy(message_);
    dbus_message_set_serial(copy, serial_++);
    // Waits at most 5000 ms. An error reply or a timeout gives null, which makes Rate report 0 for
    // the whole round.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, copy, 5000, nullptr);
    dbus_message_unref(copy);
    if (reply == nullptr) return false;
    dbus_message_unref(reply);
    return true;
  }
  DBusConnection* bus() { return bus_; }

 private:
  DBusConnection* bus_ = nullptr;
  DBusMessage* message_ = nullptr;
  std::uint32_t serial_ = 0x40000000u;
};

// Calls `send` for `seconds`; returns calls per second (0 after a failure).
double Rate(double seconds, const std::function<bool()>& send) {
  // A rate counts only the calls that succeeded, divided by the real elapsed time, which includes
  // the last call running past `end`. For example, 3000 calls finishing after 2.001 s give about
  // 1499 calls/s.
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  const auto start = Clock::now();
  long calls = 0;
  while (Clock::now() < end) {
    if (!send()) return 0;
    ++calls;
  }
  return static_cast<double>(calls) / std::chrono::duration<double>(Clock::now() - start).count();
}

const char* kSymbols[] = {"IBM", "MSFT", "AAPL", "EUR/USD", "ESZ6", "GOOG", "INTC", "USD/JPY"};

// Row i takes symbol kSymbols[i % 8], so row 9 is MSFT. Each row has the same five field ids, and
// its first value grows by 1e-6 a row, so no two rows are equal.
std::vector<hostfeed::QuoteRecord> QuoteBlock() {
  std::vector<hostfeed::QuoteRecord> rows(1000);
  for (int i = 0; i < 1000; ++i) {
    rows[i].Symbol = com::Variant(std::string(kSymbols[i % 8]));
    rows[i].FieldIds = com::Variant(std::vector<std::int32_t>{0, 11, 12, 13, 14});
    rows[i].Values = com::Variant(
        std::vector<double>{46000.5 + i * 1e-6, 100.0 + i % 7, 100.25 + i % 7, 300, 400});
  }
  return rows;
}

// There are 10 records of 2500 rows by 4 columns, 25,000 rows in all. Column 0 continues across
// records, so record 1's first row is 45000.4 + 2500e-6. Column 3 cycles 15, 11, 12 by r % 3.
// MoreData is 1 on records 0 to 8 and 0 on the last.
std::vector<hostfeed::HistoryRecord> TickDay() {
  std::vector<hostfeed::HistoryRecord> records(10);
  for (int k = 0; k < 10; ++k) {
    com::Matrix<double> values(2500, 4);
    for (int r = 0; r < 2500; ++r) {
      values.at(r, 0) = 45000.4 + (k * 2500 + r) * 1e-6;
      values.at(r, 1) = 140.0 + (r % 50) * 0.01;
      values.at(r, 2) = 100 * (1 + r % 5);
      values.at(r, 3) = r % 3 == 0 ? 15 : r % 3 == 1 ? 11 : 12;
    }
    records[k].Tag = 7;
    records[k].FieldIds = com::Variant(std::vector<std::int32_t>{0, 15, 16, 28});
    records[k].Values = com::Variant(std::move(values));
    records[k].RecordCount = 2500;
    records[k].MoreData = k < 9 ? 1 : 0;
  }
  return records;
}

void WriteQuoteBlock(automation::DBusWireWriter& w,
                     const std::vector<hostfeed::QuoteRecord>& rows) {
  // Name and input signature come from the protocol's member table, so (a) and (b) carry the same
  // signature the server path writes.
  w.Begin(protocol::kHostServiceName, "/Vantix/VXDataServerCallback/Instance1",
          protocol::kHostInterface, protocol::kHostMember<"DeliverQuoteBlock">.name(),
          protocol::kHostMember<"DeliverQuoteBlock">.InSignature());
  const auto mark = w.BeginArray(8);
  for (const auto& r : rows) {
    w.BeginStruct();
    w.String(*r.Symbol.TryGet<std::string>());
    w.Variant(r.FieldIds);
    w.Variant(r.Values);
  }
  w.EndArray(mark);
  w.Finish(1);
}

void WriteHistory10(automation::DBusWireWriter& w,
                    const std::vector<hostfeed::HistoryRecord>& records) {
  w.Begin(protocol::kHostServiceName, "/Vantix/VXDataServerCallback/Instance1",
          protocol::kHostInterface, protocol::kHostMember<"DeliverHistory10">.name(),
          protocol::kHostMember<"DeliverHistory10">.InSignature());
  // Each record becomes five top-level arguments in a row, so the call carries 50 arguments and no
  // enclosing array.
  for (const auto& r : records) {
    w.Int32(r.Tag);
    w.Variant(r.FieldIds);
    w.Variant(r.Values);
    w.Int32(r.RecordCount);
    w.Int32(r.MoreData);
  }
  w.Finish(1);
}

// Rows per second is calls per second times rows per call. For example, 400 calls/s against (b) at
// 500 prints 400000 rows/s and 0.80 x (b). A reference of 0 leaves its column out.
void PrintRow(const char* name, double calls_per_s, double rows_per_call, double ceiling,
              double opaque) {
  std::printf("  %-44s %12.0f rows/s  %8.1f calls/s", name, calls_per_s * rows_per_call,
              calls_per_s);
  if (ceiling > 0) std::printf("  %5.2f x (b)", calls_per_s / ceiling);
  if (opaque > 0) std::printf("  %5.2f x (c)", calls_per_s / opaque);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The same binary run as the host, with the bus address as its only operand.
  if (argc == 3 && std::strcmp(argv[1], "--receiver") == 0) return RunReceiver(argv[2]);
  // A zero or unparsable value makes every measured round empty. Every rate is then 0, and the run
  // ends with "a delivery failed".
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

  testsupport::TempDir dir("host_delivery_bench");
  std::filesystem::create_directories(dir.path() / "data");
  testsupport::DBusDaemon daemon(dir.path(), dir.path() / "data");
  if (daemon.address().empty()) {
    std::fprintf(stderr, "no private bus\n");
    return 1;
  }
  // The receiver is started from this program's own executable path.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  testsupport::ChildProcess receiver({self, "--receiver", daemon.address()}, {},
                                     dir.path() / "receiver.log");
  PlainSender plain(daemon.address());
  // Polls over the plain sender's connection until the receiver owns the host's name. Deliveries
  // sent before that would find no destination.
  if (!testsupport::WaitUntil([&] {
        return dbus_bus_name_has_owner(plain.bus(), protocol::kHostServiceName, nullptr);
      })) {
    std::fprintf(stderr, "the host did not start: %s\n", receiver.Output().c_str());
    return 1;
  }

  QCoreApplication app(argc, argv);
  automation::DBusHostDataCallbackFactory factory(daemon.address());
  std::unique_ptr<hostfeed::HostDataCallback> server = factory.Create();

  const auto block = QuoteBlock();
  const auto day = TickDay();
  automation::DBusWireWriter writer;
  PlainSender opaque(daemon.address());
  // The quote block is written first and its size recorded. Both plain senders take their messages
  // from it before the same writer is filled with the history at 354.
  WriteQuoteBlock(writer, block);
  const std::size_t block_bytes = writer.size();
  plain.Keep(writer);
  opaque.KeepOpaque(writer);
  PlainSender history_plain(daemon.address());
  WriteHistory10(writer, day);
  const std::size_t day_bytes = writer.size();
  history_plain.Keep(writer);

  // Warm up every path, then measure in interleaved rounds and keep each
  // path's best round.
  double a = 0, b = 0, c = 0, ha = 0, hb = 0;
  std::uint64_t allocations = 0;
  long server_calls = 0;
  // Round 0 runs each path for 0.3 s as a warm-up, and its rates and counts are thrown away.
  // Rounds 1 to 3 each run every path for `seconds`, one after another, so all paths share the
  // same moments of load.
  for (int round = 0; round < 4; ++round) {
    const double s = round == 0 ? 0.3 : seconds;
    // Allocations are counted only around path (a). server_calls is reset after the warm-up, so
    // calls and allocations cover the same three rounds.
    const std::uint64_t before = bench::AllocationCount();
    const double ra = Rate(s, [&] {
      ++server_calls;
      return server->DeliverQuoteBlock(block) == com::S_OK;
    });
    if (round > 0) allocations += bench::AllocationCount() - before;
    const double rb = Rate(s, [&] { return plain.SendOnce(); });
    const double rc = Rate(s, [&] { return opaque.SendOnce(); });
    const double rha = Rate(s, [&] { return server->DeliverHistory10(day) == com::S_OK; });
    const double rhb = Rate(s, [&] { return history_plain.SendOnce(); });
    if (round == 0) {
      server_calls = 0;
      continue;
    }
    // Each path keeps its best round, not the mean.
    a = std::max(a, ra), b = std::max(b, rb), c = std::max(c, rc);
    ha = std::max(ha, rha), hb = std::max(hb, rhb);
  }
  // A path stays at 0 only if every measured round of it failed or ran no call.
  if (a == 0 || b == 0 || c == 0 || ha == 0 || hb == 0) {
    std::fprintf(stderr, "a delivery failed\n");
    return 1;
  }

  std::printf(
      "DeliverQuoteBlock, 1000 rows of 5 codes (%zu bytes a call), best of 3 rounds of %.1f s\n",
      block_bytes, seconds);
  PrintRow("(a) server: DeliverQuoteBlock, written anew", a, 1000, b, c);
  PrintRow("(b) ceiling: a(svv) written once, resent", b, 1000, 0, c);
  PrintRow("(c) the same bytes as one ay", c, 1000, 0, 0);
  // Clamping server_calls to at least 1 keeps the division defined when no server call was made.
  std::printf("  operator new per server call: %.2f\n",
              static_cast<double>(allocations) / static_cast<double>(std::max(server_calls, 1L)));
  std::printf("DeliverHistory10, a day of 25,000 ticks in ten records (%zu bytes a call)\n",
              day_bytes);
  // The history has no opaque variant, so it is compared with (b) alone.
  PrintRow("(a) server: DeliverHistory10, written anew", ha, 25000, hb, 0);
  PrintRow("(b) ceiling: written once, resent", hb, 25000, 0, 0);

  server.reset();
  // Quit goes over the plain sender's connection. The receiver answers it like any call, flushes,
  // prints its checksum and exits, which Wait allows 5 s for.
  DBusMessage* quit = dbus_message_new_method_call(
      protocol::kHostServiceName, "/Vantix/VXDataServerCallback", protocol::kHostInterface, "Quit");
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(plain.bus(), quit, 5000, nullptr);
  if (reply) dbus_message_unref(reply);
  dbus_message_unref(quit);
  receiver.Wait(std::chrono::seconds(5));
  return 0;
}
