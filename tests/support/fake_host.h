// FakeHost: the host's callback component as the server's core sees it, for
// tests. Records every notice as one line ("OnOrderServerStatusUpdate(0)"),
// counts the instances made and alive, and can refuse to make an instance,
// refuse every notice at once, answer every notice with a failure, or hold
// the answers (the host is slow) until the test gives them, with a bound on
// the notices held past which an instance is Busy(). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/com_error.h"
#include "hostfeed/host_callback.h"

namespace testsupport {

class FakeHost final : public hostfeed::HostCallbackFactory {
 public:
  struct Instance final : hostfeed::HostCallback {
    explicit Instance(FakeHost& owner) : host(owner) { ++host.live; }
    ~Instance() override { --host.live; }
    void Invoke(const std::string& name, const std::vector<com::Variant>& args,
                hostfeed::NoticeReply reply) override {
      if (Busy()) throw com::ComError(com::E_FAIL, "too many notices wait for a reply");
      std::string line = name + "(";
      for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i].DebugString();
      host.notices.push_back(line + ")");
      if (host.fail_calls) throw com::ComError(com::E_FAIL, "host refused");
      if (host.hold_replies) {
        host.held.push_back(std::move(reply));
      } else if (reply) {
        reply(!host.fail_replies);
      }
    }
    bool Busy() const override {
      return host.hold_replies && static_cast<int>(host.held.size()) >= host.max_held;
    }
    FakeHost& host;
  };

  std::unique_ptr<hostfeed::HostCallback> Create() override {
    if (refuse_create) throw com::ComError(com::E_FAIL, "no host component");
    ++created;
    return std::make_unique<Instance>(*this);
  }

  // Answers the oldest `n` held notices (all when n is -1) with `taken`.
  void Answer(bool taken, int n = -1) {
    while (n != 0 && !held.empty()) {
      hostfeed::NoticeReply reply = std::move(held.front());
      held.erase(held.begin());
      if (reply) reply(taken);
      if (n > 0) --n;
    }
  }

  bool refuse_create = false;
  bool fail_calls = false;    // each notice is refused at once
  bool fail_replies = false;  // each notice is answered with a failure
  bool hold_replies = false;  // answers wait for Answer()
  int max_held = 1000;        // held answers past which an instance is busy
  std::vector<hostfeed::NoticeReply> held;
  int created = 0;
  int live = 0;
  std::vector<std::string> notices;
};

}  // namespace testsupport
