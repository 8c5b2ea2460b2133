#include "timeutil/reference_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

#include "base/file_text.h"
#include "base/swallowed_failure.h"
#include "base/thread_annotations.h"
#include "com/apartment.h"
#include "runtime/tas_thread.h"
#include "runtime/terminating.h"
#include "runtime/try_critical_section.h"

namespace timeutil {
namespace {

constexpr int kMaxRefreshes = 6;
constexpr const char* kServerListFile = "NIST.ini";
constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteReject = 0x200;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The routing tables are a line per route; a megabyte is thousands of routes.
constexpr std::size_t kMaxRouteTableBytes = 1 << 20;

std::string ReadRouteTable(const char* path) {
  base::FileText table = base::ReadFileText(path, kMaxRouteTableBytes);
  return std::move(table.text);  // empty when it cannot be read
}

}  // namespace

// Everything a measurement uses. The form and the measuring thread share it,
// so a thread that outlasts the form's bounded wait still has its client,
// lists and flags.
//
// The form's clock and callbacks are lent, not owned: the thread uses them
// only through WithLent, under lent_lock_, and the form takes them back
// (Stop) before it is destroyed, so no use can begin or still run afterwards.
// Calls that may block long (the queries, with their name lookups) run
// outside that lock.
//
// The client and the lists belong to one thread at a time: the measuring
// thread (Begin lets only one start per form) or a test that calls the
// measuring operations directly without starting it.
class TNTPForm::Measurement {
 public:
  Measurement(std::string folder, runtime::Clock& clock, const ReferenceTimeOptions& options)
      : folder_(std::move(folder)),
        sntp_(options.ReceiveTimeoutMs, options.Resolve),
        lent_(Lent{&clock, options.IsInternetConnected, options.UniversalToLocal}) {}

  // The one-shot start: true for the first call only, until StartFailed.
  bool Begin() EXCLUDES(measuring_lock_) {
    base::MutexLock lock(measuring_lock_);
    if (started_) return false;
    started_ = true;
    running_ = true;
    return true;
  }
  // The thread could not be made: no measurement runs, and a later start may try.
  void StartFailed() EXCLUDES(measuring_lock_) {
    base::MutexLock lock(measuring_lock_);
    started_ = false;
    running_ = false;
    measuring_changed_.NotifyAll();
  }
  // The measuring thread's last act.
  void Ended() EXCLUDES(measuring_lock_) {
    base::MutexLock lock(measuring_lock_);
    running_ = false;
    measuring_changed_.NotifyAll();
  }

  // Asks a running measurement to stop, waits for its end at most `limit`,
  // then takes back the lent clock and callbacks.
  void Stop(std::chrono::milliseconds limit) EXCLUDES(measuring_lock_, lent_lock_) {
    stopping_.store(true, std::memory_order_release);
    {
      base::MutexLock lock(measuring_lock_);
      measuring_changed_.WaitFor(measuring_lock_, limit,
                                 [this]() REQUIRES(measuring_lock_) { return !running_; });
    }
    base::MutexLock lock(lent_lock_);
    lent_.reset();
  }

  // The thread's body: checks the internet, then measures.
  void Run() {
    bool internet = false;
    WithLent(
        [&](Lent& lent) { internet = lent.is_internet_connected && lent.is_internet_connected(); });
    if (!internet) return;
    for (int attempt = 0; attempt < kMaxRefreshes; ++attempt) {
      RefreshReferenceOffset();
      if (HasReferenceOffset() || Stopping()) break;
    }
  }

  bool LoadServerList();
  void RefreshReferenceOffset();
  TDateTime QueryReferenceTime();

  bool HasReferenceOffset() const { return has_reference_offset_.load(std::memory_order_acquire); }
  double ReferenceOffset() const { return reference_offset_.load(std::memory_order_acquire); }

  const SntpClient& Client() const { return sntp_; }
  const std::vector<std::string>& Servers() const { return servers_; }
  const std::vector<bool>& Answered() const { return answered_; }

 private:
  // What the form lends: its clock and its callbacks.
  struct Lent {
    runtime::Clock* clock;
    InternetCheck is_internet_connected;
    std::function<TDateTime(TDateTime)> universal_to_local;
  };

