/*
 * Implements the end-to-end bench pieces on plain libdbus. The Host thread polls its connection,
 * pops each message and dispatches it in Handle. Quote deliveries go through ReadQuotes,
 * ReadRecord and ReadNumbers, which count records into atomics the driver reads. Status notices
 * are parsed and passed to the OrderLedger, which keys orders by their position in a vector under
 * one mutex. ServerOnBus needs StartBus (settings, daemon, host, driver connection) before
 * StartServer, which polls the new program until it serves, is logged in and has order processing
 * started.
 */
#include "e2e_host.h"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "controller/settings_file.h"
#include "hostfeed/field_codes.h"
#include "protocol/bus_names.h"
#include "protocol/host_callback_members.h"
#include "server/settings.h"

namespace bench {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// --- libdbus helpers ---------------------------------------------------------

DBusConnection* Connect(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  // A private connection must also be registered with the bus before it can own names or be
  // addressed by them.
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  if (bus != nullptr && !dbus_bus_register(bus, &error)) {
    // libdbus requires a private connection to be closed before its last reference is dropped,
    // here and in Disconnect.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
  }
  if (bus == nullptr) {
    std::fprintf(stderr, "%s: bus: %s\n", program_invocation_short_name, error.message);
  }
  dbus_error_free(&error);
  return bus;
}

void Disconnect(DBusConnection* bus) {
  if (bus == nullptr) return;
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

void AppendVariant(DBusMessageIter* iter, const char* text) {
  DBusMessageIter v;
  dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, "s", &v);
  // append_basic takes the address of the `const char*`, not the string itself.
  dbus_message_iter_append_basic(&v, DBUS_TYPE_STRING, &text);
  dbus_message_iter_close_container(iter, &v);
}

void AppendEmptyVariant(DBusMessageIter* iter) {
  DBusMessageIter v, array;
  // The variant's signature is "av", and the array is opened and closed with no elements, so the
  // value is an empty array of variants.
  dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, "av", &v);
  dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "v", &array);
  dbus_message_iter_close_container(&v, &array);
  dbus_message_iter_close_container(iter, &v);
}

void AppendInt(DBusMessageIter* iter, std::int32_t value) {
  // Copied into a dbus_int32_t because append_basic reads through a pointer of the exact wire
  // type.
  dbus_int32_t v = value;
  dbus_message_iter_append_basic(iter, DBUS_TYPE_INT32, &v);
}

DBusMessage* ServerCall(const std::string& path, const char* interface, const char* member) {
  return dbus_message_new_method_call(protocol::kServiceName, path.c_str(), interface, member);
}

DBusMessage* HostCall(const std::string& path, const char* interface, const char* member) {
  return dbus_message_new_method_call(protocol::kHostServiceName, path.c_str(), interface, member);
}

DBusMessage* CallBlocking(DBusConnection* bus, DBusMessage* call, int timeout_ms, bool quiet) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, timeout_ms, &error);
  if (reply == nullptr && !quiet) {
    std::fprintf(stderr, "%s: %s.%s: %s\n", program_invocation_short_name,
                 dbus_message_get_interface(call), dbus_message_get_member(call), error.message);
  }
  dbus_error_free(&error);
  // The call is released on every path, so callers must not touch it afterwards; a non-null reply
  // belongs to the caller.
  dbus_message_unref(call);
  return reply;
}

bool CallOk(DBusConnection* bus, DBusMessage* call, int timeout_ms) {
  DBusMessage* reply = CallBlocking(bus, call, timeout_ms);
  if (reply == nullptr) return false;
  dbus_message_unref(reply);
  return true;
}

std::string InstancePath(DBusMessage* reply) {
  const char* path = nullptr;
  if (reply == nullptr ||
      !dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
    return {};
  }
  return path;
}

// --- what the host received about the orders ---------------------------------

bool IsFinal(std::int32_t status) {
  // Statuses 1, 3, 4, 5, 6 and 8 end an order; any other value, such as 2 or 7, leaves it open.
  return status == 1 || status == 3 || status == 4 || status == 5 || status == 6 || status == 8;
}

std::int32_t OrderLedger::Add(Clock::time_point sent) {
  base::MutexLock lock(lock_);
  // The reference id is the new size, so the first order gets 1, the second 2; Find maps it back
  // to index ref - 1.
  orders_.emplace_back().sent = sent;
  return static_cast<std::int32_t>(orders_.size());
}

