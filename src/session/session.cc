/*
 * Builds the session's parts in member declaration order, so each one receives state and parts
 * that are already constructed.
 */
#include "session/session.h"

namespace session {

Session::Session(server::ModuleContext& context, const orders::OrderProcessing& processing,
                 InternetState& platform, NewYorkConverter to_new_york)
    : windows_(context.clock(), context.settings(), std::move(to_new_york)),
      reconnect_(context, processing, state_, windows_),
      internet_(context, state_, platform, reconnect_),
      connection_(context, state_, internet_, windows_),
      accounts_(context, state_) {}

void Session::StartPingCheck(const std::string& host, std::unique_ptr<EchoClient> client) {
  // A null client falls back to ICMP echo.
  if (!client) client = std::make_unique<IcmpEchoClient>();
  internet_.StartPingCheck(host, kPingIntervalMs, std::move(client));
}

}  // namespace session