  // Runs `use` on the lent clock and callbacks while the form lends them;
  // false once it has taken them back.
  template <class Use>
  bool WithLent(Use use) EXCLUDES(lent_lock_) {
    base::MutexLock lock(lent_lock_);
    if (!lent_) return false;
    use(*lent_);
    return true;
  }

  bool OpenClient();
  // One server's UTC time; nullopt for no answer. May block in a name lookup.
  std::optional<TDateTime> AskServer(const std::string& server);
  bool Stopping() const {
    return stopping_.load(std::memory_order_acquire) || runtime::ApplicationTerminating();
  }

  const std::string folder_;

  // Measuring-thread state (see above).
  SntpClient sntp_;
  std::vector<std::string> servers_;
  std::vector<std::uint32_t> request_ticks_;
  std::vector<bool> answered_;
  runtime::TasTryCriticalSection QueryGuard;

  // Published result: the offset is stored before the flag.
  std::atomic<double> reference_offset_{0.0};
  std::atomic<bool> has_reference_offset_{false};
  std::atomic<bool> stopping_{false};

  // The two locks are never held together.
  base::Mutex measuring_lock_;
  base::CondVar measuring_changed_;
  bool started_ GUARDED_BY(measuring_lock_) = false;
  bool running_ GUARDED_BY(measuring_lock_) = false;

  base::Mutex lent_lock_;
  std::optional<Lent> lent_ GUARDED_BY(lent_lock_);  // empty once the form took it back
};

// The one-shot measuring thread. Holds the measurement's state until its end.
class TasInitNTPTimeStamp final : public runtime::TasThread {
 public:
  explicit TasInitNTPTimeStamp(std::shared_ptr<TNTPForm::Measurement> measurement)
      : TasThread("reference time"), measurement_(std::move(measurement)) {
    SetFreeOnTerminate(true);
    SetPriority(Priority::kBelowNormal);
    Start();
    WaitUntilWaitingForStart(5);
    SignalStart();
  }

 private:
  void Execute() override {
    com::ApartmentScope apartment;
    WaitForStartSignal();
    try {
      measurement_->Run();
    } catch (...) {
      // A failed measurement leaves the reference clock on the local clock.
      base::RecordSwallowedFailure("reference time measurement");
    }
  }
  void DoTerminate() override { measurement_->Ended(); }

  const std::shared_ptr<TNTPForm::Measurement> measurement_;
};

bool HasDefaultRoute(const std::string& ipv4_routes, const std::string& ipv6_routes) {
  std::istringstream v4(ipv4_routes);
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) {
      continue;
    }
    const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if (destination == "00000000" && mask == "00000000" && (f & kRouteUp) && !(f & kRouteReject) &&
        iface != "lo") {
      return true;
    }
  }
  std::istringstream v6(ipv6_routes);
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, source, source_prefix, next_hop, metric, refcnt, use, flags,
        iface;
    if (!(fields >> destination >> prefix >> source >> source_prefix >> next_hop >> metric >>
          refcnt >> use >> flags >> iface)) {
      continue;
    }
    const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if (destination == std::string(32, '0') && prefix == "00" && (f & kRouteUp) &&
        !(f & kRouteReject) && iface != "lo") {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ParseServerList(std::string_view text) {
  std::vector<std::string> servers;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::string_view server = TrimBlanks(line.substr(0, line.find(',')));
    if (!server.empty()) servers.emplace_back(server);
  }
  return servers;
}

bool DefaultRouteExists() {
  try {
    return HasDefaultRoute(ReadRouteTable("/proc/net/route"),
                           ReadRouteTable("/proc/net/ipv6_route"));
  } catch (...) {
    base::RecordSwallowedFailure("default route check");
    return false;
  }
}

TDateTime ComputerUniversalToLocal(TDateTime utc) {
  const std::int64_t ms = runtime::ToUnixMs(utc);
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return utc + static_cast<double>(local.tm_gmtoff) / 86400.0;
}

TNTPForm::TNTPForm(std::string folder, runtime::Clock& clock, ReferenceTimeOptions options)
    : clock_(clock),
      stop_wait_ms_(options.StopWaitMs),
      measurement_(std::make_shared<Measurement>(std::move(folder), clock, options)) {}

TNTPForm::~TNTPForm() { measurement_->Stop(std::chrono::milliseconds(stop_wait_ms_)); }

