// NetworkActivity: where live traffic from the broker is reported, so that
// the internet check knows the network works without pinging while data
// flows. The broker session implements it; the quote stream reports to it.
//
// ReportNetworkActivity may be called from any thread.
#pragma once

#include "runtime/datetime.h"

namespace server {

class NetworkActivity {
 public:
  virtual ~NetworkActivity() = default;
  // Market data arrived at `local` (the computer's local time).
  virtual void ReportNetworkActivity(runtime::TDateTime local) = 0;
};

}  // namespace server
