/*
 * Translates between the host's order codes and the broker SDK's codes, and renders codes as
 * display text. The translations return nothing for a code with no counterpart. The text functions
 * fall back to fixed texts such as "Unknown" or "" for codes outside their tables.
 */
#include "orders/order_codes.h"

#include <array>

#include "brokersdk/codes.h"

namespace orders {

std::optional<BrokerSide> OrderTypeToBroker(std::int32_t order_type) {
  // Even types (0, 2, 4) are buys and odd types are sells; only types 2 and 3 clear the final
  // flag.
  switch (order_type) {
    case 0:
      return BrokerSide{brokersdk::kSideBuy, true};
    case 1:
      return BrokerSide{brokersdk::kSideSell, true};
    case 2:
      return BrokerSide{brokersdk::kSideBuy, false};
    case 3:
      return BrokerSide{brokersdk::kSideSell, false};
    case 4:
      return BrokerSide{brokersdk::kSideBuy, true};
    case 5:
      return BrokerSide{brokersdk::kSideSell, true};
    default:
      return std::nullopt;
  }
}

std::optional<std::int32_t> OrderTypeFromBroker(std::int32_t side) {
  // Only 0 or 1 comes back, so types 2 to 5 do not survive a round trip; a sell-short side reads
  // as a plain sell, 1.
  if (side == brokersdk::kSideBuy) return 0;
  if (side == brokersdk::kSideSell || side == brokersdk::kSideSellShort) return 1;
  return std::nullopt;
}

std::optional<std::int32_t> ModifierToBroker(std::int32_t modifier, bool stop_to_stop_limit) {
  switch (modifier) {
    case kModifierMarket:
      return brokersdk::kOrderTypeMarket;
    case kModifierLimit:
      return brokersdk::kOrderTypeLimit;
    case kModifierStop:
      // With the flag on, a stop leaves as stop-limit; ModifierFromBroker folds both back to
      // kModifierStop.
      return stop_to_stop_limit ? brokersdk::kOrderTypeStopLimit : brokersdk::kOrderTypeStop;
    default:
      return std::nullopt;
  }
}

std::optional<std::int32_t> ModifierFromBroker(std::int32_t order_type) {
  switch (order_type) {
    case brokersdk::kOrderTypeLimit:
      return kModifierLimit;
    case brokersdk::kOrderTypeMarket:
      return kModifierMarket;
    case brokersdk::kOrderTypeStop:
    case brokersdk::kOrderTypeStopLimit:
      return kModifierStop;
    default:
      return std::nullopt;
  }
}

std::optional<std::int32_t> TimeFrameToBroker(std::int32_t time_frame) {
  if (time_frame == kTimeFrameDay) return brokersdk::kTifDay;
  // Only day and good-till-cancelled translate; any other time frame yields nothing.
  if (time_frame == kTimeFrameGtc) return brokersdk::kTifGoodTillCancel;
  return std::nullopt;
}

std::string_view OrderTypeText(std::int32_t order_type) {
  static constexpr std::array<std::string_view, 6> kTexts = {
      "Buy", "Sell", "Prog Buy", "Prog Sell", "Manual Buy", "Manual Sell"};
  // -1 has its own text; every other code outside 0..5 reads "Unknown".
  if (order_type == -1) return "Unknown Action";
  if (order_type < 0 || order_type > 5) return "Unknown";
  return kTexts[static_cast<std::size_t>(order_type)];
}

std::string_view ModifierSuffix(std::int32_t modifier) {
  switch (modifier) {
    case kModifierMarket:
      return " Mkt";
    case kModifierLimit:
      return " Lmt";
    case kModifierStop:
      return " Stp";
    case -1:
      return " ???";
    default:
      return "";
  }
}

std::string ActionText(std::int32_t order_type, std::int32_t modifier) {
  if (order_type < -1 || order_type > 5) return "Unknown";
  return std::string(OrderTypeText(order_type)) + std::string(ModifierSuffix(modifier));
}

std::string TimeFrameText(std::int32_t time_frame) {
  switch (time_frame) {
    case -1:
      return "N/A";
    case kTimeFrameDay:
      return "Day";
    case kTimeFrameGtc:
      return "GTC";
    default:
      // An unlisted frame shows its number, so 5 appears as "5".
      return std::to_string(time_frame);
  }
}

std::string_view StatusText(std::int32_t status) {
  static constexpr std::array<std::string_view, 11> kTexts = {
      "Open",  "Filled",   "P. Filled", "Cancelled", "Rejected",   "Not Connected",
      "Error", "Rejected", "Rejected",  "Sent",      "Cancel Sent"};
  // Codes 4, 7 and 8 all read "Rejected".
  if (status < 0 || status > 10) return "";
  return kTexts[static_cast<std::size_t>(status)];
}

bool ModifierHasPrice(std::int32_t modifier) {
  return modifier == kModifierLimit || modifier == kModifierStop;
}

std::string SymbolText(std::string_view symbol, std::string_view sym_exp, std::int32_t sym_type,
                       std::string_view sym_exch) {
  std::string text(symbol);
  if (!sym_exp.empty()) {
    text += ' ';
    text += sym_exp;
  }
  // Symbol types 0, 1, 2 and 7 have names and any other shows "Unknown". For example, "ABC" with
  // no expiry, type 2 and exchange "X" gives "ABC (Stock, X)".
  switch (sym_type) {
    case kSymTypeOther:
      text += " (Other";
      break;
    case kSymTypeFuture:
      text += " (Future";
      break;
    case kSymTypeStock:
      text += " (Stock";
      break;
    case kSymTypeForex:
      text += " (Forex";
      break;
    default:
      text += " (Unknown";
      break;
  }
  if (!sym_exch.empty()) {
    text += ", ";
    text += sym_exch;
  }
  text += ')';
  return text;
}

}  // namespace orders
