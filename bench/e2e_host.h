// What the benchmarks that drive the real program end to end share: a private
// dbus-daemon in a temporary folder with the orderserver program on it
// (ServerOnBus: headless, a temporary home whose settings file holds the
// simulated brokerage's demo credentials with AutoConnect, waited for until
// it is logged in with order processing started); the host's callback
// component on a connection and thread of its own (Host), which reads every
// quote record and hands the order status notices to an OrderLedger; plain
// libdbus call helpers; the lines of the server's log; readings of processes
// from /proc.
//
// Threads: Host runs its own thread and touches the ledger only through its
// lock; OrderLedger may be used from any thread. ServerOnBus and the driver
// connection it holds belong to the thread that made them (the kernel ends
// the programs it starts when that thread dies). A connection from Connect
// is used by one thread at a time. Call dbus_threads_init_default() first.
// Error texts go to standard error under the program's name.
//
// Loopback only: the bus is a private dbus-daemon in a temporary folder.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"
#include "child_process.h"

namespace bench {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d);
double Millis(Clock::duration d);

// --- libdbus helpers ---------------------------------------------------------

// A private connection to the bus, registered. Null when it failed.
DBusConnection* Connect(const std::string& address);
void Disconnect(DBusConnection* bus);

void AppendVariant(DBusMessageIter* iter, const char* text);
// The empty value: a variant holding an empty `av`.
void AppendEmptyVariant(DBusMessageIter* iter);
void AppendInt(DBusMessageIter* iter, std::int32_t value);

DBusMessage* ServerCall(const std::string& path, const char* interface, const char* member);
DBusMessage* HostCall(const std::string& path, const char* interface, const char* member);

// Sends `call` (taking it) and waits for the answer: the reply, or null after
// an error (written to standard error unless `quiet`).
DBusMessage* CallBlocking(DBusConnection* bus, DBusMessage* call, int timeout_ms,
                          bool quiet = false);
bool CallOk(DBusConnection* bus, DBusMessage* call, int timeout_ms = 20000);

// The object path a CreateInstance reply carries ("" when none).
std::string InstancePath(DBusMessage* reply);

// --- what the host received about the orders ---------------------------------

// Filled, cancelled, not found, not connected, error, rejected.
bool IsFinal(std::int32_t status);

struct StatusNotice {
  bool found = false;
  std::int32_t status = -1;
  std::int32_t filled = 0;
  double price = 0;
  bool operator==(const StatusNotice&) const = default;
};

struct OrderRecord {
  Clock::time_point sent{};
  bool refused = false;  // NewOrder answered with an error
  std::vector<StatusNotice> notices;
  std::vector<Clock::time_point> notice_times;  // when each notice arrived
  std::optional<Clock::time_point> final_at;
  std::int32_t final_status = -1;
  int duplicates = 0;   // notices equal to an earlier one of the order
  int after_final = 0;  // other notices after the final one
};

// The orders by reference id (1, 2, ...): the driver adds them, the host
// thread records their notices.
class OrderLedger {
 public:
  explicit OrderLedger(std::size_t expected) { orders_.reserve(expected); }

  std::int32_t Add(Clock::time_point sent) EXCLUDES(lock_);
  void Refused(std::int32_t ref) EXCLUDES(lock_);
  void Notice(std::int32_t ref, const StatusNotice& notice, Clock::time_point at) EXCLUDES(lock_);
  bool Final(std::int32_t ref) EXCLUDES(lock_);
  // Orders neither refused nor finished.
  int Outstanding() EXCLUDES(lock_);
  std::vector<OrderRecord> Copy() EXCLUDES(lock_);
  int Unknown() EXCLUDES(lock_);
  // Status notices received in all, and when the last one arrived (the epoch
  // of the clock when none has).
  std::uint64_t NoticeCount() EXCLUDES(lock_);
  Clock::time_point LastNoticeAt() EXCLUDES(lock_);

 private:
  OrderRecord* Find(std::int32_t ref) REQUIRES(lock_);

  base::Mutex lock_;
  std::vector<OrderRecord> orders_ GUARDED_BY(lock_);
  int unknown_ GUARDED_BY(lock_) = 0;  // notices for reference ids never sent
  std::uint64_t notices_ GUARDED_BY(lock_) = 0;
  Clock::time_point last_notice_at_ GUARDED_BY(lock_){};
};

// --- the host ----------------------------------------------------------------

