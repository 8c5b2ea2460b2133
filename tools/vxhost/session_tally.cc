/*
 * Tallies a host session's orders, status notices, quote and depth records, position notices and
 * broker listing, then renders them as summary lines with pass/fail verdicts. The recording
 * methods only update maps keyed by reference id, symbol or (account, symbol). Summary and
 * ChecksHold read those maps, and both derive per-symbol positions through PositionsBySymbol, so
 * their verdicts agree. Calls may come in any order, and a notice for a reference id the host
 * never sent still gets an entry, marked not known.
 */
#include "session_tally.h"

#include <cstdio>

namespace vxhost {
namespace {

// Status codes as the notices carry them; any other code prints as "status N" and is neither final
// nor refused.
constexpr std::int32_t kOpen = 0;
constexpr std::int32_t kFilled = 1;
constexpr std::int32_t kPartFilled = 2;
constexpr std::int32_t kCancelled = 3;
constexpr std::int32_t kNotFound = 4;  // the server knows no order of that reference id
constexpr std::int32_t kError = 6;     // the server could not send it
constexpr std::int32_t kRejected = 8;

// Refused by the server: nothing more comes for the order.
bool IsRefused(std::int32_t status) { return status == kNotFound || status == kError; }

// Open and partly filled are the only named statuses that are not final; any notice after a final
// one counts in after_final.
bool IsFinal(std::int32_t status) {
  return status == kFilled || status == kCancelled || status == kRejected || IsRefused(status);
}

// "%.10g" keeps at most 10 significant digits and drops trailing zeros, so 12.50 prints as "12.5".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string StatusName(std::int32_t status) {
  switch (status) {
    case kOpen:
      return "open";
    case kFilled:
      return "filled";
    case kPartFilled:
      return "partly filled";
    case kCancelled:
      return "cancelled";
    case kRejected:
      return "rejected";
    case kNotFound:
      return "not found";
    case kError:
      return "error";
    default:
      return "status " + std::to_string(status);
  }
}

// For example order_type 3, modifier 1, size 100, symbol ABC and price 12.5 give "sell 100 ABC
// limit 12.5"; any modifier other than 0 or 1 reads as stop.
std::string TermsText(const OrderTerms& terms) {
  std::string text = (terms.order_type % 2 == 0 ? "buy " : "sell ") + std::to_string(terms.size) +
                     " " + terms.symbol;
  if (terms.modifier == 0) {
    text += " market";
  } else {
    text += (terms.modifier == 1 ? " limit " : " stop ") + Number(terms.price);
  }
  if (terms.adopted) text += ", adopted";
  return text;
}

std::string Verdict(bool ok) { return ok ? "ok" : "FAILED"; }

}  // namespace

void SessionTally::OrderSent(std::int32_t ref_id, OrderTerms terms) {
  // operator[] keeps any status notices that arrived before the order was sent, and marks the
  // entry known.
  Order& order = orders_[ref_id];
  order.known = true;
  order.terms = std::move(terms);
}

void SessionTally::OrderStatus(std::int32_t ref_id, std::int32_t status, std::int32_t filled,
                               double price) {
  Order& order = orders_[ref_id];
  // Prices are compared through their formatted text, so two prices equal to 10 significant digits
  // count as the same notice.
  const std::string notice =
      std::to_string(status) + " " + std::to_string(filled) + " " + Number(price);
  // A first notice can be neither a repeat nor after a final one.
  if (!order.statuses.empty()) {
    if (notice == order.last_notice) ++order.repeats;
    // Every earlier status is scanned, not only the last, and the break counts at most one per
    // notice; a second identical "filled" notice adds to both repeats and after_final.
    for (std::int32_t earlier : order.statuses) {
      if (IsFinal(earlier)) {
        ++order.after_final;
        break;
      }
    }
  }
  order.statuses.push_back(status);
  order.last_notice = notice;
  // The fill is overwritten by each notice, not summed.
  order.filled = filled;
  order.fill_price = price;
}

void SessionTally::OrderModified(std::int32_t ref_id, std::int32_t size, double price) {
  // A modification for an unsent reference id creates an entry that stays not known.
  Order& order = orders_[ref_id];
  order.modified = true;
  order.modified_size = size;
  order.modified_price = price;
}

void SessionTally::QuoteRecord(const std::string& symbol) { ++quotes_[symbol]; }

void SessionTally::DepthRecord(const std::string& symbol) { ++depth_[symbol]; }

void SessionTally::PositionNotice(const std::string& account, const std::string& symbol,
                                  std::int32_t size, double cost) {
  ++position_notices_;
  const auto key = std::make_pair(account, symbol);
  const auto seen = told_.find(key);
  // The cost is compared exactly against the last notice for the same account and symbol; a key's
  // first notice never repeats.
  if (seen != told_.end() && seen->second.size == size && seen->second.cost == cost) {
    ++position_repeats_;
  }
  told_[key] = {size, cost};
}

void SessionTally::BrokerPositions(std::vector<BrokerPosition> positions) {
  broker_listed_ = true;
  broker_ = std::move(positions);
}

// Returns a copy, with the broker's replaced size and price taking the place of the sent ones.
std::optional<OrderTerms> SessionTally::Terms(std::int32_t ref_id) const {
  const auto it = orders_.find(ref_id);
  if (it == orders_.end() || !it->second.known) return std::nullopt;
  OrderTerms terms = it->second.terms;
  if (it->second.modified) {
    terms.size = it->second.modified_size;
    terms.price = it->second.modified_price;
  }
  return terms;
}

