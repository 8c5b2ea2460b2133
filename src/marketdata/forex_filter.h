// The plausibility filter of forex level-one updates and the ring of recent
// spreads it judges them by.
//
// An update is rejected while the quote server is not healthy and when its
// last trade price is not above 0. Once the record has a bid and an ask and
// the update brings both, its spread (ask - bid) must not be negative, must
// not exceed nine times the average recent spread, and its last price may
// lie beyond the ask or below the bid by at most 2.5 times that average; an
// accepted spread enters the ring. Anything else passes unchecked.
//
// Pure functions over a record. REQUIRES: the record's table's SymbolLock is
// held.
#pragma once

#include <cstdint>

#include "brokersdk/records.h"
#include "marketdata/stream_symbols.h"

namespace marketdata {

// Whether `update` passes for `record` (see above); an accepted spread is
// added to the record's ring.
bool AcceptForexUpdate(TVXOrderServerRealTime& record, const brokersdk::QuoteRecord& update,
                       std::int32_t quote_server_status);

// Adds the spread `s` to the record's ring of the last 20 positive spreads
// and updates AverageSpread. A spread that is not positive, or equals the
// newest entry within 1e-9, is left out.
void AddSpread(TVXOrderServerRealTime& record, double s);

}  // namespace marketdata
