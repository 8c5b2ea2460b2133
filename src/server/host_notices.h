// HostNotices: the host's order instance of its callback component, the one
// way modules send the host an order, position or account notice, and the
// factory every other instance is made with (the stream instance belongs to
// the market-data module's streaming).
//
// The order instance (OrderCallback) exists while the host has order
// processing started. A notice to no instance is skipped. Each notice goes
// out in its own error guard: a host that refuses a notice, does not answer
// or has gone changes nothing for the server (the failure is recorded
// through the swallowed-failure hook), and the sender learns through the
// notice's reply whether the host took it.
//
// Notices go out without waiting for the host's replies, and the instance
// bounds how many may wait for one. Past that bound no notice is dropped: it
// waits here, in order, until replies come back, and a newer notice about
// the same subject (the same order's status, the same position) takes the
// place of one still waiting, so what waits is bounded by the number of
// subjects and the host, late, gets the newest of each. Waiting notices go
// with the instance when it is closed or replaced.
//
// Main thread only. REQUIRES: the factory outlives this object.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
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

  // Sends the notice `name` about `subject` (an order's reference id, a
  // position's index; 0 for a notice about nothing in particular) on the
  // order instance, or keeps it waiting (above). `reply` learns whether the
  // host took it: false at once without an instance, and false for a waiting
  // notice that a newer one replaced or that went with its instance.
  void NotifyOrderHost(const std::string& name, std::vector<com::Variant> args,
                       std::int64_t subject = 0, hostfeed::NoticeReply reply = {});
  // Notices waiting for the instance to take more.
  std::size_t WaitingNotices() const { return waiting_.size(); }

 private:
  struct Notice {
    std::string name;
    std::int64_t subject = 0;
    std::vector<com::Variant> args;
    hostfeed::NoticeReply reply;
  };
  using Key = std::pair<std::string, std::int64_t>;

  void Send(Notice notice);
  // Sends waiting notices while the instance takes them.
  void SendWaiting();
  void DropWaiting();

  hostfeed::HostCallbackFactory& factory_;
  std::unique_ptr<hostfeed::HostCallback> OrderCallback;
  std::uint32_t order_instances_ = 0;
  std::list<Notice> waiting_;
  std::map<Key, std::list<Notice>::iterator> waiting_by_subject_;
  bool sending_waiting_ = false;
};

}  // namespace server
