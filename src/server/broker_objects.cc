/*
 * Implements the two event hubs: each incoming SDK event is passed to the listeners inside a
 * catch-all, so an exception from a listener is recorded through the swallowed-failure hook
 * instead of passing back to the SDK. The order hub walks its list of listeners; the history hub
 * calls its one listener if one is set.
 */
#include "server/broker_objects.h"

#include <string>

#include "base/swallowed_failure.h"

namespace server {

// Every order event funnels through here: `call` carries the event's arguments, and `event` names
// it in the failure record, as in "order client event OnSubmit".
void OrderClientEventHub::ForEach(
    const char* event, const std::function<void(brokersdk::IMbtOrderClientEvents&)>& call) {
  for (brokersdk::IMbtOrderClientEvents* listener : listeners_) {
    try {
      call(*listener);
    } catch (...) {
      base::RecordSwallowedFailure(std::string("order client event ") + event);
    }
  }
}

void OrderClientEventHub::OnLogonSucceed() {
  // The lambdas capture the event's arguments by reference, and every listener gets the same
  // shared_ptr, because ForEach calls them all before this method returns.
  ForEach("OnLogonSucceed", [](auto& l) { l.OnLogonSucceed(); });
}
void OrderClientEventHub::OnLogonDeny(const std::string& reason) {
  ForEach("OnLogonDeny", [&](auto& l) { l.OnLogonDeny(reason); });
}
void OrderClientEventHub::OnAccountUnavailable(std::shared_ptr<brokersdk::IMbtAccount> account) {
  ForEach("OnAccountUnavailable", [&](auto& l) { l.OnAccountUnavailable(account); });
}
void OrderClientEventHub::OnSubmit(std::shared_ptr<brokersdk::IMbtOpenOrder> order) {
  ForEach("OnSubmit", [&](auto& l) { l.OnSubmit(order); });
}
void OrderClientEventHub::OnExecute(std::shared_ptr<brokersdk::IMbtOpenOrder> order) {
  ForEach("OnExecute", [&](auto& l) { l.OnExecute(order); });
}
void OrderClientEventHub::OnRemove(std::shared_ptr<brokersdk::IMbtOpenOrder> order) {
  ForEach("OnRemove", [&](auto& l) { l.OnRemove(order); });
}
void OrderClientEventHub::OnHistoryAdded(std::shared_ptr<brokersdk::IMbtOrderHistory> history) {
  ForEach("OnHistoryAdded", [&](auto& l) { l.OnHistoryAdded(history); });
}
void OrderClientEventHub::OnPositionAdded(std::shared_ptr<brokersdk::IMbtPosition> position) {
  ForEach("OnPositionAdded", [&](auto& l) { l.OnPositionAdded(position); });
}
void OrderClientEventHub::OnPositionUpdated(std::shared_ptr<brokersdk::IMbtPosition> position) {
  ForEach("OnPositionUpdated", [&](auto& l) { l.OnPositionUpdated(position); });
}
void OrderClientEventHub::OnDefaultAccountChanged(std::shared_ptr<brokersdk::IMbtAccount> account) {
  ForEach("OnDefaultAccountChanged", [&](auto& l) { l.OnDefaultAccountChanged(account); });
}
void OrderClientEventHub::OnAccountLoaded(std::shared_ptr<brokersdk::IMbtAccount> account) {
  ForEach("OnAccountLoaded", [&](auto& l) { l.OnAccountLoaded(account); });
}

void HistoryEventHub::OnData(std::int32_t request_id,
                             std::shared_ptr<brokersdk::HistoryResult> result) {
  // With no listener set, or after SetListener(nullptr), the event is dropped and nothing is
  // recorded.
  if (listener_ == nullptr) return;
  try {
    // The result can be moved because this hub has only one listener to give it to.
    listener_->OnData(request_id, std::move(result));
  } catch (...) {
    base::RecordSwallowedFailure("history event OnData");
  }
}

void HistoryEventHub::OnError(std::int32_t request_id, std::int32_t reserved, std::int32_t code) {
  if (listener_ == nullptr) return;
  try {
    listener_->OnError(request_id, reserved, code);
  } catch (...) {
    base::RecordSwallowedFailure("history event OnError");
  }
}

}  // namespace server
