// The order vocabulary shared with the host: symbol types, order types (side
// and origin), modifiers (market, limit, stop), time frames and statuses,
// their display texts, and their translations to and from the broker's
// numeric codes.
//
// Plain functions of their arguments: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orders {

// Order status codes.
inline constexpr std::int32_t kStatusOpen = 0;
inline constexpr std::int32_t kStatusFilled = 1;
inline constexpr std::int32_t kStatusPartFilled = 2;
inline constexpr std::int32_t kStatusCancelled = 3;
inline constexpr std::int32_t kStatusNotFound = 4;  // "Rejected": answers for an unknown order
inline constexpr std::int32_t kStatusNotConnected = 5;
inline constexpr std::int32_t kStatusError = 6;
inline constexpr std::int32_t kStatusRejected = 8;
inline constexpr std::int32_t kStatusSent = 9;
inline constexpr std::int32_t kStatusCancelSent = 10;

// Order modifiers.
inline constexpr std::int32_t kModifierMarket = 0;
inline constexpr std::int32_t kModifierLimit = 1;
inline constexpr std::int32_t kModifierStop = 2;

// Symbol types.
inline constexpr std::int32_t kSymTypeOther = 0;
inline constexpr std::int32_t kSymTypeFuture = 1;
inline constexpr std::int32_t kSymTypeStock = 2;
inline constexpr std::int32_t kSymTypeForex = 7;

// Time frames.
inline constexpr std::int32_t kTimeFrameDay = 0;
inline constexpr std::int32_t kTimeFrameGtc = 1;

// Host order type to broker: the side code and the final flag of the submit
// call; none for a type without a side.
struct BrokerSide {
  std::int32_t side = 0;
  bool final_flag = true;
};
std::optional<BrokerSide> OrderTypeToBroker(std::int32_t order_type);
// Broker side code to host order type: buy 0, sell and sell short 1.
std::optional<std::int32_t> OrderTypeFromBroker(std::int32_t side);

// Host modifier to broker order-type code; a stop goes as stop-limit when
// `stop_to_stop_limit` is on.
std::optional<std::int32_t> ModifierToBroker(std::int32_t modifier, bool stop_to_stop_limit);
std::optional<std::int32_t> ModifierFromBroker(std::int32_t order_type);

// Host time frame to broker time-in-force code.
std::optional<std::int32_t> TimeFrameToBroker(std::int32_t time_frame);

// Display texts.
std::string_view OrderTypeText(std::int32_t order_type);  // "Buy", ..., "Unknown"
std::string_view ModifierSuffix(std::int32_t modifier);   // " Mkt", " Lmt", " Stp", " ???", ""
std::string ActionText(std::int32_t order_type, std::int32_t modifier);
std::string TimeFrameText(std::int32_t time_frame);  // other codes: the code in decimal
std::string_view StatusText(std::int32_t status);    // codes outside 0..10: ""
// Whether the modifier carries a price (limit and stop).
bool ModifierHasPrice(std::int32_t modifier);

// The symbol column's text: symbol, expiry, type and exchange.
std::string SymbolText(std::string_view symbol, std::string_view sym_exp, std::int32_t sym_type,
                       std::string_view sym_exch);

}  // namespace orders
