/*
 * Tracks internet reachability on each 5041 message, logging drops and returns against InternetOk.
 * A return after a long enough outage asks the reconnect policy to reconnect the connected
 * servers. Reachability needs the platform's answer and, when UsePing is set, the ping check.
 */
#include "session/internet_check.h"

#include <cmath>

#include "base/swallowed_failure.h"
#include "server/activity_log.h"
#include "server/messages.h"

namespace session {

InternetCheck::InternetCheck(server::ModuleContext& context, server::BrokerSession& state,
                             InternetState& platform, ReconnectPolicy& reconnect)
    : context_(context), state_(state), platform_(platform), reconnect_(reconnect) {
  context_.SetHandler(server::kMsgInternetCheck,
                      [this](std::int32_t, std::int32_t) { OnInternetCheck(); });
}

InternetCheck::~InternetCheck() {
  if (ping_) ping_->Terminate();
}

void InternetCheck::StartPingCheck(const std::string& host, std::int32_t interval_ms,
                                   std::unique_ptr<EchoClient> client) {
  // Only the first call starts a ping check; later hosts or intervals are ignored.
  if (ping_) return;
  ping_ = TasPingCheck::Create(context_.clock(), std::move(client));
  ping_->Begin(host, interval_ms);
}

bool InternetCheck::IsPingReachable() { return ping_ != nullptr && ping_->IsPingReachable(); }

void InternetCheck::ReportNetworkActivity(runtime::TDateTime time) {
  if (ping_) ping_->ReportNetworkActivity(time);
}

bool InternetCheck::IsInternetReachable() {
  bool connected = false;
  try {
    connected = platform_.IsInternetConnected();
  } catch (...) {
    base::RecordSwallowedFailure("the platform's internet state");
  }
  // A platform failure counts as not connected. With UsePing set and no ping check started, the
  // internet reads as unreachable.
  return connected && (!context_.settings().UsePing || IsPingReachable());
}

void InternetCheck::OnInternetCheck() {
  const runtime::TDateTime now = context_.clock().Now();
  if (IsInternetReachable()) {
    bool force = false;
    if (!state_.InternetOk) {
      // A LastInternetOkTime of 0 means no success yet, so the first success is not logged as a
      // reconnect.
      if (state_.LastInternetOkTime != 0) {
        context_.AddLogLine("Internet connection reconnect @ " + server::FormatLogTime(now));
        // The gap since the last success is converted to milliseconds: a gap of 0.0001 day becomes
        // 8640 ms.
        force = std::llround((now - state_.LastInternetOkTime) * runtime::kMsPerDay) >
                kOutageForcingReconnectMs;
      }
      state_.InternetOk = true;
    }
    state_.LastInternetOkTime = now;
    // While a forced reconnect runs, TryEnter fails and this one is skipped.
    if (force && InternetReconnectGuard.TryEnter()) {
      try {
        reconnect_.ForceReconnectConnectedServers();
      } catch (...) {
        base::RecordSwallowedFailure("forcing the connected servers to reconnect");
      }
      InternetReconnectGuard.Leave();
    }
  } else if (state_.InternetOk) {
    context_.AddLogLine("Internet connection dropped @ " + server::FormatLogTime(now));
    state_.InternetOk = false;
  }
}

}  // namespace session
