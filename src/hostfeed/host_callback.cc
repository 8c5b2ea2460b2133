#include "hostfeed/host_callback.h"

#include "base/swallowed_failure.h"

namespace hostfeed {

void NotifyHost(HostCallback* callback, const std::string& name,
                const std::vector<com::Variant>& args) {
  if (callback == nullptr) return;
  try {
    callback->Invoke(name, args);
  } catch (...) {
    // The host's failure is its own; the server goes on unchanged.
    base::RecordSwallowedFailure("host notice " + name);
  }
}

}  // namespace hostfeed
