/*
 * Answers history requests for each symbol by joining two sources. Days before the first live day
 * come from a per-symbol HistoryGenerator. Live days come from a fixed-size ring of the trades the
 * session recorded. DayTicks picks the source for one day, and Collect walks a window of days
 * through it. Collect shapes the result as ticks, minute bars or daily bars and trims it to the
 * requested count.
 */
#include "brokersim/history.h"

#include <algorithm>
#include <cmath>

#include "brokersdk/codes.h"
#include "brokersim/random.h"

namespace brokersim {

using brokersdk::HistoryKind;

History::History(const SimulatorConfig& config, const SimTime& time)
    : config_(config), time_(time) {}

void History::AddSymbol(const SymbolSpec& definition, SymbolKind kind, std::string_view key,
                        double live_price) {
  // The generator's seed is built from the configured seed and the key's text, not from the
  // symbol's position in the list.
  symbols_.push_back(
      SymbolHistory{HistoryGenerator(MixSeed(config_.seed, HashText(key) + 1), definition, kind,
                                     time_.first_day(), live_price, config_.history_ticks_per_day),
                    {},
                    0,
                    0});
}

void History::SetTicksPerDay(std::int32_t ticks_per_day) {
  for (SymbolHistory& s : symbols_) s.generator.SetTicksPerDay(ticks_per_day);
}

void History::RecordTrade(std::size_t symbol, double price, std::int32_t size,
                          std::uint64_t at_ms) {
  // A negative configured capacity counts as zero, and zero turns recording off.
  const auto capacity = static_cast<std::size_t>(std::max(config_.live_tape_capacity, 0));
  if (capacity == 0) return;
  SymbolHistory& s = symbols_[symbol];
  // The ring is allocated at the symbol's first recorded trade, not when the symbol is added.
  if (s.tape.empty()) s.tape.resize(capacity);  // once per symbol
  HistoryTick& t = s.tape[s.tape_next];
  const runtime::TDateTime local = time_.LocalAt(at_ms);
  const double day = std::floor(local);
  // The time is cut to whole milliseconds, and time is rebuilt from that value so the two fields
  // agree.
  t.millisecond = static_cast<std::int32_t>(std::floor((local - day) * runtime::kMsPerDay));
  t.time = day + t.millisecond / runtime::kMsPerDay;
  t.price = price;
  t.size = size;
  t.kind = brokersdk::kTickTrade;
  t.filter = 0;
  // When the ring is full, new trades overwrite the oldest. With capacity 3, after 5 trades
  // tape_next is 2 and tape_count stays 3.
  s.tape_next = (s.tape_next + 1) % capacity;
  s.tape_count = std::min(s.tape_count + 1, capacity);
}

void History::DayTicks(std::size_t symbol, std::int64_t day, std::vector<HistoryTick>& out) {
  SymbolHistory& s = symbols_[symbol];
  // A day before the live session goes to the generator, which clears out itself.
  if (day < time_.first_day()) {
    s.generator.Ticks(day, out);
    return;
  }
  out.clear();
  const std::size_t capacity = s.tape.size();
  for (std::size_t k = 0; k < s.tape_count; ++k) {
    // The oldest entry sits tape_count slots behind tape_next; capacity is added first so the
    // unsigned index cannot wrap. With capacity 3, tape_next 2 and tape_count 3, the reads are at
    // 2, 0, 1.
    const HistoryTick& t = s.tape[(s.tape_next + capacity - s.tape_count + k) % capacity];
    if (static_cast<std::int64_t>(std::floor(t.time)) == day) out.push_back(t);
  }
}

void History::Collect(HistoryKind kind, std::size_t symbol, runtime::TDateTime start,
                      runtime::TDateTime end, std::int32_t count, HistoryAnswer& out) {
  out.ticks.clear();
  out.bars.clear();
  const auto first = static_cast<std::int64_t>(std::floor(start));
  // Days after the current day are never visited.
  const auto last = std::min(static_cast<std::int64_t>(std::floor(end)), time_.current_day());
  constexpr std::int64_t kMaxDays = 6000;
  const std::size_t wanted = static_cast<std::size_t>(count);
  // A reversed window or one spanning more than kMaxDays leaves both vectors empty; a NaN bound
  // fails this test too.
  if (!(end >= start && last - first <= kMaxDays)) return;
  std::vector<HistoryTick> day_ticks;
  switch (kind) {
    case HistoryKind::kTick: {
      // Newest first, the newest `count` records of the window.
      for (std::int64_t day = last; day >= first && out.ticks.size() < wanted; --day) {
        DayTicks(symbol, day, day_ticks);
        for (auto it = day_ticks.rbegin(); it != day_ticks.rend() && out.ticks.size() < wanted;
             ++it) {
          if (it->time >= start && it->time <= end) out.ticks.push_back(*it);
        }
      }
      break;
    }
    case HistoryKind::kMinute: {
      // Oldest first, the newest `count` bars of the window.
      std::vector<HistoryBar> day_bars;
      for (std::int64_t day = first; day <= last; ++day) {
        DayTicks(symbol, day, day_ticks);
        AggregateMinutes(day, day_ticks, day_bars);
        for (const HistoryBar& bar : day_bars) {
          if (bar.time >= start && bar.time <= end) out.bars.push_back(bar);
        }
      }
      // Keeps only the newest `wanted` bars, oldest first. With 10 bars in the window and a count
      // of 3, the last 3 remain.
      if (out.bars.size() > wanted) {
        out.bars.erase(out.bars.begin(), out.bars.end() - static_cast<std::ptrdiff_t>(wanted));
      }
      break;
    }
    case HistoryKind::kDaily: {
      // Newest first.
      HistoryBar bar;
      for (std::int64_t day = last; day >= first && out.bars.size() < wanted; --day) {
        DayTicks(symbol, day, day_ticks);
        // A day without a good trade adds no bar, so `count` counts bars, not calendar days.
        if (AggregateDay(day, day_ticks, bar)) out.bars.push_back(bar);
      }
      break;
    }
  }
}

}  // namespace brokersim
