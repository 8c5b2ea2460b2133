// HistoryGenerator: the past of one symbol, made up from a seed but
// consistent in itself and with the live prices: every past weekday has a
// tick tape (trades, bid and ask changes, a few filtered bad prints); its
// minute bars and its daily bar are aggregated from that tape's good trades;
// each day opens where the day before closed; and the last day before the
// live session closes at the live session's starting price.
//
// Days are whole TDateTime day numbers; times are in the same frame as the
// requests (the exchange's local time). Days from the first live day on
// have no history. Not synchronised.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "brokersim/config.h"
#include "brokersim/symbol_kind.h"
#include "runtime/datetime.h"

namespace brokersim {

struct HistoryTick {
  runtime::TDateTime time = 0;
  double price = 0;
  std::int32_t size = 0;
  std::int32_t kind = 0;         // brokersdk::kTickTrade, kTickBid, kTickAsk
  std::int32_t filter = 0;       // non-zero: a bad print
  std::int32_t millisecond = 0;  // of the day
};

struct HistoryBar {
  runtime::TDateTime time = 0;
  double open = 0, high = 0, low = 0, close = 0;
  std::int32_t volume = 0;
};

// Minute bars of one day from its tape (good trades only), oldest first.
void AggregateMinutes(std::int64_t day, const std::vector<HistoryTick>& ticks,
                      std::vector<HistoryBar>& out);
// The day's bar from its tape; false when the tape holds no good trade.
bool AggregateDay(std::int64_t day, const std::vector<HistoryTick>& ticks, HistoryBar& out);

class HistoryGenerator {
 public:
  HistoryGenerator(std::uint64_t seed, const SymbolSpec& definition, SymbolKind kind,
                   std::int64_t first_live_day, double live_price, std::int32_t ticks_per_day);

  // True for a past weekday.
  bool HasData(std::int64_t day) const;
  // The day's tape in time order; empty when the day has no data.
  void Ticks(std::int64_t day, std::vector<HistoryTick>& out);
  void MinuteBars(std::int64_t day, std::vector<HistoryBar>& out);
  bool DailyBar(std::int64_t day, HistoryBar& out);
  // Ticks of each day's tape from now on (at least 2).
  void SetTicksPerDay(std::int32_t ticks_per_day) { ticks_per_day_ = std::max(ticks_per_day, 2); }
  // The closing price of a day (the live price from the first live day on).
  double CloseOf(std::int64_t day);

 private:
  std::uint64_t seed_;
  SymbolSpec spec_;
  SymbolKind kind_;
  std::int64_t first_live_day_;
  double live_price_;
  std::int32_t ticks_per_day_;
  double daily_sigma_;
  std::vector<double> closes_;  // closes_[k]: close of first_live_day_ - 1 - k
  std::vector<HistoryTick> scratch_;
};

}  // namespace brokersim
