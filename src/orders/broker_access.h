// What every part of the orders module does the same way when it reaches
// the broker: the order client of the context, an account's name, and the
// connect a host call asks for while the broker is away.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "brokersdk/order_client.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace orders {

// The broker's order client. Throws std::runtime_error when there is none yet.
std::shared_ptr<brokersdk::IMbtOrderClient> OrderClient(server::ModuleContext& context);

// The account's name; empty for no account.
std::string AccountName(const std::shared_ptr<brokersdk::IMbtAccount>& account);

// Queues a connect when the broker is not logged in and the settings connect
// by themselves.
void ConnectIfWanted(server::ModuleContext& context, const server::BrokerSession& session);

}  // namespace orders
