// AccountTracker: counts the broker's accounts in as they load and follows
// the broker's default account (AccountCount, AccountsLoadedCount,
// AccountsLoaded, DefaultAccount of the session's state).
//
// The broker's account list arrives after the login: the count read at login
// may be 0, and the first loaded account then reads the count and the default
// account from the collection. When every account has loaded, positions and
// open orders are reloaded (5037, 5042). A change of the default account is
// followed, and the host's account list refreshed (4049) once accounts are in.
//
// Listens to the order client's events. Main thread only.
#pragma once

#include <memory>

#include "brokersdk/order_client.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace session {

inline constexpr std::uint32_t kAccountListDelayMs = 100;

class AccountTracker final : public brokersdk::IMbtOrderClientEvents {
 public:
  // Listens to the context's order-client events.
  AccountTracker(server::ModuleContext& context, server::BrokerSession& state);
  AccountTracker(const AccountTracker&) = delete;
  AccountTracker& operator=(const AccountTracker&) = delete;

  void OnAccountLoaded(std::shared_ptr<brokersdk::IMbtAccount> account) override;
  void OnDefaultAccountChanged(std::shared_ptr<brokersdk::IMbtAccount> account) override;

 private:
  std::shared_ptr<brokersdk::IMbtAccounts> Accounts();

  server::ModuleContext& context_;
  server::BrokerSession& state_;
};

}  // namespace session
