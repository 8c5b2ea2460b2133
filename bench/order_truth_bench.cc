// Whether what the host is told of its orders matches the broker, through the
// real program: a private dbus-daemon, the orderserver program (headless, a
// temporary home with the simulated brokerage's demo credentials) and this
// program as the host (bench/e2e_host.h), which records every status notice
// per reference id. Two runs, chosen by the first argument:
//
// flood [N]  (default 10,000) Once the server is logged in and order
//   processing has started, the host sends N NewOrder calls (market orders
//   for 100 IBM, buys and sells alternating, reference ids 1..N) as fast as
//   the bus takes them, without waiting for the answers, which it collects
//   as they come. Then it waits (at most 120 s) until every order has a final
//   status notice, and 2 s more without any notice. It prints the orders
//   sent, the refused calls, the final notices, the orders left without one
//   (lost), the notices equal to an earlier one of the same order
//   (duplicated), the notices after a final one, the time to send them all,
//   to the last answer and to the last final notice, and the server's log
//   lines about host notices. It exits non-zero when a final notice is
//   lost, a notice is duplicated or follows a final one, or a call was
//   refused.
//
// faults [DROPS [CUTS]] [--seed S]  (defaults 100, 10; the seed is printed)
//   The host places orders five times a second (market orders; limit
//   orders far from the market that work, each at a price of its own so
//   the broker's working order can be told by its symbol and price; cancels
//   of working ones), in IBM and MSFT, the side leaning against the
//   broker's position so the buying power lasts. Meanwhile, through the
//   simulated brokerage's control interface, it fills, partly fills,
//   rejects and replaces working orders, and at random moments of a seeded
//   schedule takes one of the broker's servers (quote, permission or order)
//   down for 1 to 8 s, DROPS times one after the other, and cuts the
//   internet CUTS times (half for 5 s, half for 30 s), at moments of their
//   own. At the end it restores everything, stops, and waits until the
//   server has resynchronised (at least 30 s after the restore, then until
//   no status notice came for 5 s; at most 180 s). Then, per reference id:
//     - the host's last status notice (an order with none is as the host
//       placed it: open, nothing filled; the server tells nothing of an
//       order that merely works) and GetOrderStatus agree (found, status,
//       fill size, fill price), and with the broker: an order the
//       broker still works (WorkingOrders) is open (0 or 2) with a fill size
//       of its quantity less the open quantity; any other is final (1
//       filled, with the whole quantity; 3 cancelled; 8 rejected; 6 an
//       order the server could not translate);
//     - the fill sizes of its notices never went down nor above the order's
//       size, and nothing came after its final status but, once, the answer
//       to the host's cancel of an order that had ended (the final status
//       again, which the server tells even when it repeats the last);
//   and per symbol: the broker's position moved by the sum of the fills the
//   host was told (buys up, sells down), and GetPositionSize equals it. It
//   prints what it did (orders, cancels, fills, partial fills, rejects,
//   replaces, server drops, internet cuts), every violation (the first 20
//   with the order's notices, the broker's state and the server's log lines
//   about it, then counts by kind), and exits non-zero on any.
//
// Both print the machine (cores, load average) and the bus's round trip,
// measured before the server starts.
//
//   build/default/bench/order_truth_bench flood [N] [--server-log FILE]
//   build/default/bench/order_truth_bench faults [DROPS [CUTS]] [--seed S] [--server-log FILE]
//
// --server-log FILE copies the server's output (its log) to FILE at the end.
//
// Loopback only: the bus is a private dbus-daemon in a temporary folder.
#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e_host.h"
#include "orders/order_codes.h"
#include "protocol/bus_names.h"

namespace {

using bench::AppendEmptyVariant;
using bench::AppendInt;
using bench::AppendVariant;
using bench::CallBlocking;
using bench::CallOk;
using bench::Clock;
using bench::Host;
using bench::IsFinal;
using bench::LinesAboutOrder;
using bench::LinesWith;
using bench::Millis;
using bench::OrderLedger;
using bench::OrderRecord;
using bench::Seconds;
using bench::ServerCall;
using bench::ServerOnBus;
using bench::StatusNotice;

constexpr int kCallTimeoutMs = 20000;
using orders::kStatusCancelled;
using orders::kStatusError;
using orders::kStatusFilled;
using orders::kStatusOpen;
using orders::kStatusPartFilled;
using orders::kStatusRejected;
constexpr std::int32_t kMarket = orders::kModifierMarket;
constexpr std::int32_t kLimit = orders::kModifierLimit;
constexpr std::int32_t kBuy = 0;  // the host's order types
constexpr std::int32_t kSell = 1;

int Usage() {
  std::fprintf(stderr,
               "usage: order_truth_bench flood [N]                        (default 10000)\n"
               "       order_truth_bench faults [DROPS [CUTS]] [--seed S]  (defaults 100, 10)\n"
               "  --server-log FILE: copy the server's output to FILE at the end\n");
  return 2;
}

// A whole number from `text`, within [low, high]; none otherwise.
std::optional<long long> Number(const char* text, long long low, long long high) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// --- calls -------------------------------------------------------------------

// A NewOrder call for the default account.
DBusMessage* NewOrderCall(const std::string& instance, const char* symbol, std::int32_t side,
                          std::int32_t modifier, std::int32_t size, double price,
                          std::int32_t ref) {
  DBusMessage* order = ServerCall(instance, protocol::kOrderServerInterface, "NewOrder");
  DBusMessageIter iter;
  dbus_message_iter_init_append(order, &iter);
  AppendVariant(&iter, symbol);
  AppendVariant(&iter, "");
  AppendInt(&iter, 2);  // a stock
  AppendVariant(&iter, "");
  AppendInt(&iter, side);
  AppendInt(&iter, 0);  // a day order
  AppendInt(&iter, modifier);
  AppendInt(&iter, size);
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_DOUBLE, &price);
  AppendInt(&iter, ref);
  AppendEmptyVariant(&iter);  // the default account
  return order;
}

DBusMessage* SimulatorCall(const char* member) {
  return ServerCall(protocol::kSimulatorPath, protocol::kSimulatorInterface, member);
}

