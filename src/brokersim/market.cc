/*
 * Implements the market by keeping one SymbolState per symbol in a vector, with a map from the
 * upper-cased symbol to its index, and prices held as whole tick counts times the tick size. A
 * min-heap of (due µs, symbol) entries drives the generator: the caller compares NextUpdateUs with
 * the clock, calls TakeDueUpdate, then GenerateUpdate for what it returns. Superseded heap entries
 * stay in place and are dropped when popped because they no longer match next_due_us. Every price
 * change fills records that the Outbox hands out, only while quotes flow and the symbol has a
 * matching subscriber, and every trade goes to the History.
 */
#include "brokersim/market.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/ascii.h"
#include "brokersdk/codes.h"
#include "com/com_error.h"

namespace brokersim {

using namespace brokersdk;

namespace {

// Bounds of what the control interface and added symbols may set: prices and
// ticks keep a price's tick count far inside 64 bits, rates keep an update
// interval inside the microsecond clock, sizes keep sums inside 32 bits.
constexpr double kMinTick = 1e-8;
constexpr double kMaxVolatility = 10.0;
constexpr double kMinUpdateRate = 1e-6;  // per second; 0 freezes a symbol
constexpr std::int32_t kMaxLotSize = 1000000;

// NaN fails both comparisons and is rejected, and infinity passes `>=` but fails isfinite.
bool ValidUpdateRate(double per_second) {
  return per_second == 0 || (per_second >= kMinUpdateRate && std::isfinite(per_second));
}

// A tick size that is not positive stands for the default (0.01), as do lot
// sizes and multipliers below 1.
bool ValidSpec(const SymbolSpec& definition) {
  // `!(tick_size > 0)` also accepts NaN, which AddSymbolState replaces with 0.01 like any
  // non-positive tick. Lot size and multiplier are bounded only from above here, because values
  // below 1 are defaulted later.
  const bool tick_ok = !(definition.tick_size > 0) ||
                       (definition.tick_size >= kMinTick && definition.tick_size <= kMaxPrice);
  return !definition.symbol.empty() && ValidPrice(definition.price) && tick_ok &&
         definition.volatility >= 0 && definition.volatility <= kMaxVolatility &&
         definition.lot_size <= kMaxLotSize && definition.multiplier <= kMaxLotSize &&
         ValidUpdateRate(definition.updates_per_second);
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Accepts 1 to 5 ASCII letters only, so "ABCDE" qualifies, while "ABCDEF" and "AB.C" do not.
bool IsStockForm(std::string_view symbol) {
  if (symbol.empty() || symbol.size() > 5) return false;
  return std::all_of(symbol.begin(), symbol.end(), IsAsciiLetter);
}

// The standard heap algorithms keep the greatest element in front, so this reversed comparison
// puts the earliest due time at quote_heap_.front(). Equal due times are ordered by the smaller
// symbol index.
bool HeapLater(const std::pair<std::uint64_t, std::uint32_t>& a,
               const std::pair<std::uint64_t, std::uint32_t>& b) {
  return a > b;  // a min-heap on (due, symbol)
}

// Pairs of market-maker name and id. A depth row draws one of them at random.
const char* const kMarketMakers[][2] = {
    {"NSDQ", "NSDQ"}, {"ARCA", "ARCA"},   {"EDGX", "EDGX"},
    {"BATS", "BATS"}, {"NSDQ.B", "NSDQ"}, {"CINN", "CINN"},
};
// Must equal the number of rows above, because QueueDepth indexes the table with
// Below(kMarketMakerCount).
constexpr std::int32_t kMarketMakerCount = 6;

}  // namespace

bool ValidPrice(double price) { return price > 0 && price <= kMaxPrice; }

Market::Market(const SimulatorConfig& config, const SimTime& time, const Connection& connection,
               Outbox& outbox, History& history)
    : config_(config), time_(time), connection_(connection), outbox_(outbox), history_(history) {
  // Leaves room for 64 symbols added later before any heap regrowth.
  quote_heap_.reserve(config_.symbols.size() + 64);
  for (const SymbolSpec& definition : config_.symbols) {
    // The first definition of a symbol wins, and invalid definitions are skipped without any
    // error.
    if (!FindSymbol(definition.symbol) && ValidSpec(definition)) AddSymbolState(definition);
  }
}

// ---------------------------------------------------------------------------
// Symbols

std::optional<std::size_t> Market::FindSymbol(const std::string& symbol) const {
  // Keys are stored upper-cased, so lookups ignore letter case.
  auto it = symbol_index_.find(base::UpperAscii(symbol));
  if (it == symbol_index_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> Market::FindOrCreateSymbol(const std::string& symbol) {
  const auto found = FindSymbol(symbol);
  // An existing symbol, or a name not allowed to be created, is returned as found, which may be
  // nullopt.
  if (found || !config_.create_unknown_stocks || !IsStockForm(symbol)) return found;
  SymbolSpec definition;
  definition.symbol = base::UpperAscii(symbol);
  definition.description = definition.symbol + " Common Stock";
  // A price between 10 and 210 that depends only on the seed and the symbol.
  Rng rng(MixSeed(config_.seed, HashText(definition.symbol) ^ 0xA5A5A5A5ull));
  // Rounded to cents, so a draw of 0.5 gives 10 + 100 = 110.00.
  definition.price = std::round((10.0 + 200.0 * rng.Uniform()) * 100.0) / 100.0;
  return AddSymbolState(definition);
}

base::Status Market::AddSymbol(const SymbolSpec& definition) {
  if (FindSymbol(definition.symbol))
    return base::Error("The symbol " + definition.symbol + " exists already");
  if (!ValidSpec(definition)) {
    return base::Error("The price, tick size, volatility, lot size, multiplier or update rate of " +
                       definition.symbol + " is out of range");
  }
  AddSymbolState(definition);
  return base::Status::Ok();
}

std::size_t Market::AddSymbolState(const SymbolSpec& definition) {
  SymbolState s;
  s.definition = definition;
  // Defaults are applied to the stored copy, which is what definition() returns afterwards.
  if (!(s.definition.tick_size > 0)) s.definition.tick_size = 0.01;
  if (s.definition.lot_size < 1) s.definition.lot_size = 1;
  if (s.definition.multiplier < 1) s.definition.multiplier = 1;
  s.key = base::UpperAscii(definition.symbol);
  s.kind = KindOf(definition.symbol);
  s.rng = Rng(MixSeed(config_.seed, HashText(s.key)));
  // The anchor is the unrounded starting price in log form. GenerateUpdate pulls log_mid back
  // toward it, and SetPrices does not move it.
  s.log_anchor = s.log_mid = std::log(definition.price);
  // A rate below 1, including 0 for a frozen symbol, is treated as 1 here, so sigma never divides
  // by zero.
  const double rate = std::max(definition.updates_per_second, 1.0);
  // Scaled so that a day's updates move the price by about its daily volatility, times three
  // so that the movement is visible when paper trading.
  s.sigma = 3.0 * definition.volatility / std::sqrt(252.0 * 23400.0 * rate);
  SetInside(s);
  // The last price snaps to the tick grid. A price of 10.037 with tick 0.05 becomes round(200.74)
  // = 201 ticks, which is 10.05.
  s.last = std::round(definition.price / s.definition.tick_size) * s.definition.tick_size;
  s.open = s.high = s.low = s.previous_close = s.last;
  history_.AddSymbol(s.definition, s.kind, s.key, s.last);
  const std::size_t index = symbols_.size();
  symbol_index_[s.key] = index;
  symbols_.push_back(std::move(s));
  // Scheduling must come after push_back, because ScheduleQuotes indexes symbols_.
  ScheduleQuotes(index);
  return index;
}

std::vector<std::string> Market::Symbols() const {
  std::vector<std::string> out;
  out.reserve(symbols_.size());
  for (const SymbolState& s : symbols_) out.push_back(s.definition.symbol);
  return out;
}

// ---------------------------------------------------------------------------
// Prices

double Market::Mark(std::size_t symbol) const {
  const SymbolState& s = symbols_[symbol];
  // The last price is 0 only when the starting price rounds below half a tick, and then the mid of
  // the inside is used.
  return s.last > 0 ? s.last : (Bid(s) + Ask(s)) / 2;
}

std::int32_t Market::TouchSize(std::size_t symbol, bool buy) const {
  const SymbolState& s = symbols_[symbol];
  // A buy consumes the ask side and a sell consumes the bid side.
  return buy ? s.ask_size : s.bid_size;
}

void Market::TakeAtTouch(std::size_t symbol, bool buy, std::int32_t quantity) {
  SymbolState& s = symbols_[symbol];
  (buy ? s.ask_size : s.bid_size) -= quantity;
}

void Market::SetInside(SymbolState& s) {
  const double tick = s.definition.tick_size;
  std::int64_t mid = std::llround(std::exp(s.log_mid) / tick);
  // Keeps the mid at least 4 ticks, so a collapsing random walk still leaves the bid a few ticks
  // above zero.
  if (mid < 4) mid = 4;
  const std::int32_t spread = 1 + s.rng.Below(s.kind == SymbolKind::kForex    ? 3
                                              : s.kind == SymbolKind::kFuture ? 1
                                                                              : 2);
  // Integer halving centres the spread. With mid 5000, a spread of 2 gives 4999/5001, and a spread
  // of 1 gives 5000/5001.
  s.bid_ticks = mid - spread / 2;
  s.ask_ticks = s.bid_ticks + spread;
  // Each update draws these sizes after the spread, and that fixed draw order keeps a seeded run
  // reproducible.
  s.bid_size = s.definition.lot_size * (1 + s.rng.Below(10));
  s.ask_size = s.definition.lot_size * (1 + s.rng.Below(10));
}

base::Status Market::SetPrices(std::size_t symbol, double bid, double ask, double last,
                               std::int32_t bid_size, std::int32_t ask_size) {
  if (!ValidPrice(bid) || !ValidPrice(ask) || !(last == 0 || ValidPrice(last))) {
    return base::Error(
        "Prices must be finite, above 0 and at most 1e9 (a last price of 0 keeps the last)");
  }
  if (!(ask >= bid)) return base::Error("The market is crossed: the ask is below the bid");
  if (bid_size < 0 || ask_size < 0) return base::Error("Sizes must not be negative");
  SymbolState& s = symbols_[symbol];
  const double tick = s.definition.tick_size;
  // Both sides are rounded to the tick grid. With tick 0.05, a bid of 10.02 becomes 200 ticks,
  // which is 10.00. A bid of 0.004 with tick 0.01 rounds to 0 ticks and is refused.
  if (std::llround(bid / tick) < 1) return base::Error("The bid is below one tick");
  s.bid_ticks = std::llround(bid / tick);
  s.ask_ticks = std::llround(ask / tick);
  // The generator continues from the unrounded mid, but its anchor stays at the symbol's starting
  // price, so later updates drift back toward that price.
  s.log_mid = std::log((bid + ask) / 2);
  // A size of 0 keeps the current size, just as a last price of 0 keeps the last.
  if (bid_size > 0) s.bid_size = bid_size;
  if (ask_size > 0) s.ask_size = ask_size;
  if (last > 0) {
    s.last = last;
    s.high = std::max(s.high, last);
    s.low = std::min(s.low, last);
  }
  const std::uint64_t now = time_.now_ms();
  if (connection_.QuotesFlowing() && outbox_.HasSubscriber(symbol, kAdviseLevelOne)) {
    QueueQuote(symbol, now);
  }
  if (connection_.QuotesFlowing() && outbox_.HasSubscriber(symbol, kAdviseDepth)) {
    QueueDepth(symbol, now, false);
  }
  return base::Status::Ok();
}

void Market::NewDay() {
  for (SymbolState& s : symbols_) {
    // The day's open, high and low restart at the last price, and volume restarts at zero.
    s.previous_close = s.last;
    s.open = s.high = s.low = s.last;
    s.volume = 0;
  }
}

// ---------------------------------------------------------------------------
// The quote generator

void Market::ScheduleQuotes(std::size_t index) {
  SymbolState& s = symbols_[index];
  const double rate = s.definition.updates_per_second;
  // The interval is whole microseconds, so 4 updates per second gives 250000. Rates above one
  // million per second would truncate to 0 and are raised to 1.
  s.interval_us = rate > 0 ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(1e6 / rate)) : 0;
  // in_heap and next_due_us stay as they were, so TakeDueUpdate recognises the pending entry and
  // clears in_heap when it pops it.
  if (s.interval_us == 0) return;  // a pending update lapses when it comes due
  // The due time is counted from the current millisecond, so scheduling never resolves finer than
  // a millisecond.
  const std::uint64_t due = time_.now_ms() * 1000 + s.interval_us;
  // A slower rate keeps the sooner entry. When that entry is taken, the next one is spaced with
  // the new interval.
  if (s.in_heap && s.next_due_us <= due) return;  // the pending update comes sooner
  // A faster rate: the new update supersedes the pending one, whose entry is
  // skipped when it comes due.
  s.in_heap = true;
  s.next_due_us = due;
  quote_heap_.emplace_back(s.next_due_us, static_cast<std::uint32_t>(index));
  std::push_heap(quote_heap_.begin(), quote_heap_.end(), HeapLater);
}

base::Status Market::SetUpdateRate(const std::string& symbol, double per_second) {
  const auto index = FindSymbol(symbol);
  if (!index) return base::Error("Unknown symbol " + symbol);
  if (!ValidUpdateRate(per_second)) {
    return base::Error(
        "The update rate must be 0 (frozen) or a finite rate of at least one per "
        "million seconds");
  }
  symbols_[*index].definition.updates_per_second = per_second;
  ScheduleQuotes(*index);
  return base::Status::Ok();
}

std::uint64_t Market::NextUpdateUs() const {
  return quote_heap_.empty() ? SimTime::kNever : quote_heap_.front().first;
}

std::optional<Market::DueUpdate> Market::TakeDueUpdate(std::uint64_t skip_before_us) {
  // Requires a non-empty heap, so callers check that NextUpdateUs is not kNever first.
  std::pop_heap(quote_heap_.begin(), quote_heap_.end(), HeapLater);
  const auto [due, index] = quote_heap_.back();
  quote_heap_.pop_back();
  SymbolState& s = symbols_[index];
  if (due != s.next_due_us) return std::nullopt;  // superseded by a rate change
  if (s.interval_us == 0) {
    s.in_heap = false;
    return std::nullopt;
  }
  // Too late to be worth generating: resume the symbol's rhythm at the cut.
  const bool generate = due >= skip_before_us;
  // With an interval of 250000, due 1000000 and skip_before_us 1600000, nothing is generated and
  // the next update is due at 1850000.
  s.next_due_us = generate ? due + s.interval_us : skip_before_us + s.interval_us;
  quote_heap_.emplace_back(s.next_due_us, index);
  std::push_heap(quote_heap_.begin(), quote_heap_.end(), HeapLater);
  if (!generate) return std::nullopt;
  return DueUpdate{index, due};
}

void Market::GenerateUpdate(std::size_t index, std::uint64_t at_ms) {
  SymbolState& s = symbols_[index];
  // A weak pull of 1e-4 of the log distance from the anchor, plus a normal step of sigma.
  s.log_mid += -1e-4 * (s.log_mid - s.log_anchor) + s.sigma * s.rng.Normal();
  SetInside(s);
  ++s.quote_id;
  // Draw order after SetInside is trade chance, then side, then size. Changing that order changes
  // every later price of a seeded run.
  const bool trade = s.rng.Uniform() < s.definition.trade_probability;
  double trade_price = 0;
  std::int32_t trade_size = 0;
  std::int32_t print_type = kPrintBetween;
  if (trade) {
    const bool at_ask = (s.rng.Next() & 1) != 0;
    trade_price = at_ask ? Ask(s) : Bid(s);
    // Index symbols print at the mid, but the side drawn above still sets the print type.
    if (s.kind == SymbolKind::kIndex) trade_price = (Bid(s) + Ask(s)) / 2;
    trade_size = s.definition.lot_size * (1 + s.rng.Below(5));
    print_type = at_ask ? kPrintAtAsk : kPrintAtBid;
    s.last = trade_price;
    s.volume += trade_size;
    s.high = std::max(s.high, trade_price);
    s.low = std::min(s.low, trade_price);
    history_.RecordTrade(index, trade_price, trade_size, at_ms);
  }
  if (connection_.QuotesFlowing() && outbox_.HasSubscriber(index)) {
    if (outbox_.HasSubscriber(index, kAdviseLevelOne)) {
      QueueQuote(index, at_ms);
      // Option data goes out on the first update and then every tenth one, at quote_id values 1,
      // 11, 21 and so on.
      if (s.kind == SymbolKind::kOption && s.quote_id % 10 == 1) QueueOption(index, at_ms);
    }
    // The level-one quote is queued before the print, so subscribers see the new last price first.
    if (trade && outbox_.HasSubscriber(index, kAdviseTimeAndSales)) {
      QueuePrint(index, trade_price, trade_size, print_type, at_ms);
    }
    if (outbox_.HasSubscriber(index, kAdviseDepth)) QueueDepth(index, at_ms, false);
  }
}

void Market::RecordExecution(std::size_t index, double price, std::int32_t quantity, bool buy) {
  SymbolState& s = symbols_[index];
  const std::uint64_t now = time_.now_ms();
  s.last = price;
  s.volume += quantity;
  s.high = std::max(s.high, price);
  s.low = std::min(s.low, price);
  history_.RecordTrade(index, price, quantity, now);
  // Level one shows the new last price, volume and what is left at the touch,
  // ahead of the trade's print, as for a trade of the generator.
  if (connection_.QuotesFlowing() && outbox_.HasSubscriber(index, kAdviseLevelOne)) {
    QueueQuote(index, now);
  }
  if (connection_.QuotesFlowing() && outbox_.HasSubscriber(index, kAdviseTimeAndSales)) {
    // A buy execution prints as at the ask, and a sell as at the bid.
    QueuePrint(index, price, quantity, buy ? kPrintAtAsk : kPrintAtBid, now);
  }
}

// ---------------------------------------------------------------------------
// Market data

void Market::FillQuote(std::size_t symbol, QuoteRecord& out) const {
  FillQuote(symbols_[symbol], out, time_.now_ms());
}

void Market::FillQuote(const SymbolState& s, QuoteRecord& out, std::uint64_t at_ms) const {
  out.symbol.assign(s.definition.symbol);
  out.description.assign(s.definition.description);
  out.last = s.last;
  out.bid = Bid(s);
  out.ask = Ask(s);
  out.previous_close = s.previous_close;
  out.high = s.high;
  out.low = s.low;
  out.open = s.open;
  out.bid_size = s.bid_size;
  out.ask_size = s.ask_size;
  // Volume is clamped to INT32_MAX because the record field is 32 bits.
  out.volume = static_cast<std::int32_t>(std::min<std::int64_t>(s.volume, INT32_MAX));
  out.instrument_factor = s.definition.multiplier;
  if (s.kind == SymbolKind::kForex) {
    out.quote_value_a = (out.bid + out.ask) / 2;
    out.quote_value_b = s.quote_id;
    out.quote_value_c = 1;
  } else {
    out.quote_value_a = 0;
    out.quote_value_b = 0;
    out.quote_value_c = 0;
  }
  out.utc_time = time_.UtcAt(at_ms);
}

void Market::QueueQuote(std::size_t index, std::uint64_t at_ms) {
  FillQuote(symbols_[index], outbox_.QueueQuote(index), at_ms);
}

void Market::QueueDepth(std::size_t index, std::uint64_t at_ms, bool full_book) {
  SymbolState& s = symbols_[index];
  const double tick = s.definition.tick_size;
  // At least one level is emitted even when the configuration asks for 0.
  const std::int32_t levels = std::max(config_.depth_levels, 1);
  auto emit = [&](std::int32_t side, std::int32_t level) {
    Level2Record& r = outbox_.QueueDepth(index);
    // The market maker is drawn before any size, for each row.
    const auto* mm = kMarketMakers[s.rng.Below(kMarketMakerCount)];
    r.symbol.assign(s.definition.symbol);
    r.market_maker.assign(mm[0]);
    r.market_maker_id.assign(mm[1]);
    r.side = side;
    // Level k lies k ticks beyond the inside. With bid_ticks 4999 and tick 0.01, level 2 of the
    // bid is 49.97.
    r.price = side == kDepthBid ? static_cast<double>(s.bid_ticks - level) * tick
                                : static_cast<double>(s.ask_ticks + level) * tick;
    // The inside level shows the real touch sizes and is flagged 1. Deeper levels get random
    // multiples of the lot.
    r.size = level == 0 ? (side == kDepthBid ? s.bid_size : s.ask_size)
                        : s.definition.lot_size * (1 + s.rng.Below(20));
    r.flag = static_cast<std::int16_t>(level == 0 ? 1 : 0);
    r.utc_time = time_.UtcAt(at_ms);
  };
  if (full_book) {
    // A full book emits bid and ask for every level, so 5 levels give 10 rows.
    for (std::int32_t level = 0; level < levels; ++level) {
      emit(kDepthBid, level);
      emit(kDepthAsk, level);
    }
  } else {
    emit(kDepthBid, 0);
    emit(kDepthAsk, 0);
    if (levels > 1) {
      // One level behind the inside changes; the level is drawn before the side.
      const std::int32_t level = 1 + s.rng.Below(levels - 1);
      const std::int32_t side = s.rng.Below(2) == 0 ? kDepthBid : kDepthAsk;
      emit(side, level);
    }
  }
}

void Market::QueuePrint(std::size_t index, double price, std::int32_t size, std::int32_t type,
                        std::uint64_t at_ms) {
  TimeSalesRecord& r = outbox_.QueuePrint(index);
  r.symbol.assign(symbols_[index].definition.symbol);
  r.price = price;
  r.size = size;
  r.print_type = type;
  r.utc_time = time_.UtcAt(at_ms);
}

void Market::QueueOption(std::size_t index, std::uint64_t at_ms) {
  const SymbolState& s = symbols_[index];
  OptionsRecord& r = outbox_.QueueOption(index);
  r.symbol.assign(s.definition.symbol);
  r.underlying.assign(s.definition.underlying);
  r.strike = s.definition.strike;
  r.is_call = s.definition.is_call;
  r.expiry = s.definition.expiry;
  r.bid = Bid(s);
  r.ask = Ask(s);
  r.last = s.last;
  r.implied_volatility = s.definition.volatility;
  // Derived from the key alone, so it stays fixed for a symbol and lies between 1000 and 9999.
  r.open_interest = 1000 + static_cast<std::int32_t>(HashText(s.key) % 9000);
  r.volume = static_cast<std::int32_t>(std::min<std::int64_t>(s.volume, INT32_MAX));
  r.utc_time = time_.UtcAt(at_ms);
}

// ---------------------------------------------------------------------------
// Subscriptions

void Market::Advise(QuoteSink* sink, const std::string& symbol, std::int32_t flags) {
  // A null sink is reported to the SDK caller as E_INVALIDARG.
  if (sink == nullptr) throw com::ComError(com::E_INVALIDARG, "AdviseSymbol: no sink");
  const auto index = FindOrCreateSymbol(symbol);
  // An unknown stock-form name may already have been created above, even when flags is 0.
  if (!index || flags == 0) return;  // an unknown symbol never sends data
  const std::int32_t added = outbox_.Subscribe(*index, sink, flags);
  // Every advice is answered with the current picture at once (a client
  // re-advises after a reconnect to get it), depth with the whole book when new.
  if (!connection_.QuotesFlowing()) return;
  const std::uint64_t now = time_.now_ms();
  if (flags & kAdviseLevelOne) QueueQuote(*index, now);
  // Subscribe returns the flag bits that are new for this sink. A first depth advice gets the
  // whole book, and a repeated one gets only the inside.
  if (flags & kAdviseDepth) QueueDepth(*index, now, (added & kAdviseDepth) != 0);
}

void Market::Unadvise(QuoteSink* sink, const std::string& symbol, std::int32_t flags) {
  // Unlike Advise, an unknown symbol is never created here.
  const auto index = FindSymbol(symbol);
  if (!index) return;
  outbox_.Unsubscribe(*index, sink, flags);
}

}  // namespace brokersim
