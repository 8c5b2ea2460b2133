#include "brokersim/simulator.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

#include "brokersim/symbol_kind.h"

namespace brokersim {

using namespace brokersdk;

namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
constexpr std::int32_t kMaxOrderQuantity = 10000000;

// Bounds of what the control interface and added symbols may set: prices and
// ticks keep a price's tick count far inside 64 bits, rates keep an update
// interval inside the microsecond clock, sizes keep sums inside 32 bits.
constexpr double kMaxPrice = 1e9;
constexpr double kMinTick = 1e-8;
constexpr double kMaxVolatility = 10.0;
constexpr double kMinUpdateRate = 1e-6;  // per second; 0 freezes a symbol
constexpr std::int32_t kMaxLotSize = 1000000;

bool ValidPrice(double price) { return price > 0 && price <= kMaxPrice; }  // false for NaN

bool ValidUpdateRate(double per_second) {
  return per_second == 0 || (per_second >= kMinUpdateRate && std::isfinite(per_second));
}

// A tick size that is not positive stands for the default (0.01), as do lot
// sizes and multipliers below 1.
bool ValidSpec(const SymbolSpec& definition) {
  const bool tick_ok =
      !(definition.tick_size > 0) || (definition.tick_size >= kMinTick && definition.tick_size <= kMaxPrice);
  return !definition.symbol.empty() && ValidPrice(definition.price) && tick_ok && definition.volatility >= 0 &&
         definition.volatility <= kMaxVolatility && definition.lot_size <= kMaxLotSize &&
         definition.multiplier <= kMaxLotSize && ValidUpdateRate(definition.updates_per_second);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsStockForm(std::string_view symbol) {
  if (symbol.empty() || symbol.size() > 5) return false;
  return std::all_of(symbol.begin(), symbol.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

// The computer's offset from UTC, in minutes, at a local time: it changes
// with daylight saving time.
std::int32_t SystemUtcOffsetMinutes(runtime::TDateTime local_time) {
  std::tm broken = runtime::ToBrokenDownTime(local_time);
  std::time_t at = std::mktime(&broken);
  if (at == static_cast<std::time_t>(-1)) at = std::time(nullptr);
  std::tm local{};
  localtime_r(&at, &local);
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

bool HeapLater(const std::pair<std::uint64_t, std::uint32_t>& a,
               const std::pair<std::uint64_t, std::uint32_t>& b) {
  return a > b;  // a min-heap on (due, symbol)
}

// Live simulators by slot and generation, so that the closure a simulator
// posts to the loop can find it again without owning it. The closure then
// holds two integers, which std::function keeps without allocating.
class LiveSimulators {
 public:
  struct Handle {
    std::uint32_t slot;
    std::uint32_t generation;
  };
  static LiveSimulators& Instance() {
    static LiveSimulators* instance = new LiveSimulators();  // lives as long as the process
    return *instance;
  }
  Handle Register(Simulator* sim) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].sim == nullptr) {
        slots_[i].sim = sim;
        return Handle{i, ++slots_[i].generation};
      }
    }
    slots_.push_back(Slot{sim, 1});
    return Handle{static_cast<std::uint32_t>(slots_.size() - 1), 1};
  }
  void Unregister(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[handle.slot].sim = nullptr;
  }
  Simulator* Find(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot& slot = slots_[handle.slot];
    return slot.generation == handle.generation ? slot.sim : nullptr;
  }

 private:
  struct Slot {
    Simulator* sim;
    std::uint32_t generation;
  };
  std::mutex mutex_;
  std::vector<Slot> slots_;
};

const char* const kMarketMakers[][2] = {
    {"NSDQ", "NSDQ"}, {"ARCA", "ARCA"}, {"EDGX", "EDGX"},
    {"BATS", "BATS"}, {"NSDQ.B", "NSDQ"}, {"CINN", "CINN"},
};
constexpr std::int32_t kMarketMakerCount = 6;

}  // namespace

