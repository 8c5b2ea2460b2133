// A soak run of the real program under a host's full load: a private
// dbus-daemon, the orderserver program (headless, a temporary home whose
// settings file holds the simulated brokerage's demo credentials with
// AutoConnect), and this program as the host. The host serves its callback
// component on the bus (factory, instances, every notice and delivery; it
// reads every value of every quote record), creates its instance of the
// server, waits until the server is logged in, starts order processing and
// streaming, and subscribes IBM and 99 other stocks, each with the update
// rate (set through the simulator's control interface, SetUpdateRate) that
// makes the host's quote records (level-one updates and the trades that come
// with some of them) add up to the target: 100,000 a second by default.
//
// Once a first order has filled (the server holds orders until its first
// internet check, 2.5 s after login), the run begins. Every 10 ms the host
// sends a market order for 100 IBM, buys and sells alternating so the
// position stays bounded, each under a reference id of its own, and times it
// from the NewOrder call to the host's receiving its final status notice.
// Every 100 ms it calls Symbol2LCSymbol, which the server's main loop answers
// (the loop probe). In every minute of the run, 30 s after the minute began,
// it takes the broker's quote server (0) and order server (2) down through
// SetServerUp and brings them back 5 s later (the outage). At the end it
// stops the orders, ends an outage in progress, and waits (at most 60 s) until
// every order has its final status.
//
// It prints, with the references measured in the same run beside them:
//   machine      the cores this process may use, the load average;
//   references   before the server starts: the bus round trip (a ping from
//                this program's driver connection to its own host
//                connection) and the ceiling of the quote path: a
//                DeliverQuoteBlock of 1,000 rows shaped like the server's
//                quote rows, written once and resent by a plain libdbus
//                sender to this host, in quote records per second;
//   quotes       records received per second, overall and per minute (with
//                the slowest second of each minute, so the outages show);
//   per minute   also the loop probe's p99 and maximum, and how late this
//                program's own driver sent an order at worst: a stall of the
//                whole machine shows there as well, one of the server alone
//                only in the probe;
//   orders       round trips p50, p99, max and count: all, and those whose
//                life stayed clear of the outages (from the drop until 10 s
//                after the restore); per reference id the lost status
//                notices (orders without a final status), the duplicated
//                ones (a notice equal to an earlier one) and notices after
//                the final one;
//   memory       the server's VmRSS at the end of every minute; the growth
//                from the start of the steady state to the end: the steady
//                state begins after two minutes (subscribed, two outages
//                ridden out, and the broker's trade tapes of 20,000 trades a
//                symbol full, which at this rate takes about 70 s), or at
//                half the run when the run is shorter than four minutes;
//                and how much of it is the order book's: the book keeps
//                every order for the life of the process (a host may ask
//                about any of them), so the orders sent in the steady state
//                times one record's heap bytes, measured in this process on
//                records shaped like the run's, is growth by design;
//   CPU          of the server (by thread), the bus daemon and this host in
//                the steady state, in percent of one core: where the load goes.
// It exits non-zero when a status notice was lost or duplicated, a notice
// followed a final one, a NewOrder call was refused, the memory grew by 10 %
// or more beyond the order book's records, or the setup failed.
//
//   build/default/bench/soak_bench [SECONDS [QUOTES_PER_SECOND]]   (defaults 60, 100000)
//
// Loopback only: the bus is a private dbus-daemon in a temporary folder.
#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "automation/dbus/dbus_wire_writer.h"
#include "brokersim/config.h"
#include "e2e_host.h"
#include "orders/order_book.h"
#include "protocol/bus_names.h"
#include "protocol/host_callback_members.h"

