/*
 * Wires the quote stream together and implements the broker's quote sink. The constructor builds
 * the times, job supply, builder, shared parts, handlers and subscriptions in member order,
 * because each later member holds references to earlier ones. It also registers the resubscribe
 * handler. Level-one and depth events go to their handlers, and each is followed by an attempt to
 * resend depth books that were dropped.
 */
#include "marketdata/quote_stream.h"

#include <utility>

#include "base/swallowed_failure.h"
#include "server/messages.h"

namespace marketdata {
namespace {

// Only empty conversions are filled from the process's tools; conversions the caller supplied are
// kept.
MarketTimes WithDefaults(MarketTimes times) {
  const MarketTimes process = ProcessMarketTimes();
  if (!times.local_to_utc) times.local_to_utc = process.local_to_utc;
  if (!times.utc_to_new_york) times.utc_to_new_york = process.utc_to_new_york;
  return times;
}

}  // namespace

QuoteStream::QuoteStream(QuoteStreamParts parts)
    : times_(WithDefaults(std::move(parts.times))),
      jobs_(parts.feed, parts.job_overflow_limit),
      builder_(jobs_, parts.market.tables(), parts.context.settings(), times_),
      parts_{parts.context,         parts.streaming, parts.session, parts.network,
             parts.market.stream(), jobs_,           builder_,      times_},
      quotes_(parts_),
      depth_(parts_),
      prints_(parts_),
      subscriptions_(parts_, *this) {
  parts.context.SetHandler(server::kMsgResubscribe,
                           [this](std::int32_t, std::int32_t) { ResubscribeAll(); });
}

QuoteStream::~QuoteStream() {
  try {
    // A failure while unadvising is recorded rather than thrown out of the destructor.
    subscriptions_.UnadviseAll();
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: unadvise at the end");
  }
}

// Every method answers success; a failure inside is recorded by its handler.
com::HRESULT QuoteStream::OnQuoteData(const brokersdk::QuoteRecord& record) {
  quotes_.OnQuoteData(record);
  CatchUpDepth();
  return com::S_OK;
}

com::HRESULT QuoteStream::OnLevel2Data(const brokersdk::Level2Record& record) {
  depth_.OnLevel2Data(record);
  CatchUpDepth();
  return com::S_OK;
}

void QuoteStream::CatchUpDepth() {
  // Without a feed there is nothing to catch up on. Each symbol's refresh fails on its own without
  // stopping the rest.
  if (!jobs_.HasFeed()) return;
  for (const std::string& symbol : jobs_.TakeDepthToRefresh()) {
    try {
      subscriptions_.RefreshDepth(symbol);
    } catch (...) {
      base::RecordSwallowedFailure("quote stream: send a depth book again");
    }
  }
}

com::HRESULT QuoteStream::OnTSData(const brokersdk::TimeSalesRecord& record) {
  prints_.OnTSData(record);
  return com::S_OK;
}

com::HRESULT QuoteStream::OnOptionsData(const brokersdk::OptionsRecord&) { return com::S_OK; }

}  // namespace marketdata
