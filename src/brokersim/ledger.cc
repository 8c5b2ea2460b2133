/*
 * Keeps each account's cash and daily counters, plus one position for each account and symbol
 * pair. Each position is split into an overnight lot and a today lot, each with its own average
 * price. Book applies a fill: it moves cash, closes lots against the fill and realizes profit,
 * then opens or adds with what remains. Equity, Excess and BuyingPower mark positions through a
 * PriceSource to value an account. NewDay folds today's lot into the overnight lot and clears the
 * daily figures.
 */
#include "brokersim/ledger.h"

#include <algorithm>
#include <cstdlib>

#include "base/ascii.h"

namespace brokersim {

Ledger::Ledger(const SimulatorConfig& config) : config_(config) {
  for (const AccountSpec& definition : config_.accounts) {
    Account a;
    a.definition = definition;
    a.cash = definition.cash;
    accounts_.push_back(std::move(a));
  }
  // The default account is found by case-insensitive name, falling back to the first account when
  // the name matches none.
  default_account_ = FindAccount(config_.default_account).value_or(0);
}

std::optional<std::size_t> Ledger::FindAccount(std::string_view name) const {
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    // The first account whose name matches wins.
    if (base::EqualsNoCase(accounts_[i].definition.name, name)) return i;
  }
  return std::nullopt;
}

void Ledger::UnloadAll() {
  for (Account& a : accounts_) a.loaded = false;
}

void Ledger::SetAccountObject(std::size_t index, std::shared_ptr<brokersdk::IMbtAccount> object) {
  accounts_[index].object = std::move(object);
}

std::int32_t Ledger::NetQuantity(std::size_t account, std::size_t symbol) const {
  std::int32_t net = 0;
  for (const Position& p : positions_) {
    // There is at most one position per pair, because Book appends one only when none exists.
    if (p.account == account && p.symbol == symbol) net = p.net();
  }
  return net;
}

std::size_t Ledger::Book(std::size_t account, std::size_t symbol, bool buy, std::int32_t quantity,
                         double price, std::int32_t multiplier, bool& created) {
  const std::int32_t sign = buy ? 1 : -1;
  Account& a = accounts_[account];
  // Cash moves by the fill's full value: buying 100 at 50 with multiplier 1 takes 5,000.
  a.cash -= sign * static_cast<double>(quantity) * price * multiplier;
  a.trades[buy ? 0 : 1] += 1;
  a.shares[buy ? 0 : 1] += quantity;

  std::size_t index = 0;
  while (index < positions_.size() &&
         !(positions_[index].account == account && positions_[index].symbol == symbol)) {
    ++index;
  }
  // Tells the caller whether a position was just appended at `index`.
  created = index == positions_.size();
  if (created) {
    Position fresh;
    fresh.account = account;
    fresh.symbol = symbol;
    positions_.push_back(fresh);
  }
  Position& p = positions_[index];
  const double realized_before = p.realized;

  const double m = multiplier;
  const std::int32_t signed_quantity = sign * quantity;
  const std::int32_t net = p.net();
  std::int32_t remaining = signed_quantity;
  if (net != 0 && (net > 0) != (signed_quantity > 0)) {
    // Closing: today's lot first, then the overnight lot, each at its own price.
    for (Lot* lot : {&p.today, &p.overnight}) {
      if (remaining == 0) break;
      if (lot->quantity == 0) continue;
      const std::int32_t take = std::min(std::abs(remaining), std::abs(lot->quantity));
      const std::int32_t lot_sign = lot->quantity > 0 ? 1 : -1;
      // lot_sign makes a short lot gain when the price is below its entry.
      p.realized += (price - lot->price) * take * lot_sign * m;
      lot->quantity -= lot_sign * take;
      remaining += lot_sign * take;
      if (lot->quantity == 0) lot->price = 0;
    }
  }
  // Quantity left after both lots closed means the fill crossed zero: long 100 and sell 150 opens
  // short 50 at the fill price.
  if (remaining != 0) {
    // Opening or adding (also the rest of a fill that crossed zero): today's lot,
    // which is empty or on the same side here.
    Lot& t = p.today;
    const std::int32_t total = t.quantity + remaining;
    // A weighted average by absolute size. The total is non-zero here, since the lot is empty or
    // on the same side.
    t.price = (t.price * std::abs(t.quantity) + price * std::abs(remaining)) / std::abs(total);
    t.quantity = total;
  }
  // Only this fill's realized change is added to the account's day total.
  a.realized_today += p.realized - realized_before;
  return index;
}

double Ledger::Equity(std::size_t account, const PriceSource& prices) const {
  double equity = accounts_[account].cash;
  for (const Position& p : positions_) {
    if (p.account != account) continue;
    // Signed quantity, so a short position lowers equity by its marked value.
    equity += (p.overnight.quantity + p.today.quantity) * prices.Mark(p.symbol) *
              prices.Multiplier(p.symbol);
  }
  return equity;
}

double Ledger::GrossValue(std::size_t account, const PriceSource& prices) const {
  double gross = 0;
  for (const Position& p : positions_) {
    if (p.account != account) continue;
    gross += std::abs(p.overnight.quantity + p.today.quantity) * prices.Mark(p.symbol) *
             prices.Multiplier(p.symbol);
  }
  return gross;
}

double Ledger::Excess(std::size_t account, const PriceSource& prices) const {
  // Example: equity 100,000, gross 200,000 and maintenance fraction 0.25 give 50,000 of excess.
  return Equity(account, prices) - config_.maintenance_fraction * GrossValue(account, prices);
}

double Ledger::BuyingPower(std::size_t account, const PriceSource& prices) const {
  // Buying power is excess times the configured multiple, floored at zero.
  return std::max(0.0, Excess(account, prices) * config_.buying_power_multiple);
}

bool Ledger::WithinBuyingPower(std::size_t account, std::size_t symbol, bool buy,
                               std::int32_t quantity, double reference,
                               const PriceSource& prices) const {
  const std::int32_t net = NetQuantity(account, symbol);
  const std::int32_t sign = buy ? 1 : -1;
  // Only the part of the order that opens or adds to a position needs buying power.
  std::int32_t opening = quantity;
  // Example: long 100 and sell 150 means only 50 shares open a short position and need buying
  // power.
  if (net != 0 && (net > 0) != (sign > 0)) opening = std::max(0, quantity - std::abs(net));
  if (opening == 0) return true;
  const double cost = static_cast<double>(opening) * reference * prices.Multiplier(symbol);
  // The small tolerance lets an order that costs exactly the buying power pass despite
  // floating-point rounding.
  return cost <= BuyingPower(account, prices) + 1e-6;
}

void Ledger::NewDay() {
  for (Account& a : accounts_) {
    a.realized_today = 0;
    a.trades[0] = a.trades[1] = 0;
    a.shares[0] = a.shares[1] = 0;
  }
  for (Position& p : positions_) {
    const std::int32_t net = p.net();
    if (net != 0) {
      // A signed weighted average: overnight 100 at 10 plus today 50 at 13 gives 150 at 11.
      p.overnight.price =
          (p.overnight.price * p.overnight.quantity + p.today.price * p.today.quantity) / net;
    } else {
      p.overnight.price = 0;
    }
    p.overnight.quantity = net;
    p.today = Lot{};
    p.realized = 0;
  }
}

}  // namespace brokersim
