// InternetCheck: whether the internet is reachable (the platform's state and,
// when the settings ask for pings, the ping thread's verdict), and the check
// of message 5041 that follows it: it logs "Internet connection dropped @ "
// and "Internet connection reconnect @ " lines and, after an outage of more
// than ten seconds, forces the still-healthy servers to reconnect.
//
// Main thread only; the ping thread has its own lock.
#pragma once

#include <memory>

#include "runtime/try_critical_section.h"
#include "server/module_context.h"
#include "server/server_state.h"
#include "session/internet_state.h"
#include "session/ping_check.h"
#include "session/reconnect_policy.h"

namespace session {

inline constexpr long long kOutageForcingReconnectMs = 10000;
inline constexpr std::int32_t kPingIntervalMs = 1000;

class InternetCheck {
 public:
  // Registers the handler of 5041.
  InternetCheck(server::ModuleContext& context, server::BrokerSession& state,
                InternetState& platform, ReconnectPolicy& reconnect);
  // Stops the ping thread, if any.
  ~InternetCheck();
  InternetCheck(const InternetCheck&) = delete;
  InternetCheck& operator=(const InternetCheck&) = delete;

  // Starts the ping thread for `host`, unless one exists.
  void StartPingCheck(const std::string& host, std::int32_t interval_ms,
                      std::unique_ptr<EchoClient> client);
  bool IsPingReachable();
  // Market data arrived at `time` (local): pings pause while data flows.
  void ReportNetworkActivity(runtime::TDateTime time);

  // The platform reports a connection and, when pings are asked for, the
  // ping thread reached its host.
  bool IsInternetReachable();

  void OnInternetCheck();

 private:
  server::ModuleContext& context_;
  server::BrokerSession& state_;
  InternetState& platform_;
  ReconnectPolicy& reconnect_;
  TasPingCheck* ping_ = nullptr;  // frees itself after Terminate
  runtime::TasTryCriticalSection InternetReconnectGuard;
};

}  // namespace session
