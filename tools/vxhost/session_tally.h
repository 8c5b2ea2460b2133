// SessionTally: what a host's session amounted to, for the sample host's
// summary. It is told of the orders the host sent or adopted, each status and
// change notice, every quote and depth record, every position notice and the
// broker's positions as last listed; its summary counts the orders by what
// became of them (from the status notices, per reference id), the records per
// symbol and the positions, and checks that
//   - each order's status notices repeat none and nothing follows its final
//     one (filled, cancelled, rejected, or refused by the server: not found
//     or error),
//   - no position notice repeats the last one of its position,
//   - per symbol, the host's fills equal the positions the host was told of
//     and, when listed, the broker's.
//
// Plain values; one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxhost {

// The terms of an order as the host sent or adopted it.
struct OrderTerms {
  std::string symbol;
  std::int32_t order_type = 0;  // even: a buy, odd: a sell
  std::int32_t modifier = 0;    // 0 market, 1 limit, 2 stop
  std::int32_t size = 0;
  double price = 0;
  bool adopted = false;  // placed elsewhere, adopted with GetOrderDetails
};

struct BrokerPosition {
  std::string account;
  std::string symbol;
  std::int32_t quantity = 0;
};

class SessionTally {
 public:
  void OrderSent(std::int32_t ref_id, OrderTerms terms);
  void OrderStatus(std::int32_t ref_id, std::int32_t status, std::int32_t filled, double price);
  // The broker changed a working order (OnOrderModified).
  void OrderModified(std::int32_t ref_id, std::int32_t size, double price);
  void QuoteRecord(const std::string& symbol);
  void DepthRecord(const std::string& symbol);
  void PositionNotice(const std::string& account, const std::string& symbol, std::int32_t size,
                      double cost);
  void BrokerPositions(std::vector<BrokerPosition> positions);

  // The terms the order with `ref_id` has now (a replace at the broker
  // included), or nothing when the host neither sent nor adopted one under it.
  std::optional<OrderTerms> Terms(std::int32_t ref_id) const;

  // The summary, one line each.
  std::vector<std::string> Summary() const;
  // Whether every check of the summary holds.
  bool ChecksHold() const;

 private:
  struct Order {
    bool known = false;  // sent or adopted by this host
    OrderTerms terms;
    std::vector<std::int32_t> statuses;  // in arrival order
    std::int32_t filled = 0;             // as the last status notice said
    double fill_price = 0;
    bool modified = false;  // replaced at the broker: size and price below
    std::int32_t modified_size = 0;
    double modified_price = 0;
    std::int32_t repeats = 0;      // notices equal to the one before
    std::int32_t after_final = 0;  // notices after a final one
    std::string last_notice;       // the last status notice's values
  };
  struct PositionSeen {
    std::int32_t size = 0;
    double cost = 0;
  };

  // Per symbol: the host's fills, what it was told, the broker's listing.
  struct SymbolPositions {
    std::int32_t fills = 0;
    bool told = false;
    std::int32_t told_size = 0;
    std::int32_t broker = 0;
  };
  std::map<std::string, SymbolPositions> PositionsBySymbol() const;
  std::int32_t StatusIssues() const;

  std::map<std::int32_t, Order> orders_;
  std::map<std::string, std::int32_t> quotes_;
  std::map<std::string, std::int32_t> depth_;
  std::map<std::pair<std::string, std::string>, PositionSeen> told_;  // (account, symbol)
  std::int32_t position_notices_ = 0;
  std::int32_t position_repeats_ = 0;
  bool broker_listed_ = false;
  std::vector<BrokerPosition> broker_;
};

}  // namespace vxhost
