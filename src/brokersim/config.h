// Configuration of the simulated brokerage: credentials, accounts, routes,
// the symbol universe with each symbol's price process, and the delays that
// make the simulated servers behave like remote ones.
//
// Plain values; copy and adjust before handing to Simulator::Create.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/datetime.h"

namespace brokersim {

// One tradable or quoted instrument and its price process.
struct SymbolSpec {
  std::string symbol;  // broker form: IBM, /ESH27, $SPX, +IBM270115C140, EUR/USD
  std::string description;
  double price = 100;       // starting mid price
  double volatility = 0.3;  // yearly; scaled to each update
  double tick_size = 0.01;
  std::int32_t lot_size = 100;     // quoted and printed sizes are multiples of this
  std::int32_t multiplier = 1;     // contract size: value of one unit of price per unit held
  double updates_per_second = 2;   // level-one rate; 0 freezes the symbol (SetPrices moves it)
  double trade_probability = 0.4;  // chance that an update carries a trade
  bool tradable = true;            // indices are quoted only
  // Options only.
  std::string underlying;
  double strike = 0;
  bool is_call = true;
  runtime::TDateTime expiry = 0;
};

struct AccountSpec {
  std::string name;   // account name used in orders and positions
  std::string title;  // title text shown to people
  double cash = 0;    // starting cash
};

struct SimulatorConfig {
  std::uint64_t seed = 1;

  // Logon credentials; the user name is compared without letter case.
  std::string user = "DEMOUSER";
  std::string password = "demo";

  std::vector<AccountSpec> accounts = {{"DEMO1", "Demo Account 1", 100000.0},
                                       {"DEMO2", "Demo Account 2", 50000.0}};
  std::string default_account = "DEMO1";
  std::vector<std::string> routes = {"MBTX", "ARCA", "NSDQ", "EDGX", "BATS"};

  std::vector<SymbolSpec> symbols = DefaultSymbols();
  // Any unknown symbol of stock form (1 to 5 letters) is created on first use.
  bool create_unknown_stocks = true;

  // Delays in milliseconds of simulated time.
  std::uint32_t connecting_report_ms = 50;       // first "connecting" report after logon
  std::uint32_t quote_server_ms = 400;           // logon to quote server healthy
  std::uint32_t perm_server_ms = 300;            // logon to permission server healthy
  std::uint32_t order_server_ms = 600;           // logon to order server healthy
  std::uint32_t reconnect_ms = 1000;             // a reconnect or restored internet to healthy
  std::uint32_t internet_loss_detect_ms = 2000;  // internet cut to servers reported lost
  std::uint32_t account_load_ms = 100;           // LoadAllAccounts to each account loaded
  std::uint32_t order_latency_ms = 50;           // submit or cancel to the broker acting on it
  std::uint32_t history_latency_ms = 200;        // sendRequest to its answer
  std::uint32_t max_catch_up_ms = 1000;          // quotes older than this are not generated late

  // Local time of day at which day orders end.
  runtime::TDateTime session_close = 16.0 / 24.0;
  // Local time minus UTC in minutes; kSystemUtcOffset takes the computer's.
  static constexpr std::int32_t kSystemUtcOffset = -100000;
  std::int32_t utc_offset_minutes = kSystemUtcOffset;

  // Margin: buying power is this multiple of excess; maintenance is this
  // fraction of the gross position value.
  double buying_power_multiple = 4.0;
  double maintenance_fraction = 0.25;

  std::int32_t depth_levels = 5;
  // Ticks of each past day's tape (at least 2; SetHistoryTicksPerDay changes
  // it while the simulator runs).
  std::int32_t history_ticks_per_day = 4000;
  // Trades kept per symbol to answer history requests for the live days.
  std::int32_t live_tape_capacity = 20000;
  // Orders kept for look-ups by order number and the order-history records
  // kept for the order client's history list; beyond these the oldest
  // finished orders and the oldest records leave, so a long session's memory
  // stays flat. At least 1 each.
  std::int32_t orders_kept = 10000;
  std::int32_t order_history_capacity = 10000;

  static std::vector<SymbolSpec> DefaultSymbols();
};

}  // namespace brokersim
