// FakeHost: the host's callback component as the server's core sees it, for
// tests. Records every notice as one line ("OnOrderServerStatusUpdate(0)"),
// counts the instances made and alive, and can refuse to make an instance or
// fail every notice. Main thread only.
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
    void Invoke(const std::string& name, const std::vector<com::Variant>& args) override {
      std::string line = name + "(";
      for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i].DebugString();
      host.notices.push_back(line + ")");
      if (host.fail_calls) throw com::ComError(com::E_FAIL, "host refused");
    }
    FakeHost& host;
  };

  std::unique_ptr<hostfeed::HostCallback> Create() override {
    if (refuse_create) throw com::ComError(com::E_FAIL, "no host component");
    ++created;
    return std::make_unique<Instance>(*this);
  }

  bool refuse_create = false;
  bool fail_calls = false;
  int created = 0;
  int live = 0;
  std::vector<std::string> notices;
};

}  // namespace testsupport
