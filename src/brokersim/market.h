// Market: the symbols of the simulated brokerage and their prices: the
// symbol universe with each symbol's definition, the seeded quote generator,
// and the market data it produces for subscribers (level one, depth, time and
// sales, option data).
//
// Every symbol has its own random generator seeded from the simulator's seed
// and the symbol, and its own rhythm of level-one updates
// (SymbolSpec::updates_per_second, 0 = frozen). An update moves the mid price
// (a mean-reverting random walk), sets a new inside market and, by chance, a
// trade at the bid or the ask; trades are recorded in the History. Data goes
// to the Outbox only while the quote server is usable and the symbol has a
// subscriber for it. Generating updates allocates nothing once buffers have
// grown. An unknown symbol of stock form (1 to 5 letters) is created on first
// use when the configuration allows it.
//
// The market does not match orders: after an update or a price change the
// simulator hands the symbol to Matching.
//
// Symbols are known by index, in the order they were added. Main thread
// only. REQUIRES: the configuration, SimTime, Connection, Outbox and History
// outlive the market.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "brokersdk/quotes.h"
#include "brokersdk/records.h"
#include "brokersim/config.h"
#include "brokersim/connection.h"
#include "brokersim/history.h"
#include "brokersim/ledger.h"
#include "brokersim/outbox.h"
#include "brokersim/random.h"
#include "brokersim/sim_time.h"
#include "brokersim/symbol_kind.h"

namespace brokersim {

// Prices that the control interface and added symbols may set: positive,
// finite and at most kMaxPrice (false for NaN).
inline constexpr double kMaxPrice = 1e9;
bool ValidPrice(double price);

class Market final : public PriceSource {
 public:
  // An update of the quote generator that came due.
  struct DueUpdate {
    std::size_t symbol = 0;
    std::uint64_t due_us = 0;
  };

  // Adds the configuration's symbols (a duplicate or an invalid one is left out).
  Market(const SimulatorConfig& config, const SimTime& time, const Connection& connection,
         Outbox& outbox, History& history);
  Market(const Market&) = delete;
  Market& operator=(const Market&) = delete;

  // Symbols.
  std::optional<std::size_t> FindSymbol(const std::string& symbol) const;
  // Finds, or creates an unknown symbol of stock form (see above).
  std::optional<std::size_t> FindOrCreateSymbol(const std::string& symbol);
  // False when the symbol exists already or its definition is out of range.
  base::Status AddSymbol(const SymbolSpec& definition);
  std::size_t symbol_count() const { return symbols_.size(); }
  // The definition as kept: tick size, lot size and multiplier defaulted.
  const SymbolSpec& definition(std::size_t symbol) const { return symbols_[symbol].definition; }
  std::vector<std::string> Symbols() const;

  // Prices.
  double Bid(std::size_t symbol) const { return Bid(symbols_[symbol]); }
  double Ask(std::size_t symbol) const { return Ask(symbols_[symbol]); }
  double Mark(std::size_t symbol) const override;
  std::int32_t Multiplier(std::size_t symbol) const override {
    return symbols_[symbol].definition.multiplier;
  }
  // The size shown at the ask (buy) or the bid (sell).
  std::int32_t TouchSize(std::size_t symbol, bool buy) const;
  // Takes `quantity` off the touch: gone until the market refreshes.
  void TakeAtTouch(std::size_t symbol, bool buy, std::int32_t quantity);
  // The symbol's current level-one values.
  void FillQuote(std::size_t symbol, brokersdk::QuoteRecord& out) const;

  // The quote generator. NextUpdateUs: when the earliest update is due (µs of
  // SimTime), or SimTime::kNever. TakeDueUpdate takes it off the schedule and
  // puts the symbol's next one on; it returns the update to generate now, or
  // nothing when it lapsed (superseded by a rate change, frozen, or older than
  // `skip_before_us`: too late to be worth generating, so the symbol's rhythm
  // resumes from there).
  std::uint64_t NextUpdateUs() const;
  std::optional<DueUpdate> TakeDueUpdate(std::uint64_t skip_before_us);
  void GenerateUpdate(std::size_t symbol, std::uint64_t at_ms);

  // A trade of an order execution at the present: the symbol's last price,
  // volume and range, the tape, level one and the print.
  void RecordExecution(std::size_t symbol, double price, std::int32_t quantity, bool buy);

  // Subscriptions (the SDK's AdviseSymbol / UnadviseSymbol). Every advice is
  // answered at once with the current level one and depth it asks for.
  void Advise(brokersdk::QuoteSink* sink, const std::string& symbol, std::int32_t flags);
  void Unadvise(brokersdk::QuoteSink* sink, const std::string& symbol, std::int32_t flags);

  // Control (see control.h); SetPrices does not match orders.
  base::Status SetPrices(std::size_t symbol, double bid, double ask, double last,
                         std::int32_t bid_size, std::int32_t ask_size);
  base::Status SetUpdateRate(const std::string& symbol, double per_second);

  // The start of a new trading day: the last price becomes the previous close.
  void NewDay();

 private:
  struct SymbolState {
    SymbolSpec definition;
    std::string key;  // upper-cased symbol
    SymbolKind kind = SymbolKind::kStock;
    Rng rng;
    double log_anchor = 0;
    double log_mid = 0;
    double sigma = 0;  // per update
    std::int64_t bid_ticks = 0;
    std::int64_t ask_ticks = 0;
    double last = 0;
    std::int32_t bid_size = 0;
    std::int32_t ask_size = 0;
    std::int64_t volume = 0;
    double open = 0, high = 0, low = 0, previous_close = 0;
    std::int32_t quote_id = 0;
    std::uint64_t interval_us = 0;  // 0: frozen
    std::uint64_t next_due_us = 0;
    bool in_heap = false;
  };

  static double Bid(const SymbolState& s) {
    return static_cast<double>(s.bid_ticks) * s.definition.tick_size;
  }
  static double Ask(const SymbolState& s) {
    return static_cast<double>(s.ask_ticks) * s.definition.tick_size;
  }
  std::size_t AddSymbolState(const SymbolSpec& definition);
  void ScheduleQuotes(std::size_t symbol);
  void SetInside(SymbolState& s);
  void FillQuote(const SymbolState& s, brokersdk::QuoteRecord& out, std::uint64_t at_ms) const;
  void QueueQuote(std::size_t symbol, std::uint64_t at_ms);
  void QueueDepth(std::size_t symbol, std::uint64_t at_ms, bool full_book);
  void QueuePrint(std::size_t symbol, double price, std::int32_t size, std::int32_t type,
                  std::uint64_t at_ms);
  void QueueOption(std::size_t symbol, std::uint64_t at_ms);

  const SimulatorConfig& config_;
  const SimTime& time_;
  const Connection& connection_;
  Outbox& outbox_;
  History& history_;

  std::vector<SymbolState> symbols_;
  std::unordered_map<std::string, std::size_t> symbol_index_;        // by key
  std::vector<std::pair<std::uint64_t, std::uint32_t>> quote_heap_;  // (due µs, symbol), min-heap
};

}  // namespace brokersim
