// What the quote stream needs from the server around it: whether the server
// is initialised and streaming, the broker session's state, the internet
// check that wants to hear of live traffic, and the time conversions.
//
// The controller implements StreamingHost; tests give a small fake. Main
// thread only. REQUIRES: the host outlives the stream.
#pragma once

#include <functional>

#include "runtime/datetime.h"

namespace marketdata {

class StreamingHost {
 public:
  virtual ~StreamingHost() = default;
  // Set once the server's initialisation message has run.
  virtual bool Initialized() = 0;
  // Between the host's StartStreaming and StopStreaming.
  virtual bool StreamingActive() = 0;
  // Market data arrived at `local` (the computer's local time): the internet
  // check, when it runs, counts it as a sign of a live network.
  virtual void ReportNetworkActivity(runtime::TDateTime local) = 0;
};

// Time conversions of the quote stream. Each may throw when the zone tools
// are missing; the caller treats that as a failure of the one update.
struct MarketTimes {
  // Local time (the server's current time) to UTC.
  std::function<runtime::TDateTime(runtime::TDateTime)> local_to_utc;
  // UTC to New York time.
  std::function<runtime::TDateTime(runtime::TDateTime)> utc_to_new_york;
};

// The process-wide zone tools' conversions (they must be initialised before
// the first conversion).
MarketTimes ProcessMarketTimes();

}  // namespace marketdata
