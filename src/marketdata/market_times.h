// MarketTimes: the time conversions of the quote stream. Each may throw when
// the zone tools are missing; the caller treats that as a failure of the one
// update.
//
// A value type; the functions are called on the main thread.
#pragma once

#include <functional>

#include "runtime/datetime.h"

namespace marketdata {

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
