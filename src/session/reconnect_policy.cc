/*
 * Runs the reconnect watchdog and the forced single-server reconnects as main-thread message
 * handlers. OnWatchdog re-arms itself every minute and, from the shared BrokerSession, posts
 * either an internet re-check or a connect. ForceReconnectConnectedServers posts one reconnect
 * message per healthy server. Each of those handlers goes through ForceReconnect, which checks the
 * server's setting and a six-second throttle before calling the broker object.
 */
#include "session/reconnect_policy.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "base/swallowed_failure.h"
#include "server/messages.h"

namespace session {
namespace {

// TDateTime counts days, so the difference is scaled to milliseconds and rounded: 6 seconds,
// 6/86400 of a day, gives 6000.
std::int64_t ElapsedMs(runtime::TDateTime from, runtime::TDateTime to) {
  return std::llround((to - from) * runtime::kMsPerDay);
}

}  // namespace

ReconnectPolicy::ReconnectPolicy(server::ModuleContext& context,
                                 const orders::OrderProcessing& processing,
                                 server::BrokerSession& state, const ResetWindows& windows)
    : context_(context), processing_(processing), state_(state), windows_(windows) {
  // Every handler ignores the message's two arguments.
  context_.SetHandler(server::kMsgReconnectWatchdog,
                      [this](std::int32_t, std::int32_t) { OnWatchdog(); });
  context_.SetHandler(server::kMsgReconnectPermServer,
                      [this](std::int32_t, std::int32_t) { OnReconnectPermServer(); });
  context_.SetHandler(server::kMsgReconnectQuoteServer,
                      [this](std::int32_t, std::int32_t) { OnReconnectQuoteServer(); });
  context_.SetHandler(server::kMsgReconnectOrderServer,
                      [this](std::int32_t, std::int32_t) { OnReconnectOrderServer(); });
}

void ReconnectPolicy::OnWatchdog() {
  const runtime::TDateTime now = context_.clock().Now();
  const server::ControllerSettings& settings = context_.settings();
  // The re-check branch runs only while connected with order processing on. Otherwise a connect
  // may be posted, but only while StatusLostSince is still 0.
  if (state_.Connected && processing_.OrderProcessingActive()) {
    const bool all_healthy = state_.OrderServerStatus == server::kServerHealthy &&
                             state_.QuoteServerStatus == server::kServerHealthy &&
                             state_.PermServerStatus == server::kServerHealthy;
    // StatusLostSince follows now while all three servers are healthy, so it holds the last moment
    // they were. Once ReconnectTimer minutes have passed since then (5 gives 300000 ms) outside
    // both reset windows, a re-check is posted a second later. The absolute difference makes a
    // clock set back count as elapsed too.
    if (state_.StatusLostSince == 0 || all_healthy) {
      state_.StatusLostSince = now;
    } else if (!windows_.InNightlyResetWindow() && !windows_.InPermResetWindow() &&
               std::llabs(ElapsedMs(state_.StatusLostSince, now)) >=
                   static_cast<std::int64_t>(settings.ReconnectTimer) * 60000) {
      // StatusLostSince stays: the re-check repeats every minute while the
      // servers stay unhealthy.
      context_.PostDelayed(server::kMsgInternetCheck, 0, runtime::kRetryForever,
                           kWatchdogFollowUpDelayMs);
    }
  } else if ((state_.BrokerSdkAvailable || !state_.BrokerSdkTried) && state_.StatusLostSince == 0 &&
             settings.AutoConnect) {
    // A first connect that never got as far as making the broker's objects
    // (no internet at start) is retried too; without the broker software
    // (tried and failed) nothing is.
    context_.PostDelayed(server::kMsgConnect, 0, runtime::kRetryForever, kWatchdogFollowUpDelayMs);
  }
  // Re-armed on every path, so once posted the watchdog keeps running every 60 seconds.
  context_.PostDelayed(server::kMsgReconnectWatchdog, 0, runtime::kRetryForever, kWatchdogPeriodMs);
}

// Servers not reporting healthy are skipped. Each healthy one gets its own message with no delay,
// handled later on the main thread.
void ReconnectPolicy::ForceReconnectConnectedServers() {
  if (state_.PermServerStatus == server::kServerHealthy) {
    context_.PostDelayed(server::kMsgReconnectPermServer, 0, runtime::kRetryForever, 0);
  }
  if (state_.QuoteServerStatus == server::kServerHealthy) {
    context_.PostDelayed(server::kMsgReconnectQuoteServer, 0, runtime::kRetryForever, 0);
  }
  if (state_.OrderServerStatus == server::kServerHealthy) {
    context_.PostDelayed(server::kMsgReconnectOrderServer, 0, runtime::kRetryForever, 0);
  }
}

template <typename Call>
void ReconnectPolicy::ForceReconnect(bool allowed, runtime::TDateTime& last_request,
                                     const char* server, Call reconnect) {
  // A disabled setting neither calls the broker nor moves the throttle time.
  if (!allowed) return;
  const runtime::TDateTime now = context_.clock().Now();
  // Not an absolute difference: a clock set back blocks requests until it
  // has caught up again.
  if (ElapsedMs(last_request, now) < 6000) return;
  // Stored before the call, so a reconnect that throws still counts against the throttle. Requests
  // at 0 s and 5 s make one call; a third at 6 s makes another.
  last_request = now;
  try {
    // The lambdas throw when their broker object is missing. That failure, and any failure of the
    // reconnect itself, is recorded here instead of reaching the message loop.
    reconnect(context_.broker());
  } catch (...) {
    base::RecordSwallowedFailure(std::string("forced reconnect of the ") + server + " server");
  }
}

void ReconnectPolicy::OnReconnectPermServer() {
  ForceReconnect(context_.settings().ForceReconnectPermServer, state_.LastPermReconnectTime,
                 "permission", [](server::BrokerObjects& broker) {
                   if (!broker.ComMgr) throw std::runtime_error("no connection manager");
                   broker.ComMgr->ReconnectPermServer();
                 });
}

void ReconnectPolicy::OnReconnectQuoteServer() {
  ForceReconnect(context_.settings().ForceReconnectQuoteServer, state_.LastQuoteReconnectTime,
                 "quote", [](server::BrokerObjects& broker) {
                   if (!broker.Quotes) throw std::runtime_error("no quote object");
                   broker.Quotes->ReconnectQuoteServer();
                 });
}

void ReconnectPolicy::OnReconnectOrderServer() {
  ForceReconnect(context_.settings().ForceReconnectOrderServer, state_.LastOrderReconnectTime,
                 "order", [](server::BrokerObjects& broker) {
                   if (!broker.OrderClient) throw std::runtime_error("no order client");
                   broker.OrderClient->ReconnectOrderServer();
                 });
}

}  // namespace session
