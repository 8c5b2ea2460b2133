// History: the answers to history requests, per symbol: tick tapes, minute
// bars and daily bars.
//
// Days before the simulator was created are made up by a seeded generator per
// symbol (HistoryGenerator) whose last close is the symbol's starting price;
// the live days are answered from the trades the session itself produced,
// which the market records here as they happen (the last
// SimulatorConfig::live_tape_capacity per symbol, in a ring).
//
// Symbols are known by the market's index: the market adds each symbol here
// when it adds it to itself, so the indexes agree. Main thread only.
// REQUIRES: the configuration and the SimTime outlive this object.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brokersdk/history.h"
#include "brokersim/config.h"
#include "brokersim/history_generator.h"
#include "brokersim/sim_time.h"
#include "brokersim/symbol_kind.h"
#include "runtime/datetime.h"

namespace brokersim {

// The records of one answer: ticks newest first, minute bars oldest first,
// daily bars newest first, as the SDK's history manager orders them.
struct HistoryAnswer {
  std::vector<HistoryTick> ticks;
  std::vector<HistoryBar> bars;
};

class History {
 public:
  History(const SimulatorConfig& config, const SimTime& time);
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // Adds the next symbol: `definition` as the market keeps it, `key` its
  // upper-case text, `live_price` the price the live session starts from.
  void AddSymbol(const SymbolSpec& definition, SymbolKind kind, std::string_view key,
                 double live_price);

  // Ticks of every past day's tape from now on, for every symbol.
  void SetTicksPerDay(std::int32_t ticks_per_day);

  // Records a trade of the live session at `at_ms` (SimTime milliseconds).
  void RecordTrade(std::size_t symbol, double price, std::int32_t size, std::uint64_t at_ms);

  // One day's tape in time order: made up for days before the live session,
  // recorded for the live days.
  void DayTicks(std::size_t symbol, std::int64_t day, std::vector<HistoryTick>& out);

  // The newest `count` records of `kind` in the window [start, end] (days
  // after the current day hold nothing). An empty answer for a window that
  // ends before it starts or spans more than 6000 days.
  void Collect(brokersdk::HistoryKind kind, std::size_t symbol, runtime::TDateTime start,
               runtime::TDateTime end, std::int32_t count, HistoryAnswer& out);

 private:
  struct SymbolHistory {
    HistoryGenerator generator;
    std::vector<HistoryTick> tape;  // ring of the live session's trades, oldest at tape_next
    std::size_t tape_next = 0;
    std::size_t tape_count = 0;
  };

  const SimulatorConfig& config_;
  const SimTime& time_;
  std::vector<SymbolHistory> symbols_;
};

}  // namespace brokersim
