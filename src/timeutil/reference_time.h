// TNTPForm: the reference clock, the computer's clock corrected by internet
// time servers.
//
// Shortly after start the controller calls StartReferenceTime, which runs one
// measurement on a background thread (TasInitNTPTimeStamp): if the internet
// is reachable, up to six refreshes, each asking every server listed in
// "NIST.ini" once and averaging the valid answers, until one gives a time.
// The offset of that time from the local clock is then kept for the rest of
// the run, and ReferenceNow is the local clock plus the offset (before any
// measurement, and when none succeeds, the local clock alone). The
// measurement is one-shot: a later start request, while it runs or after it
// ended, does nothing.
//
// "NIST.ini" in the given folder lists one server per line: the text before
// the first "," is the server ("host" or "host:port", port 123 by default);
// blank lines are passed over. Without the file nothing is measured.
//
// There is no window: the object is plain state. Threads: StartReferenceTime
// and the destructor belong to the owner's thread; ReferenceNow,
// HasReferenceOffset and ReferenceOffset may be called from any thread (the
// offset is stored before the flag and both are atomic, so a reader sees
// either no offset or the whole one). LoadServerList, RefreshReferenceOffset
// and QueryReferenceTime belong to the measuring thread (tests call them
// directly instead of starting the thread); QueryGuard keeps two queries
// apart.
//
// The destructor asks a running measurement to stop and waits for it at most
// StopWaitMs: a name lookup cannot be interrupted. A measurement that
// outlasts the wait keeps its own state alive and, from the destructor's
// return on, touches neither the clock nor the options' callbacks (except
// Resolve, see there); it ends when its lookup returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.h"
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

inline constexpr std::uint32_t kReferenceStopWaitMs = 1000;

// The largest "NIST.ini" that is read. A larger one (or one that is not a
// regular file: a FIFO, a link to a device) is refused, the refusal is
// recorded through the failure hook, and nothing is measured.
inline constexpr std::size_t kMaxServerListBytes = 64 * 1024;

// The servers a "NIST.ini" text names, in file order: of each line, the text
// before its first ",", without surrounding blanks; blank lines give none.
std::vector<std::string> ParseServerList(std::string_view text);

struct ReferenceTimeOptions {
  std::uint32_t ReceiveTimeoutMs = kSntpReceiveTimeoutMs;
  InternetCheck IsInternetConnected = DefaultRouteExists;
  // Turns a server's UTC time into local time.
  std::function<TDateTime(TDateTime)> UniversalToLocal = ComputerUniversalToLocal;
  // Finds the servers' addresses. It may still be running when the destructor
  // returns, so it must not refer to anything that ends with the form.
  SntpResolver Resolve = SystemResolve;
  // The destructor's bound on its wait for a running measurement.
  std::uint32_t StopWaitMs = kReferenceStopWaitMs;
};

class TNTPForm {
 public:
  // `folder` holds "NIST.ini" (the program's folder). REQUIRES: `clock`
  // outlives the object.
  TNTPForm(std::string folder, runtime::Clock& clock, ReferenceTimeOptions options = {});
  ~TNTPForm();
  TNTPForm(const TNTPForm&) = delete;
  TNTPForm& operator=(const TNTPForm&) = delete;

  // Starts the one-shot measuring thread, unless a measurement has already
  // started. Throws when the thread cannot be made; a later call tries again.
  void StartReferenceTime();

  // The local clock plus the measured offset, or the local clock alone.
  TDateTime ReferenceNow();
  bool HasReferenceOffset() const;
  // Days; meaningful only when HasReferenceOffset().
  double ReferenceOffset() const;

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
  bool Active() const;
  const std::vector<std::string>& Servers() const;
  const std::vector<bool>& Answered() const;
  const SntpClient& IdSNTP1() const;

 private:
  friend class TasInitNTPTimeStamp;
  // The measurement's state, shared with the measuring thread, which keeps it
  // alive for as long as it runs.
  class Measurement;

  runtime::Clock& clock_;
  const std::uint32_t stop_wait_ms_;
  const std::shared_ptr<Measurement> measurement_;
};

}  // namespace timeutil