void OrderLedger::Refused(std::int32_t ref) {
  base::MutexLock lock(lock_);
  if (OrderRecord* order = Find(ref)) order->refused = true;
}

void OrderLedger::Notice(std::int32_t ref, const StatusNotice& notice, Clock::time_point at) {
  base::MutexLock lock(lock_);
  ++notices_;
  last_notice_at_ = at;
  OrderRecord* order = Find(ref);
  if (order == nullptr) {
    ++unknown_;
    return;
  }
  // The duplicate test comes first, so a repeat of an earlier notice counts only as a duplicate
  // even after the final one; either way the notice is still recorded.
  if (std::find(order->notices.begin(), order->notices.end(), notice) != order->notices.end()) {
    ++order->duplicates;
  } else if (order->final_at) {
    ++order->after_final;
  }
  order->notices.push_back(notice);
  order->notice_times.push_back(at);
  // Only the first final notice sets final_at and final_status; later final ones are kept in the
  // lists but change neither.
  if (!order->final_at && IsFinal(notice.status)) {
    order->final_at = at;
    order->final_status = notice.status;
  }
}

bool OrderLedger::Final(std::int32_t ref) {
  base::MutexLock lock(lock_);
  const OrderRecord* order = Find(ref);
  return order != nullptr && order->final_at.has_value();
}

int OrderLedger::Outstanding() {
  base::MutexLock lock(lock_);
  int n = 0;
  // Each bool adds 0 or 1, so refused and finished orders drop out.
  for (const OrderRecord& o : orders_) n += !o.refused && !o.final_at;
  return n;
}

std::vector<OrderRecord> OrderLedger::Copy() {
  base::MutexLock lock(lock_);
  return orders_;
}

int OrderLedger::Unknown() {
  base::MutexLock lock(lock_);
  return unknown_;
}

std::uint64_t OrderLedger::NoticeCount() {
  base::MutexLock lock(lock_);
  return notices_;
}

Clock::time_point OrderLedger::LastNoticeAt() {
  base::MutexLock lock(lock_);
  return last_notice_at_;
}

OrderRecord* OrderLedger::Find(std::int32_t ref) {
  // Zero, negative and not-yet-added ids give null; id 3 is index 2.
  if (ref < 1 || static_cast<std::size_t>(ref) > orders_.size()) return nullptr;
  return &orders_[static_cast<std::size_t>(ref) - 1];
}

// --- the host ----------------------------------------------------------------

bool Host::Start(const std::string& address) {
  bus_ = Connect(address);
  if (bus_ == nullptr) return false;
  DBusError error;
  dbus_error_init(&error);
  // DO_NOT_QUEUE makes the request fail at once when another connection owns the name, instead of
  // waiting in line for it.
  const int got =
      dbus_bus_request_name(bus_, protocol::kHostServiceName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
  dbus_error_free(&error);
  if (got != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "%s: the host's bus name is taken\n", program_invocation_short_name);
    return false;
  }
  // The thread starts only once the name is held, so every call it sees is addressed to the host.
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Host::Stop() {
  stop_.store(true);
  // The connection is closed only after the thread has joined, since Run reads and writes it until
  // then.
  if (thread_.joinable()) thread_.join();
  Disconnect(bus_);
  bus_ = nullptr;
}

void Host::Run() {
  // Wakes at least every 50 ms to check stop_; read_write returns false once the connection is
  // lost, which also ends the loop.
  while (!stop_.load(std::memory_order_relaxed) && dbus_connection_read_write(bus_, 50)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus_)) {
      Handle(message);
      dbus_message_unref(message);
    }
  }
  // Pushes out replies still queued when the loop ends.
  dbus_connection_flush(bus_);
}

