/*
 * Makes up a symbol's past from a seed, so the same seed and inputs give the same history. Closing
 * prices are built backward from the live starting price, one day at a time, and kept in closes_.
 * Each day's random draw is seeded by that day, so a value does not depend on which days were
 * asked for first. A day's tape is a bridge between the previous close and that day's close,
 * rounded to the tick and mixed with quote changes and occasional bad prints. The free aggregation
 * functions turn any tape into minute or daily bars, and the class also applies them to its own
 * tapes.
 */
#include "brokersim/history_generator.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "brokersdk/codes.h"
#include "brokersim/random.h"

namespace brokersim {
namespace {

// Days more than this many days before the first live day have no data, and CloseOf returns the
// live price for them.
constexpr std::int64_t kMaxLookBackDays = 20000;

// Adds a trade's size to a bar's volume, which stays at the largest 32-bit
// value rather than wrapping (a busy day of large lots can exceed it).
void AddVolume(std::int32_t& volume, std::int32_t size) {
  // The sum is taken in 64 bits and clamped into 0 to INT32_MAX before narrowing.
  const std::int64_t sum = static_cast<std::int64_t>(volume) + size;
  volume = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, INT32_MAX));
}

bool IsWeekday(std::int64_t day) {
  const int dow = runtime::DayOfWeek(static_cast<double>(day));
  // Days for which DayOfWeek returns 1 or 7 get no tape and no price change.
  return dow != 1 && dow != 7;
}

}  // namespace

HistoryGenerator::HistoryGenerator(std::uint64_t seed, const SymbolSpec& definition,
                                   SymbolKind kind, std::int64_t first_live_day, double live_price,
                                   std::int32_t ticks_per_day)
    : seed_(seed),
      spec_(definition),
      kind_(kind),
      first_live_day_(first_live_day),
      live_price_(live_price),
      ticks_per_day_(std::max(ticks_per_day, 2)),
      daily_sigma_(definition.volatility / std::sqrt(252.0)) {}

bool HistoryGenerator::HasData(std::int64_t day) const {
  return day < first_live_day_ && day >= first_live_day_ - kMaxLookBackDays && IsWeekday(day);
}

double HistoryGenerator::CloseOf(std::int64_t day) {
  if (day >= first_live_day_) return live_price_;
  // k counts back from the last day before the live session. That day has k = 0, and its close is
  // the live price itself.
  const std::int64_t k = first_live_day_ - 1 - day;
  if (k >= kMaxLookBackDays) return live_price_;
  // closes_ is filled only as far back as a request reaches, and entries are never recomputed.
  if (closes_.empty()) closes_.push_back(live_price_);
  while (static_cast<std::int64_t>(closes_.size()) <= k) {
    // close(d - 1) = close(d) / exp(r(d)); days without trading do not move.
    const std::int64_t d = first_live_day_ - static_cast<std::int64_t>(closes_.size());
    double r = 0;
    if (IsWeekday(d)) {
      Rng rng(MixSeed(seed_, static_cast<std::uint64_t>(d)));
      r = daily_sigma_ * rng.Normal();
    }
    // Non-trading days keep r = 0, so a Monday opens at the Friday close.
    closes_.push_back(closes_.back() * std::exp(-r));
  }
  return closes_[static_cast<std::size_t>(k)];
}

