/*
 * Each conversion reaches the zone tools only when it is called, so the tools need to be ready
 * only by the first conversion.
 */
#include "marketdata/market_times.h"

#include "timeutil/time_tools.h"

namespace marketdata {

MarketTimes ProcessMarketTimes() {
  return MarketTimes{
      [](runtime::TDateTime local) { return timeutil::LocalTimeTool().LocalToUniversal(local); },
      [](runtime::TDateTime utc) { return timeutil::NewYorkTimeTool().UniversalToLocal(utc); }};
}

}  // namespace marketdata
