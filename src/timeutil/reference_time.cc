#include "timeutil/reference_time.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "com/apartment.h"
#include "runtime/tas_thread.h"
#include "runtime/terminating.h"

namespace timeutil {
namespace {

constexpr int kMaxRefreshes = 6;
constexpr const char* kServerListFile = "NIST.ini";
constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteReject = 0x200;

std::string TrimBlanks(const std::string& s) {
  std::size_t first = 0, last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The one-shot measuring thread: checks the internet, then measures.
class TasInitNTPTimeStamp final : public runtime::TasThread {
 public:
  explicit TasInitNTPTimeStamp(TNTPForm& form) : TasThread("reference time"), form_(form) {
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
      if (form_.options_.IsInternetConnected && form_.options_.IsInternetConnected()) {
        form_.Measure();
      }
    } catch (...) {
      // A failed measurement leaves the reference clock on the local clock.
    }
  }
  void DoTerminate() override { form_.MeasurementEnded(); }

  TNTPForm& form_;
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

bool DefaultRouteExists() {
  try {
    return HasDefaultRoute(ReadWholeFile("/proc/net/route"), ReadWholeFile("/proc/net/ipv6_route"));
  } catch (...) {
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
    : folder_(std::move(folder)),
      clock_(clock),
      options_(std::move(options)),
      sntp_(options_.ReceiveTimeoutMs) {}

TNTPForm::~TNTPForm() {
  stopping_.store(true, std::memory_order_release);
  std::unique_lock lock(measuring_lock_);
  measuring_ended_.wait(lock, [this] { return measuring_threads_ == 0; });
}

void TNTPForm::StartReferenceTime() {
  {
    std::lock_guard lock(measuring_lock_);
    ++measuring_threads_;
  }
  try {
    new TasInitNTPTimeStamp(*this);  // frees itself when done
  } catch (...) {
    MeasurementEnded();
    throw;
  }
}

void TNTPForm::MeasurementEnded() {
  std::lock_guard lock(measuring_lock_);
  --measuring_threads_;
  measuring_ended_.notify_all();
}

TDateTime TNTPForm::ReferenceNow() {
  const TDateTime local = clock_.Now();
  if (!HasReferenceOffset()) return local;
  return local + ReferenceOffset();
}

bool TNTPForm::Stopping() const {
  return stopping_.load(std::memory_order_acquire) || runtime::ApplicationTerminating();
}

void TNTPForm::Measure() {
  for (int attempt = 0; attempt < kMaxRefreshes; ++attempt) {
    RefreshReferenceOffset();
    if (HasReferenceOffset() || Stopping()) break;
  }
}

bool TNTPForm::LoadServerList() {
  servers_.clear();
  std::ifstream in(std::filesystem::path(folder_) / kServerListFile);
  std::string line;
  while (in && std::getline(in, line)) {
    const std::string server = TrimBlanks(line.substr(0, line.find(',')));
    if (!server.empty()) servers_.push_back(server);
  }
  request_ticks_.assign(servers_.size(), 0);
  answered_.assign(servers_.size(), false);
  return !servers_.empty();
}

bool TNTPForm::OpenClient() {
  if (!sntp_.Active() && LoadServerList()) sntp_.Open();
  return sntp_.Active();
}

void TNTPForm::RefreshReferenceOffset() {
  OpenClient();
  TDateTime reference = 0;
  if (QueryGuard.TryEnter()) {
    try {
      reference = QueryReferenceTime();
    } catch (...) {
      reference = 0;
    }
    QueryGuard.Leave();  // only a refresh that entered the guard leaves it
  }
  if (reference != 0) {
    reference_offset_.store(reference - clock_.Now(), std::memory_order_release);
    has_reference_offset_.store(true, std::memory_order_release);
  }
  sntp_.Close();
}

TDateTime TNTPForm::QueryReferenceTime() {
  bool opened_here = false;
  if (!sntp_.Active()) {
    opened_here = OpenClient();
    if (!opened_here) return 0;
  }
  answered_.assign(servers_.size(), false);
  int answers = 0;
  double sum = 0;
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    request_ticks_[i] = clock_.TickCount();
    std::optional<TDateTime> utc;
    try {
      utc = sntp_.QueryUtc(servers_[i]);
    } catch (...) {
      utc.reset();  // counts as no answer
    }
    if (utc) {
      ++answers;
      sum += options_.UniversalToLocal(*utc);
      answered_[i] = true;
    }
    clock_.Sleep(0);
    if (Stopping()) break;
  }
  TDateTime result = 0;
  if (!Stopping() && answers > 0) {
    // Each answer is carried forward by the time since its server was asked.
    const std::uint32_t now = clock_.TickCount();
    double aging_ms = 0;
    for (std::size_t i = 0; i < servers_.size(); ++i) {
      if (answered_[i]) aging_ms += static_cast<std::uint32_t>(now - request_ticks_[i]);
    }
    result = (aging_ms / 1000.0 / 86400.0 + sum) / answers;
  }
  if (opened_here) sntp_.Close();
  return result;
}

}  // namespace timeutil
