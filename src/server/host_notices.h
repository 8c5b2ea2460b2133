// HostNotices: the host's order instance of its callback component, the one
// way modules send the host an order, position or account notice, and the
// factory every other instance is made with (the stream instance belongs to
// the market-data module's streaming).
//
// The order instance (OrderCallback) exists while the host has order
// processing started. Each notice goes out in its own error guard: a host that refuses a notice,
// does not answer or has gone changes nothing for the server, and the failure
// is recorded through the swallowed-failure hook. A notice to an instance that
// does not exist is skipped.
//
// Main thread only. REQUIRES: the factory outlives this object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/variant.h"
#include "hostfeed/host_callback.h"

namespace server {

class HostNotices {
 public:
  explicit HostNotices(hostfeed::HostCallbackFactory& factory) : factory_(factory) {}
  HostNotices(const HostNotices&) = delete;
  HostNotices& operator=(const HostNotices&) = delete;

  // Replaces the order instance with a new one. Returns false, with no order
  // instance, when the host's component cannot be created (the failure is
  // recorded); notices are then skipped.
  bool OpenOrderCallback();
  void CloseOrderCallback();
  bool HasOrderCallback() const { return OrderCallback != nullptr; }
  // How many order instances have been made: a new one is a new audience
  // (server/last_notice.h).
  std::uint32_t OrderInstances() const { return order_instances_; }

  // A new instance of the host's component for another use; null when it
  // cannot be created (the failure is recorded under `use`).
  std::unique_ptr<hostfeed::HostCallback> CreateInstance(const std::string& use);

  // Sends a notice on the order instance. Returns whether the host took it
  // (false without the instance or when the host failed it).
  bool NotifyOrderHost(const std::string& name, const std::vector<com::Variant>& args);

 private:
  hostfeed::HostCallbackFactory& factory_;
  std::unique_ptr<hostfeed::HostCallback> OrderCallback;
  std::uint32_t order_instances_ = 0;
};

}  // namespace server