std::vector<SymbolSpec> SimulatorConfig::DefaultSymbols() {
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
    s.expiry = runtime::EncodeDate(2027, 1, 15);
    return s;
  };
  auto forex = [](const char* symbol, const char* description, double price, double tick) {
    SymbolSpec s;
    s.symbol = symbol;
    s.description = description;
    s.price = price;
    s.tick_size = tick;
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

// ---------------------------------------------------------------------------
// Creation and time

std::shared_ptr<Simulator> Simulator::Create(runtime::Clock& clock, runtime::TaskPoster& poster,
                                             SimulatorConfig config) {
  std::shared_ptr<Simulator> sim(new Simulator(clock, poster, std::move(config)));
  sim->Init();
  return sim;
}

Simulator::Simulator(runtime::Clock& clock, runtime::TaskPoster& poster, SimulatorConfig config)
    : clock_(clock), poster_(poster), config_(std::move(config)) {
  last_tick_ = clock_.TickCount();
  now_local_ = clock_.Now();
  utc_offset_minutes_ = config_.utc_offset_minutes == SimulatorConfig::kSystemUtcOffset
                            ? SystemUtcOffsetMinutes(now_local_)
                            : config_.utc_offset_minutes;
  current_day_ = static_cast<std::int64_t>(std::floor(now_local_));
  first_day_ = current_day_;
  if (now_local_ - static_cast<double>(current_day_) >= config_.session_close) {
    closed_day_ = current_day_;
  }
  for (const AccountSpec& definition : config_.accounts) {
    Account a;
    a.definition = definition;
    a.cash = definition.cash;
    accounts_.push_back(std::move(a));
  }
  const int def = FindAccount(config_.default_account);
  default_account_ = def < 0 ? 0 : static_cast<std::size_t>(def);
  const auto handle = LiveSimulators::Instance().Register(this);
  live_slot_ = handle.slot;
  live_generation_ = handle.generation;
  quote_heap_.reserve(config_.symbols.size() + 64);
  for (const SymbolSpec& definition : config_.symbols) {
    if (FindSymbol(definition.symbol) < 0 && ValidSpec(definition)) AddSymbolState(definition);
  }
}

Simulator::~Simulator() {
  LiveSimulators::Instance().Unregister(LiveSimulators::Handle{live_slot_, live_generation_});
}

runtime::TDateTime Simulator::LocalAt(std::uint64_t ms) const {
  const double behind = static_cast<double>(step_target_ms_) - static_cast<double>(ms);
  return now_local_ - behind / runtime::kMsPerDay;
}

runtime::TDateTime Simulator::UtcAt(std::uint64_t ms) const {
  return LocalAt(ms) - utc_offset_minutes_ / 1440.0;
}

void Simulator::At(std::uint64_t delay_ms, std::function<void()> action) {
  timers_.emplace(std::make_pair(now_ms_ + delay_ms, timer_seq_++), std::move(action));
}

void Simulator::Step() {
  const std::uint32_t tick = clock_.TickCount();
  std::int32_t elapsed = runtime::TickDiff(tick, last_tick_);
  last_tick_ = tick;
  if (elapsed < 0) elapsed = 0;
  const std::uint64_t target = now_ms_ + static_cast<std::uint64_t>(elapsed);
  // Times inside this step are counted back from the clock's present.
  step_target_ms_ = target;
  now_local_ = clock_.Now();
  if (config_.utc_offset_minutes == SimulatorConfig::kSystemUtcOffset) {
    utc_offset_minutes_ = SystemUtcOffsetMinutes(now_local_);
  }
  const std::uint64_t skip_before_us =
      target > config_.max_catch_up_ms ? (target - config_.max_catch_up_ms) * 1000 : 0;

  for (;;) {
    const std::uint64_t timer_us = timers_.empty() ? kNever : timers_.begin()->first.first * 1000;
    const std::uint64_t quote_us = quote_heap_.empty() ? kNever : quote_heap_.front().first;
    const std::uint64_t next = std::min(timer_us, quote_us);
    if (next == kNever || next > target * 1000) break;
    if (timer_us <= quote_us) {
      auto it = timers_.begin();
      now_ms_ = std::max(now_ms_, it->first.first);
      std::function<void()> action = std::move(it->second);
      timers_.erase(it);
      action();
      continue;
    }
    std::pop_heap(quote_heap_.begin(), quote_heap_.end(), HeapLater);
    const auto [due, index] = quote_heap_.back();
    quote_heap_.pop_back();
    SymbolState& s = symbols_[index];
    if (due != s.next_due_us) continue;  // superseded by a rate change
    if (s.interval_us == 0) {
      s.in_heap = false;
      continue;
    }
    if (due < skip_before_us) {
      // Too late to be worth generating: resume the symbol's rhythm at the cut.
      s.next_due_us = skip_before_us + s.interval_us;
    } else {
      now_ms_ = std::max(now_ms_, due / 1000);
      GenerateUpdate(index, now_ms_);
      s.next_due_us = due + s.interval_us;
    }
    quote_heap_.emplace_back(s.next_due_us, index);
    std::push_heap(quote_heap_.begin(), quote_heap_.end(), HeapLater);
  }
  now_ms_ = target;
  CheckCalendar();
}

void Simulator::CheckCalendar() {
  const auto day = static_cast<std::int64_t>(std::floor(now_local_));
  if (day > current_day_) {
    // A step that jumps past midnight (an owner that stopped stepping, a machine
    // that slept) must not skip the close of the day it leaves.
    if (closed_day_ < current_day_) {
      closed_day_ = current_day_;
      CloseSession();
    }
    current_day_ = day;
    NewDay();
  }
  if (now_local_ - static_cast<double>(day) >= config_.session_close && closed_day_ != day) {
    closed_day_ = day;
    CloseSession();
  }
}

void Simulator::NewDay() {
  for (Account& a : accounts_) {
    a.realized_today = 0;
    a.trades[0] = a.trades[1] = 0;
    a.shares[0] = a.shares[1] = 0;
  }
  for (Position& p : positions_) {
    const std::int32_t net = p.overnight.quantity + p.today.quantity;
    if (net != 0) {
      p.overnight.price = (p.overnight.price * p.overnight.quantity +
                           p.today.price * p.today.quantity) / net;
    } else {
      p.overnight.price = 0;
    }
    p.overnight.quantity = net;
    p.today = Lot{};
    p.realized = 0;
  }
  for (SymbolState& s : symbols_) {
    s.previous_close = s.last;
    s.open = s.high = s.low = s.last;
    s.volume = 0;
  }
}

// ---------------------------------------------------------------------------
// Events

void Simulator::Raise(std::function<void()> closure) {
  filling_.events.push_back(
      Pending{PendingKind::kClosure, 0, static_cast<std::uint32_t>(filling_.closures.size())});
  filling_.closures.push_back(std::move(closure));
  ScheduleDrain();
}

template <class Sink, class Call>
void Simulator::RaiseTo(const std::vector<std::pair<std::uint32_t, Sink*>>& sinks, Call call) {
  // Sinks are looked up at delivery, so one detached in between is not called.
  const auto copy = sinks;
  for (const auto& [cookie, sink] : copy) {
    const bool attached = std::any_of(sinks.begin(), sinks.end(),
                                      [cookie = cookie](const auto& e) { return e.first == cookie; });
    if (!attached) continue;
    try {
      call(*sink);
    } catch (...) {
      // A sink's failure is its own; the broker goes on with the next one.
    }
  }
}

void Simulator::RaiseComMgr(std::function<void(IMbtComMgrEvents&)> call) {
  Raise([this, call = std::move(call)] { RaiseTo(comgr_sinks_, call); });
}

void Simulator::RaiseOrder(std::function<void(IMbtOrderClientEvents&)> call) {
  Raise([this, call = std::move(call)] { RaiseTo(order_sinks_, call); });
}

void Simulator::RaiseHistory(std::function<void(IMbtHistMgrEvents&)> call) {
  Raise([this, call = std::move(call)] { RaiseTo(history_sinks_, call); });
}

void Simulator::ScheduleDrain() {
  if (drain_posted_) return;
  drain_posted_ = true;
  const LiveSimulators::Handle handle{live_slot_, live_generation_};
  poster_.PostTask([handle] {
    if (Simulator* sim = LiveSimulators::Instance().Find(handle)) sim->Drain();
  });
}

template <class Record>
Record& Simulator::NextSlot(std::vector<Record>& slots, std::size_t& count) {
  if (count == slots.size()) slots.emplace_back();
  return slots[count++];
}

void Simulator::Drain() {
  drain_posted_ = false;
  // A sink ran the loop from inside a delivery. What was raised since waits
  // for the delivery in progress, which posts the next drain when it ends;
  // posting one from here would keep that nested loop busy for ever.
  if (delivering_) return;
  delivering_ = true;
  const std::shared_ptr<Simulator> keep_alive = shared_from_this();  // a sink may drop the last owner
  std::swap(filling_, spare_);
  Batch& batch = spare_;
  for (const Pending& e : batch.events) {
    try {
      switch (e.kind) {
        case PendingKind::kClosure:
          batch.closures[e.slot]();
          break;
        case PendingKind::kQuote:
        case PendingKind::kOption:
        case PendingKind::kDepth:
        case PendingKind::kPrint: {
          const std::int32_t flag = e.kind == PendingKind::kDepth   ? kAdviseDepth
                                    : e.kind == PendingKind::kPrint ? kAdviseTimeAndSales
                                                                    : kAdviseLevelOne;
          for (std::size_t k = 0; k < symbols_[e.symbol].subscriptions.size(); ++k) {
            const Subscription sub = symbols_[e.symbol].subscriptions[k];
            if ((sub.flags & flag) == 0) continue;
            try {
              switch (e.kind) {
                case PendingKind::kQuote: sub.sink->OnQuoteData(batch.quotes[e.slot]); break;
                case PendingKind::kOption: sub.sink->OnOptionsData(batch.options[e.slot]); break;
                case PendingKind::kDepth: sub.sink->OnLevel2Data(batch.depth[e.slot]); break;
                default: sub.sink->OnTSData(batch.prints[e.slot]); break;
              }
            } catch (...) {
              // A sink's failure does not stop the stream.
            }
          }
          break;
        }
      }
    } catch (...) {
    }
  }
  batch.events.clear();
  batch.closures.clear();
  batch.quote_count = batch.depth_count = batch.print_count = batch.option_count = 0;
  delivering_ = false;
  if (!filling_.events.empty()) ScheduleDrain();
}

// ---------------------------------------------------------------------------
// Session

bool Simulator::Logon(std::int32_t member, const std::string& user, const std::string& password,
                      std::int32_t flags) {
  if (member != kLogonMember || flags != 0 || !internet_) return false;
  if (!SameNoCase(user, config_.user) || password != config_.password) {
    RaiseOrder([](IMbtOrderClientEvents& s) { s.OnLogonDeny("Invalid user name or password"); });
    return false;
  }
  if (logged_on_) return true;
  logged_on_ = true;
  user_ = config_.user;
  RaiseOrder([](IMbtOrderClientEvents& s) { s.OnLogonSucceed(); });
  ConnectServer(kPermServer, config_.perm_server_ms);
  ConnectServer(kQuoteServer, config_.quote_server_ms);
  ConnectServer(kOrderServer, config_.order_server_ms);
  return true;
}

bool Simulator::ServerUsable(std::int32_t index) const {
  return logged_on_ && internet_ && server_state_[index] == kHealthOk;
}

bool Simulator::QuotesFlowing() const { return ServerUsable(kQuoteServer); }

std::int32_t Simulator::ServerState(std::int32_t index) const {
  if (index < 0 || index >= kServerCount) return kHealthDisconnected;
  return server_state_[index];
}

void Simulator::ReportHealth(std::int32_t index, std::int32_t state) {
  if (server_state_[index] == state) return;
  server_state_[index] = state;
  RaiseComMgr([index, state](IMbtComMgrEvents& s) { s.OnHealthUpdate(index, state); });
  if (index == kOrderServer) {
    if (state != kHealthOk) {
      for (Account& a : accounts_) a.loaded = false;
    } else if (accounts_requested_) {
      LoadAllAccounts();
    }
  }
}

void Simulator::ConnectServer(std::int32_t index, std::uint32_t delay_ms) {
  const std::uint64_t epoch = ++server_epoch_[index];
  At(std::min(config_.connecting_report_ms, delay_ms), [this, index, epoch] {
    if (epoch != server_epoch_[index] || !logged_on_ || !internet_ || server_held_down_[index]) return;
    if (server_state_[index] != kHealthOk) ReportHealth(index, kHealthConnecting);
  });
  At(delay_ms, [this, index, epoch] {
    if (epoch != server_epoch_[index] || !logged_on_) return;
    ReportHealth(index, internet_ && !server_held_down_[index] ? kHealthOk : kHealthDisconnected);
  });
}

void Simulator::ReconnectServer(std::int32_t index) {
  if (!logged_on_) return;
  ++server_epoch_[index];
  ReportHealth(index, kHealthDisconnected);
  ConnectServer(index, config_.reconnect_ms);
}

void Simulator::SetServerUp(std::int32_t index, bool up) {
  if (index < 0 || index >= kServerCount) return;
  server_held_down_[index] = !up;
  if (!logged_on_) return;
  if (!up) {
    ++server_epoch_[index];
    ReportHealth(index, kHealthDisconnected);
  } else if (server_state_[index] != kHealthOk) {
    ConnectServer(index, config_.reconnect_ms);
  }
}

void Simulator::CutInternet() {
  if (!internet_) return;
  internet_ = false;
  At(config_.internet_loss_detect_ms, [this] {
    if (internet_ || !logged_on_) return;
    for (std::int32_t i = 0; i < kServerCount; ++i) {
      ++server_epoch_[i];
      ReportHealth(i, kHealthDisconnected);
    }
  });
}

void Simulator::RestoreInternet() {
  if (internet_) return;
  internet_ = true;
  if (!logged_on_) return;
  for (std::int32_t i = 0; i < kServerCount; ++i) {
    if (!server_held_down_[i] && server_state_[i] != kHealthOk) ConnectServer(i, config_.reconnect_ms);
  }
}

void Simulator::RaiseCriticalShutdown() {
  RaiseComMgr([](IMbtComMgrEvents& s) { s.OnCriticalShutdown(); });
}

void Simulator::LoadAllAccounts() {
  if (!logged_on_) return;
  if (!ServerUsable(kOrderServer)) {
    accounts_requested_ = true;  // loaded once the order server is up
    return;
  }
  accounts_requested_ = false;
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    At(config_.account_load_ms * (i + 1), [this, i] {
      if (!ServerUsable(kOrderServer)) {
        accounts_requested_ = true;
        return;
      }
      accounts_[i].loaded = true;
      auto account = AccountObject(i);
      RaiseOrder([account](IMbtOrderClientEvents& s) { s.OnAccountLoaded(account); });
    });
  }
}

