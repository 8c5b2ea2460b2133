// StreamParts: what the quote stream's handlers share — the module context,
// the streaming host, the broker session's state, the table of streamed
// symbols, the job supply and builder, and the time conversions.
//
// Main thread only. REQUIRES: everything referred to outlives the handlers.
#pragma once

#include "marketdata/job_supply.h"
#include "marketdata/quote_jobs.h"
#include "marketdata/stream_symbols.h"
#include "marketdata/streaming_host.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace marketdata {

// Five seconds as a fraction of a day: a broker's time stamp closer than
// this to the server's time is taken as it is.
inline constexpr double kTimestampToleranceDays = 5.0 / 86400.0;

struct StreamParts {
  server::ModuleContext& context;
  StreamingHost& host;
  const server::BrokerSession& session;
  StreamSymbolTable& table;
  JobSupply& jobs;
  QuoteJobBuilder& builder;
  const MarketTimes& times;

  // The server's current time in UTC. Throws when it cannot be converted.
  runtime::TDateTime NowUtc() { return times.local_to_utc(context.CurrentTime()); }
};

}  // namespace marketdata
