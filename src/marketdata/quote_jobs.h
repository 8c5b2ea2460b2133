// QuoteJobBuilder: the two data jobs made from a real-time record — the
// symbol information (once per subscription) and the quote (once per
// level-one update) — with the field codes the host reads.
//
// The information job carries the time, instrument factor, description,
// flag 17, the symbol's class code and its default tick size; building it
// classifies the symbol (IsForex, IsIndex). The quote job carries the time,
// the four price fields, last, volume, bid, bid size, ask and ask size, then
// flag 17 when forced, a synthetic trade (15, 16) for an open forex market
// or an index, or flag 17 for a closed forex market.
//
// Main thread only. REQUIRES: the record's table's SymbolLock is held; the
// supply, symbol tables and settings outlive the builder.
#pragma once

#include "hostfeed/data_stream_job.h"
#include "marketdata/job_supply.h"
#include "marketdata/market_times.h"
#include "marketdata/stream_symbols.h"
#include "marketdata/symbol_files.h"
#include "server/settings.h"

namespace marketdata {

// Whether the forex market is open at `new_york` (a New York date and time):
// closed all Saturday, on Friday after `session_end` and on Sunday before
// `session_start` (times of day, compared strictly); open otherwise.
bool ForexMarketOpen(runtime::TDateTime new_york, runtime::TDateTime session_start,
                     runtime::TDateTime session_end);

class QuoteJobBuilder {
 public:
  QuoteJobBuilder(JobSupply& jobs, const SymbolTables& symbols,
                  const server::ControllerSettings& settings, const MarketTimes& times)
      : jobs_(jobs), symbols_(symbols), settings_(settings), times_(times) {}

  // Classifies the record's symbol (IsForex, IsIndex) and returns its
  // information job; nullptr when the supply gives no job. A record without
  // a quote yet is stamped `now_utc` first.
  hostfeed::TDataStreamJob* BuildInfoJob(TVXOrderServerRealTime& record,
                                         runtime::TDateTime now_utc);
  // The quote job of the record's current state (nullptr when the supply
  // gives none); `force` adds flag 17. A record without a quote yet is
  // stamped `now_utc` first.
  hostfeed::TDataStreamJob* BuildQuoteJob(TVXOrderServerRealTime& record, bool force,
                                          runtime::TDateTime now_utc);

 private:
  // Whether the forex market is open at the UTC time `utc`; closed when the
  // time cannot be converted.
  bool ForexOpenAt(runtime::TDateTime utc) const;

  JobSupply& jobs_;
  const SymbolTables& symbols_;
  const server::ControllerSettings& settings_;
  const MarketTimes& times_;
};

}  // namespace marketdata