// Sends `call` (taking it) and waits for its answer: "" when it succeeded,
// else the error's text.
std::string CallError(DBusConnection* bus, DBusMessage* call) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error);
  dbus_message_unref(call);
  std::string text;
  if (reply == nullptr) {
    text = std::string(error.name ? error.name : "error") + ": " +
           (error.message ? error.message : "");
  } else {
    dbus_message_unref(reply);
  }
  dbus_error_free(&error);
  return text;
}

struct OrderStatusAnswer {
  bool answered = false;
  StatusNotice status;  // found, status, fill size, fill price
};

OrderStatusAnswer GetOrderStatus(DBusConnection* bus, const std::string& instance,
                                 std::int32_t ref) {
  DBusMessage* call = ServerCall(instance, protocol::kOrderServerInterface, "GetOrderStatus");
  dbus_int32_t id = ref;
  dbus_message_append_args(call, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID);
  DBusMessage* reply = CallBlocking(bus, call, kCallTimeoutMs);
  OrderStatusAnswer out;
  if (reply == nullptr) return out;
  dbus_int32_t status = 0, filled = 0;
  double price = 0;
  dbus_bool_t found = FALSE;
  out.answered =
      dbus_message_get_args(reply, nullptr, DBUS_TYPE_INT32, &status, DBUS_TYPE_INT32, &filled,
                            DBUS_TYPE_DOUBLE, &price, DBUS_TYPE_BOOLEAN, &found, DBUS_TYPE_INVALID);
  out.status = {found != FALSE, status, filled, price};
  dbus_message_unref(reply);
  return out;
}

// The server's position in `symbol` (a stock, the default account); none
// when the call fails.
std::optional<std::int32_t> GetPositionSize(DBusConnection* bus, const std::string& instance,
                                            const char* symbol) {
  DBusMessage* call = ServerCall(instance, protocol::kOrderServerInterface, "GetPositionSize");
  DBusMessageIter iter;
  dbus_message_iter_init_append(call, &iter);
  AppendVariant(&iter, symbol);
  AppendVariant(&iter, "");
  AppendInt(&iter, 2);
  AppendVariant(&iter, "");
  DBusMessage* reply = CallBlocking(bus, call, kCallTimeoutMs);
  if (reply == nullptr) return std::nullopt;
  dbus_int32_t size = 0;
  dbus_bool_t found = FALSE;
  const bool read = dbus_message_get_args(reply, nullptr, DBUS_TYPE_INT32, &size, DBUS_TYPE_BOOLEAN,
                                          &found, DBUS_TYPE_INVALID);
  dbus_message_unref(reply);
  if (!read) return std::nullopt;
  return found ? size : 0;
}

// A working order as the simulated brokerage lists it.
struct WorkingRow {
  std::string number;
  std::string account;
  std::string symbol;
  std::int32_t side = 0;
  std::int32_t open = 0;
  double price = 0;
};

// The rows of a reply that carries one array of structs, each read by `row`.
template <typename ReadRow>
bool ReadRows(DBusMessage* reply, ReadRow row) {
  DBusMessageIter args, rows;
  if (!dbus_message_iter_init(reply, &args) ||
      dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) {
    return false;
  }
  dbus_message_iter_recurse(&args, &rows);
  while (dbus_message_iter_get_arg_type(&rows) == DBUS_TYPE_STRUCT) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&rows, &fields);
    row(&fields);
    dbus_message_iter_next(&rows);
  }
  return true;
}

// Reads the next field of a row into `out` (a basic value) and moves on.
template <typename T>
void Field(DBusMessageIter* fields, T* out) {
  dbus_message_iter_get_basic(fields, out);
  dbus_message_iter_next(fields);
}

std::optional<std::vector<WorkingRow>> WorkingOrders(DBusConnection* bus) {
  DBusMessage* reply = CallBlocking(bus, SimulatorCall("WorkingOrders"), kCallTimeoutMs);
  if (reply == nullptr) return std::nullopt;
  std::vector<WorkingRow> out;
  const bool read = ReadRows(reply, [&](DBusMessageIter* fields) {
    const char *number = "", *account = "", *symbol = "";
    dbus_int32_t side = 0, open = 0;
    double price = 0;
    Field(fields, &number);
    Field(fields, &account);
    Field(fields, &symbol);
    Field(fields, &side);
    Field(fields, &open);
    Field(fields, &price);
    out.push_back({number, account, symbol, side, open, price});
  });
  dbus_message_unref(reply);
  if (!read) return std::nullopt;
  return out;
}

// The broker's positions by symbol, all accounts together; none when the
// call fails.
std::optional<std::map<std::string, std::int64_t>> BrokerPositions(DBusConnection* bus) {
  DBusMessage* reply = CallBlocking(bus, SimulatorCall("Positions"), kCallTimeoutMs);
  if (reply == nullptr) return std::nullopt;
  std::map<std::string, std::int64_t> out;
  const bool read = ReadRows(reply, [&](DBusMessageIter* fields) {
    const char *account = "", *symbol = "";
    dbus_int32_t quantity = 0;
    Field(fields, &account);
    Field(fields, &symbol);
    Field(fields, &quantity);
    out[symbol] += quantity;
  });
  dbus_message_unref(reply);
  if (!read) return std::nullopt;
  return out;
}

// An order's notices as (status, fill size, fill price) and when each came,
// in seconds from `origin`.
std::string NoticesText(const OrderRecord& order, Clock::time_point origin) {
  std::string text;
  for (std::size_t i = 0; i < order.notices.size(); ++i) {
    const StatusNotice& n = order.notices[i];
    char one[128];
    std::snprintf(one, sizeof one, " (%s%d, %d, %g at %.1f s)", n.found ? "" : "not found, ",
                  n.status, n.filled, n.price, Seconds(order.notice_times[i] - origin));
    text += one;
  }
  return text.empty() ? " none" : text;
}

// --- the rig -----------------------------------------------------------------

