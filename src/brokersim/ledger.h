// Ledger: the accounts of the simulated brokerage and what they hold: cash,
// positions with an overnight and a today lot (each at its average price),
// realized profit and loss, the day's trade counts, and the valuation that
// buying power is checked against.
//
// Arithmetic. A fill that opens or adds goes to today's lot at the weighted
// average price. A fill against the position closes today's lot first, then
// the overnight lot, each realizing (price - lot price) x quantity x
// multiplier; what is left of a fill that crossed zero opens today's lot on
// the other side. At a new day the two lots merge into the overnight lot at
// their weighted average and the day's figures start again.
//
// Valuation marks each position at its symbol's mark (last trade, or the
// mid) times the contract multiplier, from a PriceSource passed with the
// question: equity = cash + net value, excess = equity - maintenance fraction
// x gross value, buying power = max(0, excess x buying-power multiple).
//
// Accounts and symbols are known by index (the configuration's order, the
// market's index). Main thread only. REQUIRES: the configuration outlives
// the ledger.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "brokersdk/order_client.h"
#include "brokersim/config.h"

namespace brokersim {

// What valuation needs to know of a symbol.
class PriceSource {
 public:
  virtual ~PriceSource() = default;
  virtual double Mark(std::size_t symbol) const = 0;
  virtual std::int32_t Multiplier(std::size_t symbol) const = 0;
};

class Ledger {
 public:
  struct Lot {
    std::int32_t quantity = 0;  // signed: negative is short
    double price = 0;           // average price; 0 when flat
  };

  struct Position {
    std::size_t account = 0;
    std::size_t symbol = 0;
    Lot overnight;
    Lot today;
    double realized = 0;  // today's realized profit and loss
    std::int32_t net() const { return overnight.quantity + today.quantity; }
  };

  struct Account {
    AccountSpec definition;
    double cash = 0;
    double realized_today = 0;
    std::int32_t trades[2] = {0, 0};  // buy side, sell side
    std::int32_t shares[2] = {0, 0};
    bool loaded = false;                             // loaded over the order server
    std::shared_ptr<brokersdk::IMbtAccount> object;  // its SDK object, set by the simulator
  };

  // The accounts of the configuration, each with its starting cash; the
  // default account is the configured one (the first when it is unknown).
  explicit Ledger(const SimulatorConfig& config);
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // Accounts.
  std::size_t account_count() const { return accounts_.size(); }
  const Account& account(std::size_t index) const { return accounts_[index]; }
  // The account named `name` (letter case ignored).
  std::optional<std::size_t> FindAccount(std::string_view name) const;
  std::size_t default_account() const { return default_account_; }
  void SetDefaultAccount(std::size_t index) { default_account_ = index; }
  void SetLoaded(std::size_t index, bool loaded) { accounts_[index].loaded = loaded; }
  void UnloadAll();
  void SetAccountObject(std::size_t index, std::shared_ptr<brokersdk::IMbtAccount> object);
  const std::shared_ptr<brokersdk::IMbtAccount>& AccountObject(std::size_t index) const {
    return accounts_[index].object;
  }

  // Positions, in the order they were opened (one per account and symbol).
  const std::vector<Position>& positions() const { return positions_; }
  const Position& position(std::size_t index) const { return positions_[index]; }
  // Net quantity of the account in the symbol (0 without a position).
  std::int32_t NetQuantity(std::size_t account, std::size_t symbol) const;

  // Books a fill of `quantity` (> 0) bought or sold at `price`: cash, the
  // day's counts, the position and realized P&L. Returns the position's
  // index; `created` tells whether the fill opened it.
  std::size_t Book(std::size_t account, std::size_t symbol, bool buy, std::int32_t quantity,
                   double price, std::int32_t multiplier, bool& created);

  // Valuation at the marks of `prices`.
  double Equity(std::size_t account, const PriceSource& prices) const;
  double GrossValue(std::size_t account, const PriceSource& prices) const;
  double Excess(std::size_t account, const PriceSource& prices) const;
  double BuyingPower(std::size_t account, const PriceSource& prices) const;
  // True when the part of an order of `quantity` that opens or adds to the
  // account's position, valued at `reference` x multiplier, is within the
  // account's buying power.
  bool WithinBuyingPower(std::size_t account, std::size_t symbol, bool buy, std::int32_t quantity,
                         double reference, const PriceSource& prices) const;

  // The start of a new trading day.
  void NewDay();

 private:
  const SimulatorConfig& config_;
  std::vector<Account> accounts_;
  std::size_t default_account_ = 0;
  std::vector<Position> positions_;
};

}  // namespace brokersim
