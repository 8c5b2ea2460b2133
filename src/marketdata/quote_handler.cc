/*
 * Handles each level-one update on the main thread. OnQuoteData picks the time stamp, takes
 * SymbolLock and lets Process merge the update into the symbol's record and queue its jobs.
 * Process fills the symbol information only while NeedsInfo is set. It then overwrites the session
 * prices and sets last, bid and ask as the forex filter allows. Changes are reported after the
 * lock is released, and also after a swallowed failure.
 */
#include "marketdata/quote_handler.h"

#include <cmath>

#include "base/swallowed_failure.h"
#include "marketdata/forex_filter.h"

namespace marketdata {

void QuoteHandler::OnQuoteData(const brokersdk::QuoteRecord& update) {
  if (!parts_.session.Connected) return;
  bool streamed = false;
  try {
    const runtime::TDateTime now = parts_.NowUtc();
    runtime::TDateTime stamp = now;
    // Example: a broker stamp 3 s from now is kept, while one 6 s off is replaced by now.
    if (!parts_.context.settings().UsePCTimestamp &&
        std::fabs(update.utc_time - now) < kTimestampToleranceDays) {
      stamp = update.utc_time;
    }
    base::MutexLock lock(table_.SymbolLock);
    streamed = Process(update, stamp, now);
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: a level-one update");
  }
  // This runs outside the lock and even after a failure. Network activity is noted only when the
  // symbol was found and processed.
  parts_.jobs.ReportChanges(parts_.context);
  if (streamed) parts_.network.ReportNetworkActivity(parts_.context.clock().Now());
}

bool QuoteHandler::Process(const brokersdk::QuoteRecord& update, runtime::TDateTime stamp,
                           runtime::TDateTime now_utc) {
  TVXOrderServerRealTime* record = table_.FindRecord(update.symbol);
  if (record == nullptr) return false;
  TVXOrderServerRealTime& r = *record;
  const bool streaming = parts_.streaming.Active;
  // LastTime is updated first, so both jobs built below carry this update's stamp.
  r.LastTime = stamp;

  hostfeed::TDataStreamJob* info = nullptr;
  if (r.NeedsInfo) {
    r.InstrumentFactor = update.instrument_factor;
    r.Description = update.description;
    // A zero in the update counts as absent, so only a nonzero value marks these fields present.
    r.QuoteValueA.Present = update.quote_value_a != 0;
    if (r.QuoteValueA.Present) r.QuoteValueA.Value = update.quote_value_a;
    r.QuoteValueB.Present = update.quote_value_b != 0;
    if (r.QuoteValueB.Present) r.QuoteValueB.Value = update.quote_value_b;
    r.QuoteValueC.Present = update.quote_value_c != 0;
    if (r.QuoteValueC.Present) r.QuoteValueC.Value = update.quote_value_c;
    // NeedsInfo stays set until an update brings a non-empty description, so these fields are
    // rewritten by every update until then.
    r.NeedsInfo = r.Description.empty();
    if (!r.NeedsInfo && streaming) {
      info = parts_.builder.BuildInfoJob(r, now_utc);
      // Shed while the host is behind: the next update tries again, so the
      // host still gets the information once it catches up.
      if (info == nullptr && parts_.jobs.HasFeed()) r.NeedsInfo = true;
    }
  }
  // first is true only when an info job was built, so the quote that follows is built and queued
  // as forced.
  const bool first = info != nullptr;

  r.Price1 = update.open;
  r.Price2 = update.high;
  r.Price3 = update.low;
  r.Price5 = update.previous_close;
  r.Volume = update.volume;

  // The filter applies only to forex records with the setting on. IsForex is set when the info job
  // is built, so every update is accepted until the symbol has been classified.
  const bool accept = !(r.IsForex && parts_.context.settings().MBForexAutoPriceFilter) ||
                      AcceptForexUpdate(r, update, parts_.session.QuoteServerStatus);
  if (accept) {
    r.Last.Set(update.last);
    if (update.bid != 0) r.Bid.Set(update.bid);
    r.BidSize = update.bid_size;
    if (update.ask != 0) r.Ask.Set(update.ask);
    r.AskSize = update.ask_size;
  } else {
    if (!r.Bid.Present && update.bid != 0) {
      r.Bid.Set(update.bid);
      r.BidSize = update.bid_size;
    }
    if (!r.Ask.Present && update.ask != 0) {
      r.Ask.Set(update.ask);
      r.AskSize = update.ask_size;
    }
    if (!r.Last.Present && update.last != 0) r.Last.Set(update.last);
  }

  if (streaming) {
    hostfeed::TDataStreamJob* quote = parts_.builder.BuildQuoteJob(r, first, now_utc);
    // The record goes in with info, which is null when no info job was built this time.
    parts_.jobs.QueueQuoteRecord(r, info);
    parts_.jobs.QueueSnapshot(r, quote, /*forced=*/first);
  }
  return true;
}

}  // namespace marketdata