bool Simulator::SetDefaultAccount(const std::string& account) {
  const int index = FindAccount(account);
  if (index < 0) return false;
  default_account_ = static_cast<std::size_t>(index);
  auto object = AccountObject(default_account_);
  RaiseOrder([object](IMbtOrderClientEvents& s) { s.OnDefaultAccountChanged(object); });
  return true;
}

int Simulator::FindAccount(const std::string& name) const {
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (SameNoCase(accounts_[i].definition.name, name)) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Symbols and quotes

int Simulator::FindSymbol(const std::string& symbol) const {
  auto it = symbol_index_.find(Upper(symbol));
  return it == symbol_index_.end() ? -1 : static_cast<int>(it->second);
}

int Simulator::FindOrCreateSymbol(const std::string& symbol) {
  const int found = FindSymbol(symbol);
  if (found >= 0 || !config_.create_unknown_stocks || !IsStockForm(symbol)) return found;
  SymbolSpec definition;
  definition.symbol = Upper(symbol);
  definition.description = definition.symbol + " Common Stock";
  // A price between 10 and 210 that depends only on the seed and the symbol.
  Rng rng(MixSeed(config_.seed, HashText(definition.symbol) ^ 0xA5A5A5A5ull));
  definition.price = std::round((10.0 + 200.0 * rng.Uniform()) * 100.0) / 100.0;
  return static_cast<int>(AddSymbolState(definition));
}

bool Simulator::AddSymbol(const SymbolSpec& definition) {
  if (!ValidSpec(definition) || FindSymbol(definition.symbol) >= 0) return false;
  AddSymbolState(definition);
  return true;
}

std::size_t Simulator::AddSymbolState(const SymbolSpec& definition) {
  SymbolState s;
  s.definition = definition;
  if (!(s.definition.tick_size > 0)) s.definition.tick_size = 0.01;
  if (s.definition.lot_size < 1) s.definition.lot_size = 1;
  if (s.definition.multiplier < 1) s.definition.multiplier = 1;
  s.key = Upper(definition.symbol);
  s.kind = static_cast<int>(KindOf(definition.symbol));
  s.rng = Rng(MixSeed(config_.seed, HashText(s.key)));
  s.log_anchor = s.log_mid = std::log(definition.price);
  const double rate = std::max(definition.updates_per_second, 1.0);
  // Scaled so that a day's updates move the price by about its daily volatility, times three
  // so that the movement is visible when paper trading.
  s.sigma = 3.0 * definition.volatility / std::sqrt(252.0 * 23400.0 * rate);
  SetInside(s);
  s.last = std::round(definition.price / s.definition.tick_size) * s.definition.tick_size;
  s.open = s.high = s.low = s.previous_close = s.last;
  s.history = std::make_unique<HistoryGenerator>(MixSeed(config_.seed, HashText(s.key) + 1),
                                                 s.definition, static_cast<SymbolKind>(s.kind),
                                                 first_day_, s.last, config_.history_ticks_per_day);
  const std::size_t index = symbols_.size();
  symbol_index_[s.key] = index;
  symbols_.push_back(std::move(s));
  ScheduleQuotes(index);
  return index;
}

void Simulator::ScheduleQuotes(std::size_t index) {
  SymbolState& s = symbols_[index];
  const double rate = s.definition.updates_per_second;
  s.interval_us = rate > 0 ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(1e6 / rate)) : 0;
  if (s.interval_us == 0) return;  // a pending update lapses when it comes due
  const std::uint64_t due = now_ms_ * 1000 + s.interval_us;
  if (s.in_heap && s.next_due_us <= due) return;  // the pending update comes sooner
  // A faster rate: the new update supersedes the pending one, whose entry is
  // skipped when it comes due.
  s.in_heap = true;
  s.next_due_us = due;
  quote_heap_.emplace_back(s.next_due_us, static_cast<std::uint32_t>(index));
  std::push_heap(quote_heap_.begin(), quote_heap_.end(), HeapLater);
}

