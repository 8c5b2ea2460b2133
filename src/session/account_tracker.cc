/*
 * Counts account-loaded events against the broker's account total, reading the total and default
 * account when they are still unknown. Once the loaded count reaches the total, it posts delayed
 * reloads of positions and open orders.
 */
#include "session/account_tracker.h"

#include <stdexcept>

#include "base/swallowed_failure.h"
#include "server/messages.h"

namespace session {

AccountTracker::AccountTracker(server::ModuleContext& context, server::BrokerSession& state)
    : context_(context), state_(state) {
  // Joins the broker objects' order-client hub, so the context must already hold broker objects
  // when this is constructed.
  context_.broker().OrderClientEvents.AddListener(this);
}

std::shared_ptr<brokersdk::IMbtAccounts> AccountTracker::Accounts() {
  const auto& client = context_.broker().OrderClient;
  // Throws rather than returning null, so each caller's catch records a single failure and carries
  // on.
  if (!client) throw std::runtime_error("no order client");
  auto accounts = client->GetAccounts();
  if (!accounts) throw std::runtime_error("no account collection");
  return accounts;
}

void AccountTracker::OnAccountLoaded(std::shared_ptr<brokersdk::IMbtAccount>) {
  state_.AccountsLoadedCount += 1;
  // A total of 0 from the login is read again here; when the read fails, AccountCount stays 0.
  if (state_.AccountCount < 1) {
    try {
      state_.AccountCount = Accounts()->Count();
    } catch (...) {
      base::RecordSwallowedFailure("reading the broker's account count");
    }
    if (state_.DefaultAccount.empty()) {
      try {
        const auto account = Accounts()->DefaultAccount();
        if (!account) throw std::runtime_error("the broker has no default account");
        state_.DefaultAccount = account->Account();
      } catch (...) {
        base::RecordSwallowedFailure("reading the broker's default account");
      }
    }
  }
  // With three accounts, the first two events return here and the third posts both reloads. With
  // AccountCount still 0, the test 1 < 0 fails, so the first event posts them.
  if (state_.AccountsLoadedCount < state_.AccountCount) return;
  state_.AccountsLoaded = true;
  context_.PostDelayed(server::kMsgReloadPositions, 0, runtime::kRetryForever, 0);
  context_.PostDelayed(server::kMsgReloadOpenOrders, 0, runtime::kRetryForever, 0);
}

void AccountTracker::OnDefaultAccountChanged(std::shared_ptr<brokersdk::IMbtAccount>) {
  try {
    const auto accounts = Accounts();
    // An empty collection leaves DefaultAccount unchanged and posts nothing.
    if (accounts->Count() < 1) return;
    const auto account = accounts->DefaultAccount();
    if (!account) throw std::runtime_error("the broker has no default account");
    state_.DefaultAccount = account->Account();
  } catch (...) {
    base::RecordSwallowedFailure("reading the broker's new default account");
    return;
  }
  if (state_.AccountsLoaded) {
    context_.PostDelayed(server::kMsgAccountList, 0, runtime::kRetryForever, kAccountListDelayMs);
  }
}

}  // namespace session
