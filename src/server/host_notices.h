// HostNotices: the server's two instances of the host's callback component,
// and the one way modules send the host a notice.
//
// The order instance (OrderCallback) exists while the host has order
// processing started; the stream instance (StreamCallback) while it streams.
// Each notice goes out in its own error guard: a host that refuses a notice,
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

  // The stream instance is made by the streaming side and handed over here.
  void SetStreamCallback(std::unique_ptr<hostfeed::HostCallback> callback);
  void CloseStreamCallback();
  bool HasStreamCallback() const { return StreamCallback != nullptr; }

  // Sends a notice on the order or the stream instance. Returns whether the
  // host took it (false without the instance or when the host failed it).
  bool NotifyOrderHost(const std::string& name, const std::vector<com::Variant>& args);
  bool NotifyStreamHost(const std::string& name, const std::vector<com::Variant>& args);

 private:
  hostfeed::HostCallbackFactory& factory_;
  std::unique_ptr<hostfeed::HostCallback> OrderCallback;
  std::unique_ptr<hostfeed::HostCallback> StreamCallback;
  std::uint32_t order_instances_ = 0;
};

}  // namespace server
