// Simulator: the simulated brokerage behind the broker SDK interface, a
// paper-trading engine with a session, two servers' worth of health, accounts,
// order matching, positions, a seeded quote generator (level one, depth, time
// and sales, option data) and history answers.
//
// Threading and time. The simulator is single-threaded: every call (SDK
// objects, Step, Control) belongs to the main thread, the one that runs the
// TaskPoster's loop. It owns no thread. Its time is the Clock's: the owner
// calls Step() regularly (the program from a scheduler task every 25 ms, tests
// after moving a ManualClock), and Step() does everything that became due
// since the last call, in time order: health reports, account loads, order
// acceptance, fills, cancels, quote updates, the session close, the new day.
// So a user paper-trades on it with the system clock, and tests own its time.
//
// Events. Nothing is delivered inside a call: every event is queued in the
// order it is raised and handed to the main loop through the TaskPoster, which
// delivers it to the sinks attached at that moment. An acknowledgement is
// therefore always delivered before the history events of its order.
// Level-one updates are produced into reused buffers, so generating them
// allocates nothing in the steady state; one small closure per batch is posted.
//
// History. Days before the simulator was created are made up by a seeded
// generator per symbol (HistoryGenerator) whose last close is the symbol's
// starting price; the live days are answered from the trades the session
// itself produced (the last SimulatorConfig::live_tape_capacity per symbol).
//
// Determinism. The same seed, configuration and sequence of calls at the same
// clock times give the same event stream. The simulator's present is the time
// of the last Step(): calls made between steps happen at that time.
//
// Lifetime. Create() returns a shared owner; SDK objects refer to the
// simulator weakly and fail with ComError(E_FAIL) once it is gone. REQUIRES:
// the Clock and the TaskPoster outlive the simulator; sinks stay alive while
// attached (Unadvise detaches them).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brokersdk/codes.h"
#include "brokersdk/com_mgr.h"
#include "brokersdk/records.h"
#include "brokersim/config.h"
#include "brokersim/control.h"
#include "brokersim/history_generator.h"
#include "brokersim/random.h"
#include "runtime/clock.h"
#include "runtime/task_poster.h"

