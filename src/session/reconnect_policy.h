// ReconnectPolicy: the reconnect watchdog (message 4046, every 60 seconds),
// the forced reconnects of single servers (5043 permission, 5044 quote, 5045
// order; each allowed by its setting and throttled to one request per six
// seconds), and ForceReconnectConnectedServers for the internet check.
//
// The watchdog starts the first connection when auto-connect is on and,
// while the host processes orders, asks for an internet re-check once the
// servers have not all been healthy for ReconnectTimer minutes — never inside
// the reset windows. Main thread only.
#pragma once

#include "orders/order_processing.h"
#include "server/module_context.h"
#include "server/server_state.h"
#include "session/reset_windows.h"

namespace session {

inline constexpr std::uint32_t kWatchdogPeriodMs = 60000;
inline constexpr std::uint32_t kWatchdogFollowUpDelayMs = 1000;
inline constexpr double kForcedReconnectThrottleDays = 6.0 / 86400.0;

class ReconnectPolicy {
 public:
  // Registers the handlers of 4046, 5043, 5044 and 5045.
  ReconnectPolicy(server::ModuleContext& context, const orders::OrderProcessing& processing,
                  server::BrokerSession& state, const ResetWindows& windows);
  ReconnectPolicy(const ReconnectPolicy&) = delete;
  ReconnectPolicy& operator=(const ReconnectPolicy&) = delete;

  // Queues a forced reconnect of each server that still reports itself healthy.
  void ForceReconnectConnectedServers();

  void OnWatchdog();
  void OnReconnectPermServer();
  void OnReconnectQuoteServer();
  void OnReconnectOrderServer();

 private:
  // Runs `reconnect` unless `allowed` is off or the last request was less
  // than six seconds ago.
  template <typename Call>
  void ForceReconnect(bool allowed, runtime::TDateTime& last_request, const char* server,
                      Call reconnect);

  server::ModuleContext& context_;
  const orders::OrderProcessing& processing_;
  server::BrokerSession& state_;
  const ResetWindows& windows_;
};

}  // namespace session