// The program on its bus with this program as its host, and the machine's
// facts.
class Rig {
 public:
  // `keep_log`: a file the server's output is copied to at the end ("":
  // none).
  Rig(const char* prefix, std::size_t expected_orders, std::string keep_log)
      : program_(prefix),
        ledger_(expected_orders),
        host_(ledger_),
        keep_log_(std::move(keep_log)) {}
  ~Rig() {
    program_.StopServer();
    host_.Stop();
    if (!keep_log_.empty()) std::ofstream(keep_log_) << program_.Output();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The bus and the host, the bus's round trip, then the server, logged in
  // with order processing started.
  bool Start() {
    if (!program_.StartBus(host_)) return false;
    ping_us_ = bench::BusRoundTrip(program_.driver(), 2000);
    if (ping_us_.first < 0) {
      std::fprintf(stderr, "order_truth_bench: the host does not answer\n");
      return false;
    }
    if (program_.StartServer()) return true;
    std::fprintf(stderr, "server output:\n%s\n", program_.Output().c_str());
    return false;
  }

  void PrintMachine() const {
    std::printf("Machine: %d cores usable (%ld online); load average at the end %s\n",
                bench::UsableCores(), ::sysconf(_SC_NPROCESSORS_ONLN),
                bench::LoadAverage().c_str());
    std::printf(
        "Reference, this run, before the server started: bus round trip (a ping to the host) "
        "median %.0f us, p99 %.0f us\n",
        ping_us_.first, ping_us_.second);
  }

  // The server's log lines about host notices (their failures), at most
  // `shown` of them.
  void PrintNoticeLog(std::size_t shown) const {
    const std::vector<std::string> lines = LinesWith(program_.Output(), "host notice");
    std::printf("Server log: %zu lines about host notices\n", lines.size());
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i) {
      std::printf("  %s\n", lines[i].c_str());
    }
  }

  // How often the simulated market refreshes `symbol`'s quote: a market
  // order takes the size at the touch, which comes back with the next update.
  bool SetUpdateRate(const char* symbol, double per_second) {
    DBusMessage* call = SimulatorCall("SetUpdateRate");
    dbus_message_append_args(call, DBUS_TYPE_STRING, &symbol, DBUS_TYPE_DOUBLE, &per_second,
                             DBUS_TYPE_INVALID);
    return CallOk(program_.driver(), call);
  }

  ServerOnBus program_;
  OrderLedger ledger_;
  Host host_;
  std::pair<double, double> ping_us_{};
  const std::string keep_log_;
};

// --- flood -------------------------------------------------------------------

// IBM's quote updates a second in the flood, so that the market's size at
// the touch, which each fill takes until the next update, does not pace the
// orders (at the default 2 a second it would, to a few fills a second).
constexpr double kFloodUpdateRate = 1000;

int Flood(int count, const std::string& keep_log) {
  constexpr auto kFinalLimit = std::chrono::seconds(120);
  constexpr auto kQuietAfter = std::chrono::seconds(2);
  Rig rig("orderserver_order_truth_flood", static_cast<std::size_t>(count), keep_log);
  if (!rig.Start() || !rig.SetUpdateRate("IBM", kFloodUpdateRate)) return 1;
  DBusConnection* driver = rig.program_.driver();
  const std::string instance = rig.program_.instance();

  // The calls waiting for their answers, by serial, and what came back.
  std::map<dbus_uint32_t, std::int32_t> pending;
  std::vector<std::string> errors;
  int refused = 0;
  Clock::time_point last_answer{};
  const auto take_answers = [&](int timeout_ms) {
    dbus_connection_read_write(driver, timeout_ms);
    while (DBusMessage* message = dbus_connection_pop_message(driver)) {
      const int type = dbus_message_get_type(message);
      const auto it = pending.find(dbus_message_get_reply_serial(message));
      if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
          it != pending.end()) {
        if (type == DBUS_MESSAGE_TYPE_ERROR) {
          DBusError error;
          dbus_error_init(&error);
          dbus_set_error_from_message(&error, message);
          ++refused;
          if (errors.size() < 10) {
            errors.push_back("NewOrder " + std::to_string(it->second) + ": " + error.name + " " +
                             (error.message ? error.message : ""));
          }
          dbus_error_free(&error);
          rig.ledger_.Refused(it->second);
        }
        last_answer = Clock::now();
        pending.erase(it);
      }
      dbus_message_unref(message);
    }
  };

  const auto start = Clock::now();
  for (int i = 1; i <= count; ++i) {
    const std::int32_t ref = rig.ledger_.Add(Clock::now());
    dbus_uint32_t serial = 0;
    DBusMessage* order =
        NewOrderCall(instance, "IBM", i % 2 == 1 ? kBuy : kSell, kMarket, 100, 0, ref);
    dbus_connection_send(driver, order, &serial);
    dbus_message_unref(order);
    pending[serial] = ref;
    if (i % 64 == 0) take_answers(0);  // writes what it can, takes what came
  }
  dbus_connection_flush(driver);
  const auto sent = Clock::now();

  while (Clock::now() - start < kFinalLimit &&
         (rig.ledger_.Outstanding() > 0 || !pending.empty())) {
    take_answers(100);
  }
  // Anything that still comes after the last final notice.
  while (Clock::now() - start < kFinalLimit + kQuietAfter &&
         Clock::now() - std::max(rig.ledger_.LastNoticeAt(), sent) < kQuietAfter) {
    take_answers(100);
  }

  const std::vector<OrderRecord> orders = rig.ledger_.Copy();
  int finals = 0, lost = 0, duplicates = 0, after_final = 0;
  std::map<std::int32_t, int> final_statuses;
  std::uint64_t notices = 0;
  Clock::time_point last_final{};
  std::vector<std::size_t> lost_refs;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const OrderRecord& o = orders[i];
    notices += o.notices.size();
    duplicates += o.duplicates;
    after_final += o.after_final;
    if (o.final_at) {
      ++finals;
      ++final_statuses[o.final_status];
      last_final = std::max(last_final, *o.final_at);
    } else if (!o.refused) {
      ++lost;
      lost_refs.push_back(i + 1);
    }
  }

  std::printf(
      "Flood: %d market orders for 100 IBM (buys and sells alternating), sent without "
      "waiting for the answers; IBM's quote refreshed %.0f times a second\n",
      count, kFloodUpdateRate);
  rig.PrintMachine();
  std::printf("Orders sent %d in %.2f s (%.0f a second); answers missing %zu, refused calls %d\n",
              count, Seconds(sent - start), count / std::max(Seconds(sent - start), 1e-9),
              pending.size(), refused);
  if (last_answer != Clock::time_point{}) {
    std::printf("  the last answer %.2f s after the first call\n", Seconds(last_answer - start));
  }
  std::printf("Status notices received %" PRIu64 " (%d for unknown reference ids)\n", notices,
              rig.ledger_.Unknown());
  std::printf("Final notices %d:", finals);
  for (const auto& [status, n] : final_statuses) std::printf(" status %d x %d", status, n);
  std::printf("\n");
  if (last_final != Clock::time_point{}) {
    std::printf("  the last final notice %.2f s after the first call (%.0f orders a second)\n",
                Seconds(last_final - start), finals / std::max(Seconds(last_final - start), 1e-9));
  }
  std::printf(
      "Per reference id: lost (no final notice) %d, duplicated notices %d, notices after "
      "the final one %d\n",
      lost, duplicates, after_final);
  for (std::size_t i = 0; i < lost_refs.size() && i < 10; ++i) {
    const std::size_t ref = lost_refs[i];
    std::printf("  lost: reference id %zu, notices:%s\n", ref,
                NoticesText(orders[ref - 1], start).c_str());
    for (const std::string& line : LinesAboutOrder(rig.program_.Output(), ref)) {
      std::printf("    server log: %s\n", line.c_str());
    }
  }
  for (const std::string& e : errors) std::printf("  call error: %s\n", e.c_str());
  rig.PrintNoticeLog(20);

  std::vector<std::string> failures;
  if (lost > 0) failures.push_back("final notices lost");
  if (duplicates > 0) failures.push_back("duplicated notices");
  if (after_final > 0) failures.push_back("notices after the final one");
  if (refused > 0 || !pending.empty()) failures.push_back("NewOrder calls refused or unanswered");
  return bench::Verdict(failures, 1);
}