bool Simulator::SetUpdateRate(const std::string& symbol, double per_second) {
  const int index = FindSymbol(symbol);
  if (index < 0 || !ValidUpdateRate(per_second)) return false;
  symbols_[index].definition.updates_per_second = per_second;
  ScheduleQuotes(static_cast<std::size_t>(index));
  return true;
}

void Simulator::SetInside(SymbolState& s) {
  const double tick = s.definition.tick_size;
  std::int64_t mid = std::llround(std::exp(s.log_mid) / tick);
  if (mid < 4) mid = 4;
  const auto kind = static_cast<SymbolKind>(s.kind);
  const std::int32_t spread =
      1 + s.rng.Below(kind == SymbolKind::kForex ? 3 : kind == SymbolKind::kFuture ? 1 : 2);
  s.bid_ticks = mid - spread / 2;
  s.ask_ticks = s.bid_ticks + spread;
  s.bid_size = s.definition.lot_size * (1 + s.rng.Below(10));
  s.ask_size = s.definition.lot_size * (1 + s.rng.Below(10));
}

double Simulator::Mark(const SymbolState& s) const {
  return s.last > 0 ? s.last : (Bid(s) + Ask(s)) / 2;
}

bool Simulator::HasSubscriber(const SymbolState& s, std::int32_t flag) const {
  for (const Subscription& sub : s.subscriptions) {
    if (sub.flags & flag) return true;
  }
  return false;
}

void Simulator::RecordTrade(SymbolState& s, double price, std::int32_t size, std::uint64_t at_ms) {
  const auto capacity = static_cast<std::size_t>(std::max(config_.live_tape_capacity, 0));
  if (capacity == 0) return;
  if (s.tape.empty()) s.tape.resize(capacity);  // once per symbol
  HistoryTick& t = s.tape[s.tape_next];
  const runtime::TDateTime local = LocalAt(at_ms);
  const double day = std::floor(local);
  t.millisecond = static_cast<std::int32_t>(std::floor((local - day) * runtime::kMsPerDay));
  t.time = day + t.millisecond / runtime::kMsPerDay;
  t.price = price;
  t.size = size;
  t.kind = kTickTrade;
  t.filter = 0;
  s.tape_next = (s.tape_next + 1) % capacity;
  s.tape_count = std::min(s.tape_count + 1, capacity);
}

void Simulator::DayTicks(std::size_t symbol, std::int64_t day, std::vector<HistoryTick>& out) {
  SymbolState& s = symbols_[symbol];
  if (day < first_day_) {
    s.history->Ticks(day, out);
    return;
  }
  out.clear();
  const std::size_t capacity = s.tape.size();
  for (std::size_t k = 0; k < s.tape_count; ++k) {
    const HistoryTick& t = s.tape[(s.tape_next + capacity - s.tape_count + k) % capacity];
    if (static_cast<std::int64_t>(std::floor(t.time)) == day) out.push_back(t);
  }
}

void Simulator::GenerateUpdate(std::size_t index, std::uint64_t at_ms) {
  SymbolState& s = symbols_[index];
  s.log_mid += -1e-4 * (s.log_mid - s.log_anchor) + s.sigma * s.rng.Normal();
  SetInside(s);
  ++s.quote_id;
  const bool trade = s.rng.Uniform() < s.definition.trade_probability;
  double trade_price = 0;
  std::int32_t trade_size = 0;
  std::int32_t print_type = kPrintBetween;
  if (trade) {
    const bool at_ask = (s.rng.Next() & 1) != 0;
    trade_price = at_ask ? Ask(s) : Bid(s);
    if (static_cast<SymbolKind>(s.kind) == SymbolKind::kIndex) trade_price = (Bid(s) + Ask(s)) / 2;
    trade_size = s.definition.lot_size * (1 + s.rng.Below(5));
    print_type = at_ask ? kPrintAtAsk : kPrintAtBid;
    s.last = trade_price;
    s.volume += trade_size;
    s.high = std::max(s.high, trade_price);
    s.low = std::min(s.low, trade_price);
    RecordTrade(s, trade_price, trade_size, at_ms);
  }
  if (QuotesFlowing() && !s.subscriptions.empty()) {
    if (HasSubscriber(s, kAdviseLevelOne)) {
      QueueQuote(index, at_ms);
      if (static_cast<SymbolKind>(s.kind) == SymbolKind::kOption && s.quote_id % 10 == 1) {
        QueueOption(index, at_ms);
      }
    }
    if (trade && HasSubscriber(s, kAdviseTimeAndSales)) {
      QueuePrint(index, trade_price, trade_size, print_type, at_ms);
    }
    if (HasSubscriber(s, kAdviseDepth)) QueueDepth(index, at_ms, false);
  }
  if (!s.working.empty()) MatchSymbol(index);
}

