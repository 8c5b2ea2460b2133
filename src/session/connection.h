// Connection: the broker session's connect request (message 4038), the
// login, the disconnect, the creation of the broker's SDK objects, and the
// connection manager's events (server health and critical shutdown).
//
// Connected is the login state: true from a successful login until
// DisconnectBroker; servers that drop and come back leave it true. Each
// server's health (QuoteServerStatus, OrderServerStatus, PermServerStatus)
// follows OnHealthUpdate: 4 is healthy, -1 unknown.
//
// The login steps that need the controller's pages and dialog, and the
// silent close, go through the context's ControllerServices. After a connect
// request the order pump is woken (message 4040), which sends what the host
// queued meanwhile.
//
// Main thread only: the broker delivers its events there. REQUIRES: the
// context, state and collaborators outlive it.
#pragma once

#include <cstdint>

#include "brokersdk/com_mgr.h"
#include "runtime/try_critical_section.h"
#include "server/module_context.h"
#include "server/server_state.h"
#include "session/internet_check.h"
#include "session/reset_windows.h"

namespace session {

inline constexpr const char* kCannotConnectLine =
    "Cannot connect to MB Trading due to ping/internet issue";
inline constexpr std::int32_t kInternetCheckIntervalMs = 2500;
inline constexpr std::uint32_t kLostServerCheckDelayMs = 500;

class Connection final : public brokersdk::IMbtComMgrEvents {
 public:
  // Registers the handler of 4038.
  Connection(server::ModuleContext& context, server::BrokerSession& state, InternetCheck& internet,
             const ResetWindows& windows);
  // Detaches every event sink from the broker's objects.
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void OnConnectRequest();
  void ConnectBroker();
  void DisconnectBroker();
  void CreateBrokerObjects();

  void OnHealthUpdate(std::int32_t index, std::int32_t state) override;
  void OnCriticalShutdown() override;

 private:
  void DetachSinks();
  void LoadAllAccounts();

  server::ModuleContext& context_;
  server::BrokerSession& state_;
  InternetCheck& internet_;
  const ResetWindows& windows_;
  runtime::TasTryCriticalSection ConnectGuard;

  // Connection points of the sinks attached at creation (0: none).
  std::uint32_t com_mgr_cookie_ = 0;
  std::uint32_t order_client_cookie_ = 0;
  std::uint32_t hist_mgr_cookie_ = 0;
};

}  // namespace session