void Host::Handle(DBusMessage* message) {
  // Signals, replies and errors get no answer.
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
  const char* member = dbus_message_get_member(message);
  // Every method call is answered; members not handled below get an empty successful reply.
  DBusMessage* reply = dbus_message_new_method_return(message);
  if (std::strcmp(member, "CreateInstance") == 0) {
    const std::string path =
        std::string(protocol::kHostFactoryPath) + "/Instance" + std::to_string(++instances_);
    const char* p = path.c_str();
    dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
  } else if (const protocol::MemberSpec* called = protocol::FindHostCallbackMember(member);
             called == &protocol::kHostMember<"OnOrderStatusUpdate">) {
    StatusNoticeArrived(message);
  } else if (called == &protocol::kHostMember<"DeliverQuote"> ||
             called == &protocol::kHostMember<"DeliverQuotes10"> ||
             called == &protocol::kHostMember<"DeliverQuoteBlock">) {
    // Counts delivery calls, not records; one block call may carry many records.
    deliveries_.fetch_add(1, std::memory_order_relaxed);
    DBusMessageIter iter;
    if (dbus_message_iter_init(message, &iter)) ReadQuotes(&iter);
  }
  dbus_connection_send(bus_, reply, nullptr);
  dbus_message_unref(reply);
}

void Host::StatusNoticeArrived(DBusMessage* message) {
  // The arrival time is taken before parsing, so parsing cost is not part of the measured latency.
  const Clock::time_point at = Clock::now();
  dbus_int32_t ref = 0, status = 0, filled = 0;
  dbus_bool_t found = FALSE;
  double price = 0;
  // Expects (int32 ref, bool found, int32 status, int32 filled, double price); a notice of any
  // other shape is dropped.
  if (dbus_message_get_args(message, nullptr, DBUS_TYPE_INT32, &ref, DBUS_TYPE_BOOLEAN, &found,
                            DBUS_TYPE_INT32, &status, DBUS_TYPE_INT32, &filled, DBUS_TYPE_DOUBLE,
                            &price, DBUS_TYPE_INVALID)) {
    ledger_.Notice(ref, {found != FALSE, status, filled, price}, at);
  }
}

// DeliverQuoteBlock: one a(svv); DeliverQuote and DeliverQuotes10: records
// of three variants (symbol, field codes, values).
void Host::ReadQuotes(DBusMessageIter* args) {
  // Block form: one array whose structs hold the symbol as a plain string followed by the two
  // variants.
  if (dbus_message_iter_get_arg_type(args) == DBUS_TYPE_ARRAY) {
    DBusMessageIter rows;
    dbus_message_iter_recurse(args, &rows);
    while (dbus_message_iter_get_arg_type(&rows) == DBUS_TYPE_STRUCT) {
      DBusMessageIter row;
      dbus_message_iter_recurse(&rows, &row);
      ReadRecord(&row, /*symbol_in_variant=*/false);
      dbus_message_iter_next(&rows);
    }
    return;
  }
  // Each successful ReadRecord leaves `args` after its three variants, so the loop ends when the
  // next argument is no variant or the message is used up.
  while (dbus_message_iter_get_arg_type(args) == DBUS_TYPE_VARIANT) {
    if (!ReadRecord(args, /*symbol_in_variant=*/true)) return;
  }
}

// Reads a record's symbol, field codes and values, leaving `iter` after
// them; false when the record is cut short.
bool Host::ReadRecord(DBusMessageIter* iter, bool symbol_in_variant) {
  const char* symbol = "";
  // For the block form `iter` already points at the string; otherwise the string sits inside the
  // first variant.
  DBusMessageIter text = *iter;
  if (symbol_in_variant) dbus_message_iter_recurse(iter, &text);
  if (dbus_message_iter_get_arg_type(&text) == DBUS_TYPE_STRING) {
    dbus_message_iter_get_basic(&text, &symbol);
  }
  // A record with no argument after the symbol, or after the codes, is cut short and stops the
  // reading.
  if (!dbus_message_iter_next(iter)) return false;
  const Numbers codes = ReadNumbers(iter);
  if (!dbus_message_iter_next(iter)) return false;
  const Numbers values = ReadNumbers(iter);
  checksum_ += codes.sum + values.sum;
  // The marker record is counted apart, whatever values it carries.
  if (std::strcmp(symbol, "##MBT##") == 0) {
    marker_.fetch_add(1, std::memory_order_relaxed);
  } else if (!values.doubles) {
    info_.fetch_add(1, std::memory_order_relaxed);  // symbol information: mixed values
  } else if (codes.second == hostfeed::kFieldTradePrice) {
    trades_.fetch_add(1, std::memory_order_relaxed);
  } else {
    level_one_.fetch_add(1, std::memory_order_relaxed);
  }
  // Moves past the values; when nothing follows, the iterator ends up invalid and the caller's
  // loop stops.
  dbus_message_iter_next(iter);
  return true;
}