void Simulator::FillQuote(const SymbolState& s, QuoteRecord& out, std::uint64_t at_ms) const {
  out.symbol.assign(s.definition.symbol);
  out.description.assign(s.definition.description);
  out.last = s.last;
  out.bid = Bid(s);
  out.ask = Ask(s);
  out.previous_close = s.previous_close;
  out.high = s.high;
  out.low = s.low;
  out.open = s.open;
  out.bid_size = s.bid_size;
  out.ask_size = s.ask_size;
  out.volume = static_cast<std::int32_t>(std::min<std::int64_t>(s.volume, INT32_MAX));
  out.instrument_factor = s.definition.multiplier;
  if (static_cast<SymbolKind>(s.kind) == SymbolKind::kForex) {
    out.quote_value_a = (out.bid + out.ask) / 2;
    out.quote_value_b = s.quote_id;
    out.quote_value_c = 1;
  } else {
    out.quote_value_a = 0;
    out.quote_value_b = 0;
    out.quote_value_c = 0;
  }
  out.utc_time = UtcAt(at_ms);
}

void Simulator::QueueQuote(std::size_t index, std::uint64_t at_ms) {
  const auto slot = static_cast<std::uint32_t>(filling_.quote_count);
  FillQuote(symbols_[index], NextSlot(filling_.quotes, filling_.quote_count), at_ms);
  filling_.events.push_back(Pending{PendingKind::kQuote, static_cast<std::uint32_t>(index), slot});
  ScheduleDrain();
}

void Simulator::QueueDepth(std::size_t index, std::uint64_t at_ms, bool full_book) {
  SymbolState& s = symbols_[index];
  const double tick = s.definition.tick_size;
  const std::int32_t levels = std::max(config_.depth_levels, 1);
  auto emit = [&](std::int32_t side, std::int32_t level) {
    const auto slot = static_cast<std::uint32_t>(filling_.depth_count);
    Level2Record& r = NextSlot(filling_.depth, filling_.depth_count);
    const auto* mm = kMarketMakers[s.rng.Below(kMarketMakerCount)];
    r.symbol.assign(s.definition.symbol);
    r.market_maker.assign(mm[0]);
    r.market_maker_id.assign(mm[1]);
    r.side = side;
    r.price = side == kDepthBid ? static_cast<double>(s.bid_ticks - level) * tick
                                : static_cast<double>(s.ask_ticks + level) * tick;
    r.size = level == 0 ? (side == kDepthBid ? s.bid_size : s.ask_size)
                        : s.definition.lot_size * (1 + s.rng.Below(20));
    r.flag = static_cast<std::int16_t>(level == 0 ? 1 : 0);
    r.utc_time = UtcAt(at_ms);
    filling_.events.push_back(Pending{PendingKind::kDepth, static_cast<std::uint32_t>(index), slot});
  };
  if (full_book) {
    for (std::int32_t level = 0; level < levels; ++level) {
      emit(kDepthBid, level);
      emit(kDepthAsk, level);
    }
  } else {
    emit(kDepthBid, 0);
    emit(kDepthAsk, 0);
    if (levels > 1) emit(s.rng.Below(2) == 0 ? kDepthBid : kDepthAsk, 1 + s.rng.Below(levels - 1));
  }
  ScheduleDrain();
}

void Simulator::QueuePrint(std::size_t index, double price, std::int32_t size, std::int32_t type,
                           std::uint64_t at_ms) {
  const auto slot = static_cast<std::uint32_t>(filling_.print_count);
  TimeSalesRecord& r = NextSlot(filling_.prints, filling_.print_count);
  r.symbol.assign(symbols_[index].definition.symbol);
  r.price = price;
  r.size = size;
  r.print_type = type;
  r.utc_time = UtcAt(at_ms);
  filling_.events.push_back(Pending{PendingKind::kPrint, static_cast<std::uint32_t>(index), slot});
  ScheduleDrain();
}

void Simulator::QueueOption(std::size_t index, std::uint64_t at_ms) {
  const SymbolState& s = symbols_[index];
  const auto slot = static_cast<std::uint32_t>(filling_.option_count);
  OptionsRecord& r = NextSlot(filling_.options, filling_.option_count);
  r.symbol.assign(s.definition.symbol);
  r.underlying.assign(s.definition.underlying);
  r.strike = s.definition.strike;
  r.is_call = s.definition.is_call;
  r.expiry = s.definition.expiry;
  r.bid = Bid(s);
  r.ask = Ask(s);
  r.last = s.last;
  r.implied_volatility = s.definition.volatility;
  r.open_interest = 1000 + static_cast<std::int32_t>(HashText(s.key) % 9000);
  r.volume = static_cast<std::int32_t>(std::min<std::int64_t>(s.volume, INT32_MAX));
  r.utc_time = UtcAt(at_ms);
  filling_.events.push_back(Pending{PendingKind::kOption, static_cast<std::uint32_t>(index), slot});
  ScheduleDrain();
}

void Simulator::Advise(QuoteSink* sink, const std::string& symbol, std::int32_t flags) {
  if (sink == nullptr) throw com::ComError(com::E_INVALIDARG, "AdviseSymbol: no sink");
  const int index = FindOrCreateSymbol(symbol);
  if (index < 0 || flags == 0) return;  // an unknown symbol never sends data
  auto& subs = symbols_[index].subscriptions;
  std::int32_t added = flags;
  auto it = std::find_if(subs.begin(), subs.end(), [sink](const Subscription& s) { return s.sink == sink; });
  if (it == subs.end()) {
    subs.push_back(Subscription{sink, flags});
  } else {
    added = flags & ~it->flags;
    it->flags |= flags;
  }
  // Every advice is answered with the current picture at once (a client
  // re-advises after a reconnect to get it), depth with the whole book when new.
  if (!QuotesFlowing()) return;
  if (flags & kAdviseLevelOne) QueueQuote(static_cast<std::size_t>(index), now_ms_);
  if (flags & kAdviseDepth) QueueDepth(static_cast<std::size_t>(index), now_ms_, (added & kAdviseDepth) != 0);
}

