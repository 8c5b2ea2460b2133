// The ping side of the internet check: an ICMP echo client and TasPingCheck,
// the thread that pings a reference host once a second unless market data
// has just arrived.
//
// TasPingCheck runs its own thread (made once, at start, only when the
// settings ask for pings); IsPingReachable and ReportNetworkActivity may be
// called from any thread: StateLock guards the verdict and the last
// activity. The thread frees itself when it ends; its owner calls Terminate
// before the application's terminating flag is set and then forgets it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/tas_thread.h"

namespace session {

// One ICMP echo request and its reply.
class EchoClient {
 public:
  virtual ~EchoClient() = default;
  // Sends one echo request to `host` and waits up to `timeout_ms` for its
  // reply. The number of reply bytes received, 0 when none came in time; an
  // error when the request could not be sent (an unknown host, no socket).
  virtual base::Result<int> Echo(const std::string& host, std::uint16_t sequence,
                                 std::uint32_t timeout_ms) = 0;
};

// ICMP over an unprivileged datagram socket where the kernel allows it, else
// over a raw socket (which needs privileges). IPv4 only.
class IcmpEchoClient final : public EchoClient {
 public:
  base::Result<int> Echo(const std::string& host, std::uint16_t sequence,
                         std::uint32_t timeout_ms) override;
};

inline constexpr std::uint32_t kPingReplyTimeoutMs = 1000;
inline constexpr double kNetworkActivityWindowDays = 2.0 / 86400.0;  // 2 seconds

class TasPingCheck final : public runtime::TasThread {
 public:
  // Makes the thread, waiting at its start gate, freeing itself when it ends.
  static TasPingCheck* Create(runtime::Clock& clock, std::unique_ptr<EchoClient> client);

  // Sets the host and the pause after each pass, then opens the gate.
  void Begin(std::string host, std::int32_t interval_ms);

  bool IsPingReachable() EXCLUDES(StateLock);
  void ReportNetworkActivity(runtime::TDateTime time) EXCLUDES(StateLock);

 private:
  TasPingCheck(runtime::Clock& clock, std::unique_ptr<EchoClient> client);
  void Execute() override;

  runtime::Clock& clock_;
  std::unique_ptr<EchoClient> client_;
  // Written before the gate opens, read by the thread after it.
  std::string PingHost;
  std::int32_t PingIntervalMs = 1000;
  std::string last_failure_;  // thread only: a failure is recorded when it changes

  base::Mutex StateLock;
  bool Reachable GUARDED_BY(StateLock) = false;
  runtime::TDateTime LastActivity GUARDED_BY(StateLock) = 0;
};

}  // namespace session
