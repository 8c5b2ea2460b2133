/*
 * Builds the default symbol universe that SimulatorConfig::symbols starts from. Each local lambda
 * makes one instrument class: it sets the symbol, description and starting price, then overrides
 * only the SymbolSpec fields where that class differs from the struct defaults. The returned list
 * holds twenty specs: seven stocks, four futures, three indices, two options and four currency
 * pairs.
 */
#include <string>
#include <vector>

#include "brokersim/config.h"

namespace brokersim {

std::vector<SymbolSpec> SimulatorConfig::DefaultSymbols() {
  // Stocks keep every default: lot 100, tick 0.01, multiplier 1, yearly volatility 0.3, two
  // updates a second, trade chance 0.4.
  auto stock = [](const char* symbol, const char* description, double price) {
    SymbolSpec s;
    s.symbol = symbol;
    s.description = description;
    s.price = price;
    return s;
  };
  auto future = [](const char* symbol, const char* description, double price, double tick,
                   std::int32_t multiplier) {
    SymbolSpec s;
    s.symbol = symbol;
    s.description = description;
    s.price = price;
    s.tick_size = tick;
    // One-contract lots; the multiplier prices the tick, e.g. /ESH27 at 0.25 tick times 50 is 12.5
    // per contract.
    s.lot_size = 1;
    s.multiplier = multiplier;
    s.volatility = 0.2;
    s.updates_per_second = 4;
    return s;
  };
  auto index = [](const char* symbol, const char* description, double price) {
    SymbolSpec s;
    s.symbol = symbol;
    s.description = description;
    s.price = price;
    // Quoted only; probability 1.0 makes every update carry a trade.
    s.tradable = false;
    s.trade_probability = 1.0;
    s.volatility = 0.15;
    s.updates_per_second = 1;
    return s;
  };
  auto option = [](const char* symbol, const char* description, double price, const char* under,
                   double strike, bool call) {
    SymbolSpec s;
    s.symbol = symbol;
    s.description = description;
    s.price = price;
    s.lot_size = 1;
    s.multiplier = 100;
    s.volatility = 0.6;
    s.updates_per_second = 1;
    s.underlying = under;
    s.strike = strike;
    s.is_call = call;
    // Both options get this one expiry; nothing here reads it from the symbol text.
    s.expiry = runtime::EncodeDate(2027, 1, 15);
    return s;
  };
  auto forex = [](const char* symbol, const char* description, double price, double tick) {
    SymbolSpec s;
    s.symbol = symbol;
    s.description = description;
    s.price = price;
    s.tick_size = tick;
    // Sizes come in multiples of 10000, and half the updates carry a trade.
    s.lot_size = 10000;
    s.volatility = 0.08;
    s.updates_per_second = 5;
    s.trade_probability = 0.5;
    return s;
  };
  return {
      stock("IBM", "International Business Machines Corp", 140.0),
      stock("MSFT", "Microsoft Corp", 310.0),
      stock("AAPL", "Apple Inc", 175.0),
      stock("INTC", "Intel Corp", 35.0),
      stock("GE", "General Electric Co", 110.0),
      stock("XOM", "Exxon Mobil Corp", 105.0),
      stock("SPY", "SPDR S&P 500 ETF Trust", 450.0),
      future("/ESH27", "E-mini S&P 500 Mar 2027", 4500.0, 0.25, 50),
      future("/NQH27", "E-mini Nasdaq-100 Mar 2027", 15500.0, 0.25, 20),
      future("/CLF27", "Crude Oil Jan 2027", 75.0, 0.01, 1000),
      future("/GCG27", "Gold Feb 2027", 1950.0, 0.1, 100),
      index("$SPX", "S&P 500 Index", 4500.0),
      index("$INDU", "Dow Jones Industrial Average", 35000.0),
      index("$COMPX", "Nasdaq Composite Index", 14000.0),
      option("+IBM270115C140", "IBM Jan 15 2027 140 Call", 8.5, "IBM", 140.0, true),
      option("+MSFT270115P300", "MSFT Jan 15 2027 300 Put", 12.0, "MSFT", 300.0, false),
      forex("EUR/USD", "Euro / US Dollar", 1.085, 0.0001),
      forex("GBP/USD", "British Pound / US Dollar", 1.265, 0.0001),
      forex("USD/JPY", "US Dollar / Japanese Yen", 149.5, 0.01),
      forex("AUD/USD", "Australian Dollar / US Dollar", 0.655, 0.0001),
  };
}

}  // namespace brokersim