namespace {

using bench::AppendEmptyVariant;
using bench::AppendInt;
using bench::AppendVariant;
using bench::BusRoundTrip;
using bench::CallBlocking;
using bench::CallOk;
using bench::Clock;
using bench::Host;
using bench::HostCall;
using bench::InstancePath;
using bench::LinesAboutOrder;
using bench::LinesWith;
using bench::LoadAverage;
using bench::Millis;
using bench::OrderLedger;
using bench::OrderRecord;
using bench::ResidentKb;
using bench::Seconds;
using bench::ServerCall;
using bench::ServerOnBus;
using bench::StatusNotice;
using bench::ThreadTicks;
using bench::TotalTicks;
using bench::UsableCores;

constexpr int kSymbols = 100;
constexpr auto kOrderInterval = std::chrono::milliseconds(10);
constexpr auto kProbeInterval = std::chrono::milliseconds(100);
constexpr auto kOutageAt = std::chrono::seconds(30);  // into each minute
constexpr auto kOutageLength = std::chrono::seconds(5);
constexpr auto kSettleAfterOutage = std::chrono::seconds(10);
constexpr auto kDrainLimit = std::chrono::seconds(60);
constexpr double kGrowthLimitPercent = 10.0;
constexpr std::int32_t kQuoteServer = 0;
constexpr std::int32_t kOrderServer = 2;
constexpr std::int32_t kStatusFilled = 1;

// The heap bytes one order costs in the server's order book, which keeps
// every order of the run for the host to ask about: measured here, in this
// process, on records shaped like this run's orders (symbol, account, token
// and order number as the simulated brokerage makes them, both indexed).
double OrderBookBytesPerOrder() {
  constexpr int kOrders = 20'000;
  const double before = bench::HeapBytesInUse();
  orders::OrderBook book;
  base::MutexLock lock(book.OrderBookLock);
  for (int i = 1; i <= kOrders; ++i) {
    orders::TVXOrderServerItem record;
    record.Symbol = "IBM";
    record.Account = "DEMO1";
    record.OrderRefId = i;
    book.Add(std::move(record));
    orders::TVXOrderServerItem* added = book.FindByRefId(i);
    added->BrokerToken = "T" + std::to_string(10'000 + i);
    added->BrokerOrderNumber = std::to_string(1'010'000 + i);
    book.IndexToken(i);
    book.IndexOrderNumber(i);
  }
  return (bench::HeapBytesInUse() - before) / kOrders;
}

// --- the references ----------------------------------------------------------

// Quote records per second that a plain libdbus sender gets through the bus
// to the host: a 1,000-row DeliverQuoteBlock shaped like the server's
// level-one rows (11 field codes), written once and resent, each call waiting
// for its reply.
double QuotePathCeiling(DBusConnection* driver, double seconds) {
  DBusMessage* created = CallBlocking(
      driver,
      HostCall(protocol::kHostFactoryPath, protocol::kHostFactoryInterface, "CreateInstance"),
      5000);
  const std::string instance = InstancePath(created);
  if (created != nullptr) dbus_message_unref(created);
  if (instance.empty()) return -1;

  automation::DBusWireWriter writer;
  const protocol::MemberSpec& member = protocol::kHostMember<"DeliverQuoteBlock">;
  writer.Begin(protocol::kHostServiceName, instance, protocol::kHostInterface, member.name(),
               member.InSignature());
  const auto mark = writer.BeginArray(8);
  const com::Variant codes(std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 11, 13, 12, 14});
  for (int i = 0; i < 1000; ++i) {
    writer.BeginStruct();
    writer.String(std::string("SK") + static_cast<char>('A' + i % 26) + "AA");
    writer.Variant(codes);
    writer.Variant(com::Variant(std::vector<double>{46000.5 + i * 1e-6, 100, 101, 99, 100.25, 99.5,
                                                    12345, 100.2, 300, 100.3, 400}));
  }
  writer.EndArray(mark);
  writer.Finish(1);
  DBusMessage* block =
      dbus_message_demarshal(writer.data(), static_cast<int>(writer.size()), nullptr);
  if (block == nullptr) return -1;
  std::uint32_t serial = 0x40000000u;
  long calls = 0;
  bool ok = true;
  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (ok && Clock::now() < end) {
    DBusMessage* copy = dbus_message_copy(block);
    dbus_message_set_serial(copy, serial++);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(driver, copy, 5000, nullptr);
    dbus_message_unref(copy);
    ok = reply != nullptr;
    if (reply) dbus_message_unref(reply);
    ++calls;
  }
  const double rate = 1000.0 * static_cast<double>(calls) / Seconds(Clock::now() - start);
  dbus_message_unref(block);
  DBusMessage* release =
      HostCall(protocol::kHostFactoryPath, protocol::kHostFactoryInterface, "ReleaseInstance");
  const char* p = instance.c_str();
  dbus_message_append_args(release, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
  CallOk(driver, release);
  return ok ? rate : -1;
}

// --- processes ---------------------------------------------------------------

// CPU time of the server's threads, the bus daemon and this program at one
// moment.
struct CpuSample {
  std::map<std::string, long> server;
  long bus = 0;
  long self = 0;
};

CpuSample SampleCpu(pid_t server, pid_t bus) {
  return {ThreadTicks(server), bus ? TotalTicks(ThreadTicks(bus)) : 0,
          TotalTicks(ThreadTicks(::getpid()))};
}

// --- figures -----------------------------------------------------------------

struct Spread {
  std::size_t count = 0;
  double p50 = 0, p99 = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.p50 = values[values.size() / 2];
  s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
  s.max = values.back();
  return s;
}

std::string SpreadText(const Spread& s) {
  char text[160];
  std::snprintf(text, sizeof text, "p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  (%zu orders)", s.p50,
                s.p99, s.max, s.count);
  return text;
}

double Mb(long kb) { return static_cast<double>(kb) / 1024; }

// --- the run -----------------------------------------------------------------

// When the servers were taken down and brought back.
struct Outage {
  Clock::time_point down;
  Clock::time_point up;
};

// What each minute of the run saw.
struct Minute {
  std::uint64_t quotes = 0;
  std::uint64_t slowest_second = UINT64_MAX;
  std::vector<double> probe_ms;
  double driver_late_ms = 0;  // the most an order was sent after its time
  long rss_kb = 0;            // at the minute's end
};

class Soak {
 public:
  Soak(double seconds, double quotes_per_second)
      : seconds_(seconds),
        quotes_per_second_(quotes_per_second),
        // Each update carries a trade by the broker's trade probability, and
        // the host gets a record for the update and one for its trade.
        updates_per_symbol_(quotes_per_second /
                            (kSymbols * (1 + brokersim::SymbolSpec{}.trade_probability))),
        ledger_(static_cast<std::size_t>(seconds * 100) + 1000),
        host_(ledger_) {}
  ~Soak() = default;
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  int Run();

 private:
  bool StartServer();
  bool Subscribe();
  bool FirstOrderFills();
  void Drive();
  void Drain();
  int Report();

  void SendOrder(Clock::time_point now);
  void SendProbe(Clock::time_point now);
  void SetServers(bool up);
  void Send(DBusMessage* call, std::int32_t ref, const char* what, Clock::time_point sent = {});
  void TakeReplies(int timeout_ms);

  const double seconds_;
  const double quotes_per_second_;
  const double updates_per_symbol_;
  ServerOnBus program_{"orderserver_soak_bench"};
  OrderLedger ledger_;
  Host host_;

  // The driver's calls waiting for their answers, by serial.
  struct Pending {
    std::int32_t ref = 0;  // the order's; 0 for other calls
    const char* what = "";
    Clock::time_point sent{};  // set for loop probes
  };
  std::map<dbus_uint32_t, Pending> pending_;
  std::vector<std::string> call_errors_;
  bool sell_next_ = false;
  bool servers_down_ = false;

  // The run's figures.
  std::pair<double, double> ping_us_{};
  double ceiling_ = 0;
  double book_bytes_per_order_ = 0;
  Clock::time_point start_{}, steady_{}, end_{};
  std::vector<Minute> minutes_;
  std::vector<Outage> outages_;
  long rss_steady_kb_ = 0, rss_end_kb_ = 0;
  CpuSample cpu_steady_, cpu_end_;
  double drain_s_ = 0;
};

int Soak::Run() {
  if (!StartServer() || !Subscribe() || !FirstOrderFills()) {
    std::fprintf(stderr, "server output:\n%s\n", program_.Output().c_str());
    return 1;
  }
  Drive();
  Drain();
  const int result = Report();
  CallOk(program_.driver(),
         ServerCall(program_.instance(), protocol::kOrderServerInterface, "StopStreaming"));
  program_.StopServer();
  host_.Stop();
  return result;
}

bool Soak::StartServer() {
  if (!program_.StartBus(host_)) return false;
  // The references, while the server does not run yet.
  ping_us_ = BusRoundTrip(program_.driver(), 2000);
  ceiling_ = QuotePathCeiling(program_.driver(), 3.0);
  book_bytes_per_order_ = OrderBookBytesPerOrder();
  if (ping_us_.first < 0 || ceiling_ < 0) {
    std::fprintf(stderr, "soak_bench: the host does not answer\n");
    return false;
  }
  return program_.StartServer();
}

bool Soak::Subscribe() {
  if (!CallOk(program_.driver(),
              ServerCall(program_.instance(), protocol::kOrderServerInterface, "StartStreaming")) ||
      !testsupport::WaitUntil([&] { return host_.MarkerSeen(); })) {
    std::fprintf(stderr, "soak_bench: streaming did not start\n");
    return false;
  }
  // IBM, which the orders trade, and 99 stocks the broker makes on first use.
  std::vector<std::string> symbols = {"IBM"};
  for (int i = 0; symbols.size() < kSymbols; ++i) {
    std::string s = "SK";
    for (int n = i, k = 0; k < 3; ++k, n /= 26) s += static_cast<char>('A' + n % 26);
    symbols.push_back(s);
  }
  for (const std::string& symbol : symbols) {
    DBusMessage* add =
        ServerCall(program_.instance(), protocol::kOrderServerInterface, "AddSymbol");
    DBusMessageIter iter;
    dbus_message_iter_init_append(add, &iter);
    AppendVariant(&iter, symbol.c_str());
    DBusMessage* rate =
        ServerCall(protocol::kSimulatorPath, protocol::kSimulatorInterface, "SetUpdateRate");
    const char* text = symbol.c_str();
    dbus_message_append_args(rate, DBUS_TYPE_STRING, &text, DBUS_TYPE_DOUBLE, &updates_per_symbol_,
                             DBUS_TYPE_INVALID);
    if (!CallOk(program_.driver(), add) || !CallOk(program_.driver(), rate)) return false;
  }
  return true;
}

// The server holds orders until its first internet check after login; the
// run begins once a first order (reference id 1, left out of the figures) has
// its final status.
bool Soak::FirstOrderFills() {
  SendOrder(Clock::now());
  const bool done = testsupport::WaitUntil(
      [&] {
        TakeReplies(0);
        return ledger_.Final(1);
      },
      std::chrono::seconds(30));
  if (!done) std::fprintf(stderr, "soak_bench: the first order got no final status\n");
  return done;
}

void Soak::Send(DBusMessage* call, std::int32_t ref, const char* what, Clock::time_point sent) {
  dbus_uint32_t serial = 0;
  dbus_connection_send(program_.driver(), call, &serial);
  dbus_message_unref(call);
  pending_[serial] = {ref, what, sent};
}

void Soak::SendOrder(Clock::time_point now) {
  const std::int32_t ref = ledger_.Add(now);
  DBusMessage* order = ServerCall(program_.instance(), protocol::kOrderServerInterface, "NewOrder");
  DBusMessageIter iter;
  dbus_message_iter_init_append(order, &iter);
  AppendVariant(&iter, "IBM");
  AppendVariant(&iter, "");
  AppendInt(&iter, 2);  // a stock
  AppendVariant(&iter, "");
  AppendInt(&iter, sell_next_ ? 1 : 0);  // sell, buy
  AppendInt(&iter, 0);                   // a day order
  AppendInt(&iter, 0);                   // at the market
  AppendInt(&iter, 100);
  const double price = 0;
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_DOUBLE, &price);
  AppendInt(&iter, ref);
  AppendEmptyVariant(&iter);  // the default account
  sell_next_ = !sell_next_;
  Send(order, ref, "NewOrder");
}

// A call that the server's main loop answers and that changes nothing: how
// long the loop keeps a caller waiting.
void Soak::SendProbe(Clock::time_point now) {
  DBusMessage* call =
      ServerCall(program_.instance(), protocol::kOrderServerInterface, "Symbol2LCSymbol");
  DBusMessageIter iter;
  dbus_message_iter_init_append(call, &iter);
  AppendVariant(&iter, "IBM");
  Send(call, 0, "Symbol2LCSymbol", now);
}

void Soak::SetServers(bool up) {
  for (const std::int32_t server : {kQuoteServer, kOrderServer}) {
    DBusMessage* call =
        ServerCall(protocol::kSimulatorPath, protocol::kSimulatorInterface, "SetServerUp");
    const dbus_bool_t value = up ? TRUE : FALSE;
    dbus_message_append_args(call, DBUS_TYPE_INT32, &server, DBUS_TYPE_BOOLEAN, &value,
                             DBUS_TYPE_INVALID);
    Send(call, 0, "SetServerUp");
  }
  servers_down_ = !up;
}

// Reads and writes the driver's connection for at most `timeout_ms` and
// takes in the answers to its calls.
void Soak::TakeReplies(int timeout_ms) {
  dbus_connection_read_write(program_.driver(), timeout_ms);
  const auto now = Clock::now();
  while (DBusMessage* message = dbus_connection_pop_message(program_.driver())) {
    const int type = dbus_message_get_type(message);
    const auto it = pending_.find(dbus_message_get_reply_serial(message));
    if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
        it != pending_.end()) {
      const Pending& call = it->second;
      if (type == DBUS_MESSAGE_TYPE_ERROR) {
        DBusError error;
        dbus_error_init(&error);
        dbus_set_error_from_message(&error, message);
        call_errors_.push_back(std::string(call.what) + " " + std::to_string(call.ref) + ": " +
                               error.name + " " + (error.message ? error.message : ""));
        dbus_error_free(&error);
        if (call.ref > 0) ledger_.Refused(call.ref);
      } else if (call.sent != Clock::time_point{} && call.sent >= start_ && !minutes_.empty()) {
        minutes_.back().probe_ms.push_back(Millis(now - call.sent));
      }
      pending_.erase(it);
    }
    dbus_message_unref(message);
  }
}