namespace brokersim {

class Simulator final : public Control, public std::enable_shared_from_this<Simulator> {
 public:
  static std::shared_ptr<Simulator> Create(runtime::Clock& clock, runtime::TaskPoster& poster,
                                           SimulatorConfig config = {});
  ~Simulator() override;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The connection manager (the one object a client creates; the rest come
  // from it). Every call returns the same object.
  std::shared_ptr<brokersdk::IMbtComMgr> ComMgr();
  // A factory for the connection manager that does not keep the simulator
  // alive; once the simulator is gone it fails as if the broker were missing.
  brokersdk::CoMbtComMgr ComMgrFactory();

  // Does what became due up to the clock's present.
  void Step();

  // Control.
  void SetServerUp(std::int32_t index, bool up) override;
  void CutInternet() override;
  void RestoreInternet() override;
  bool InternetConnected() const override { return internet_; }
  void RaiseCriticalShutdown() override;
  std::string PlaceExternalOrder(const ExternalOrder& order, std::string* error) override;
  bool ReplaceOrder(const std::string& order_number, std::int32_t quantity, double price) override;
  bool FillOrder(const std::string& order_number, std::int32_t quantity, double price) override;
  bool RejectOrder(const std::string& order_number, const std::string& reason) override;
  void CloseSession() override;
  bool SetPrices(const std::string& symbol, double bid, double ask, double last,
                 std::int32_t bid_size, std::int32_t ask_size) override;
  bool SetUpdateRate(const std::string& symbol, double per_second) override;
  bool AddSymbol(const SymbolSpec& definition) override;
  bool SetDefaultAccount(const std::string& account) override;

  // Observation, for tests, tools and the broker views.
  bool LoggedOn() const { return logged_on_; }
  std::int32_t ServerState(std::int32_t index) const;
  // The symbol's current level-one values; false for an unknown symbol.
  bool GetQuote(const std::string& symbol, brokersdk::QuoteRecord& out) const;
  std::vector<std::string> Symbols() const;
  const SimulatorConfig& config() const { return config_; }

 private:
  class ComMgrImpl;
  class OrderClientImpl;
  class QuotesImpl;
  class HistMgrImpl;
  class RequesterImpl;
  class AccountImpl;
  class AccountsImpl;
  class OpenOrdersImpl;
  class HistoriesImpl;
  class PositionsImpl;

  struct Subscription {
    brokersdk::QuoteSink* sink = nullptr;
    std::int32_t flags = 0;
  };

  struct SymbolState {
    SymbolSpec definition;
    std::string key;  // upper-cased symbol
    int kind = 0;     // SymbolKind
    Rng rng;
    double log_anchor = 0;
    double log_mid = 0;
    double sigma = 0;   // per update
    std::int64_t bid_ticks = 0;
    std::int64_t ask_ticks = 0;
    double last = 0;
    std::int32_t bid_size = 0;
    std::int32_t ask_size = 0;
    std::int64_t volume = 0;
    double open = 0, high = 0, low = 0, previous_close = 0;
    std::int32_t quote_id = 0;
    std::uint64_t interval_us = 0;  // 0: frozen
    std::uint64_t next_due_us = 0;
    bool in_heap = false;
    std::vector<Subscription> subscriptions;
    std::vector<std::size_t> working;  // indexes into orders_
    std::unique_ptr<HistoryGenerator> history;
    std::vector<HistoryTick> tape;  // ring of the live session's trades, oldest at tape_next
    std::size_t tape_next = 0;
    std::size_t tape_count = 0;
  };

  struct Lot {
    std::int32_t quantity = 0;
    double price = 0;
  };

  struct Account {
    AccountSpec definition;
    double cash = 0;
    double realized_today = 0;
    std::int32_t trades[2] = {0, 0};  // buy side, sell side
    std::int32_t shares[2] = {0, 0};
    bool loaded = false;
    std::shared_ptr<AccountImpl> object;
  };

  struct Position {
    std::size_t account = 0;
    std::size_t symbol = 0;
    Lot overnight;
    Lot today;
    double realized = 0;
  };

  enum class OrderState { kPending, kWorking, kDone };

  struct Order {
    std::string token;
    std::string number;
    std::size_t symbol = 0;
    std::size_t account = 0;
    std::int32_t side = 0;
    std::int32_t quantity = 0;
    double price = 0;       // limit price
    double stop_price = 0;
    std::int32_t order_type = 0;
    std::int32_t time_in_force = 0;
    std::string route;
    std::int32_t filled = 0;
    double average_price = 0;
    std::int32_t executions = 0;
    bool triggered = false;  // a stop order whose stop was reached
    bool cancel_requested = false;
    OrderState state = OrderState::kPending;
    runtime::TDateTime utc_time = 0;
  };

  // Data events waiting for delivery; records live in reused slots.
  enum class PendingKind : std::uint8_t { kClosure, kQuote, kDepth, kPrint, kOption };
  struct Pending {
    PendingKind kind = PendingKind::kClosure;
    std::uint32_t symbol = 0;
    std::uint32_t slot = 0;
  };
  struct Batch {
    std::vector<Pending> events;
    std::vector<std::function<void()>> closures;
    std::vector<brokersdk::QuoteRecord> quotes;
    std::size_t quote_count = 0;
    std::vector<brokersdk::Level2Record> depth;
    std::size_t depth_count = 0;
    std::vector<brokersdk::TimeSalesRecord> prints;
    std::size_t print_count = 0;
    std::vector<brokersdk::OptionsRecord> options;
    std::size_t option_count = 0;
  };

  Simulator(runtime::Clock& clock, runtime::TaskPoster& poster, SimulatorConfig config);
  void Init();  // makes the SDK objects, which need a weak owner

  // Time.
  runtime::TDateTime LocalAt(std::uint64_t ms) const;
  runtime::TDateTime UtcAt(std::uint64_t ms) const;
  void At(std::uint64_t delay_ms, std::function<void()> action);
  void RunTimersUntil(std::uint64_t ms);
  void CheckCalendar();
  void NewDay();

  // Events.
  void Raise(std::function<void()> closure);
  template <class Sink, class Call>
  void RaiseTo(const std::vector<std::pair<std::uint32_t, Sink*>>& sinks, Call call);
  void RaiseComMgr(std::function<void(brokersdk::IMbtComMgrEvents&)> call);
  void RaiseOrder(std::function<void(brokersdk::IMbtOrderClientEvents&)> call);
  void RaiseHistory(std::function<void(brokersdk::IMbtHistMgrEvents&)> call);
  void ScheduleDrain();
  void Drain();
  template <class Record>
  Record& NextSlot(std::vector<Record>& slots, std::size_t& count);

  // Session.
  void Advise(brokersdk::QuoteSink* sink, const std::string& symbol, std::int32_t flags);
  bool Logon(std::int32_t member, const std::string& user, const std::string& password,
             std::int32_t flags);
  void ReportHealth(std::int32_t index, std::int32_t state);
  void ConnectServer(std::int32_t index, std::uint32_t delay_ms);
  void ReconnectServer(std::int32_t index);
  bool ServerUsable(std::int32_t index) const;
  void LoadAllAccounts();

  // Symbols and quotes.
  int FindSymbol(const std::string& symbol) const;
  int FindOrCreateSymbol(const std::string& symbol);
  std::size_t AddSymbolState(const SymbolSpec& definition);
  void ScheduleQuotes(std::size_t index);
  void GenerateUpdate(std::size_t index, std::uint64_t at_ms);
  void QueueQuote(std::size_t index, std::uint64_t at_ms);
  void QueueDepth(std::size_t index, std::uint64_t at_ms, bool full_book);
  void QueuePrint(std::size_t index, double price, std::int32_t size, std::int32_t type,
                  std::uint64_t at_ms);
  void QueueOption(std::size_t index, std::uint64_t at_ms);
  bool HasSubscriber(const SymbolState& s, std::int32_t flag) const;
  void RecordTrade(SymbolState& s, double price, std::int32_t size, std::uint64_t at_ms);
  // One day's tape in time order: made up for days before the live session,
  // recorded for the live days.
  void DayTicks(std::size_t symbol, std::int64_t day, std::vector<HistoryTick>& out);
  bool QuotesFlowing() const;
  void SetInside(SymbolState& s);
  void Unadvise(brokersdk::QuoteSink* sink, const std::string& symbol, std::int32_t flags);
  double Tick(const SymbolState& s) const { return s.definition.tick_size; }
  double Bid(const SymbolState& s) const { return static_cast<double>(s.bid_ticks) * Tick(s); }
  double Ask(const SymbolState& s) const { return static_cast<double>(s.ask_ticks) * Tick(s); }
  double Mark(const SymbolState& s) const;
  void FillQuote(const SymbolState& s, brokersdk::QuoteRecord& out, std::uint64_t at_ms) const;

  // Orders.
  std::string Submit(std::int32_t side, std::int32_t quantity, const std::string& symbol,
                     double price, double stop_price, std::int32_t tif, std::int32_t capacity,
                     std::int32_t order_type, std::int32_t handling, std::size_t account,
                     const std::string& route, bool external, std::string& refusal);
  void Accept(std::size_t order);
  void Cancel(const std::string& number, std::string& message, bool& accepted);
  void MatchSymbol(std::size_t symbol);
  bool TryMatch(std::size_t order);
  void Execute(std::size_t order, std::int32_t quantity, double price);
  void Finish(std::size_t order, std::string_view event, const std::string& message);
  void AddHistory(const Order& order, std::string_view event, std::int32_t quantity, double price,
                  const std::string& message);
  Order* FindOrder(const std::string& number);
  std::size_t OrderIndex(const Order& order) const;
  std::shared_ptr<brokersdk::IMbtOpenOrder> OpenOrderSnapshot(const Order& order);
  bool WithinBuyingPower(const Order& order);
  static double OrderPrice(const Order& order);

  // Accounts and positions.
  int FindAccount(const std::string& name) const;
  std::shared_ptr<brokersdk::IMbtAccount> AccountObject(std::size_t index) const;
  Position& PositionOf(std::size_t account, std::size_t symbol, bool& created);
  void ApplyFill(Position& position, std::int32_t signed_quantity, double price);
  std::shared_ptr<brokersdk::IMbtPosition> PositionSnapshot(const Position& position);
  double Equity(std::size_t account) const;
  double GrossValue(std::size_t account) const;
  double Excess(std::size_t account) const;
  double BuyingPower(std::size_t account) const;

  // History.
  void SendHistoryRequest(brokersdk::HistoryKind kind, std::vector<com::Variant>& args);
  void AnswerHistory(brokersdk::HistoryKind kind, const std::string& symbol, std::int32_t id,
                     runtime::TDateTime start, runtime::TDateTime end, std::int32_t count);

  runtime::Clock& clock_;
  runtime::TaskPoster& poster_;
  SimulatorConfig config_;

  std::uint32_t last_tick_ = 0;
  std::uint64_t now_ms_ = 0;       // simulated milliseconds since creation
  runtime::TDateTime now_local_ = 0;  // the clock's local time at now_ms_
  std::uint64_t step_target_ms_ = 0;  // local time is known exactly at this point
  std::int32_t utc_offset_minutes_ = 0;
  std::int64_t current_day_ = 0;
  std::int64_t closed_day_ = -1;
  std::int64_t first_day_ = 0;

  bool logged_on_ = false;
  std::string user_;
  std::int32_t server_state_[brokersdk::kServerCount] = {0, 0, 0};
  bool server_held_down_[brokersdk::kServerCount] = {false, false, false};
  std::uint64_t server_epoch_[brokersdk::kServerCount] = {0, 0, 0};
  bool internet_ = true;
  bool accounts_requested_ = false;  // LoadAllAccounts waits for the order server

  std::vector<Account> accounts_;
  std::size_t default_account_ = 0;
  std::vector<SymbolState> symbols_;
  std::unordered_map<std::string, std::size_t> symbol_index_;
  std::vector<Position> positions_;
  std::vector<Order> orders_;
  std::unordered_map<std::string, std::size_t> order_index_;
  std::vector<std::shared_ptr<brokersdk::IMbtOrderHistory>> histories_;
  std::uint64_t next_order_number_ = 1000001;
  std::uint64_t next_token_ = 1;

  std::vector<std::size_t> match_scratch_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> quote_heap_;  // (due us, symbol)
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> timers_;
  std::uint64_t timer_seq_ = 0;

  std::vector<std::pair<std::uint32_t, brokersdk::IMbtComMgrEvents*>> comgr_sinks_;
  std::vector<std::pair<std::uint32_t, brokersdk::IMbtOrderClientEvents*>> order_sinks_;
  std::vector<std::pair<std::uint32_t, brokersdk::IMbtHistMgrEvents*>> history_sinks_;
  std::uint32_t next_cookie_ = 1;

  Batch filling_;
  Batch spare_;
  std::uint32_t live_slot_ = 0;  // this simulator's entry among the live ones
  std::uint32_t live_generation_ = 0;
  bool drain_posted_ = false;
  bool delivering_ = false;

  std::shared_ptr<ComMgrImpl> com_mgr_;
  std::shared_ptr<OrderClientImpl> order_client_;
  std::shared_ptr<QuotesImpl> quotes_;
  std::shared_ptr<HistMgrImpl> hist_mgr_;
};

}  // namespace brokersim
