/*
 * Builds the jobs the host reads from a streamed symbol's real-time record, and decides whether
 * the forex market is open. BuildInfoJob classifies the symbol and fills a six-field variant job.
 * BuildQuoteJob fills parallel id and double arrays, and its last fields depend on force, the
 * record's class and the forex session. Both take a job from the supply and return nullptr when it
 * gives none.
 */
#include "marketdata/quote_jobs.h"

#include <cmath>

#include "base/swallowed_failure.h"
#include "hostfeed/field_codes.h"
#include "marketdata/symbol_translation.h"

namespace marketdata {

using namespace hostfeed;

bool ForexMarketOpen(runtime::TDateTime new_york, runtime::TDateTime session_start,
                     runtime::TDateTime session_end) {
  // floor gives a time of day in [0, 1), for example 0.75 for 18:00.
  const double time_of_day = new_york - std::floor(new_york);
  switch (runtime::DayOfWeek(new_york)) {
    case 7:  // Saturday
      return false;
    case 6:  // Friday
      // The comparisons are strict: exactly at session_end on Friday, or exactly at session_start
      // on Sunday, the market still counts as open.
      return !(time_of_day > session_end);
    case 1:  // Sunday
      return !(time_of_day < session_start);
    default:
      return true;
  }
}

bool QuoteJobBuilder::ForexOpenAt(runtime::TDateTime utc) const {
  try {
    const runtime::TDateTime new_york = times_.utc_to_new_york(utc);
    // A conversion that yields NaN or infinity counts as closed, just like one that throws.
    if (!std::isfinite(new_york)) return false;
    return ForexMarketOpen(new_york, settings_.ForexSessionStart, settings_.ForexSessionEnd);
  } catch (...) {
    base::RecordSwallowedFailure("forex session: New York time of a quote");
    return false;
  }
}

TDataStreamJob* QuoteJobBuilder::BuildInfoJob(TVXOrderServerRealTime& record,
                                              runtime::TDateTime now_utc) {
  // Classification only ever sets these flags and runs before a job is sought, so it sticks even
  // when nullptr is returned.
  const SymbolClass kind = ClassifySymbol(record.Symbol, /*want_type_code=*/false, symbols_);
  if (kind.Code == kFieldClassIndex) record.IsIndex = true;
  if (kind.Code == kFieldClassForex) record.IsForex = true;
  TDataStreamJob* job = jobs_.Acquire();
  if (job == nullptr) return nullptr;
  if (record.LastTime == 0) record.LastTime = now_utc;
  job->Symbol = record.Symbol;
  auto& ids = job->FieldIdArray();
  // ids and values are parallel, position by position. The class code is itself a field id, with
  // the value 1 like the flag.
  ids.assign({kFieldTime, kFieldInstrumentFactor, kFieldDescription, kFieldFlag, kind.Code,
              kFieldTickSize});
  auto& values = job->VariantValues();
  values.reserve(6);
  values.emplace_back(record.LastTime);
  values.emplace_back(record.InstrumentFactor);
  values.emplace_back(record.Description);
  values.emplace_back(std::int32_t{1});
  values.emplace_back(std::int32_t{1});
  values.emplace_back(kind.TickSize);
  return job;
}

TDataStreamJob* QuoteJobBuilder::BuildQuoteJob(TVXOrderServerRealTime& record, bool force,
                                               runtime::TDateTime now_utc) {
  TDataStreamJob* job = jobs_.Acquire();
  if (job == nullptr) return nullptr;
  if (record.LastTime == 0) record.LastTime = now_utc;
  job->Symbol = record.Symbol;
  auto& ids = job->FieldIdArray();
  auto& values = job->DoubleValues();
  const auto add = [&](std::int32_t code, double value) {
    ids.push_back(code);
    values.push_back(value);
  };
  add(kFieldTime, record.LastTime);
  add(kFieldPrice1, record.Price1);
  add(kFieldPrice2, record.Price2);
  add(kFieldPrice3, record.Price3);
  add(kFieldLast, record.Last.Value);
  add(kFieldPrice5, record.Price5);
  add(kFieldVolume, record.Volume);
  add(kFieldBid, record.Bid.Value);
  add(kFieldBidSize, record.BidSize);
  add(kFieldAsk, record.Ask.Value);
  add(kFieldAskSize, record.AskSize);
  // A forced quote gets the flag instead of a synthetic trade, even for forex or an index.
  if (force) {
    add(kFieldFlag, 1.0);
  } else if (record.IsForex && record.Bid.Value != 0) {
    if (ForexOpenAt(record.LastTime)) {
      // The trade price falls back to the bid when last is 0: last 0 with bid 1.1 gives 1.1. The
      // trade size is always 1.
      add(kFieldTradePrice, record.Last.Value != 0 ? record.Last.Value : record.Bid.Value);
      add(kFieldTradeSize, 1.0);
    } else {
      add(kFieldFlag, 1.0);
    }
  } else if (record.IsIndex) {
    add(kFieldTradePrice, record.Last.Value);
    add(kFieldTradeSize, 1.0);
  }
  return job;
}

}  // namespace marketdata