void TNTPForm::StartReferenceTime() {
  // One measurement per form: a second one would share the first one's client
  // and server list.
  if (!measurement_->Begin()) return;
  try {
    new TasInitNTPTimeStamp(measurement_);  // frees itself when done
  } catch (...) {
    measurement_->StartFailed();
    throw;
  }
}

TDateTime TNTPForm::ReferenceNow() {
  const TDateTime local = clock_.Now();
  if (!HasReferenceOffset()) return local;
  return local + ReferenceOffset();
}

bool TNTPForm::HasReferenceOffset() const { return measurement_->HasReferenceOffset(); }
double TNTPForm::ReferenceOffset() const { return measurement_->ReferenceOffset(); }
bool TNTPForm::LoadServerList() { return measurement_->LoadServerList(); }
void TNTPForm::RefreshReferenceOffset() { measurement_->RefreshReferenceOffset(); }
TDateTime TNTPForm::QueryReferenceTime() { return measurement_->QueryReferenceTime(); }
bool TNTPForm::Active() const { return measurement_->Client().Active(); }
const std::vector<std::string>& TNTPForm::Servers() const { return measurement_->Servers(); }
const std::vector<bool>& TNTPForm::Answered() const { return measurement_->Answered(); }
const SntpClient& TNTPForm::IdSNTP1() const { return measurement_->Client(); }

bool TNTPForm::Measurement::LoadServerList() {
  servers_.clear();
  const base::FileText list =
      base::ReadFileText(std::filesystem::path(folder_) / kServerListFile, kMaxServerListBytes);
  if (list.outcome == base::FileText::Outcome::kRefused) {
    // Measured without servers: the reference clock stays on the local clock.
    base::RecordFailure("reference time server list", list.problem);
  }
  servers_ = ParseServerList(list.text);
  request_ticks_.assign(servers_.size(), 0);
  answered_.assign(servers_.size(), false);
  return !servers_.empty();
}

std::optional<TDateTime> TNTPForm::Measurement::AskServer(const std::string& server) {
  try {
    return sntp_.QueryUtc(server);
  } catch (...) {
    base::RecordSwallowedFailure("reference time query");
    return std::nullopt;  // counts as no answer
  }
}

bool TNTPForm::Measurement::OpenClient() {
  if (!sntp_.Active() && LoadServerList()) sntp_.Open();
  return sntp_.Active();
}

void TNTPForm::Measurement::RefreshReferenceOffset() {
  OpenClient();
  TDateTime reference = 0;
  if (QueryGuard.TryEnter()) {
    try {
      reference = QueryReferenceTime();
    } catch (...) {
      base::RecordSwallowedFailure("reference time refresh");
      reference = 0;
    }
    QueryGuard.Leave();  // only a refresh that entered the guard leaves it
  }
  if (reference != 0) {
    WithLent([&](Lent& lent) {
      reference_offset_.store(reference - lent.clock->Now(), std::memory_order_release);
      has_reference_offset_.store(true, std::memory_order_release);
    });
  }
  sntp_.Close();
}

TDateTime TNTPForm::Measurement::QueryReferenceTime() {
  bool opened_here = false;
  if (!sntp_.Active()) {
    opened_here = OpenClient();
    if (!opened_here) return 0;
  }
  answered_.assign(servers_.size(), false);
  int answers = 0;
  double sum = 0;
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    if (!WithLent([&](Lent& lent) { request_ticks_[i] = lent.clock->TickCount(); })) break;
    const std::optional<TDateTime> utc = AskServer(servers_[i]);  // no lock held: may block
    const bool still_lent = WithLent([&](Lent& lent) {
      if (utc) {
        ++answers;
        sum += lent.universal_to_local(*utc);
        answered_[i] = true;
      }
      lent.clock->Sleep(0);
    });
    if (!still_lent || Stopping()) break;
  }
  TDateTime result = 0;
  if (!Stopping() && answers > 0) {
    // Each answer is carried forward by the time since its server was asked.
    WithLent([&](Lent& lent) {
      const std::uint32_t now = lent.clock->TickCount();
      double aging_ms = 0;
      for (std::size_t i = 0; i < servers_.size(); ++i) {
        if (answered_[i]) aging_ms += static_cast<std::uint32_t>(now - request_ticks_[i]);
      }
      result = (aging_ms / 1000.0 / 86400.0 + sum) / answers;
    });
  }
  if (opened_here) sntp_.Close();
  return result;
}

}  // namespace timeutil
