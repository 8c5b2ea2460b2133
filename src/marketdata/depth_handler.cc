/*
 * Turns each level-two record of a streamed symbol into a depth job for the host feed.
 * OnLevel2Data drops records while not connected and holds the table's SymbolLock around Process.
 * It records any exception as a swallowed failure, then lets the job supply log backlog changes
 * after the lock is released. Process finds the real-time record, picks the timestamp and fills a
 * job with five fields. JobSupply::QueueDepth may still drop that job.
 */
#include "marketdata/depth_handler.h"

#include <cmath>

#include "base/swallowed_failure.h"
#include "hostfeed/field_codes.h"
#include "marketdata/quote_day.h"

namespace marketdata {

const std::string& DepthMarketMaker(const brokersdk::Level2Record& record) {
  const std::string& text = record.market_maker;
  const std::string& id = record.market_maker_id;
  // With id "NSDQ" and text "NSDQ.B" the id is shown; an empty id always gives the text.
  if (!id.empty() && text.compare(0, id.size(), id) == 0) return id;
  return text;
}

void DepthHandler::OnLevel2Data(const brokersdk::Level2Record& record) {
  if (!parts_.session.Connected) return;
  try {
    base::MutexLock lock(table_.SymbolLock);
    Process(record);
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: a depth record");
  }
  // Called outside the lock because ReportChanges writes the activity log, which has its own lock.
  parts_.jobs.ReportChanges(parts_.context);
}

void DepthHandler::Process(const brokersdk::Level2Record& record) {
  TVXOrderServerRealTime* r = table_.FindRecord(record.symbol);
  if (r == nullptr) return;
  const runtime::TDateTime now = parts_.NowUtc();
  const bool dated = !parts_.context.settings().UsePCTimestamp && !r->IsForex;
  runtime::TDateTime stamp = now;
  if (dated) {
    const auto aligned = AlignToQuoteDay(record.utc_time, r->LastTime);
    if (!aligned) return;
    // An aligned time further than the tolerance from the server's UTC time is not trusted, so the
    // stamp stays at now.
    if (std::fabs(*aligned - now) < kTimestampToleranceDays) stamp = *aligned;
  }
  if (!parts_.streaming.Active) return;

  hostfeed::TDataStreamJob* job = parts_.jobs.Acquire();
  if (job == nullptr) return;
  const bool bid = record.side == brokersdk::kDepthBid;
  job->Symbol = r->Symbol;
  job->FieldIdArray().assign({hostfeed::kFieldTime, bid ? hostfeed::kFieldBid : hostfeed::kFieldAsk,
                              bid ? hostfeed::kFieldBidSize : hostfeed::kFieldAskSize,
                              hostfeed::kFieldMarketMaker, hostfeed::kFieldDepthFlag});
  auto& values = job->VariantValues();
  values.emplace_back(stamp);
  values.emplace_back(record.price);
  values.emplace_back(record.size);
  values.emplace_back(DepthMarketMaker(record));
  // A nonzero broker flag becomes 3 (a level at the inside), anything else 0.
  values.emplace_back(std::int32_t{record.flag != 0 ? 3 : 0});
  parts_.jobs.QueueDepth(*r, job);
}

}  // namespace marketdata