std::map<std::string, SessionTally::SymbolPositions> SessionTally::PositionsBySymbol() const {
  std::map<std::string, SymbolPositions> out;
  // Buys add and sells subtract their fill; orders never known are left out.
  for (const auto& [ref_id, order] : orders_) {
    if (!order.known || order.filled == 0) continue;
    out[order.terms.symbol].fills += order.terms.order_type % 2 == 0 ? order.filled : -order.filled;
  }
  // Each account's last told size for a symbol is summed, and a symbol seen only here gets zero
  // fills.
  for (const auto& [key, seen] : told_) {
    SymbolPositions& symbol = out[key.second];
    symbol.told = true;
    symbol.told_size += seen.size;
  }
  for (const BrokerPosition& position : broker_) out[position.symbol].broker += position.quantity;
  return out;
}

// A notice that is both a repeat and after a final one counts twice.
std::int32_t SessionTally::StatusIssues() const {
  std::int32_t issues = 0;
  for (const auto& [ref_id, order] : orders_) issues += order.repeats + order.after_final;
  return issues;
}

// Order lines are buffered so the totals line, which needs the whole loop, can come first.
std::vector<std::string> SessionTally::Summary() const {
  std::vector<std::string> lines;
  std::int32_t sent = 0, adopted = 0, filled = 0, part_filled = 0, cancelled = 0, rejected = 0,
               refused = 0, working = 0, notices = 0, repeats = 0, after_final = 0;
  std::vector<std::string> order_lines;
  for (const auto& [ref_id, order] : orders_) {
    notices += static_cast<std::int32_t>(order.statuses.size());
    repeats += order.repeats;
    after_final += order.after_final;
    if (!order.known) {
      order_lines.push_back("ref " + std::to_string(ref_id) + ": not an order of this host, " +
                            std::to_string(order.statuses.size()) + " status notices");
      continue;
    }
    (order.terms.adopted ? adopted : sent) += 1;
    std::string history;
    bool part = false;
    for (std::int32_t status : order.statuses) {
      // An order that was ever partly filled counts as such even if it later filled, so it can
      // also count as filled.
      part = part || status == kPartFilled;
      if (!history.empty()) history += ", ";
      history += StatusName(status);
    }
    // Minus one stands for no notice; it is not final, so such an order counts as still working.
    const std::int32_t last = order.statuses.empty() ? -1 : order.statuses.back();
    if (part) ++part_filled;
    if (last == kFilled) ++filled;
    if (last == kCancelled) ++cancelled;
    if (last == kRejected) ++rejected;
    if (IsRefused(last)) ++refused;
    if (!IsFinal(last)) ++working;

    // What became of the order, in parts: its statuses in order, a replace
    // at the broker, whether it still works, what filled.
    std::string line = "ref " + std::to_string(ref_id) + ": " + TermsText(order.terms) + " -> " +
                       (history.empty() ? "no status notice" : history);
    if (order.modified) {
      line += "; replaced at the broker (" + std::to_string(order.modified_size) + " at " +
              Number(order.modified_price) + ")";
    }
    if (!IsFinal(last)) line += "; still working";
    line += order.filled > 0
                ? "; " + std::to_string(order.filled) + " filled at " + Number(order.fill_price)
                : "; nothing filled";
    order_lines.push_back(line);
  }
  lines.push_back("orders: " + std::to_string(sent) + " sent, " + std::to_string(adopted) +
                  " adopted; filled " + std::to_string(filled) + ", partly filled " +
                  std::to_string(part_filled) + ", cancelled " + std::to_string(cancelled) +
                  ", rejected " + std::to_string(rejected) +
                  (refused > 0 ? ", refused by the server " + std::to_string(refused) : "") +
                  ", still working " + std::to_string(working));
  for (std::string& line : order_lines) lines.push_back("  " + std::move(line));
  lines.push_back("order status notices: " + std::to_string(notices) + ", " +
                  std::to_string(repeats) + " repeated, " + std::to_string(after_final) +
                  " after a final one: " + Verdict(repeats + after_final == 0));

  // Joins a per-symbol count map as "A 3, B 5", or "none" when empty.
  auto records = [](const std::map<std::string, std::int32_t>& counts) {
    std::string text;
    for (const auto& [symbol, count] : counts) {
      text += (text.empty() ? "" : ", ") + symbol + " " + std::to_string(count);
    }
    return text.empty() ? std::string("none") : text;
  };
  lines.push_back("quote records: " + records(quotes_));
  lines.push_back("depth records: " + records(depth_));

  lines.push_back("position notices: " + std::to_string(position_notices_) + ", " +
                  std::to_string(position_repeats_) +
                  " repeating the last of their position: " + Verdict(position_repeats_ == 0));
  for (const auto& [symbol, p] : PositionsBySymbol()) {
    std::string line = "position " + symbol + ": fills " + std::to_string(p.fills) +
                       ", host told " + (p.told ? std::to_string(p.told_size) : "nothing");
    // A symbol never told of has told_size 0, so it passes only when its buys and sells net to
    // zero.
    bool ok = p.told_size == p.fills;
    if (broker_listed_) {
      line += ", broker " + std::to_string(p.broker);
      ok = ok && p.broker == p.fills;
    }
    lines.push_back(line + ": " + Verdict(ok));
  }
  // Without a broker listing, only the fills against what the host was told are checked.
  if (!broker_listed_) lines.push_back("broker positions: not listed (sim Positions)");
  lines.push_back("check: " + Verdict(ChecksHold()));
  return lines;
}

// Applies the same tests as the verdicts in Summary, stopping at the first that fails.
bool SessionTally::ChecksHold() const {
  if (StatusIssues() != 0 || position_repeats_ != 0) return false;
  for (const auto& [symbol, p] : PositionsBySymbol()) {
    if (p.told_size != p.fills) return false;
    if (broker_listed_ && p.broker != p.fills) return false;
  }
  return true;
}

}  // namespace vxhost