// The host's callback component on a connection and thread of its own:
// answers the factory and every instance call, reads and counts the quote
// records of the deliveries, and hands the order status notices to the
// ledger.
class Host {
 public:
  explicit Host(OrderLedger& ledger) : ledger_(ledger) {}
  ~Host() { Stop(); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool Start(const std::string& address);
  void Stop();

  // Level-one records and trade records (time, trade price and size).
  std::uint64_t LevelOne() const { return level_one_.load(std::memory_order_relaxed); }
  std::uint64_t Trades() const { return trades_.load(std::memory_order_relaxed); }
  std::uint64_t Quotes() const { return LevelOne() + Trades(); }
  std::uint64_t InfoRecords() const { return info_.load(std::memory_order_relaxed); }
  bool MarkerSeen() const { return marker_.load(std::memory_order_relaxed) > 0; }
  std::uint64_t Deliveries() const { return deliveries_.load(std::memory_order_relaxed); }

 private:
  struct Numbers {
    double sum = 0;
    bool doubles = false;  // an array of doubles
    double second = -1;    // the second element, -1 when none
  };

  void Run();
  void Handle(DBusMessage* message);
  void StatusNoticeArrived(DBusMessage* message);
  void ReadQuotes(DBusMessageIter* args);
  bool ReadRecord(DBusMessageIter* iter, bool symbol_in_variant);
  static Numbers ReadNumbers(DBusMessageIter* variant);

  OrderLedger& ledger_;
  DBusConnection* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // The host thread's own.
  int instances_ = 0;
  double checksum_ = 0;
  // Read by the driver.
  std::atomic<std::uint64_t> level_one_{0};
  std::atomic<std::uint64_t> trades_{0};
  std::atomic<std::uint64_t> info_{0};
  std::atomic<std::uint64_t> marker_{0};
  std::atomic<std::uint64_t> deliveries_{0};
};

// Median and 99th percentile of pings to the host over the bus, in µs; -1
// each when the host does not answer.
std::pair<double, double> BusRoundTrip(DBusConnection* driver, int count);

// --- the program under test --------------------------------------------------

// The private bus, the host on it, the driver's connection and the server
// program, in a temporary folder named after `prefix`. Everything it started
// ends with it.
class ServerOnBus {
 public:
  explicit ServerOnBus(const std::string& prefix) : dir_(prefix) {}
  ~ServerOnBus() { Disconnect(driver_); }
  ServerOnBus(const ServerOnBus&) = delete;
  ServerOnBus& operator=(const ServerOnBus&) = delete;

  // Writes the settings file (demo credentials, AutoConnect, no internet
  // reference time), starts the bus, `host` on it and the driver's
  // connection. `host` must outlive this object's use of the bus.
  bool StartBus(Host& host);
  // Starts the program and waits until it serves its factory (the driver's
  // instance is made then), is logged in with the order and permission
  // servers connected (at most 30 s), and has order processing started.
  bool StartServer();
  // Asks the program to end (SIGTERM) and waits for it, at most 20 s.
  void StopServer();

  DBusConnection* driver() const { return driver_; }
  // The driver's instance of the server.
  const std::string& instance() const { return instance_; }
  pid_t server_pid() const { return server_ ? server_->pid() : 0; }
  pid_t bus_pid() const { return bus_pid_; }
  // What the program wrote (its log lines among it); "" before it started.
  std::string Output() const { return server_ ? server_->Output() : std::string(); }

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::DBusDaemon> daemon_;
  std::unique_ptr<testsupport::ChildProcess> server_;
  DBusConnection* driver_ = nullptr;
  std::string instance_;
  pid_t bus_pid_ = 0;
};

// --- the server's log --------------------------------------------------------

// Lines of `text` that contain `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part);

// The lines of the server's log about order `ref_id` ("Order 12 ..."), each
// with the indented lines that continue it.
std::vector<std::string> LinesAboutOrder(const std::string& log, std::size_t ref_id);

// Prints "Result: PASS" and returns 0 when `failures` is empty; otherwise
// prints "Result: FAIL:" with each failure and returns `failed`.
int Verdict(const std::vector<std::string>& failures, int failed);

// --- processes ---------------------------------------------------------------

// VmRSS of a process in kB; 0 when it cannot be read.
long ResidentKb(pid_t pid);

// CPU time (user and system, in clock ticks) of a process's threads by
// name; threads of one name are added up.
std::map<std::string, long> ThreadTicks(pid_t pid);
long TotalTicks(const std::map<std::string, long>& ticks);

// The bus daemon's process id, as the bus reports it; 0 when it does not.
pid_t BusDaemonPid(DBusConnection* driver);

int UsableCores();
std::string LoadAverage();

}  // namespace bench