void HistoryGenerator::Ticks(std::int64_t day, std::vector<HistoryTick>& out) {
  out.clear();
  if (!HasData(day)) return;
  // The open is the previous day's close, which makes consecutive days join without a gap.
  const double open = CloseOf(day - 1);
  const double close = CloseOf(day);
  const double tick = spec_.tick_size > 0 ? spec_.tick_size : 0.01;
  const bool all_day = kind_ == SymbolKind::kForex;
  // Forex trades over the whole day up to its last second. Other kinds trade from 9:30 to 16:00,
  // which is 9.5/24 to 16/24 of a day.
  const double start = all_day ? 0.0 : 9.5 / 24.0;
  const double end = all_day ? 1.0 - 1.0 / 86400.0 : 16.0 / 24.0;
  const int n = ticks_per_day_;
  // A seed separate from the closes' draws, so a tape's noise is independent of that day's return.
  Rng rng(MixSeed(seed_ ^ 0x5DEECE66Dull, static_cast<std::uint64_t>(day)));

  // A Brownian bridge in log price from the open (first trade) to the close (last trade).
  std::vector<double> walk(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i < n; ++i) walk[i] = walk[i - 1] + rng.Normal();
  const double lo = std::log(open);
  const double lc = std::log(close);
  // The bridge noise is half the daily sigma, spread over the n steps.
  const double scale = daily_sigma_ / std::sqrt(static_cast<double>(n)) * 0.5;
  const std::int32_t lot = std::max(spec_.lot_size, 1);

  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double f = static_cast<double>(i) / (n - 1);
    // Subtracting f * walk[n - 1] pins the bridge to zero at both ends: walk[0] is 0, and at i = n
    // - 1 the term cancels. The first and last prices are therefore the open and close before
    // rounding.
    const double bridge = walk[i] - f * walk[n - 1];
    double price = std::exp(lo + f * (lc - lo) + bridge * scale);
    // Rounded to the tick size, and never below one tick.
    price = std::max(std::round(price / tick), 1.0) * tick;
    HistoryTick t;
    // Tick i falls in its own slot, from i/n to (i + 0.9)/n of the session, so times do not go
    // backward.
    const double slot = (static_cast<double>(i) + rng.Uniform() * 0.9) / n;
    t.millisecond =
        static_cast<std::int32_t>(std::floor((start + (end - start) * slot) * 86400000.0));
    t.time = static_cast<double>(day) + t.millisecond / 86400000.0;
    t.size = lot * (1 + rng.Below(5));
    const double u = rng.Uniform();
    const bool edge = i == 0 || i == n - 1;  // the open and the close are trades
    // A u below 0.6 makes a trade, below 0.8 a bid and otherwise an ask; the first and last ticks
    // are always trades.
    if (edge || u < 0.6) {
      t.kind = brokersdk::kTickTrade;
      t.price = price;
      // A small share of middle trades become filtered prints 2% off the price; the aggregators
      // skip them.
      if (!edge && rng.Uniform() < 0.01) {
        t.filter = 1;
        t.price = std::round(price * (rng.Uniform() < 0.5 ? 0.98 : 1.02) / tick) * tick;
      }
    } else if (u < 0.8) {
      t.kind = brokersdk::kTickBid;
      // The bid is one tick below the price but never below one tick.
      t.price = std::max(price - tick, tick);
    } else {
      t.kind = brokersdk::kTickAsk;
      t.price = price + tick;
    }
    out.push_back(t);
  }
}

void AggregateMinutes(std::int64_t day, const std::vector<HistoryTick>& ticks,
                      std::vector<HistoryBar>& out) {
  out.clear();
  std::int32_t minute = -1;
  for (const HistoryTick& t : ticks) {
    if (t.kind != brokersdk::kTickTrade || t.filter != 0) continue;
    // The minute of the day, e.g. 34,260,000 ms is minute 571, 9:31, giving bar time day +
    // 571/1440.
    const std::int32_t m = t.millisecond / 60000;
    // A new bar starts whenever the minute changes, which relies on the tape being in time order.
    // Minutes without a good trade get no bar.
    if (m != minute) {
      minute = m;
      HistoryBar bar;
      bar.time = static_cast<double>(day) + m / 1440.0;
      bar.open = bar.high = bar.low = t.price;
      out.push_back(bar);
    }
    HistoryBar& bar = out.back();
    bar.high = std::max(bar.high, t.price);
    bar.low = std::min(bar.low, t.price);
    bar.close = t.price;
    AddVolume(bar.volume, t.size);
  }
}

bool AggregateDay(std::int64_t day, const std::vector<HistoryTick>& ticks, HistoryBar& out) {
  bool any = false;
  for (const HistoryTick& t : ticks) {
    if (t.kind != brokersdk::kTickTrade || t.filter != 0) continue;
    // `out` is reset only at the first good trade, so it is left untouched when the function
    // returns false.
    if (!any) {
      out = HistoryBar{};
      out.time = static_cast<double>(day);
      out.open = out.high = out.low = t.price;
      any = true;
    }
    out.high = std::max(out.high, t.price);
    out.low = std::min(out.low, t.price);
    out.close = t.price;
    AddVolume(out.volume, t.size);
  }
  return any;
}

void HistoryGenerator::MinuteBars(std::int64_t day, std::vector<HistoryBar>& out) {
  // scratch_ is reused for every call, so these methods must not be called from more than one
  // place at once.
  Ticks(day, scratch_);
  AggregateMinutes(day, scratch_, out);
}

bool HistoryGenerator::DailyBar(std::int64_t day, HistoryBar& out) {
  Ticks(day, scratch_);
  return AggregateDay(day, scratch_, out);
}

}  // namespace brokersim
