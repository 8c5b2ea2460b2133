/*
 * Keeps the client's session with the simulated brokerage: the logon, the health state of each of
 * the three servers, the simulated internet link and the staged loading of accounts. Health
 * changes are scheduled on SimTime and reach the sinks through the outbox. Each server has an
 * epoch counter, captured by every scheduled callback, so a later disconnect or reconnect voids
 * connect callbacks that are still pending. The order server's health also drives the ledger:
 * losing it unloads every account, and its healthy report lists the accounts and runs any account
 * load that was deferred.
 */
#include "brokersim/connection.h"

#include <algorithm>

#include "base/ascii.h"

namespace brokersim {

using namespace brokersdk;

Connection::Connection(const SimulatorConfig& config, SimTime& time, Outbox& outbox, Ledger& ledger)
    : config_(config), time_(time), outbox_(outbox), ledger_(ledger) {}

bool Connection::Logon(std::int32_t member, const std::string& user, const std::string& password,
                       std::int32_t flags) {
  // A wrong member, non-zero flags or a cut internet fail quietly, with no OnLogonDeny; only wrong
  // credentials raise the deny event.
  if (member != kLogonMember || flags != 0 || !internet_) return false;
  // The user name is compared without regard to case, the password exactly.
  if (!base::EqualsNoCase(user, config_.user) || password != config_.password) {
    outbox_.RaiseOrder(
        [](IMbtOrderClientEvents& s) { s.OnLogonDeny("Invalid user name or password"); });
    return false;
  }
  // A repeated logon with good credentials succeeds without raising OnLogonSucceed again or
  // restarting the servers.
  if (logged_on_) return true;
  logged_on_ = true;
  // Stores the configured spelling of the name, not the spelling the caller typed.
  user_ = config_.user;
  outbox_.RaiseOrder([](IMbtOrderClientEvents& s) { s.OnLogonSucceed(); });
  ConnectServer(kPermServer, config_.perm_server_ms);
  ConnectServer(kQuoteServer, config_.quote_server_ms);
  ConnectServer(kOrderServer, config_.order_server_ms);
  return true;
}

bool Connection::ServerUsable(std::int32_t index) const {
  return logged_on_ && internet_ && server_state_[index] == kHealthOk;
}

std::int32_t Connection::ServerState(std::int32_t index) const {
  if (index < 0 || index >= kServerCount) return kHealthDisconnected;
  return server_state_[index];
}

void Connection::ReportHealth(std::int32_t index, std::int32_t state) {
  // Reporting a state a server already has raises no OnHealthUpdate and repeats no ledger work.
  if (server_state_[index] == state) return;
  server_state_[index] = state;
  outbox_.RaiseComMgr([index, state](IMbtComMgrEvents& s) { s.OnHealthUpdate(index, state); });
  if (index == kOrderServer) {
    // Any state other than healthy, including connecting, unloads every account.
    if (state != kHealthOk) {
      ledger_.UnloadAll();
    } else {
      accounts_listed_ = true;
      if (accounts_requested_) LoadAllAccounts();
    }
  }
}

void Connection::ConnectServer(std::int32_t index, std::uint32_t delay_ms) {
  // Both callbacks capture this epoch; any later increment for this server turns them into no-ops.
  const std::uint64_t epoch = ++server_epoch_[index];
  // The connecting report never comes after the final one: with connecting_report_ms 200 and a
  // delay of 50, both fire at 50.
  time_.At(std::min(config_.connecting_report_ms, delay_ms), [this, index, epoch] {
    if (epoch != server_epoch_[index] || !logged_on_ || !internet_ || server_held_down_[index])
      return;
    if (server_state_[index] != kHealthOk) ReportHealth(index, kHealthConnecting);
  });
  time_.At(delay_ms, [this, index, epoch] {
    // Internet and hold-down are not guards here, so a lost link still produces a final
    // disconnected report instead of silence.
    if (epoch != server_epoch_[index] || !logged_on_) return;
    ReportHealth(index, internet_ && !server_held_down_[index] ? kHealthOk : kHealthDisconnected);
  });
}

void Connection::Reconnect(std::int32_t index) {
  if (!logged_on_) return;
  // Voids the pending connect first, so its final report cannot overwrite the disconnected state
  // that follows.
  ++server_epoch_[index];
  ReportHealth(index, kHealthDisconnected);
  ConnectServer(index, config_.reconnect_ms);
}

void Connection::SetServerUp(std::int32_t index, bool up) {
  if (index < 0 || index >= kServerCount) return;
  // Recorded even while logged off, so a server held down before logon never becomes healthy after
  // it.
  server_held_down_[index] = !up;
  if (!logged_on_) return;
  if (!up) {
    ++server_epoch_[index];
    ReportHealth(index, kHealthDisconnected);
  } else if (server_state_[index] != kHealthOk) {
    ConnectServer(index, config_.reconnect_ms);
  }
}

void Connection::CutInternet() {
  if (!internet_) return;
  internet_ = false;
  // Loss is detected only after internet_loss_detect_ms; if the link comes back sooner, the check
  // below returns and no server is reported lost.
  time_.At(config_.internet_loss_detect_ms, [this] {
    if (internet_ || !logged_on_) return;
    for (std::int32_t i = 0; i < kServerCount; ++i) {
      ++server_epoch_[i];
      ReportHealth(i, kHealthDisconnected);
    }
  });
}

void Connection::RestoreInternet() {
  if (internet_) return;
  internet_ = true;
  if (!logged_on_) return;
  for (std::int32_t i = 0; i < kServerCount; ++i) {
    // Servers held down stay down, and healthy ones are left alone.
    if (!server_held_down_[i] && server_state_[i] != kHealthOk)
      ConnectServer(i, config_.reconnect_ms);
  }
}

void Connection::RaiseCriticalShutdown() {
  outbox_.RaiseComMgr([](IMbtComMgrEvents& s) { s.OnCriticalShutdown(); });
}

void Connection::LoadAllAccounts() {
  if (!logged_on_) return;
  // Deferred: the order server's next healthy report in ReportHealth runs this again.
  if (!OrdersFlowing()) {
    accounts_requested_ = true;  // loaded once the order server is up
    return;
  }
  accounts_requested_ = false;
  for (std::size_t i = 0; i < ledger_.account_count(); ++i) {
    // Accounts arrive one by one: with account_load_ms 100 and three accounts, at 100, 200 and 300
    // ms.
    time_.At(config_.account_load_ms * (i + 1), [this, i] {
      // If the order server was lost before this account's turn, the request is armed again for
      // its next healthy report.
      if (!OrdersFlowing()) {
        accounts_requested_ = true;
        return;
      }
      // The account is marked loaded before OnAccountLoaded is raised, so a sink sees it loaded.
      ledger_.SetLoaded(i, true);
      auto account = ledger_.AccountObject(i);
      outbox_.RaiseOrder([account](IMbtOrderClientEvents& s) { s.OnAccountLoaded(account); });
    });
  }
}

}  // namespace brokersim