// --- faults ------------------------------------------------------------------

// The stocks traded, with their prices when the simulated brokerage starts.
struct Traded {
  const char* symbol;
  double price;
};
constexpr Traded kTraded[] = {{"IBM", 140.0}, {"MSFT", 310.0}};
constexpr auto kTick = std::chrono::milliseconds(200);   // an order each
constexpr auto kLookInterval = std::chrono::seconds(1);  // WorkingOrders, Positions
constexpr auto kSettleMin = std::chrono::seconds(30);
constexpr auto kQuiet = std::chrono::seconds(5);
constexpr auto kSettleLimit = std::chrono::seconds(180);
constexpr std::int64_t kLeanAt = 500;  // shares: past this, orders lean against the position
constexpr std::size_t kDetailLines = 20;
// The symbols' quote updates a second: market orders fill within a few
// updates, and limit orders stay far from the market all the same.
constexpr double kFaultsUpdateRate = 20;

// A fault of the schedule: a broker server (0 quote, 1 permission, 2 order)
// down, or the internet cut (server -1), from `at` for `length` seconds
// into the run.
struct Fault {
  double at = 0;
  double length = 0;
  std::int32_t server = -1;
};

// DROPS server drops one after the other (each 1 to 8 s, 1 to 4 s apart) and
// CUTS internet cuts (the first half 5 s, the others 30 s) at random moments
// of their own, never overlapping each other.
std::vector<Fault> Schedule(std::mt19937_64& random, int drops, int cuts) {
  std::vector<Fault> faults;
  std::uniform_int_distribution<std::int32_t> server(0, 2);
  std::uniform_real_distribution<double> length(1, 8), gap(1, 4);
  double t = 5;
  for (int i = 0; i < drops; ++i) {
    const double at = t + gap(random);
    faults.push_back({at, length(random), server(random)});
    t = at + faults.back().length;
  }
  const double span = t + 5;
  std::vector<Fault> placed;
  for (int i = 0; i < cuts; ++i) {
    const double cut = i < cuts / 2 ? 5.0 : 30.0;
    std::optional<double> at;
    for (int attempt = 0; attempt < 1000 && !at; ++attempt) {
      const double candidate =
          std::uniform_real_distribution<double>(5, std::max(5.0, span - cut - 5))(random);
      const bool clear = std::all_of(placed.begin(), placed.end(), [&](const Fault& other) {
        return candidate + cut + 10 < other.at || other.at + other.length + 10 < candidate;
      });
      if (clear) at = candidate;
    }
    if (!at) {  // no room left among the drops: after everything else
      double end = span;
      for (const Fault& other : placed) end = std::max(end, other.at + other.length + 10);
      at = end;
    }
    placed.push_back({*at, cut, -1});
  }
  faults.insert(faults.end(), placed.begin(), placed.end());
  return faults;
}

// One host order and what the bench knows of it at the broker.
struct HostOrder {
  const Traded* traded = nullptr;
  const char* symbol = "";
  std::int32_t side = kBuy;
  std::int32_t modifier = kMarket;
  std::int32_t size = 100;      // as the broker has it (a replace changes it)
  std::int32_t max_size = 100;  // the largest it ever was
  double price = 0;             // limit price, as the broker has it
  std::string number;           // the broker's order number, once seen working
  bool refused = false;         // NewOrder answered with an error
  bool cancel_sent = false;
  std::string done;  // what the bench did to it and when, for the report
};

class Faults {
 public:
  Faults(int drops, int cuts, std::uint64_t seed, const std::string& keep_log)
      : drops_(drops),
        cuts_(cuts),
        seed_(seed),
        random_(seed),
        rig_("orderserver_order_truth_faults", 10000, keep_log) {}

  int Run();

 private:
  DBusConnection* driver() const { return rig_.program_.driver(); }
  const std::string& instance() const { return rig_.program_.instance(); }