// The numbers of a variant that holds a number or an array of them.
Host::Numbers Host::ReadNumbers(DBusMessageIter* variant) {
  Numbers out;
  DBusMessageIter inner;
  dbus_message_iter_recurse(variant, &inner);
  // Only arrays are read; anything else leaves sum 0, doubles false and second -1.
  if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_ARRAY) return out;
  const int element = dbus_message_iter_get_element_type(&inner);
  DBusMessageIter items;
  dbus_message_iter_recurse(&inner, &items);
  const void* data = nullptr;
  int n = 0;
  if (element == DBUS_TYPE_DOUBLE) {
    out.doubles = true;
    // The fixed array points into the message, which stays alive until Handle releases it.
    dbus_message_iter_get_fixed_array(&items, &data, &n);
    const auto* v = static_cast<const double*>(data);
    for (int i = 0; i < n; ++i) out.sum += v[i];
    // With a single element, second stays -1.
    if (n > 1) out.second = v[1];
  } else if (element == DBUS_TYPE_INT32) {
    dbus_message_iter_get_fixed_array(&items, &data, &n);
    const auto* v = static_cast<const dbus_int32_t*>(data);
    for (int i = 0; i < n; ++i) out.sum += v[i];
    if (n > 1) out.second = v[1];
  }
  return out;
}

std::pair<double, double> BusRoundTrip(DBusConnection* driver, int count) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    DBusMessage* reply = CallBlocking(
        driver, HostCall(protocol::kHostFactoryPath, "org.freedesktop.DBus.Peer", "Ping"), 5000);
    if (reply == nullptr) return {-1, -1};
    us.push_back(Millis(Clock::now() - start) * 1000);
    dbus_message_unref(reply);
  }
  std::sort(us.begin(), us.end());
  // Both percentiles are taken from the sorted samples; with 100 pings they are us[50] and us[99].
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// --- the program under test --------------------------------------------------

bool ServerOnBus::StartBus(Host& host) {
  for (const char* sub : {"home", "data", "run"}) {
    std::filesystem::create_directories(dir_.path() / sub);
  }
  server::ControllerSettings settings;
  settings.Username = "DEMOUSER";
  settings.Password = "demo";
  settings.AutoConnect = true;
  settings.UseInternetReferenceTime = false;
  // The settings file goes into the home folder the program is later given with --home.
  if (!controller::SaveSettings(dir_.path() / "home" / "ORDERSERVER.INI", settings).ok()) {
    std::fprintf(stderr, "%s: cannot write the settings file\n", program_invocation_short_name);
    return false;
  }
  daemon_ = std::make_unique<testsupport::DBusDaemon>(
      dir_.path(), dir_.path() / "data",
      std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", (dir_.path() / "run").string()}});
  if (daemon_->address().empty()) {
    std::fprintf(stderr, "%s: no dbus-daemon\n", program_invocation_short_name);
    return false;
  }
  // The host claims its name before the driver connects, so the server can reach it as soon as it
  // starts.
  if (!host.Start(daemon_->address())) return false;
  driver_ = Connect(daemon_->address());
  if (driver_ == nullptr) return false;
  // Stays 0 when the bus does not report its process id.
  bus_pid_ = BusDaemonPid(driver_);
  return true;
}

bool ServerOnBus::StartServer() {
  server_ = std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{ORDERSERVER_BIN, "--headless", "--home",
                               (dir_.path() / "home").string()},
      std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", daemon_->address()},
                                         {"XDG_DATA_HOME", (dir_.path() / "data").string()},
                                         {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()}},
      dir_.path() / "server.log");
  // Polled quietly because calls fail until the program owns its name; the first path returned
  // becomes the driver's instance.
  if (!testsupport::WaitUntil([&] {
        DBusMessage* reply = CallBlocking(
            driver_,
            ServerCall(protocol::kFactoryPath, protocol::kFactoryInterface, "CreateInstance"), 2000,
            /*quiet=*/true);
        instance_ = InstancePath(reply);
        if (reply != nullptr) dbus_message_unref(reply);
        return !instance_.empty();
      })) {
    std::fprintf(stderr, "%s: the server does not serve\n", program_invocation_short_name);
    return false;
  }
  // Logged in, with the order and permission servers up.
  const bool connected = testsupport::WaitUntil(
      [&] {
        DBusMessage* get = ServerCall(instance_, protocol::kPropertiesInterface, "Get");
        const char* iface = protocol::kOrderServerInterface;
        const char* name = "Connected";
        dbus_message_append_args(get, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                 DBUS_TYPE_INVALID);
        DBusMessage* reply = CallBlocking(driver_, get, 2000, /*quiet=*/true);
        if (reply == nullptr) return false;
        DBusMessageIter iter, value;
        dbus_bool_t up = FALSE;
        if (dbus_message_iter_init(reply, &iter) &&
            dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
          dbus_message_iter_recurse(&iter, &value);
          if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_BOOLEAN) {
            dbus_message_iter_get_basic(&value, &up);
          }
        }
        dbus_message_unref(reply);
        const std::string log = server_->Output();
        // Besides the Connected property, both log lines must have appeared, so each poll reads
        // the whole output so far.
        return up && log.find("Order Server connected") != std::string::npos &&
               log.find("Permission Server connected") != std::string::npos;
      },
      std::chrono::seconds(30));
  if (!connected) {
    std::fprintf(stderr, "%s: the server did not log in\n", program_invocation_short_name);
    return false;
  }
  // Uses CallOk's default 20 s timeout.
  return CallOk(driver_,
                ServerCall(instance_, protocol::kOrderServerInterface, "StartOrderProcessing"));
}