void Soak::Drive() {
  const auto run =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_));
  const auto steady_after = std::chrono::duration_cast<Clock::duration>(
      seconds_ >= 240 ? std::chrono::duration<double>(120.0)
                      : std::chrono::duration<double>(seconds_ / 2));
  start_ = Clock::now();
  const auto end = start_ + run;
  auto next_order = start_;
  auto next_probe = start_;
  auto next_second = start_ + std::chrono::seconds(1);
  auto next_down = start_ + kOutageAt;
  auto next_up = Clock::time_point::max();  // while an outage lasts: its end
  bool steady_taken = false;
  std::uint64_t quotes_before = host_.Quotes();
  int second = 0;
  minutes_.emplace_back();
  for (;;) {
    const auto now = Clock::now();
    if (now >= end) break;
    if (now >= next_order) {
      Minute& minute = minutes_.back();
      minute.driver_late_ms = std::max(minute.driver_late_ms, Millis(now - next_order));
      SendOrder(now);
      next_order += kOrderInterval;
      if (next_order < now - std::chrono::milliseconds(100)) next_order = now;  // far behind
    }
    if (now >= next_probe) {
      SendProbe(now);
      next_probe += kProbeInterval;
    }
    if (now >= next_second) {
      if (second > 0 && second % 60 == 0) minutes_.emplace_back();
      const std::uint64_t quotes = host_.Quotes();
      Minute& minute = minutes_.back();
      minute.quotes += quotes - quotes_before;
      minute.slowest_second = std::min(minute.slowest_second, quotes - quotes_before);
      quotes_before = quotes;
      next_second += std::chrono::seconds(1);
      if (++second % 60 == 0) minute.rss_kb = ResidentKb(program_.server_pid());
    }
    if (now >= next_down) {
      SetServers(false);
      outages_.push_back({now, now + kOutageLength});
      next_up = now + kOutageLength;
      next_down += std::chrono::minutes(1);
    }
    if (now >= next_up) {
      SetServers(true);
      outages_.back().up = now;
      next_up = Clock::time_point::max();
    }
    if (!steady_taken && now >= start_ + steady_after) {
      steady_taken = true;
      steady_ = now;
      rss_steady_kb_ = ResidentKb(program_.server_pid());
      cpu_steady_ = SampleCpu(program_.server_pid(), program_.bus_pid());
    }
    const auto wake = std::min({next_order, next_probe, next_second, end, next_down, next_up});
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
    TakeReplies(static_cast<int>(std::clamp<long>(wait.count(), 0, 1000)));
  }
  end_ = Clock::now();
  cpu_end_ = SampleCpu(program_.server_pid(), program_.bus_pid());
  // What arrived in the last, partial second.
  minutes_.back().quotes += host_.Quotes() - quotes_before;
  if (minutes_.back().rss_kb == 0) minutes_.back().rss_kb = ResidentKb(program_.server_pid());
}

