// StreamParts: what the quote stream's handlers share — the module context,
// whether the host streams, the broker session's state, where live traffic
// is reported, the table of streamed symbols, the job supply and builder,
// and the time conversions.
//
// Main thread only. REQUIRES: everything referred to outlives the handlers.
#pragma once

#include "marketdata/job_supply.h"
#include "marketdata/market_times.h"
#include "marketdata/quote_jobs.h"
#include "marketdata/stream_symbols.h"
#include "server/module_context.h"
#include "server/network_activity.h"
#include "server/server_state.h"

namespace marketdata {

// Five seconds as a fraction of a day: a broker's time stamp closer than
// this to the server's time is taken as it is.
inline constexpr double kTimestampToleranceDays = 5.0 / 86400.0;

// Whether the host streams: on between its StartStreaming and StopStreaming.
// Streaming owns the one the server uses and alone changes it.
struct StreamingState {
  bool Active = false;
};

struct StreamParts {
  server::ModuleContext& context;
  const StreamingState& streaming;
  const server::BrokerSession& session;
  server::NetworkActivity& network;
  StreamSymbolTable& table;
  JobSupply& jobs;
  QuoteJobBuilder& builder;
  const MarketTimes& times;

  // The server's current time in UTC. Throws when it cannot be converted.
  runtime::TDateTime NowUtc() { return times.local_to_utc(context.CurrentTime()); }
  bool Initialized() { return context.controller().Initialized(); }
};

}  // namespace marketdata
