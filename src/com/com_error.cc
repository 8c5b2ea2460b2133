/*
 * Maps exceptions to failing result codes; only a ComError with a failing code keeps its own.
 */
#include "com/com_error.h"

namespace com {

HRESULT ResultCodeOf(const std::exception& failure) {
  if (const auto* com_failure = dynamic_cast<const ComError*>(&failure)) {
    if (Failed(com_failure->code())) return com_failure->code();
  }
  return E_UNEXPECTED;
}

}  // namespace com
