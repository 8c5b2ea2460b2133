// Market-data records the quote service hands to a QuoteSink: level one,
// depth (level two), time and sales, and option data.
//
// Plain values, filled by the broker and read by the sink during the call;
// a sink that keeps data copies what it needs. Times are UTC TDateTime values.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/datetime.h"

namespace brokersdk {

// One level-one update. The comments name what the server makes of each field.
struct QuoteRecord {
  std::string symbol;
  std::string description;    // company or contract name
  double last = 0;            // last trade price
  double bid = 0;             // 0: no bid
  double ask = 0;             // 0: no ask
  double previous_close = 0;  // -> Price5
  double high = 0;            // day's high -> Price2
  double low = 0;             // day's low -> Price3
  double open = 0;            // day's open -> Price1
  double quote_value_a = 0;   // pass-through A (forex: the quote's reference rate)
  std::int32_t bid_size = 0;
  std::int32_t ask_size = 0;
  std::int32_t volume = 0;             // day's volume
  std::int32_t instrument_factor = 1;  // contract multiplier
  std::int32_t quote_value_b = 0;      // pass-through B (forex: the quote id)
  std::int32_t quote_value_c = 0;      // pass-through C (forex: the dealing venue)
  runtime::TDateTime utc_time = 0;     // the broker's time stamp
};

// Side values of Level2Record.
inline constexpr std::int32_t kDepthBid = 1;
inline constexpr std::int32_t kDepthAsk = 2;

// One price level of one market maker.
struct Level2Record {
  std::string symbol;
  std::string market_maker;     // text A, may carry a suffix ("NSDQ.B")
  std::string market_maker_id;  // text B, the plain identifier ("NSDQ")
  std::int32_t size = 0;
  double price = 0;
  std::int32_t side = kDepthBid;  // kDepthBid; any other value is the ask side
  std::int16_t flag = 0;          // non-zero: the level is at the inside
  runtime::TDateTime utc_time = 0;
};

// Print types of TimeSalesRecord.
inline constexpr std::int32_t kPrintBetween = 0;
inline constexpr std::int32_t kPrintAtAsk = 1;
inline constexpr std::int32_t kPrintAtBid = 2;

// One trade print.
struct TimeSalesRecord {
  std::string symbol;
  double price = 0;
  std::int32_t size = 0;
  std::int32_t print_type = kPrintBetween;
  runtime::TDateTime utc_time = 0;
};

// Option data of an option symbol.
struct OptionsRecord {
  std::string symbol;
  std::string underlying;
  double strike = 0;
  bool is_call = true;
  runtime::TDateTime expiry = 0;
  double bid = 0;
  double ask = 0;
  double last = 0;
  double implied_volatility = 0;
  std::int32_t open_interest = 0;
  std::int32_t volume = 0;
  runtime::TDateTime utc_time = 0;
};

}  // namespace brokersdk