  void PlaceOrder();
  void Act();
  void Look();
  void ApplyFault(const Fault& fault, bool start);
  void RestoreAll();
  void Settle();
  int Check();
  // Notes `what` the bench did to `order`, with the time.
  void Trace(HostOrder& order, const std::string& what) {
    char at[32];
    std::snprintf(at, sizeof at, " at %.1f s", Seconds(Clock::now() - run_start_));
    order.done += (order.done.empty() ? "" : "; ") + what + at;
  }
  // The faults that overlapped [from, to] (seconds into the run).
  std::string FaultsAround(double from, double to) const;

  // A limit price of its own: buys 40 % below the starting price, sells 40 %
  // above it, each a cent from the last.
  double FreshPrice(const Traded& traded, std::int32_t side) {
    ++prices_used_;
    const double base = std::round(traded.price * (side == kBuy ? 60 : 140)) / 100;
    return base + static_cast<double>(prices_used_) / 100;
  }
  static long long Cents(double price) { return std::llround(price * 100); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  const int drops_;
  const int cuts_;
  const std::uint64_t seed_;
  std::mt19937_64 random_;
  Rig rig_;

  std::vector<HostOrder> orders_;  // by reference id less one
  // Limit orders not yet seen at the broker, by symbol and price in cents.
  std::map<std::pair<std::string, long long>, std::int32_t> unseen_limits_;
  // The last look at the broker: working orders by reference id (open
  // quantity), and the positions.
  std::map<std::int32_t, std::int32_t> working_;
  std::map<std::string, std::int64_t> positions_;
  std::map<std::string, std::int64_t> positions_at_start_;
  std::map<std::string, std::int32_t> next_side_;
  long prices_used_ = 0;

  // What was done.
  int market_orders_ = 0, limit_orders_ = 0, refused_orders_ = 0;
  int cancels_ = 0, cancels_refused_ = 0;
  int fills_ = 0, partial_fills_ = 0, rejects_ = 0, replaces_ = 0, controls_refused_ = 0;
  int drops_done_[3] = {0, 0, 0};
  int cuts_short_ = 0, cuts_long_ = 0;
  std::vector<std::string> call_errors_;
  std::vector<Fault> schedule_;
  // When each fault of the schedule began and ended, in seconds into the run
  // (-1: not yet).
  std::vector<std::pair<double, double>> windows_;
  Clock::time_point run_start_{};
  double run_s_ = 0, settle_s_ = 0;
};

void Faults::PlaceOrder() {
  const Traded& traded = kTraded[Chance(0.7) ? 0 : 1];
  const char* symbol = traded.symbol;
  HostOrder order;
  order.traded = &traded;
  order.symbol = symbol;
  const std::int64_t held = positions_[symbol];
  std::int32_t& next = next_side_[symbol];
  order.side = held > kLeanAt ? kSell : held < -kLeanAt ? kBuy : next;
  next = order.side == kBuy ? kSell : kBuy;
  if (Chance(0.4)) {
    order.modifier = kMarket;
    order.size = 100;
  } else {
    order.modifier = kLimit;
    order.size = 100 * Between(1, 3);
    order.price = FreshPrice(traded, order.side);
  }
  order.max_size = order.size;
  Trace(order, "placed, size " + std::to_string(order.size));
  orders_.push_back(order);
  const std::int32_t ref = rig_.ledger_.Add(Clock::now());
  const std::string error =
      CallError(driver(), NewOrderCall(instance(), order.symbol, order.side, order.modifier,
                                       order.size, order.price, ref));
  (order.modifier == kMarket ? market_orders_ : limit_orders_)++;
  if (!error.empty()) {
    orders_.back().refused = true;
    rig_.ledger_.Refused(ref);
    ++refused_orders_;
    if (call_errors_.size() < 10) call_errors_.push_back("NewOrder " + std::to_string(ref) + error);
    return;
  }
  if (order.modifier == kLimit) unseen_limits_[{order.symbol, Cents(order.price)}] = ref;
}

// One of: the host cancels a working order; the broker fills it, fills part
// of it, rejects it or replaces it (new quantity and price).
void Faults::Act() {
  std::vector<std::int32_t> candidates;
  for (const auto& [ref, open] : working_) {
    if (!orders_[static_cast<std::size_t>(ref) - 1].cancel_sent) candidates.push_back(ref);
  }
  if (candidates.empty()) return;
  const std::int32_t ref =
      candidates[static_cast<std::size_t>(Between(0, static_cast<int>(candidates.size()) - 1))];
  HostOrder& order = orders_[static_cast<std::size_t>(ref) - 1];
  const std::int32_t open = working_[ref];
  const char* number = order.number.c_str();
  const double roll = std::uniform_real_distribution<double>(0, 1)(random_);
  if (roll < 0.35) {
    DBusMessage* call = ServerCall(instance(), protocol::kOrderServerInterface, "CancelOrder");
    dbus_int32_t id = ref;
    dbus_message_append_args(call, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID);
    const std::string error = CallError(driver(), call);
    order.cancel_sent = error.empty();
    Trace(order, std::string("cancel") + (error.empty() ? "" : " (refused)"));
    ++(error.empty() ? cancels_ : cancels_refused_);
  } else if (roll < 0.75) {
    // All of it, or (with more than 100 open) part of it, at the touch.
    const bool whole = roll < 0.55 || open < 200;
    const dbus_int32_t quantity = whole ? 0 : 100 * Between(1, open / 100 - 1);
    const double touch = 0;
    DBusMessage* call = SimulatorCall("FillOrder");
    dbus_message_append_args(call, DBUS_TYPE_STRING, &number, DBUS_TYPE_INT32, &quantity,
                             DBUS_TYPE_DOUBLE, &touch, DBUS_TYPE_INVALID);
    const bool ok = CallError(driver(), call).empty();
    Trace(order, (whole ? std::string("fill of the rest") : "fill of " + std::to_string(quantity)) +
                     (ok ? "" : " (refused)"));
    ++(ok ? (whole ? fills_ : partial_fills_) : controls_refused_);
  } else if (roll < 0.85) {
    DBusMessage* call = SimulatorCall("RejectOrder");
    const char* reason = "Rejected by the bench";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &number, DBUS_TYPE_STRING, &reason,
                             DBUS_TYPE_INVALID);
    const bool ok = CallError(driver(), call).empty();
    Trace(order, std::string("reject") + (ok ? "" : " (refused)"));
    ++(ok ? rejects_ : controls_refused_);
  } else {
    const dbus_int32_t size = order.size - open + 100 * Between(1, 4);
    const double price = FreshPrice(*order.traded, order.side);
    DBusMessage* call = SimulatorCall("ReplaceOrder");
    dbus_message_append_args(call, DBUS_TYPE_STRING, &number, DBUS_TYPE_INT32, &size,
                             DBUS_TYPE_DOUBLE, &price, DBUS_TYPE_INVALID);
    const bool ok = CallError(driver(), call).empty();
    char replace[64];
    std::snprintf(replace, sizeof replace, "replace to %d at %.2f%s", size, price,
                  ok ? "" : " (refused)");
    Trace(order, replace);
    if (ok) {
      ++replaces_;
      order.size = size;
      order.max_size = std::max(order.max_size, size);
      order.price = price;
    } else {
      ++controls_refused_;
    }
  }
}

