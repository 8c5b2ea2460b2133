#include "server/host_notices.h"

#include "base/swallowed_failure.h"

namespace server {

std::unique_ptr<hostfeed::HostCallback> HostNotices::CreateInstance(const std::string& use) {
  try {
    return factory_.Create();
  } catch (...) {
    base::RecordSwallowedFailure("creating the host's " + use);
    return nullptr;
  }
}

bool HostNotices::OpenOrderCallback() {
  CloseOrderCallback();
  OrderCallback = CreateInstance("order callback");
  if (OrderCallback) ++order_instances_;
  return OrderCallback != nullptr;
}

void HostNotices::CloseOrderCallback() {
  try {
    OrderCallback.reset();
  } catch (...) {
    base::RecordSwallowedFailure("releasing the host's order callback");
  }
}

bool HostNotices::NotifyOrderHost(const std::string& name, const std::vector<com::Variant>& args) {
  return hostfeed::NotifyHost(OrderCallback.get(), name, args);
}

}  // namespace server
