/*
 * Implements the simulator's creation, its time step and the control, query, order and history
 * calls, most of which forward to one component. Step() runs due timers and quote updates in time
 * order, matching each updated symbol at once, then applies day turns. History requests are
 * checked at once and answered by a timer after the configured latency, which checks the session
 * again when it fires.
 */
#include "brokersim/simulator.h"

#include <algorithm>

#include "brokersdk/codes.h"
#include "brokersim/snapshots.h"
#include "com/com_error.h"
#include "com/dispatch.h"

namespace brokersim {

using namespace brokersdk;

// ---------------------------------------------------------------------------
// Creation and time

std::shared_ptr<Simulator> Simulator::Create(runtime::Clock& clock, runtime::TaskPoster& poster,
                                             SimulatorConfig config) {
  // The constructor is private, so make_shared cannot reach it. Init() runs only once a shared_ptr
  // owns the object, because the SDK objects it makes need a weak reference to it.
  std::shared_ptr<Simulator> sim(new Simulator(clock, poster, std::move(config)));
  sim->Init();
  return sim;
}

// config_ is built first and the later initialisers read config_, not the moved-from parameter.
// Reordering the member declarations would hand components references to members not yet built.
Simulator::Simulator(runtime::Clock& clock, runtime::TaskPoster& poster, SimulatorConfig config)
    : config_(std::move(config)),
      time_(clock, config_),
      outbox_(poster),
      history_(config_, time_),
      ledger_(config_),
      connection_(config_, time_, outbox_, ledger_),
      market_(config_, time_, connection_, outbox_, history_),
      matching_(config_, time_, connection_, market_, ledger_, outbox_) {}

Simulator::~Simulator() = default;

// target is the step's end in milliseconds. Timers are kept in milliseconds and quotes in
// microseconds, so the loop compares both in microseconds.
void Simulator::Step() {
  const std::uint64_t target = time_.BeginStep();
  // This mark lies max_catch_up_ms before the target, in microseconds, and is handed to
  // TakeDueUpdate. For example, a target of 10000 ms with a 2000 ms limit gives 8,000,000 us; a
  // target at or under the limit gives 0.
  const std::uint64_t skip_before_us =
      target > config_.max_catch_up_ms ? (target - config_.max_catch_up_ms) * 1000 : 0;
  // Timers and quote updates in time order; a timer first when both are due.
  for (;;) {
    const std::uint64_t timer_ms = time_.NextTimerMs();
    // kNever passes through unscaled, so it still compares equal to kNever below.
    const std::uint64_t timer_us = timer_ms == SimTime::kNever ? SimTime::kNever : timer_ms * 1000;
    const std::uint64_t quote_us = market_.NextUpdateUs();
    const std::uint64_t next = std::min(timer_us, quote_us);
    // Stops when nothing is scheduled or the earliest event lies past the step's end; an event
    // exactly at target*1000 still runs.
    if (next == SimTime::kNever || next > target * 1000) break;
    // On a tie the timer wins; after it runs, both next times are read afresh.
    if (timer_us <= quote_us) {
      time_.RunNextTimer();
      continue;
    }
    if (const auto update = market_.TakeDueUpdate(skip_before_us)) {
      // The present moves to the update's due time, truncated to whole milliseconds, before the
      // quote is generated with that time.
      time_.AdvanceTo(update->due_us / 1000);
      market_.GenerateUpdate(update->symbol, time_.now_ms());
      // Matching right after each update lets resting orders on that symbol react to the new
      // prices before any later event.
      matching_.MatchSymbol(update->symbol);
    }
  }
  // Day turns come after every due event, in this order: close of the day being left, the new day,
  // then a close of the new day.
  const SimTime::DayTurn turn = time_.EndStep(target);
  if (turn.close_day_left) CloseSession();
  if (turn.new_day) NewDay();
  if (turn.close_today) CloseSession();
}

void Simulator::NewDay() {
  ledger_.NewDay();
  market_.NewDay();
}

// ---------------------------------------------------------------------------
// Session

std::int32_t Simulator::ServerState(std::int32_t index) const {
  return connection_.ServerState(index);
}

base::Status Simulator::SetServerUp(std::int32_t index, bool up) {
  if (index < 0 || index >= kServerCount) {
    return base::Error("Unknown server index " + std::to_string(index) +
                       " (0 quote, 1 permission, 2 order server)");
  }
  connection_.SetServerUp(index, up);
  return base::Status::Ok();
}
void Simulator::CutInternet() { connection_.CutInternet(); }
void Simulator::RestoreInternet() { connection_.RestoreInternet(); }
void Simulator::RaiseCriticalShutdown() { connection_.RaiseCriticalShutdown(); }

base::Status Simulator::SetDefaultAccount(const std::string& account) {
  const auto index = ledger_.FindAccount(account);
  if (!index) return base::Error("Unknown account " + account);
  ledger_.SetDefaultAccount(*index);
  auto object = ledger_.AccountObject(*index);
  // The default account has already changed before the event is queued; the account object is
  // captured by value for the sink.
  outbox_.RaiseOrder([object](IMbtOrderClientEvents& s) { s.OnDefaultAccountChanged(object); });
  return base::Status::Ok();
}

// ---------------------------------------------------------------------------
// Symbols and quotes

base::Status Simulator::AddSymbol(const SymbolSpec& definition) {
  return market_.AddSymbol(definition);
}

base::Status Simulator::SetHistoryTicksPerDay(std::int32_t ticks) {
  constexpr std::int32_t kMostTicks = 1000000;
  // The accepted range is 2 to 1,000,000 inclusive. config_ is updated as well as history_, so
  // config() reports the new value.
  if (ticks < 2 || ticks > kMostTicks) {
    return base::Error("Ticks per day must lie between 2 and " + std::to_string(kMostTicks));
  }
  config_.history_ticks_per_day = ticks;
  history_.SetTicksPerDay(ticks);
  return base::Status::Ok();
}

base::Status Simulator::SetUpdateRate(const std::string& symbol, double per_second) {
  return market_.SetUpdateRate(symbol, per_second);
}

base::Status Simulator::SetPrices(const std::string& symbol, double bid, double ask, double last,
                                  std::int32_t bid_size, std::int32_t ask_size) {
  const auto index = market_.FindSymbol(symbol);
  if (!index) return base::Error("Unknown symbol " + symbol);
  base::Status set = market_.SetPrices(*index, bid, ask, last, bid_size, ask_size);
  if (!set.ok()) return set;
  // Matching runs at once for this symbol, so orders crossed by the new prices are matched at the
  // present time without waiting for Step().
  matching_.MatchSymbol(*index);
  return base::Status::Ok();
}

bool Simulator::GetQuote(const std::string& symbol, QuoteRecord& out) const {
  const auto index = market_.FindSymbol(symbol);
  if (!index) return false;
  market_.FillQuote(*index, out);
  return true;
}

std::vector<std::string> Simulator::Symbols() const { return market_.Symbols(); }

// ---------------------------------------------------------------------------
// Orders

base::Result<OrderReceipt> Simulator::Submit(const OrderRequest& request) {
  return matching_.Submit(request);
}

base::Status Simulator::ReplaceOrder(const std::string& order_number, std::int32_t quantity,
                                     double price) {
  return matching_.Replace(order_number, quantity, price);
}

base::Status Simulator::FillOrder(const std::string& order_number, std::int32_t quantity,
                                  double price) {
  return matching_.Fill(order_number, quantity, price);
}

base::Status Simulator::RejectOrder(const std::string& order_number, const std::string& reason) {
  return matching_.Reject(order_number, reason);
}

void Simulator::CloseSession() { matching_.ExpireDayOrders(); }

base::Result<std::string> Simulator::PlaceExternalOrder(const ExternalOrder& order) {
  OrderRequest request;
  // The default account is used unless the order names one; an unknown name fails before anything
  // is submitted.
  request.account = ledger_.default_account();
  if (!order.account.empty()) {
    const auto found = ledger_.FindAccount(order.account);
    if (!found) return base::Error("Unknown account " + order.account);
    request.account = *found;
  }
  request.side = order.side;
  request.quantity = order.quantity;
  request.symbol = order.symbol;
  request.price = order.price;
  request.stop_price = order.stop_price;
  request.time_in_force = order.time_in_force;
  // Capacity, handling and the external flag are fixed here; the caller's order supplies only the
  // remaining fields.
  request.capacity = kCapacityAgency;
  request.order_type = order.order_type;
  request.handling = kHandlingAutomated;
  request.route = order.route;
  request.external = true;
  base::Result<OrderReceipt> receipt = Submit(request);
  if (!receipt.ok()) return base::Error(receipt.error());
  // Only the receipt's order number is returned; a failed submission passes its error text on.
  return receipt->number;
}

std::vector<WorkingOrderInfo> Simulator::WorkingOrders() const {
  std::vector<WorkingOrderInfo> out;
  matching_.ForEachOpenOrder([&](const Order& o) {
    // The reported quantity is what remains open, quantity minus filled, with account and symbol
    // turned into their names.
    out.push_back({o.number, ledger_.account(o.account).definition.name,
                   market_.definition(o.symbol).symbol, o.side, o.quantity - o.filled,
                   OrderPrice(o)});
  });
  return out;
}

std::vector<PositionInfo> Simulator::Positions() const {
  std::vector<PositionInfo> out;
  for (const Ledger::Position& p : ledger_.positions()) {
    const std::int32_t net = p.net();
    // Cost sums both lots at their own prices, e.g. 100 overnight at 10 plus 50 today at 12 gives
    // 1600. The average is cost over net, and 0.0 for a flat position, which also avoids dividing
    // by zero.
    const double cost = p.overnight.quantity * p.overnight.price + p.today.quantity * p.today.price;
    out.push_back({ledger_.account(p.account).definition.name, market_.definition(p.symbol).symbol,
                   net, net == 0 ? 0.0 : cost / net});
  }
  return out;
}

// ---------------------------------------------------------------------------
// Accounts and positions

std::shared_ptr<IMbtPosition> Simulator::PositionSnapshot(const Ledger::Position& position) const {
  return MakePositionSnapshot(position, market_.definition(position.symbol).symbol,
                              ledger_.AccountObject(position.account));
}

// ---------------------------------------------------------------------------
// History

void Simulator::SendHistoryRequest(HistoryKind kind, std::vector<com::Variant>& args) {
  // Seven arguments, or eight with a trailing flag. The connection is checked before any argument
  // is read.
  com::RequireArgCount("sendRequest", args, 7, 8);
  if (!connection_.logged_on() || !connection_.internet()) {
    throw com::ComError(com::E_FAIL, "sendRequest: the history server is not connected");
  }
  const std::string symbol = args[0].ToText();
  const std::int32_t id = args[1].ToInt32();
  const std::int32_t interval = args[2].ToInt32();
  const double start = args[3].ToDouble();
  const double end = args[4].ToDouble();
  const std::int32_t count = args[5].ToInt32();
  // The flag arguments are converted only so that an unconvertible value fails the call; their
  // values are not used.
  args[6].ToBool();
  if (args.size() == 8) args[7].ToBool();
  // The window must lie in the calendar (years 1 to 9999); answering is a walk
  // over its days, which must stay bounded.
  constexpr double kFirstDay = -693593.0;  // 0001-01-01
  constexpr double kLastDay = 2958466.0;   // 10000-01-01
  auto in_calendar = [&](double t) { return t >= kFirstDay && t <= kLastDay; };
  // Any failing check throws E_INVALIDARG before anything is scheduled, so a bad request never
  // reaches AnswerHistory.
  if (interval < 0 || count < 0 || !in_calendar(start) || !in_calendar(end)) {
    throw com::ComError(com::E_INVALIDARG, "sendRequest: invalid interval, count or window");
  }
  // The answer runs as a timer after history_latency_ms, with the symbol and numbers captured by
  // value; this call returns before any answer exists.
  time_.At(config_.history_latency_ms, [this, kind, symbol, id, start, end, count] {
    AnswerHistory(kind, symbol, id, start, end, count);
  });
}

void Simulator::AnswerHistory(HistoryKind kind, const std::string& symbol, std::int32_t id,
                              runtime::TDateTime start, runtime::TDateTime end,
                              std::int32_t count) {
  // The symbol may be created here on demand. Logon is checked again because it can change during
  // the latency.
  const auto found = market_.FindOrCreateSymbol(symbol);
  if (!found || !connection_.logged_on()) {
    // When both apply, an unknown symbol takes precedence over a lost logon.
    const std::int32_t code = !found ? kHistoryErrorUnknownSymbol : kHistoryErrorNotConnected;
    outbox_.RaiseHistory([id, code](IMbtHistMgrEvents& s) { s.OnError(id, 0, code); });
    return;
  }
  HistoryAnswer answer;
  history_.Collect(kind, *found, start, end, count, answer);
  // The answer's records move into one shared result, which the queued event holds until delivery.
  std::shared_ptr<HistoryResult> result = MakeHistoryResult(kind, std::move(answer));
  outbox_.RaiseHistory([id, result](IMbtHistMgrEvents& s) { s.OnData(id, result); });
}

}  // namespace brokersim
