/*
 * Shared helpers for reaching the broker: the context's order client, an account's name, and a
 * connect queued through the context.
 */
#include "orders/broker_access.h"

#include <stdexcept>

#include "server/messages.h"

namespace orders {

std::shared_ptr<brokersdk::IMbtOrderClient> OrderClient(server::ModuleContext& context) {
  auto client = context.broker().OrderClient;
  if (!client) throw std::runtime_error("no order client");
  return client;
}

std::string AccountName(const std::shared_ptr<brokersdk::IMbtAccount>& account) {
  return account ? account->Account() : std::string();
}

void ConnectIfWanted(server::ModuleContext& context, const server::BrokerSession& session) {
  if (!session.Connected && context.settings().AutoConnect) {
    // The connect goes through the context's queue rather than being made in the caller.
    context.PostDelayed(server::kMsgConnect, 0, runtime::kRetryForever, 0);
  }
}

}  // namespace orders
