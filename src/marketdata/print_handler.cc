/*
 * Turns time-and-sales prints into print jobs on the quote queue, with the same connection check,
 * locking and swallowed failures as the depth handler. Process dates the print and skips forex
 * symbols. It fills in the time, price and size, and adds a time-and-sales flag for prints at the
 * ask.
 */
#include "marketdata/print_handler.h"

#include <cmath>

#include "base/swallowed_failure.h"
#include "hostfeed/field_codes.h"
#include "marketdata/quote_day.h"

namespace marketdata {

void PrintHandler::OnTSData(const brokersdk::TimeSalesRecord& print) {
  if (!parts_.session.Connected) return;
  try {
    base::MutexLock lock(table_.SymbolLock);
    Process(print);
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: a time-and-sales print");
  }
  parts_.jobs.ReportChanges(parts_.context);
}

void PrintHandler::Process(const brokersdk::TimeSalesRecord& print) {
  TVXOrderServerRealTime* r = table_.FindRecord(print.symbol);
  if (r == nullptr) return;
  const runtime::TDateTime now = parts_.NowUtc();
  runtime::TDateTime stamp = now;
  // Unlike depth, forex prints are dated here too; a print that cannot be dated is dropped before
  // the forex check.
  if (!parts_.context.settings().UsePCTimestamp) {
    const auto aligned = AlignToQuoteDay(print.utc_time, r->LastTime);
    if (!aligned) return;
    if (std::fabs(*aligned - now) < kTimestampToleranceDays) stamp = *aligned;
  }
  if (r->IsForex) return;
  if (!parts_.streaming.Active) return;

  hostfeed::TDataStreamJob* job = parts_.jobs.Acquire();
  if (job == nullptr) return;
  job->Symbol = r->Symbol;
  auto& ids = job->FieldIdArray();
  auto& values = job->DoubleValues();
  ids.assign({hostfeed::kFieldTime, hostfeed::kFieldTradePrice, hostfeed::kFieldTradeSize});
  values.assign({stamp, print.price, static_cast<double>(print.size)});
  // Only prints at the ask carry the time-and-sales code, with the value 1.0.
  if (print.print_type == brokersdk::kPrintAtAsk) {
    ids.push_back(hostfeed::kFieldTimeAndSales);
    values.push_back(1.0);
  }
  job->Kind = hostfeed::JobKind::kPrint;
  // QueueQuoteRecord clears the symbol's waiting quote, so a later quote is queued behind this
  // print rather than replacing one ahead of it.
  parts_.jobs.QueueQuoteRecord(*r, job);
}

}  // namespace marketdata
