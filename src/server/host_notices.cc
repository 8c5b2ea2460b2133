#include "server/host_notices.h"

#include "base/swallowed_failure.h"

namespace server {

bool HostNotices::OpenOrderCallback() {
  CloseOrderCallback();
  try {
    OrderCallback = factory_.Create();
  } catch (...) {
    base::RecordSwallowedFailure("creating the host's order callback");
    OrderCallback.reset();
  }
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

void HostNotices::SetStreamCallback(std::unique_ptr<hostfeed::HostCallback> callback) {
  CloseStreamCallback();
  StreamCallback = std::move(callback);
}

void HostNotices::CloseStreamCallback() {
  try {
    StreamCallback.reset();
  } catch (...) {
    base::RecordSwallowedFailure("releasing the host's stream callback");
  }
}

bool HostNotices::NotifyOrderHost(const std::string& name, const std::vector<com::Variant>& args) {
  return hostfeed::NotifyHost(OrderCallback.get(), name, args);
}

bool HostNotices::NotifyStreamHost(const std::string& name, const std::vector<com::Variant>& args) {
  return hostfeed::NotifyHost(StreamCallback.get(), name, args);
}

}  // namespace server
