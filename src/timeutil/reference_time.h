// TNTPForm: the reference clock, the computer's clock corrected by internet
// time servers.
//
// Shortly after start the controller calls StartReferenceTime, which runs one
// measurement on a background thread (TasInitNTPTimeStamp): if the internet
// is reachable, up to six refreshes, each asking every server listed in
// "NIST.ini" once and averaging the valid answers, until one gives a time.
// The offset of that time from the local clock is then kept for the rest of
// the run, and ReferenceNow is the local clock plus the offset (before any
// measurement, and when none succeeds, the local clock alone).
//
// "NIST.ini" in the given folder lists one server per line: the text before
// the first "," is the server ("host" or "host:port", port 123 by default);
// blank lines are passed over. Without the file nothing is measured.
//
// There is no window: the object is plain state. Threads: ReferenceNow,
// HasReferenceOffset and ReferenceOffset may be called from any thread; the
// offset is stored before the flag and both are atomic, so a reader sees
// either no offset or the whole one. LoadServerList, RefreshReferenceOffset
// and QueryReferenceTime belong to the measuring thread (tests call them
// directly instead of starting the thread); QueryGuard keeps two queries
// apart. The destructor waits for a running measurement to end, which it
// shortens by asking it to stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/try_critical_section.h"
#include "timeutil/sntp_client.h"

namespace timeutil {

using runtime::TDateTime;

// Answers whether the internet is reachable, asked once before a measurement.
using InternetCheck = std::function<bool()>;

// True when the system has a default route (/proc/net/route or
// /proc/net/ipv6_route): the simple stand-in for an internet connection.
bool DefaultRouteExists();
// The same question asked of the two tables' texts.
bool HasDefaultRoute(const std::string& ipv4_routes, const std::string& ipv6_routes);

// UTC to the computer's local time, with the C library's offset at that time.
TDateTime ComputerUniversalToLocal(TDateTime utc);

struct ReferenceTimeOptions {
  std::uint32_t ReceiveTimeoutMs = kSntpReceiveTimeoutMs;
  InternetCheck IsInternetConnected = DefaultRouteExists;
  // Turns a server's UTC time into local time.
  std::function<TDateTime(TDateTime)> UniversalToLocal = ComputerUniversalToLocal;
};

class TNTPForm {
 public:
  // `folder` holds "NIST.ini" (the program's folder). REQUIRES: `clock`
  // outlives the object.
  TNTPForm(std::string folder, runtime::Clock& clock, ReferenceTimeOptions options = {});
  ~TNTPForm();
  TNTPForm(const TNTPForm&) = delete;
  TNTPForm& operator=(const TNTPForm&) = delete;

  // Starts the one-shot measuring thread. Called once, on the main thread.
  void StartReferenceTime();

  // The local clock plus the measured offset, or the local clock alone.
  TDateTime ReferenceNow();
  bool HasReferenceOffset() const { return has_reference_offset_.load(std::memory_order_acquire); }
  // Days; meaningful only when HasReferenceOffset().
  double ReferenceOffset() const { return reference_offset_.load(std::memory_order_acquire); }

  // Measuring-thread operations.
  // Reads "NIST.ini" into Servers (replacing the list); true when it names
  // at least one server.
  bool LoadServerList();
  // Opens the client if needed, queries once and, on an answer, publishes
  // the offset; closes the client again.
  void RefreshReferenceOffset();
  // The averaged reference time (local), carried forward to now, or 0 when
  // no server gave a valid answer.
  TDateTime QueryReferenceTime();

  // Measuring-thread state, for tests.
  bool Active() const { return sntp_.Active(); }
  const std::vector<std::string>& Servers() const { return servers_; }
  const std::vector<bool>& Answered() const { return answered_; }
  const SntpClient& IdSNTP1() const { return sntp_; }

 private:
  friend class TasInitNTPTimeStamp;

  // The measuring thread's body after its internet check.
  void Measure();
  bool OpenClient();
  bool Stopping() const;
  void MeasurementEnded();

  const std::string folder_;
  runtime::Clock& clock_;
  const ReferenceTimeOptions options_;

  // Measuring-thread state (one measuring thread; QueryGuard keeps queries apart).
  SntpClient sntp_;
  std::vector<std::string> servers_;
  std::vector<std::uint32_t> request_ticks_;
  std::vector<bool> answered_;
  runtime::TasTryCriticalSection QueryGuard;

  // Published result: the offset is stored before the flag.
  std::atomic<double> reference_offset_{0.0};
  std::atomic<bool> has_reference_offset_{false};

  std::atomic<bool> stopping_{false};
  std::mutex measuring_lock_;
  std::condition_variable measuring_ended_;
  int measuring_threads_ = 0;  // guarded by measuring_lock_
};

}  // namespace timeutil
