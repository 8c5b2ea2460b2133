// Turning the broker's history answers into history jobs for the host.
//
// A job's FieldIds name the columns and its Values hold one row per record
// of the answer (a 2-D array of doubles); only the first RecordCount rows are
// filled, the rest stay 0. Daily bars: date, the four prices, volume, 0, in
// the reverse of the broker's order (oldest first), only bars dated in the
// calendar year of the request. Minute bars: time, the four prices, volume,
// in the broker's order, only bars of the request's day and the day after.
// Ticks: time, price, size, tick kind, in the broker's order, only good
// records (filter 0) of those two days.
//
// Reading the answer may throw com::ComError (a broken answer); the caller
// decides what the host then gets. Not synchronised: one job, one answer.
#pragma once

#include <cstdint>

#include "brokersdk/history.h"
#include "hostfeed/data_stream_job.h"
#include "runtime/datetime.h"

namespace history {

// The host's tick kinds by the broker's record kind: trade, bid, ask.
inline constexpr std::int32_t kTickKindTrade = 15;
inline constexpr std::int32_t kTickKindBid = 11;
inline constexpr std::int32_t kTickKindAsk = 12;

// Fills a daily (`daily` true) or minute answer into `job`, whose
// RequestDate is set: FieldIds, Values, RecordCount and MoreData 0. An answer
// without records leaves RecordCount 0 and the arrays as they are.
void FillBars(brokersdk::HistoryResult& result, bool daily, hostfeed::TDataStreamJob& job);

// What a tick answer held beyond its rows: how many records it had, the time
// of the last record (the oldest, since the broker sends ticks newest
// first), and where the last group of kept rows sharing one second starts
// (row and time of its first record; row 0 when no group start was seen
// after the first row).
struct TickChunk {
  std::int32_t Received = 0;
  runtime::TDateTime LastTime = 0;
  std::int32_t LastGroupRow = 0;
  runtime::TDateTime LastGroupTime = 0;
};

// Fills a tick answer into `job`, whose RequestDate is set: FieldIds, Values
// and RecordCount = the rows filled. MoreData is left to the caller. An
// answer without records changes nothing in the job.
TickChunk FillTicks(brokersdk::HistoryResult& result, hostfeed::TDataStreamJob& job);

}  // namespace history
