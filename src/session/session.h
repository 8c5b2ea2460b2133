// Session: the broker session module — connect and login, the servers'
// health, the reconnect policy, the internet check and the broker's
// accounts. It owns the session's state (server::BrokerSession) and answers
// other modules' questions about it; only its own parts change it.
//
// Built by the controller, which supplies the host's order processing (the
// reconnect watchdog acts only while it is on), the platform's internet state
// and the New York converter; the login steps that need the controller's
// pages and dialog go through the context's ControllerServices. The broker's SDK
// objects live in the context's BrokerObjects; the first connect attempt
// creates them.
//
// Main thread only, except ReportNetworkActivity (any thread).
#pragma once

#include <memory>
#include <string>

#include "orders/order_processing.h"
#include "server/module_context.h"
#include "server/network_activity.h"
#include "server/server_state.h"
#include "session/account_tracker.h"
#include "session/connection.h"
#include "session/internet_check.h"
#include "session/internet_state.h"
#include "session/ping_check.h"
#include "session/reconnect_policy.h"
#include "session/reset_windows.h"

namespace session {

class Session final : public server::NetworkActivity {
 public:
  // Registers the handlers of 4038, 4046, 5041, 5043, 5044 and 5045.
  // REQUIRES: the context has broker objects; everything given outlives it.
  Session(server::ModuleContext& context, const orders::OrderProcessing& processing,
          InternetState& platform, NewYorkConverter to_new_york);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const server::BrokerSession& state() const { return state_; }
  bool Connected() const { return state_.Connected; }
  bool IsInternetReachable() { return internet_.IsInternetReachable(); }

  // Starts the ping thread (once; at creation when the settings ask for it).
  // A null client means ICMP.
  void StartPingCheck(const std::string& host, std::unique_ptr<EchoClient> client = nullptr);
  // Market data arrived: the ping thread pauses while data flows.
  void ReportNetworkActivity(runtime::TDateTime time) override {
    internet_.ReportNetworkActivity(time);
  }

  Connection& connection() { return connection_; }
  ReconnectPolicy& reconnect() { return reconnect_; }
  InternetCheck& internet() { return internet_; }
  const ResetWindows& windows() const { return windows_; }

 private:
  server::BrokerSession state_;
  ResetWindows windows_;
  ReconnectPolicy reconnect_;
  InternetCheck internet_;
  Connection connection_;
  AccountTracker accounts_;
};

}  // namespace session
