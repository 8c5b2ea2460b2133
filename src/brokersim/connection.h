// Connection: the client's session with the simulated brokerage: logon, the
// health of its three servers (quote, permission, order), the simulated
// internet and the loading of the accounts over the order server.
//
// After a logon each server reports "connecting" and then healthy after its
// configured delay; a server held down, a cut internet or a reconnect takes it
// away again and reports it (OnHealthUpdate on the com manager's sinks). A
// server is usable only while logged on, with the internet, in the healthy
// state. While the order server is not usable the accounts are not loaded;
// LoadAllAccounts asked for meanwhile happens once it is. As at a real
// broker the account list itself arrives after the logon, with the order
// server's first healthy report: until then the account collection is empty.
//
// Main thread only. REQUIRES: the configuration, SimTime, Outbox and Ledger
// outlive this object.
#pragma once

#include <cstdint>
#include <string>

#include "brokersdk/codes.h"
#include "brokersim/config.h"
#include "brokersim/ledger.h"
#include "brokersim/outbox.h"
#include "brokersim/sim_time.h"

namespace brokersim {

class Connection {
 public:
  Connection(const SimulatorConfig& config, SimTime& time, Outbox& outbox, Ledger& ledger);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The SDK's Logon: false for a wrong member or flags, without the internet,
  // or for wrong credentials (which also raise OnLogonDeny).
  bool Logon(std::int32_t member, const std::string& user, const std::string& password,
             std::int32_t flags);
  bool logged_on() const { return logged_on_; }
  // The user name while logged on, else empty.
  std::string UserName() const { return logged_on_ ? user_ : std::string(); }

  // brokersdk::kHealth* of a server; kHealthDisconnected for another index.
  std::int32_t ServerState(std::int32_t index) const;
  bool ServerUsable(std::int32_t index) const;
  bool QuotesFlowing() const { return ServerUsable(brokersdk::kQuoteServer); }
  bool OrdersFlowing() const { return ServerUsable(brokersdk::kOrderServer); }
  bool internet() const { return internet_; }
  // The account list has arrived (the order server was healthy once).
  bool accounts_listed() const { return accounts_listed_; }

  // Drops one server's connection and makes it again (the SDK's Reconnect*).
  void Reconnect(std::int32_t index);
  void LoadAllAccounts();

  // Control (see control.h).
  void SetServerUp(std::int32_t index, bool up);
  void CutInternet();
  void RestoreInternet();
  void RaiseCriticalShutdown();

 private:
  void ReportHealth(std::int32_t index, std::int32_t state);
  void ConnectServer(std::int32_t index, std::uint32_t delay_ms);

  const SimulatorConfig& config_;
  SimTime& time_;
  Outbox& outbox_;
  Ledger& ledger_;

  bool logged_on_ = false;
  std::string user_;
  std::int32_t server_state_[brokersdk::kServerCount] = {0, 0, 0};
  bool server_held_down_[brokersdk::kServerCount] = {false, false, false};
  // Bumped whenever a server's pending connection becomes void.
  std::uint64_t server_epoch_[brokersdk::kServerCount] = {0, 0, 0};
  bool internet_ = true;
  bool accounts_requested_ = false;  // LoadAllAccounts waits for the order server
  bool accounts_listed_ = false;
};

}  // namespace brokersim
