#include "hostfeed/host_callback.h"

#include "base/swallowed_failure.h"

namespace hostfeed {

bool NotifyHost(HostCallback* callback, const std::string& name,
                const std::vector<com::Variant>& args) {
  if (callback == nullptr) return false;
  try {
    callback->Invoke(name, args);
    return true;
  } catch (...) {
    // The host's failure is its own; the server goes on unchanged.
    base::RecordSwallowedFailure("host notice " + name);
    return false;
  }
}

}  // namespace hostfeed
