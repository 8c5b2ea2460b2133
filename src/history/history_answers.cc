/*
 * Copies the records of a broker history answer into a host data job's field codes and zero-filled
 * value matrix. PrepareRows sizes the matrix for every record of the answer. FillBars and
 * FillTicks then select each record in turn, keep only those on the requested days and write the
 * kept ones into consecutive rows, so RecordCount can end below the matrix height. FillTicks also
 * reports where the last one-second group of kept rows begins, which the request dispatcher uses
 * to page back through a full tick chunk.
 */
#include "history/history_answers.h"

#include <cmath>
#include <vector>

#include "brokersdk/codes.h"
#include "com/variant.h"
#include "history/history_kinds.h"
#include "hostfeed/field_codes.h"

namespace history {
namespace {

using hostfeed::TDataStreamJob;

// Sets the job's field codes and makes its Values `rows` rows of zeros.
com::Matrix<double>& PrepareRows(TDataStreamJob& job, std::initializer_list<std::int32_t> fields,
                                 std::int32_t rows) {
  // FieldIdArray gives the job's field codes as a vector; assigning to it replaces any codes from
  // an earlier answer.
  std::vector<std::int32_t>& ids = job.FieldIdArray();
  ids.assign(fields);
  job.Values = com::Variant(com::Matrix<double>(rows, static_cast<int>(fields.size())));
  return *job.Values.TryGetMutable<com::Matrix<double>>();
}

// Whether `time` falls on the request's day or the day after.
bool OnRequestDays(runtime::TDateTime time, std::int32_t request_date) {
  // Request date 45000 keeps times from 45000.0 up to just below 45002.0; a time of 45002.0
  // truncates to 45002 and is dropped.
  const double day = std::trunc(time);
  return day >= request_date && day <= static_cast<double>(request_date) + 1;
}

}  // namespace

void FillBars(brokersdk::HistoryResult& result, bool daily, TDataStreamJob& job) {
  const std::int32_t n = result.ResultCount();
  if (n <= 0) {
    job.RecordCount = 0;
    return;
  }
  job.MoreData = 0;
  com::Matrix<double>& rows =
      daily ? PrepareRows(job,
                          {hostfeed::kFieldTime, hostfeed::kFieldPrice1, hostfeed::kFieldPrice2,
                           hostfeed::kFieldPrice3, hostfeed::kFieldLast, hostfeed::kFieldVolume,
                           hostfeed::kFieldZero},
                          n)
            : PrepareRows(job,
                          {hostfeed::kFieldTime, hostfeed::kFieldPrice1, hostfeed::kFieldPrice2,
                           hostfeed::kFieldPrice3, hostfeed::kFieldLast, hostfeed::kFieldVolume},
                          n);
  // When the request date is not a calendar day, the year test below fails for every record, so no
  // daily row is kept.
  const std::optional<CalendarDay> request_day = SplitDate(job.RequestDate);
  int filled = 0;
  auto keep = [&](std::int32_t index) {
    result.SelectRecord(index);
    const runtime::TDateTime time = result.Time();
    if (daily) {
      const std::optional<CalendarDay> day = SplitDate(time);
      if (!day || !request_day || day->year != request_day->year) return;
    } else if (!OnRequestDays(time, job.RequestDate)) {
      return;
    }
    rows.at(filled, 0) = time;
    rows.at(filled, 1) = result.Open();
    rows.at(filled, 2) = result.High();
    rows.at(filled, 3) = result.Low();
    rows.at(filled, 4) = result.Close();
    rows.at(filled, 5) = result.Volume();
    if (daily) rows.at(filled, 6) = 0;
    ++filled;
  };
  if (daily) {
    for (std::int32_t i = n - 1; i >= 0; --i) keep(i);
  } else {
    for (std::int32_t i = 0; i < n; ++i) keep(i);
  }
  job.RecordCount = filled;
}

TickChunk FillTicks(brokersdk::HistoryResult& result, TDataStreamJob& job) {
  TickChunk chunk;
  chunk.Received = result.ResultCount();
  if (chunk.Received <= 0) return chunk;
  com::Matrix<double>& rows = PrepareRows(job,
                                          {hostfeed::kFieldTime, hostfeed::kFieldTradePrice,
                                           hostfeed::kFieldTradeSize, hostfeed::kFieldTickKind},
                                          chunk.Received);
  int filled = 0;
  // Kept rows with second values 5, 5, 6, 6 mark group starts at rows 0 and 2, so LastGroupRow
  // ends at 2; because previous_second starts at 0, a first kept record with second 0 marks no
  // start.
  std::int32_t previous_second = 0;
  for (std::int32_t i = 0; i < chunk.Received; ++i) {
    result.SelectRecord(i);
    const runtime::TDateTime time = result.Time();
    // This is set before the filter, so LastTime is the time of the answer's last record even when
    // that record is not kept.
    chunk.LastTime = time;
    if (result.Filter() != 0 || !OnRequestDays(time, job.RequestDate)) continue;
    const std::int32_t second = result.Millisecond() / 1000;
    if (second != previous_second) {
      chunk.LastGroupRow = filled;
      chunk.LastGroupTime = time;
    }
    previous_second = second;
    rows.at(filled, 0) = time;
    rows.at(filled, 1) = result.Price();
    rows.at(filled, 2) = result.Size();
    switch (result.RecordKind()) {
      case brokersdk::kTickTrade:
        rows.at(filled, 3) = kTickKindTrade;
        break;
      case brokersdk::kTickBid:
        rows.at(filled, 3) = kTickKindBid;
        break;
      case brokersdk::kTickAsk:
        rows.at(filled, 3) = kTickKindAsk;
        break;
      default:
        break;  // an unknown kind leaves the cell unset
    }
    ++filled;
  }
  job.RecordCount = filled;
  return chunk;
}

}  // namespace history