void Simulator::Unadvise(QuoteSink* sink, const std::string& symbol, std::int32_t flags) {
  const int index = FindSymbol(symbol);
  if (index < 0) return;
  auto& subs = symbols_[index].subscriptions;
  for (auto it = subs.begin(); it != subs.end(); ++it) {
    if (it->sink != sink) continue;
    it->flags &= ~flags;
    if (it->flags == 0) subs.erase(it);
    return;
  }
}

bool Simulator::SetPrices(const std::string& symbol, double bid, double ask, double last,
                          std::int32_t bid_size, std::int32_t ask_size) {
  const int found = FindSymbol(symbol);
  if (found < 0 || !ValidPrice(bid) || !ValidPrice(ask) || !(ask >= bid) ||
      !(last == 0 || ValidPrice(last)) || bid_size < 0 || ask_size < 0) {
    return false;
  }
  const auto index = static_cast<std::size_t>(found);
  SymbolState& s = symbols_[index];
  const double tick = s.definition.tick_size;
  if (std::llround(bid / tick) < 1) return false;  // below one tick: no bid at all
  s.bid_ticks = std::llround(bid / tick);
  s.ask_ticks = std::llround(ask / tick);
  s.log_mid = std::log((bid + ask) / 2);
  if (bid_size > 0) s.bid_size = bid_size;
  if (ask_size > 0) s.ask_size = ask_size;
  if (last > 0) {
    s.last = last;
    s.high = std::max(s.high, last);
    s.low = std::min(s.low, last);
  }
  if (QuotesFlowing() && HasSubscriber(s, kAdviseLevelOne)) QueueQuote(index, now_ms_);
  if (QuotesFlowing() && HasSubscriber(s, kAdviseDepth)) QueueDepth(index, now_ms_, false);
  MatchSymbol(index);
  return true;
}

bool Simulator::GetQuote(const std::string& symbol, QuoteRecord& out) const {
  const int index = FindSymbol(symbol);
  if (index < 0) return false;
  FillQuote(symbols_[index], out, now_ms_);
  return true;
}

std::vector<std::string> Simulator::Symbols() const {
  std::vector<std::string> out;
  out.reserve(symbols_.size());
  for (const SymbolState& s : symbols_) out.push_back(s.definition.symbol);
  return out;
}

// ---------------------------------------------------------------------------
// Orders

double Simulator::OrderPrice(const Order& order) {
  return order.order_type == kOrderTypeStop ? order.stop_price : order.price;
}

Simulator::Order* Simulator::FindOrder(const std::string& number) {
  auto it = order_index_.find(number);
  return it == order_index_.end() ? nullptr : &orders_[it->second];
}

std::size_t Simulator::OrderIndex(const Order& order) const {
  return static_cast<std::size_t>(&order - orders_.data());
}

std::string Simulator::Submit(std::int32_t side, std::int32_t quantity, const std::string& symbol,
                              double price, double stop_price, std::int32_t tif,
                              std::int32_t capacity, std::int32_t order_type,
                              std::int32_t handling, std::size_t account, const std::string& route,
                              bool external, std::string& refusal) {
  refusal.clear();
  auto refuse = [&refusal](std::string text) {
    refusal = std::move(text);
    return std::string();
  };
  if (!logged_on_) return refuse("Not logged on");
  if (!ServerUsable(kOrderServer)) return refuse("Order server is not connected");
  if (!ServerUsable(kPermServer)) return refuse("Permission server is not connected");
  if (side != kSideBuy && side != kSideSell && side != kSideSellShort) {
    return refuse("Invalid buy/sell code " + std::to_string(side));
  }
  if (quantity < 1 || quantity > kMaxOrderQuantity) {
    return refuse("Invalid quantity " + std::to_string(quantity));
  }
  if (tif != kTifDay && tif != kTifGoodTillCancel) {
    return refuse("Invalid time in force code " + std::to_string(tif));
  }
  if (order_type < kOrderTypeLimit || order_type > kOrderTypeStopLimit) {
    return refuse("Invalid order type code " + std::to_string(order_type));
  }
  if (capacity != kCapacityAgency) return refuse("Invalid capacity code " + std::to_string(capacity));
  if (handling != kHandlingAutomated) {
    return refuse("Invalid handling code " + std::to_string(handling));
  }
  const bool needs_limit = order_type == kOrderTypeLimit || order_type == kOrderTypeStopLimit;
  const bool needs_stop = order_type == kOrderTypeStop || order_type == kOrderTypeStopLimit;
  if (needs_limit && !(price > 0 && std::isfinite(price))) return refuse("Invalid limit price");
  if (needs_stop && !(stop_price > 0 && std::isfinite(stop_price))) return refuse("Invalid stop price");
  if (account >= accounts_.size()) return refuse("Invalid account");
  if (route.empty()) return refuse("Route missing");
  if (std::none_of(config_.routes.begin(), config_.routes.end(),
                   [&route](const std::string& r) { return SameNoCase(r, route); })) {
    return refuse("Unknown route " + route);
  }
  const int sym = FindOrCreateSymbol(symbol);
  if (sym < 0) return refuse("Unknown symbol " + symbol);

  Order o;
  o.token = (external ? "X" : "T") + std::to_string(next_token_++);
  o.number = std::to_string(next_order_number_++);
  o.symbol = static_cast<std::size_t>(sym);
  o.account = account;
  o.side = side;
  o.quantity = quantity;
  o.price = needs_limit ? price : (std::isfinite(price) ? price : 0);
  o.stop_price = needs_stop ? stop_price : 0;
  o.order_type = order_type;
  o.time_in_force = tif;
  o.route = Upper(route);
  o.utc_time = UtcAt(now_ms_);
  const std::size_t index = orders_.size();
  order_index_[o.number] = index;
  orders_.push_back(std::move(o));
  auto snapshot = OpenOrderSnapshot(orders_[index]);
  RaiseOrder([snapshot](IMbtOrderClientEvents& s) { s.OnSubmit(snapshot); });
  At(config_.order_latency_ms, [this, index] { Accept(index); });
  return orders_[index].token;
}

void Simulator::Accept(std::size_t index) {
  Order& o = orders_[index];
  if (o.state != OrderState::kPending) return;
  if (!ServerUsable(kOrderServer)) {  // the order waits at the broker until it can be worked
    At(config_.order_latency_ms, [this, index] { Accept(index); });
    return;
  }
  if (!symbols_[o.symbol].definition.tradable) {
    Finish(index, kEventRejected, "Symbol is not tradable");
    return;
  }
  if (!WithinBuyingPower(o)) {
    Finish(index, kEventRejected, "Insufficient buying power");
    return;
  }
  o.state = OrderState::kWorking;
  symbols_[o.symbol].working.push_back(index);
  while (TryMatch(index)) {
  }
}