// No more orders; the servers back; every order answered, within a bound.
void Soak::Drain() {
  if (servers_down_) {
    SetServers(true);
    outages_.back().up = Clock::now();
  }
  const auto start = Clock::now();
  while (Clock::now() - start < kDrainLimit && (ledger_.Outstanding() > 0 || !pending_.empty())) {
    TakeReplies(100);
  }
  drain_s_ = Seconds(Clock::now() - start);
  rss_end_kb_ = ResidentKb(program_.server_pid());
}

int Soak::Report() {
  const double run_s = Seconds(end_ - start_);
  std::printf(
      "Soak: %.0f s; %d stocks at %.0f updates/s each, for %.0f quote records/s; a market "
      "order every %lld ms; quote and order servers down %lld s at 0:%02lld of every "
      "minute\n",
      run_s, kSymbols, updates_per_symbol_, quotes_per_second_,
      static_cast<long long>(kOrderInterval.count()), static_cast<long long>(kOutageLength.count()),
      static_cast<long long>(kOutageAt.count()));
  std::printf("Machine: %d cores usable (%ld online); load average at the end %s\n", UsableCores(),
              ::sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());
  std::printf("References, this run, before the server started:\n");
  std::printf("  bus round trip (a ping to the host)       median %5.0f us  p99 %5.0f us\n",
              ping_us_.first, ping_us_.second);
  std::printf(
      "  quote path ceiling (1,000-row DeliverQuoteBlock, 11 codes a row, written once\n"
      "  and resent by a plain libdbus sender to this host)  %8.0f quote records/s\n",
      ceiling_);
  std::printf("  the order book's heap bytes per order (20,000 records like this run's)  %.0f\n",
              book_bytes_per_order_);

  // Quotes, and the minutes.
  std::uint64_t total = 0;
  for (const Minute& m : minutes_) total += m.quotes;
  const double overall = static_cast<double>(total) / run_s;
  std::printf("Quotes received: %.0f records/s over the run (%.2f x the ceiling): %" PRIu64
              " level-one and %" PRIu64 " trade records in %.0f s; %" PRIu64
              " symbol information records; %" PRIu64 " delivery calls\n",
              overall, overall / ceiling_, host_.LevelOne(), host_.Trades(), run_s,
              host_.InfoRecords(), host_.Deliveries());

  const std::vector<OrderRecord> orders = ledger_.Copy();
  std::vector<double> all_ms, clear_ms;
  std::vector<std::vector<double>> minute_ms(minutes_.size());
  int lost = 0, duplicates = 0, after_final = 0, refused = 0, other_finals = 0;
  std::map<std::int32_t, int> finals;
  for (const OrderRecord& o : orders) {
    if (o.refused) {
      ++refused;
      continue;
    }
    duplicates += o.duplicates;
    after_final += o.after_final;
    if (!o.final_at) {
      ++lost;
      continue;
    }
    ++finals[o.final_status];
    if (o.final_status != kStatusFilled) ++other_finals;
    if (o.final_status != kStatusFilled || o.sent < start_) continue;
    const double ms = Millis(*o.final_at - o.sent);
    all_ms.push_back(ms);
    const auto minute = static_cast<std::size_t>(Seconds(o.sent - start_) / 60);
    minute_ms[std::min(minute, minute_ms.size() - 1)].push_back(ms);
    bool clear = true;
    for (const Outage& outage : outages_) {
      clear = clear && (*o.final_at < outage.down || o.sent > outage.up + kSettleAfterOutage);
    }
    if (clear) clear_ms.push_back(ms);
  }

  std::printf(
      "  minute  quotes/s  slowest second  orders filled  round trip p50     p99  "
      "loop probe p99     max  driver late  server VmRSS\n");
  for (std::size_t m = 0; m < minutes_.size(); ++m) {
    const Minute& minute = minutes_[m];
    const double span = std::min(run_s - 60.0 * static_cast<double>(m), 60.0);
    const Spread trips = SpreadOf(minute_ms[m]);
    const Spread probes = SpreadOf(minute.probe_ms);
    std::printf(
        "  %6zu  %8.0f  %14.0f  %13zu  %11.1f ms %6.1f ms  %11.1f ms %6.1f ms  %8.1f ms  "
        "%9.1f MB\n",
        m + 1, static_cast<double>(minute.quotes) / span,
        minute.slowest_second == UINT64_MAX ? 0.0 : static_cast<double>(minute.slowest_second),
        trips.count, trips.p50, trips.p99, probes.p99, probes.max, minute.driver_late_ms,
        Mb(minute.rss_kb));
  }

  std::printf(
      "Orders: %zu sent (and one before the run), %zu filled in the run; NewOrder to its "
      "Filled notice:\n",
      orders.size() - 1, all_ms.size());
  std::printf("  all                      %s\n", SpreadText(SpreadOf(all_ms)).c_str());
  std::printf("  clear of the outages     %s\n", SpreadText(SpreadOf(clear_ms)).c_str());
  std::printf(
      "  per reference id: lost status notices %d, duplicated %d, after the final one %d; "
      "NewOrder refused %d; final other than Filled %d; notices for unknown ids %d\n",
      lost, duplicates, after_final, refused, other_finals, ledger_.Unknown());
  if (other_finals > 0) {
    std::printf("  final statuses:");
    for (const auto& [status, n] : finals) std::printf(" %d x %d", status, n);
    std::printf("; the first orders that did not fill:\n");
    int shown = 0;
    for (std::size_t i = 0; i < orders.size() && shown < 5; ++i) {
      const OrderRecord& o = orders[i];
      if (!o.final_at || o.final_status == kStatusFilled) continue;
      ++shown;
      std::printf("    reference id %zu, sent at %.2f s, final after %.1f ms, notices:", i + 1,
                  Seconds(o.sent - start_), Millis(*o.final_at - o.sent));
      for (const StatusNotice& n : o.notices) {
        std::printf(" (%d, %d, %g)", n.status, n.filled, n.price);
      }
      std::printf("\n");
      for (const std::string& line : LinesAboutOrder(program_.Output(), i + 1)) {
        std::printf("      server log: %s\n", line.c_str());
      }
    }
  }
  std::printf("  every order answered %.1f s after the last was sent (limit %lld s)\n", drain_s_,
              static_cast<long long>(kDrainLimit.count()));
  for (std::size_t i = 0; i < call_errors_.size() && i < 10; ++i) {
    std::printf("  call error: %s\n", call_errors_[i].c_str());
  }

  // Memory. The order book keeps every order for the life of the process,
  // so its part of the growth is the orders' own; the limit applies to the
  // growth beyond it, where a leak would show.
  const auto percent_of_start = [&](double kb) {
    return rss_steady_kb_ > 0 ? 100.0 * kb / static_cast<double>(rss_steady_kb_) : 0;
  };
  std::size_t steady_orders = 0;
  for (const OrderRecord& o : orders) steady_orders += o.sent >= steady_ ? 1 : 0;
  const double grown_kb = static_cast<double>(rss_end_kb_ - rss_steady_kb_);
  const double book_kb = book_bytes_per_order_ * static_cast<double>(steady_orders) / 1024;
  const double growth = percent_of_start(grown_kb - book_kb);
  std::printf(
      "Server memory (VmRSS): %.1f MB at %.0f s (the start of the steady state: %s), "
      "%.1f MB at the end: %+.1f %%, %.2f MB per 1,000 orders sent in the steady state\n",
      Mb(rss_steady_kb_), Seconds(steady_ - start_),
      seconds_ >= 240 ? "after two minutes" : "half the run", Mb(rss_end_kb_),
      percent_of_start(grown_kb),
      grown_kb / 1024 * 1000 / static_cast<double>(std::max<std::size_t>(steady_orders, 1)));
  std::printf(
      "  of which the order book's records: %zu orders x %.0f bytes (measured here) = %.1f MB "
      "(%+.1f %%); growth beyond them %+.1f %% (limit %.0f %%)\n",
      steady_orders, book_bytes_per_order_, book_kb / 1024, percent_of_start(book_kb), growth,
      kGrowthLimitPercent);

  // CPU.
  const double steady_s = Seconds(end_ - steady_);
  const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const auto percent = [&](long ticks) {
    return 100.0 * static_cast<double>(ticks) / hz / steady_s;
  };
  std::vector<std::pair<long, std::string>> threads;
  for (const auto& [name, t] : cpu_end_.server) {
    const auto before = cpu_steady_.server.find(name);
    threads.push_back({t - (before == cpu_steady_.server.end() ? 0 : before->second), name});
  }
  std::sort(threads.rbegin(), threads.rend());
  std::printf("CPU in the steady state (%.0f s), %% of one core: server %.0f (", steady_s,
              percent(TotalTicks(cpu_end_.server) - TotalTicks(cpu_steady_.server)));
  for (std::size_t i = 0; i < threads.size() && i < 5; ++i) {
    std::printf("%s%s %.0f", i ? ", " : "", threads[i].second.c_str(), percent(threads[i].first));
  }
  std::printf("), bus daemon %.0f, this host %.0f\n", percent(cpu_end_.bus - cpu_steady_.bus),
              percent(cpu_end_.self - cpu_steady_.self));

  // The server's own account of the run.
  const std::string log = program_.Output();
  const auto shed = LinesWith(log, "Market data:");
  std::printf("Server log: %zu quote-server logins, %zu shedding episodes\n",
              LinesWith(log, "Quote Server connected").size(),
              LinesWith(log, "updates were dropped").size());
  for (const std::string& line : shed) std::printf("  %s\n", line.c_str());

  std::vector<std::string> failures;
  if (lost > 0) failures.push_back("lost status notices");
  if (duplicates > 0) failures.push_back("duplicated status notices");
  if (after_final > 0) failures.push_back("notices after the final one");
  if (refused > 0) failures.push_back("refused NewOrder calls");
  if (growth >= kGrowthLimitPercent) failures.push_back("memory growth");
  return bench::Verdict(failures, 2);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const double rate = argc > 2 ? std::atof(argv[2]) : 100000.0;
  if (!(seconds > 0) || !(rate > 0)) {
    std::fprintf(stderr, "usage: soak_bench [SECONDS [QUOTES_PER_SECOND]]\n");
    return 1;
  }
  dbus_threads_init_default();
  Soak soak(seconds, rate);
  return soak.Run();
}
