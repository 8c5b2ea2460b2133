// Control: what tests, the demo and fault injection do to the simulated
// brokerage from outside the broker interface. A later layer exposes it over
// D-Bus. Same thread rule as the simulator: the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

#include "brokersim/config.h"

namespace brokersim {

// An order placed by another application at the broker (the server did not
// send it and learns of it only through the broker's events).
struct ExternalOrder {
  std::string account;  // empty: the default account
  std::string symbol;
  std::int32_t side = 10000;  // brokersdk::kSideBuy ...
  std::int32_t quantity = 100;
  std::int32_t order_type = 10031;  // brokersdk::kOrderTypeMarket ...
  double price = 0;                 // limit price
  double stop_price = 0;
  std::int32_t time_in_force = 10011;  // brokersdk::kTifDay
  std::string route = "MBTX";
};

// A working order as the control interface lists it.
struct WorkingOrderInfo {
  std::string order_number;
  std::string account;
  std::string symbol;  // the broker's form
  std::int32_t side = 0;
  std::int32_t open_quantity = 0;  // ordered less filled
  double price = 0;                // limit price (stop price of a stop order)
};

// A position as the control interface lists it.
struct PositionInfo {
  std::string account;
  std::string symbol;         // the broker's form
  std::int32_t quantity = 0;  // signed: short below 0
  double average_price = 0;
};

// The operator's and the tests' handle on the simulated brokerage: market
// moves and faults. Every call that can be refused says why.
class Control {
 public:
  virtual ~Control() = default;

  // Takes one server (brokersdk::kQuoteServer, kPermServer, kOrderServer)
  // down, where it stays until brought up again; or brings it up. Refused
  // for another index.
  virtual base::Status SetServerUp(std::int32_t index, bool up) = 0;
  // Cuts and restores the simulated internet. While it is cut, logon fails,
  // the servers are reported lost and reconnects fail.
  virtual void CutInternet() = 0;
  virtual void RestoreInternet() = 0;
  virtual bool InternetConnected() const = 0;
  virtual void RaiseCriticalShutdown() = 0;

  // Places an order as another application would. Returns its order number,
  // or the refusal.
  virtual base::Result<std::string> PlaceExternalOrder(const ExternalOrder& order) = 0;
  // Changes a working order's quantity and price at the broker
  // ("Successfully Replaced"). Refused when no such order is working or the
  // quantity is not above what has been filled.
  virtual base::Status ReplaceOrder(const std::string& order_number, std::int32_t quantity,
                                    double price) = 0;
  // Fills a working order: `quantity` 0 fills what remains, `price` 0 fills at
  // the touch. Refused when no such order is working or the price is not 0
  // or a price (positive, finite, at most 1e9).
  virtual base::Status FillOrder(const std::string& order_number, std::int32_t quantity,
                                 double price) = 0;
  // Rejects a working order ("Order Reject") with `reason` as the message.
  virtual base::Status RejectOrder(const std::string& order_number, const std::string& reason) = 0;
  // Ends every working day order now, as the session close does.
  virtual void CloseSession() = 0;

  // Sets a symbol's inside market, last price (0 keeps it) and the sizes at
  // the inside (0 keeps them); working orders are matched against it at once.
  // Refused for an unknown symbol, a crossed market, a price that is not
  // positive, finite and at most 1e9, or a bid below one tick.
  virtual base::Status SetPrices(const std::string& symbol, double bid, double ask, double last,
                                 std::int32_t bid_size, std::int32_t ask_size) = 0;
  // Level-one updates per second of one symbol (0 freezes its price process;
  // other rates below one per million seconds are refused).
  virtual base::Status SetUpdateRate(const std::string& symbol, double per_second) = 0;
  // Adds a symbol to the universe; refused when it exists already or its
  // price, tick size, volatility, lot size, multiplier or rate is out of range.
  virtual base::Status AddSymbol(const SymbolSpec& definition) = 0;

  // Ticks of each past day's tape (so a day's history can outgrow a tick
  // chunk); refused outside 2 to 1,000,000.
  virtual base::Status SetHistoryTicksPerDay(std::int32_t ticks) = 0;

  // Makes another account the default and raises the default-account event.
  virtual base::Status SetDefaultAccount(const std::string& account) = 0;

  // The orders working at the broker, in the order they were taken, and the
  // positions of every account.
  virtual std::vector<WorkingOrderInfo> WorkingOrders() const = 0;
  virtual std::vector<PositionInfo> Positions() const = 0;
};

}  // namespace brokersim
