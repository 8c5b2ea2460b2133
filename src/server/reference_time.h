// ReferenceTime: the reference clock as the server uses it (the local clock
// corrected by internet time servers). The program supplies one; without it
// the server's current time is the local clock.
//
// Main thread only.
#pragma once

#include "runtime/datetime.h"

namespace server {

class ReferenceTime {
 public:
  virtual ~ReferenceTime() = default;
  // Starts following the time servers (may return before it has a time).
  virtual void Start() = 0;
  // The reference time: local time corrected by the servers' offset.
  virtual runtime::TDateTime Now() = 0;
};

}  // namespace server