void ServerOnBus::StopServer() {
  if (!server_) return;
  server_->Signal(SIGTERM);
  server_->Wait(std::chrono::seconds(20));
}

// --- the server's log --------------------------------------------------------

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LinesAboutOrder(const std::string& log, std::size_t ref_id) {
  // A match must be followed by a space or the end of the line, so "Order 1" does not match "Order
  // 12".
  const std::string head = "Order " + std::to_string(ref_id);
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  bool continuing = false;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(head);
    const bool about = at != std::string::npos &&
                       (at + head.size() == line.size() || line[at + head.size()] == ' ');
    // A line starting with a space continues the block only directly after a matching line or
    // another continuation.
    if (about || (continuing && line.rfind(' ', 0) == 0)) {
      lines.push_back(line);
      continuing = true;
    } else {
      continuing = false;
    }
  }
  return lines;
}

int Verdict(const std::vector<std::string>& failures, int failed) {
  if (failures.empty()) {
    std::printf("Result: PASS\n");
    return 0;
  }
  std::printf("Result: FAIL:");
  for (const std::string& f : failures) std::printf(" %s;", f.c_str());
  std::printf("\n");
  return failed;
}

// --- processes ---------------------------------------------------------------

long ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Skips the six characters of "VmRSS:"; atol passes the spaces and stops at " kB".
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

std::map<std::string, long> ThreadTicks(pid_t pid) {
  std::map<std::string, long> ticks;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  // With `ec`, a process that has gone or cannot be read yields an empty map instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // The thread name sits in parentheses and may itself contain spaces or ')', so the last ')'
    // ends it.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) {
      continue;
    }
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Token i is stat field i + 3, so i == 11 is field 14 (utime) and i == 12 is field 15 (stime).
    for (int i = 0; i < 13 && rest >> field; ++i) {
      if (i == 11) utime = std::atol(field.c_str());
      if (i == 12) stime = std::atol(field.c_str());
    }
    // Threads that share a name add into one entry.
    ticks[stat.substr(open + 1, close - open - 1)] += utime + stime;
  }
  return ticks;
}

long TotalTicks(const std::map<std::string, long>& ticks) {
  long total = 0;
  for (const auto& [name, t] : ticks) total += t;
  return total;
}

pid_t BusDaemonPid(DBusConnection* driver) {
  DBusMessage* call =
      dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID");
  // Asks the bus for the process that owns the bus's own name, which is the daemon itself.
  const char* name = "org.freedesktop.DBus";
  dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  DBusMessage* reply = CallBlocking(driver, call, 5000, /*quiet=*/true);
  if (reply == nullptr) return 0;
  dbus_uint32_t pid = 0;
  dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
  dbus_message_unref(reply);
  return static_cast<pid_t>(pid);
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs in the calling thread's affinity mask; -1 when it cannot be read.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  // The first three fields of /proc/loadavg: the 1, 5 and 15 minute averages.
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace bench
