// BrokerObjects: the server's references to the broker SDK's objects and the
// fan-out of their events to the modules.
//
// The references are empty until the session module's first connect attempt
// creates them (and they are never created twice). Modules register their
// event handlers with the hubs while the server is built; the session module
// connects the hubs to the SDK objects when it creates them. Each handler
// runs in its own error guard: a failing handler is recorded and the others
// still get the event.
//
// Main thread only: the SDK delivers its events there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brokersdk/com_mgr.h"
#include "brokersdk/history.h"
#include "brokersdk/order_client.h"
#include "brokersdk/quotes.h"

namespace server {

// Forwards each order-client event to every listener, in registration order.
class OrderClientEventHub final : public brokersdk::IMbtOrderClientEvents {
 public:
  // REQUIRES: `listener` outlives the hub.
  void AddListener(brokersdk::IMbtOrderClientEvents* listener) { listeners_.push_back(listener); }

  void OnLogonSucceed() override;
  void OnLogonDeny(const std::string& reason) override;
  void OnAccountUnavailable(std::shared_ptr<brokersdk::IMbtAccount> account) override;
  void OnSubmit(std::shared_ptr<brokersdk::IMbtOpenOrder> order) override;
  void OnExecute(std::shared_ptr<brokersdk::IMbtOpenOrder> order) override;
  void OnRemove(std::shared_ptr<brokersdk::IMbtOpenOrder> order) override;
  void OnHistoryAdded(std::shared_ptr<brokersdk::IMbtOrderHistory> history) override;
  void OnPositionAdded(std::shared_ptr<brokersdk::IMbtPosition> position) override;
  void OnPositionUpdated(std::shared_ptr<brokersdk::IMbtPosition> position) override;
  void OnDefaultAccountChanged(std::shared_ptr<brokersdk::IMbtAccount> account) override;
  void OnAccountLoaded(std::shared_ptr<brokersdk::IMbtAccount> account) override;

 private:
  void ForEach(const char* event,
               const std::function<void(brokersdk::IMbtOrderClientEvents&)>& call);

  std::vector<brokersdk::IMbtOrderClientEvents*> listeners_;
};

// Forwards history data and errors to one listener (the history requests).
class HistoryEventHub final : public brokersdk::IMbtHistMgrEvents {
 public:
  // REQUIRES: `listener` outlives the hub; null detaches.
  void SetListener(brokersdk::IMbtHistMgrEvents* listener) { listener_ = listener; }

  void OnData(std::int32_t request_id, std::shared_ptr<brokersdk::HistoryResult> result) override;
  void OnError(std::int32_t request_id, std::int32_t reserved, std::int32_t code) override;

 private:
  brokersdk::IMbtHistMgrEvents* listener_ = nullptr;
};

struct BrokerObjects {
  // Creates the connection manager; supplied by the program (the simulated
  // brokerage here). Empty: the broker software is missing.
  brokersdk::CoMbtComMgr CoMbtComMgr;

  std::shared_ptr<brokersdk::IMbtComMgr> ComMgr;
  std::shared_ptr<brokersdk::IMbtOrderClient> OrderClient;
  std::shared_ptr<brokersdk::IMbtQuotes> Quotes;
  std::shared_ptr<brokersdk::IMbtHistMgr> HistMgr;

  OrderClientEventHub OrderClientEvents;
  HistoryEventHub HistMgrEvents;
};

}  // namespace server
