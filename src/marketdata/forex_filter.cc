/*
 * Checks forex level-one updates against the quote server's status, the last price and the
 * record's average recent spread. AddSpread keeps that average over a ring of the last
 * kSpreadHistorySize spreads, with a running sum so each update costs a fixed amount of work.
 */
#include "marketdata/forex_filter.h"

#include <cmath>

#include "server/server_state.h"

namespace marketdata {

bool AcceptForexUpdate(TVXOrderServerRealTime& record, const brokersdk::QuoteRecord& update,
                       std::int32_t quote_server_status) {
  if (quote_server_status != server::kServerHealthy) return false;
  if (!(update.last > 0)) return false;
  // Without a bid and ask on both the record and the update there is no spread to judge, so the
  // update passes and the ring is left as it is.
  if (!(record.Bid.Present && record.Ask.Present && update.bid > 0 && update.ask > 0)) {
    return true;
  }
  const double spread = update.ask - update.bid;
  if (spread < 0) return false;
  // Without an average yet there is nothing to judge the spread or the
  // last price by.
  const double average = record.AverageSpread;
  if (average > 0) {
    // With an average of 0.0002, a spread above 0.0018 is rejected, and so is a last price more
    // than 0.0005 beyond the ask or below the bid.
    if (spread > 9 * average) return false;
    const double last = update.last;
    if (last > update.ask && last - update.ask > 2.5 * average) return false;
    if (last < update.bid && update.bid - last > 2.5 * average) return false;
  }
  AddSpread(record, spread);
  return true;
}

void AddSpread(TVXOrderServerRealTime& r, double s) {
  if (!(s > 0)) return;
  // A spread equal to the newest entry is skipped, so repeats of one quote do not pull the average
  // toward it.
  if (r.SpreadCount > 0 &&
      std::fabs(s - r.SpreadHistory[static_cast<std::size_t>(r.SpreadIndex)]) < 1e-9) {
    return;
  }
  constexpr auto kSize = static_cast<std::int32_t>(kSpreadHistorySize);
  if (r.SpreadCount < kSize) {
    r.SpreadHistory[static_cast<std::size_t>(r.SpreadCount)] = s;
    r.SpreadIndex = r.SpreadCount;
    ++r.SpreadCount;
    r.SpreadSum += s;
    r.AverageSpread = r.SpreadSum / r.SpreadCount;
    return;
  }
  // Once the ring is full, the slot after the newest holds the oldest value; it leaves the sum
  // before it is overwritten, and the average divides by the full size.
  r.SpreadIndex = (r.SpreadIndex + 1) % kSize;
  r.SpreadSum = r.SpreadSum - r.SpreadHistory[static_cast<std::size_t>(r.SpreadIndex)] + s;
  r.AverageSpread = r.SpreadSum / kSize;
  r.SpreadHistory[static_cast<std::size_t>(r.SpreadIndex)] = s;
}

}  // namespace marketdata