void Simulator::Cancel(const std::string& number, std::string& message, bool& accepted) {
  accepted = false;
  if (!ServerUsable(kOrderServer)) {
    message = "Order server is not connected";
    return;
  }
  Order* o = FindOrder(number);
  if (o == nullptr) {
    message = "Order " + number + " not found";
    return;
  }
  if (o->state == OrderState::kDone) {
    message = "Order " + number + " is not open";
    return;
  }
  o->cancel_requested = true;
  const std::size_t index = OrderIndex(*o);
  At(config_.order_latency_ms, [this, index] {
    Order& order = orders_[index];
    if (order.state == OrderState::kDone) {
      AddHistory(order, kEventCancelRejected, 0, OrderPrice(order), "Order is no longer open");
      return;
    }
    Finish(index, kEventCancelled, "Cancelled on request");
  });
  message.clear();
  accepted = true;
}

void Simulator::MatchSymbol(std::size_t symbol) {
  if (!ServerUsable(kOrderServer)) return;
  // Fills change the list, so walk a copy (kept in a reused buffer).
  match_scratch_.assign(symbols_[symbol].working.begin(), symbols_[symbol].working.end());
  for (std::size_t index : match_scratch_) {
    while (TryMatch(index)) {
    }
  }
}

bool Simulator::TryMatch(std::size_t index) {
  Order& o = orders_[index];
  if (o.state != OrderState::kWorking || o.filled >= o.quantity) return false;
  SymbolState& s = symbols_[o.symbol];
  const bool buy = o.side == kSideBuy;
  const double bid = Bid(s);
  const double ask = Ask(s);
  const double eps = s.definition.tick_size / 1000.0;
  if ((o.order_type == kOrderTypeStop || o.order_type == kOrderTypeStopLimit) && !o.triggered) {
    if (buy ? ask + eps < o.stop_price : bid - eps > o.stop_price) return false;
    o.triggered = true;
  }
  const bool market = o.order_type == kOrderTypeMarket || o.order_type == kOrderTypeStop;
  const double touch = buy ? ask : bid;
  std::int32_t& touch_size = buy ? s.ask_size : s.bid_size;
  if (!(touch > 0) || touch_size <= 0) return false;
  if (!market && (buy ? touch > o.price + eps : touch < o.price - eps)) return false;
  const std::int32_t quantity = std::min(o.quantity - o.filled, touch_size);
  touch_size -= quantity;  // what was taken is gone until the market refreshes
  Execute(index, quantity, touch);
  return true;
}

void Simulator::Execute(std::size_t index, std::int32_t quantity, double price) {
  Order& o = orders_[index];
  SymbolState& s = symbols_[o.symbol];
  o.average_price = (o.average_price * o.filled + price * quantity) / (o.filled + quantity);
  o.filled += quantity;
  ++o.executions;
  const bool buy = o.side == kSideBuy;
  const std::int32_t sign = buy ? 1 : -1;
  Account& a = accounts_[o.account];
  a.cash -= sign * static_cast<double>(quantity) * price * s.definition.multiplier;
  a.trades[buy ? 0 : 1] += 1;
  a.shares[buy ? 0 : 1] += quantity;
  bool created = false;
  Position& p = PositionOf(o.account, o.symbol, created);
  const double realized_before = p.realized;
  ApplyFill(p, sign * quantity, price);
  a.realized_today += p.realized - realized_before;
  // The execution is a trade on the tape.
  s.last = price;
  s.volume += quantity;
  s.high = std::max(s.high, price);
  s.low = std::min(s.low, price);
  RecordTrade(s, price, quantity, now_ms_);
  // Level one shows the new last price, volume and what is left at the touch,
  // ahead of the trade's print, as for a trade of the generator.
  if (QuotesFlowing() && HasSubscriber(s, kAdviseLevelOne)) QueueQuote(o.symbol, now_ms_);
  if (QuotesFlowing() && HasSubscriber(s, kAdviseTimeAndSales)) {
    QueuePrint(o.symbol, price, quantity, buy ? kPrintAtAsk : kPrintAtBid, now_ms_);
  }

  AddHistory(o, kEventExecuted, quantity, price, "");
  auto open_order = OpenOrderSnapshot(o);
  RaiseOrder([open_order](IMbtOrderClientEvents& e) { e.OnExecute(open_order); });
  auto position = PositionSnapshot(p);
  if (created) {
    RaiseOrder([position](IMbtOrderClientEvents& e) { e.OnPositionAdded(position); });
  } else {
    RaiseOrder([position](IMbtOrderClientEvents& e) { e.OnPositionUpdated(position); });
  }
  if (o.filled >= o.quantity) {
    o.state = OrderState::kDone;
    auto& working = s.working;
    working.erase(std::remove(working.begin(), working.end(), index), working.end());
    RaiseOrder([open_order](IMbtOrderClientEvents& e) { e.OnRemove(open_order); });
  }
}

void Simulator::Finish(std::size_t index, std::string_view event, const std::string& message) {
  Order& o = orders_[index];
  if (o.state == OrderState::kDone) return;
  o.state = OrderState::kDone;
  auto& working = symbols_[o.symbol].working;
  working.erase(std::remove(working.begin(), working.end(), index), working.end());
  const std::int32_t quantity = event == kEventCancelled ? o.quantity - o.filled : o.quantity;
  AddHistory(o, event, quantity, OrderPrice(o), message);
  auto snapshot = OpenOrderSnapshot(o);
  RaiseOrder([snapshot](IMbtOrderClientEvents& e) { e.OnRemove(snapshot); });
}

bool Simulator::WithinBuyingPower(const Order& order) {
  const SymbolState& s = symbols_[order.symbol];
  std::int32_t net = 0;
  for (const Position& p : positions_) {
    if (p.account == order.account && p.symbol == order.symbol) {
      net = p.overnight.quantity + p.today.quantity;
    }
  }
  const std::int32_t sign = order.side == kSideBuy ? 1 : -1;
  // Only the part of the order that opens or adds to a position needs buying power.
  std::int32_t opening = order.quantity;
  if (net != 0 && (net > 0) != (sign > 0)) opening = std::max(0, order.quantity - std::abs(net));
  if (opening == 0) return true;
  double reference = sign > 0 ? Ask(s) : Bid(s);
  if (order.order_type == kOrderTypeLimit || order.order_type == kOrderTypeStopLimit) {
    reference = order.price;
  } else if (order.order_type == kOrderTypeStop) {
    reference = std::max(reference, order.stop_price);
  }
  const double cost = static_cast<double>(opening) * reference * s.definition.multiplier;
  return cost <= BuyingPower(order.account) + 1e-6;
}