// The broker's working orders (each limit order's number learnt the first
// time it is seen, by its symbol and price) and positions.
void Faults::Look() {
  if (const auto rows = WorkingOrders(driver())) {
    std::map<std::string, std::int32_t> by_number;
    for (std::size_t i = 0; i < orders_.size(); ++i) {
      if (!orders_[i].number.empty())
        by_number[orders_[i].number] = static_cast<std::int32_t>(i + 1);
    }
    working_.clear();
    for (const WorkingRow& row : *rows) {
      std::int32_t ref = 0;
      if (const auto known = by_number.find(row.number); known != by_number.end()) {
        ref = known->second;
      } else if (const auto seen = unseen_limits_.find({row.symbol, Cents(row.price)});
                 seen != unseen_limits_.end()) {
        ref = seen->second;
        orders_[static_cast<std::size_t>(ref) - 1].number = row.number;
        Trace(orders_[static_cast<std::size_t>(ref) - 1],
              "seen working, open " + std::to_string(row.open));
        unseen_limits_.erase(seen);
      }
      if (ref > 0) working_[ref] = row.open;
    }
  }
  if (const auto positions = BrokerPositions(driver())) positions_ = *positions;
}

void Faults::ApplyFault(const Fault& fault, bool start) {
  DBusMessage* call = nullptr;
  if (fault.server < 0) {
    call = SimulatorCall(start ? "CutInternet" : "RestoreInternet");
  } else {
    call = SimulatorCall("SetServerUp");
    const dbus_int32_t server = fault.server;
    const dbus_bool_t up = start ? FALSE : TRUE;
    dbus_message_append_args(call, DBUS_TYPE_INT32, &server, DBUS_TYPE_BOOLEAN, &up,
                             DBUS_TYPE_INVALID);
  }
  if (const std::string error = CallError(driver(), call); !error.empty()) {
    if (call_errors_.size() < 10) call_errors_.push_back("fault: " + error);
    return;
  }
  if (!start) return;
  if (fault.server >= 0) {
    ++drops_done_[fault.server];
  } else {
    ++(fault.length < 10 ? cuts_short_ : cuts_long_);
  }
}

void Faults::RestoreAll() {
  for (std::int32_t server = 0; server < 3; ++server) ApplyFault({0, 0, server}, false);
  ApplyFault({0, 0, -1}, false);
}

// Waits until the server has caught up with the broker: at least kSettleMin,
// then until no status notice came for kQuiet; at most kSettleLimit.
void Faults::Settle() {
  const auto start = Clock::now();
  while (Clock::now() - start < kSettleLimit) {
    const auto now = Clock::now();
    if (now - start >= kSettleMin && now - rig_.ledger_.LastNoticeAt() >= kQuiet) break;
    dbus_connection_read_write(driver(), 200);
    while (DBusMessage* message = dbus_connection_pop_message(driver())) {
      dbus_message_unref(message);
    }
  }
  settle_s_ = Seconds(Clock::now() - start);
}

int Faults::Run() {
  schedule_ = Schedule(random_, drops_, cuts_);
  const std::vector<Fault>& schedule = schedule_;
  windows_.assign(schedule.size(), {-1.0, -1.0});
  // The schedule as moments: each fault's start and end.
  std::vector<std::pair<double, std::pair<std::size_t, bool>>> moments;
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    moments.push_back({schedule[i].at, {i, true}});
    moments.push_back({schedule[i].at + schedule[i].length, {i, false}});
  }
  std::sort(moments.begin(), moments.end());
  const double span = moments.empty() ? 60.0 : moments.back().first + 5;

  if (!rig_.Start()) return 1;
  for (const Traded& traded : kTraded) {
    if (!rig_.SetUpdateRate(traded.symbol, kFaultsUpdateRate)) return 1;
  }
  Look();
  positions_at_start_ = positions_;

  const auto start = Clock::now();
  run_start_ = start;
  auto next_tick = start;
  auto next_look = start;
  std::size_t next_moment = 0;
  while (Seconds(Clock::now() - start) < span) {
    const auto now = Clock::now();
    const double t = Seconds(now - start);
    while (next_moment < moments.size() && moments[next_moment].first <= t) {
      const auto& [index, begins] = moments[next_moment].second;
      ApplyFault(schedule[index], begins);
      (begins ? windows_[index].first : windows_[index].second) = t;
      ++next_moment;
    }
    if (now >= next_look) {
      Look();
      next_look += kLookInterval;
    }
    if (now >= next_tick) {
      PlaceOrder();
      if (Chance(0.8)) Act();
      next_tick += kTick;
      if (next_tick < now) next_tick = now;  // far behind: no burst to catch up
    }
    const auto wake = std::min(next_tick, next_look);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
    dbus_connection_read_write(driver(), static_cast<int>(std::clamp<long>(wait.count(), 0, 200)));
    while (DBusMessage* message = dbus_connection_pop_message(driver())) {
      dbus_message_unref(message);
    }
  }
  RestoreAll();
  run_s_ = Seconds(Clock::now() - start);
  for (auto& [from, to] : windows_) {
    if (from >= 0 && to < 0) to = run_s_;
  }
  Settle();
  return Check();
}