bool Simulator::ReplaceOrder(const std::string& order_number, std::int32_t quantity, double price) {
  Order* o = FindOrder(order_number);
  if (o == nullptr || o->state == OrderState::kDone || quantity <= o->filled ||
      quantity > kMaxOrderQuantity || price < 0 || !std::isfinite(price)) {
    return false;
  }
  if (o->order_type != kOrderTypeMarket && !(price > 0)) return false;
  o->quantity = quantity;
  if (o->order_type == kOrderTypeStop) {
    o->stop_price = price;
  } else if (o->order_type != kOrderTypeMarket) {
    o->price = price;
  }
  const std::size_t index = OrderIndex(*o);
  AddHistory(*o, kEventReplaced, quantity, OrderPrice(*o), "");
  while (ServerUsable(kOrderServer) && TryMatch(index)) {
  }
  return true;
}

bool Simulator::FillOrder(const std::string& order_number, std::int32_t quantity, double price) {
  Order* o = FindOrder(order_number);
  if (o == nullptr || o->state == OrderState::kDone || quantity < 0 ||
      !(price == 0 || ValidPrice(price))) {
    return false;
  }
  const std::size_t index = OrderIndex(*o);
  if (o->state == OrderState::kPending) {
    o->state = OrderState::kWorking;
    symbols_[o->symbol].working.push_back(index);
  }
  const std::int32_t remaining = o->quantity - o->filled;
  if (quantity == 0 || quantity > remaining) quantity = remaining;
  if (price == 0) {
    const SymbolState& s = symbols_[o->symbol];
    price = o->side == kSideBuy ? Ask(s) : Bid(s);
  }
  Execute(index, quantity, price);
  return true;
}

bool Simulator::RejectOrder(const std::string& order_number, const std::string& reason) {
  Order* o = FindOrder(order_number);
  if (o == nullptr || o->state == OrderState::kDone) return false;
  Finish(OrderIndex(*o), kEventRejected, reason);
  return true;
}

void Simulator::CloseSession() {
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    if (orders_[i].state != OrderState::kDone && orders_[i].time_in_force == kTifDay) {
      Finish(i, kEventCancelled, "Expired at the session close");
    }
  }
}

std::string Simulator::PlaceExternalOrder(const ExternalOrder& order, std::string* error) {
  std::size_t account = default_account_;
  if (!order.account.empty()) {
    const int found = FindAccount(order.account);
    if (found < 0) {
      if (error != nullptr) *error = "Unknown account " + order.account;
      return {};
    }
    account = static_cast<std::size_t>(found);
  }
  std::string refusal;
  const std::string token =
      Submit(order.side, order.quantity, order.symbol, order.price, order.stop_price,
             order.time_in_force, kCapacityAgency, order.order_type, kHandlingAutomated, account,
             order.route, true, refusal);
  if (token.empty()) {
    if (error != nullptr) *error = refusal;
    return {};
  }
  return orders_.back().number;
}

// ---------------------------------------------------------------------------
// Accounts and positions

Simulator::Position& Simulator::PositionOf(std::size_t account, std::size_t symbol, bool& created) {
  for (Position& p : positions_) {
    if (p.account == account && p.symbol == symbol) {
      created = false;
      return p;
    }
  }
  created = true;
  Position p;
  p.account = account;
  p.symbol = symbol;
  positions_.push_back(p);
  return positions_.back();
}

void Simulator::ApplyFill(Position& p, std::int32_t signed_quantity, double price) {
  const double multiplier = symbols_[p.symbol].definition.multiplier;
  const std::int32_t net = p.overnight.quantity + p.today.quantity;
  std::int32_t remaining = signed_quantity;
  if (net != 0 && (net > 0) != (signed_quantity > 0)) {
    // Closing: today's lot first, then the overnight lot, each at its own price.
    for (Lot* lot : {&p.today, &p.overnight}) {
      if (remaining == 0) break;
      if (lot->quantity == 0) continue;
      const std::int32_t take = std::min(std::abs(remaining), std::abs(lot->quantity));
      const std::int32_t lot_sign = lot->quantity > 0 ? 1 : -1;
      p.realized += (price - lot->price) * take * lot_sign * multiplier;
      lot->quantity -= lot_sign * take;
      remaining += lot_sign * take;
      if (lot->quantity == 0) lot->price = 0;
    }
  }
  if (remaining != 0) {
    // Opening or adding (also the rest of a fill that crossed zero): today's lot,
    // which is empty or on the same side here.
    Lot& t = p.today;
    const std::int32_t quantity = t.quantity + remaining;
    t.price = (t.price * std::abs(t.quantity) + price * std::abs(remaining)) / std::abs(quantity);
    t.quantity = quantity;
  }
}

double Simulator::Equity(std::size_t account) const {
  double equity = accounts_[account].cash;
  for (const Position& p : positions_) {
    if (p.account != account) continue;
    const SymbolState& s = symbols_[p.symbol];
    equity += (p.overnight.quantity + p.today.quantity) * Mark(s) * s.definition.multiplier;
  }
  return equity;
}

double Simulator::GrossValue(std::size_t account) const {
  double gross = 0;
  for (const Position& p : positions_) {
    if (p.account != account) continue;
    const SymbolState& s = symbols_[p.symbol];
    gross += std::abs(p.overnight.quantity + p.today.quantity) * Mark(s) * s.definition.multiplier;
  }
  return gross;
}

double Simulator::Excess(std::size_t account) const {
  return Equity(account) - config_.maintenance_fraction * GrossValue(account);
}

double Simulator::BuyingPower(std::size_t account) const {
  return std::max(0.0, Excess(account) * config_.buying_power_multiple);
}

// ---------------------------------------------------------------------------
// History

void Simulator::SendHistoryRequest(HistoryKind kind, std::vector<com::Variant>& args) {
  com::RequireArgCount("sendRequest", args, 7, 8);
  if (!logged_on_ || !internet_) {
    throw com::ComError(com::E_FAIL, "sendRequest: the history server is not connected");
  }
  const std::string symbol = args[0].ToText();
  const std::int32_t id = args[1].ToInt32();
  const std::int32_t interval = args[2].ToInt32();
  const double start = args[3].ToDouble();
  const double end = args[4].ToDouble();
  const std::int32_t count = args[5].ToInt32();
  args[6].ToBool();
  if (args.size() == 8) args[7].ToBool();
  // The window must lie in the calendar (years 1 to 9999); answering is a walk
  // over its days, which must stay bounded.
  constexpr double kFirstDay = -693593.0;  // 0001-01-01
  constexpr double kLastDay = 2958466.0;   // 10000-01-01
  auto in_calendar = [&](double t) { return t >= kFirstDay && t <= kLastDay; };
  if (interval < 0 || count < 0 || !in_calendar(start) || !in_calendar(end)) {
    throw com::ComError(com::E_INVALIDARG, "sendRequest: invalid interval, count or window");
  }
  At(config_.history_latency_ms,
     [this, kind, symbol, id, start, end, count] { AnswerHistory(kind, symbol, id, start, end, count); });
}

}  // namespace brokersim