std::string Faults::FaultsAround(double from, double to) const {
  static constexpr const char* kServers[] = {"quote", "permission", "order"};
  std::string text;
  for (std::size_t i = 0; i < schedule_.size(); ++i) {
    const auto& [began, ended] = windows_[i];
    if (began < 0 || began > to || ended < from) continue;
    char one[80];
    std::snprintf(one, sizeof one, "%s %s %.1f-%.1f s", text.empty() ? "" : ",",
                  schedule_[i].server < 0
                      ? "internet cut"
                      : (std::string(kServers[schedule_[i].server]) + " server down").c_str(),
                  began, ended);
    text += one;
  }
  return text.empty() ? " none" : text;
}

int Faults::Check() {
  // The broker's truth and the server's answers, after the run.
  Look();
  const auto rows = WorkingOrders(driver());
  const std::vector<OrderRecord> records = rig_.ledger_.Copy();
  const std::string log = rig_.program_.Output();

  std::map<std::string, std::vector<std::string>> by_kind;   // violation texts by kind
  std::vector<std::pair<std::size_t, std::string>> details;  // reference id, text
  const auto violation = [&](std::size_t ref, const std::string& kind, const std::string& text) {
    by_kind[kind].push_back(text);
    details.push_back({ref, kind + ": " + text});
  };

  // Working orders the bench cannot tie to a host order.
  std::map<std::string, std::int32_t> by_number;
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    if (!orders_[i].number.empty()) by_number[orders_[i].number] = static_cast<std::int32_t>(i + 1);
  }
  if (!rows) violation(0, "no answer", "WorkingOrders");
  for (const WorkingRow& row : rows ? *rows : std::vector<WorkingRow>{}) {
    if (!by_number.count(row.number)) {
      char text[160];
      std::snprintf(text, sizeof text, "broker order %s (%s, open %d, price %g) of no host order",
                    row.number.c_str(), row.symbol.c_str(), row.open, row.price);
      violation(0, "unknown working order", text);
    }
  }

  std::map<std::string, std::int64_t> told;  // fills the host was told, by symbol
  std::map<std::int32_t, int> final_statuses;
  int open_at_end = 0, checked = 0, cancel_answers = 0;
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    const std::size_t ref = i + 1;
    const HostOrder& order = orders_[i];
    const OrderRecord& record = records[i];
    if (order.refused) continue;
    ++checked;
    char what[160];
    if (order.modifier == kMarket) {
      std::snprintf(what, sizeof what, "%s %d %s at the market, placed at %.1f s; notices",
                    order.side == kBuy ? "buy" : "sell", order.size, order.symbol,
                    Seconds(record.sent - run_start_));
    } else {
      std::snprintf(what, sizeof what, "%s %d %s limit %.2f, placed at %.1f s; notices",
                    order.side == kBuy ? "buy" : "sell", order.size, order.symbol, order.price,
                    Seconds(record.sent - run_start_));
    }
    const std::string seen = what + NoticesText(record, run_start_);
    // The notices in their order.
    std::int32_t last_fill = 0;
    bool went_down = false, above_size = false;
    std::optional<StatusNotice> final;
    int after_final = 0, final_again = 0;
    for (const StatusNotice& notice : record.notices) {
      if (final) {
        ++after_final;
        final_again += notice == *final;
      }
      went_down = went_down || notice.filled < last_fill;
      above_size = above_size || notice.filled > order.max_size;
      last_fill = std::max(last_fill, notice.filled);
      if (!final && IsFinal(notice.status)) final = notice;
    }
    if (went_down) violation(ref, "fill went down", seen);
    if (above_size) {
      violation(ref, "fill above the order size",
                seen + "; size " + std::to_string(order.max_size));
    }
    // The broker answers a cancel of an order that has ended ("Cancel
    // Reject"), and the server tells the host that answer even when it
    // repeats the final status: once, for the one cancel the host sent.
    if (after_final == 1 && final_again == 1 && order.cancel_sent) {
      ++cancel_answers;
    } else if (after_final > 0) {
      violation(ref, "notice after the final one", seen);
    }

    // The host's last notice against the server's answer.
    const OrderStatusAnswer asked = GetOrderStatus(driver(), instance(), static_cast<int>(ref));
    char answer[120];
    std::snprintf(answer, sizeof answer, "; GetOrderStatus (%s%d, %d, %g)",
                  asked.status.found ? "" : "not found, ", asked.status.status, asked.status.filled,
                  asked.status.price);
    const auto working = working_.find(static_cast<std::int32_t>(ref));
    // No notice: the host knows the order as it placed it, open with nothing
    // filled (the server tells nothing of an order that merely works).
    const StatusNotice as_placed{true, kStatusOpen, 0, 0};
    const StatusNotice& last = record.notices.empty() ? as_placed : record.notices.back();
    told[order.symbol] += (order.side == kBuy ? 1 : -1) * static_cast<std::int64_t>(last.filled);
    if (!asked.answered) {
      violation(ref, "no answer", "GetOrderStatus");
    } else if (asked.status.found != last.found || asked.status.status != last.status ||
               asked.status.filled != last.filled ||
               std::fabs(asked.status.price - last.price) > 1e-6) {
      violation(ref, "notice and GetOrderStatus differ", seen + answer);
    }

    // Both against the broker.
    if (working != working_.end()) {
      ++open_at_end;
      const std::int32_t broker_filled = order.size - working->second;
      if ((last.status != kStatusOpen && last.status != kStatusPartFilled) ||
          last.filled != broker_filled) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "%s; the broker works it (%s, size %d, open %d: %d filled)", seen.c_str(),
                      order.number.c_str(), order.size, working->second, broker_filled);
        violation(ref, "open at the broker, not so told", text);
      }
    } else {
      ++final_statuses[last.status];
      const bool final = last.status == kStatusFilled || last.status == kStatusCancelled ||
                         last.status == kStatusRejected || last.status == kStatusError;
      if (!final) {
        violation(ref, "ended at the broker, not so told",
                  seen + (order.number.empty() ? "" : "; broker order " + order.number));
      } else if (last.status == kStatusFilled && last.filled != order.size) {
        violation(ref, "filled short of its size", seen + "; size " + std::to_string(order.size));
      }
    }
  }

  // Positions: the broker's moves against the host's fills and the server's
  // answer.
  std::vector<std::string> position_lines;
  for (const Traded& traded : kTraded) {
    const char* symbol = traded.symbol;
    const std::int64_t broker = positions_[symbol];
    const std::int64_t moved = broker - positions_at_start_[symbol];
    const std::optional<std::int32_t> server = GetPositionSize(driver(), instance(), symbol);
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s: broker %lld (moved %+lld in the run), fills told %+lld, GetPositionSize %s",
                  symbol, static_cast<long long>(broker), static_cast<long long>(moved),
                  static_cast<long long>(told[symbol]),
                  server ? std::to_string(*server).c_str() : "no answer");
    position_lines.push_back(line);
    if (moved != told[symbol] || !server || *server != broker) {
      violation(0, "position", line);
    }
  }

  // The report.
  std::printf(
      "Faults: seed %llu (--seed %llu repeats the schedule); %d server drops of 1-8 s one after "
      "the other, %d internet cuts (half 5 s, half 30 s); an order every %lld ms in IBM and "
      "MSFT, their quotes refreshed %.0f times a second\n",
      static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(seed_), drops_, cuts_,
      static_cast<long long>(kTick.count()), kFaultsUpdateRate);
  rig_.PrintMachine();
  std::printf(
      "Run: %.0f s of orders and faults, then %.0f s until the server had settled "
      "(at least %lld s, then %lld s without a notice)\n",
      run_s_, settle_s_, static_cast<long long>(kSettleMin.count()),
      static_cast<long long>(kQuiet.count()));
  std::printf("Done: orders %d (%d market, %d limit; %d refused), cancels %d (%d refused)\n",
              market_orders_ + limit_orders_, market_orders_, limit_orders_, refused_orders_,
              cancels_, cancels_refused_);
  std::printf(
      "  at the broker: fills %d, partial fills %d, rejects %d, replaces %d (%d "
      "refused: the order had ended)\n",
      fills_, partial_fills_, rejects_, replaces_, controls_refused_);
  std::printf(
      "  server drops %d (quote %d, permission %d, order %d), internet cuts %d (%d of "
      "5 s, %d of 30 s)\n",
      drops_done_[0] + drops_done_[1] + drops_done_[2], drops_done_[0], drops_done_[1],
      drops_done_[2], cuts_short_ + cuts_long_, cuts_short_, cuts_long_);
  std::printf("Status notices received %" PRIu64 " (%d for unknown reference ids)\n",
              rig_.ledger_.NoticeCount(), rig_.ledger_.Unknown());
  std::printf("Orders checked %d: %d still working at the broker; ended:", checked, open_at_end);
  for (const auto& [status, n] : final_statuses) std::printf(" status %d x %d", status, n);
  std::printf(
      "\n  final status told again as the answer to the host's cancel of an ended order: %d\n",
      cancel_answers);
  std::printf("Positions:\n");
  for (const std::string& line : position_lines) std::printf("  %s\n", line.c_str());
  std::printf("Server log: %zu order-server logins, %zu internet drops seen\n",
              LinesWith(log, "Order Server connected").size(),
              LinesWith(log, "Internet connection dropped").size());
  rig_.PrintNoticeLog(10);
  for (const std::string& e : call_errors_) std::printf("  call error: %s\n", e.c_str());

  std::printf("Violations: %zu\n", details.size());
  for (std::size_t i = 0; i < details.size() && i < kDetailLines; ++i) {
    const auto& [ref, text] = details[i];
    if (ref == 0) {
      std::printf("  %s\n", text.c_str());
      continue;
    }
    std::printf("  reference id %zu: %s\n", ref, text.c_str());
    const OrderRecord& record = records[ref - 1];
    const double placed = Seconds(record.sent - run_start_);
    const double heard =
        record.notice_times.empty() ? placed : Seconds(record.notice_times.back() - run_start_);
    std::printf("    faults from its placing to its last notice:%s\n",
                FaultsAround(placed, heard).c_str());
    const HostOrder& order = orders_[ref - 1];
    std::printf("    done to it: %s; broker order %s\n",
                order.done.empty() ? "nothing" : order.done.c_str(),
                order.number.empty() ? "never seen working" : order.number.c_str());
    for (const std::string& line : LinesAboutOrder(log, ref)) {
      std::printf("    server log: %s\n", line.c_str());
    }
  }
  for (const auto& [kind, texts] : by_kind) std::printf("  %s: %zu\n", kind.c_str(), texts.size());
  std::printf("Result: %s\n", details.empty() ? "PASS" : "FAIL");
  return details.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  std::vector<const char*> numbers;
  std::optional<std::uint64_t> seed;
  std::string keep_log;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--server-log") == 0) {
      if (i + 1 >= argc) return Usage();
      keep_log = argv[++i];
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      const auto value = i + 1 < argc ? Number(argv[i + 1], 0, INT64_MAX) : std::nullopt;
      if (!value || mode != "faults") return Usage();
      seed = static_cast<std::uint64_t>(*value);
      ++i;
    } else {
      numbers.push_back(argv[i]);
    }
  }
  dbus_threads_init_default();
  if (mode == "flood") {
    const auto count =
        numbers.empty() ? std::optional<long long>(10000) : Number(numbers[0], 1, 1'000'000);
    if (!count || numbers.size() > 1) return Usage();
    return Flood(static_cast<int>(*count), keep_log);
  }
  if (mode == "faults") {
    const auto drops =
        numbers.empty() ? std::optional<long long>(100) : Number(numbers[0], 0, 100'000);
    const auto cuts =
        numbers.size() < 2 ? std::optional<long long>(10) : Number(numbers[1], 0, 10'000);
    if (!drops || !cuts || numbers.size() > 2) return Usage();
    Faults faults(static_cast<int>(*drops), static_cast<int>(*cuts),
                  seed ? *seed : std::random_device{}(), keep_log);
    return faults.Run();
  }
  return Usage();
}
