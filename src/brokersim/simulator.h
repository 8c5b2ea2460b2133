// Simulator: the simulated brokerage behind the broker SDK interface, a
// paper-trading engine with a session, three servers' worth of health,
// accounts, order matching, positions, a seeded quote generator (level one,
// depth, time and sales, option data) and history answers.
//
// Structure. Simulator is a façade: it hands out the SDK objects
// (sdk_objects.cc), implements Control, and drives its components, each a
// plain class with one job that knows the others only through the references
// it was built with:
//   SimTime     (sim_time.h)      the present, timers, the calendar
//   Outbox      (outbox.h)        events queued in order, delivered from the loop
//   History     (history.h)       tick tapes, minute and daily bars
//   Ledger      (ledger.h)        accounts, positions, P&L, buying power
//   Connection  (connection.h)    logon, server health, internet, account loading
//   Market      (market.h)        symbols, the quote generator, market data
//   Matching    (matching.h)      orders: acceptance, fills, stops, cancels, expiry
// The façade owns what spans them: Step() (timers and quote updates in time
// order, then the calendar), the history requests, and the SDK objects.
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
// delivers it to the sinks attached at that moment (Outbox). An
// acknowledgement is therefore always delivered before the history events of
// its order. Level-one updates are produced into reused buffers, so
// generating them allocates nothing in the steady state; one small closure per
// batch is posted.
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
#include <memory>
#include <string>
#include <vector>

#include "brokersdk/com_mgr.h"
#include "brokersdk/history.h"
#include "brokersdk/records.h"
#include "brokersim/config.h"
#include "brokersim/connection.h"
#include "brokersim/control.h"
#include "brokersim/history.h"
#include "brokersim/ledger.h"
#include "brokersim/market.h"
#include "brokersim/matching.h"
#include "brokersim/order_request.h"
#include "brokersim/outbox.h"
#include "brokersim/sim_time.h"
#include "com/variant.h"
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
  base::Status SetServerUp(std::int32_t index, bool up) override;
  void CutInternet() override;
  void RestoreInternet() override;
  bool InternetConnected() const override { return connection_.internet(); }
  void RaiseCriticalShutdown() override;
  base::Result<std::string> PlaceExternalOrder(const ExternalOrder& order) override;
  base::Status ReplaceOrder(const std::string& order_number, std::int32_t quantity,
                            double price) override;
  base::Status FillOrder(const std::string& order_number, std::int32_t quantity,
                         double price) override;
  base::Status RejectOrder(const std::string& order_number, const std::string& reason) override;
  void CloseSession() override;
  base::Status SetPrices(const std::string& symbol, double bid, double ask, double last,
                         std::int32_t bid_size, std::int32_t ask_size) override;
  base::Status SetUpdateRate(const std::string& symbol, double per_second) override;
  base::Status AddSymbol(const SymbolSpec& definition) override;
  base::Status SetHistoryTicksPerDay(std::int32_t ticks) override;
  base::Status SetDefaultAccount(const std::string& account) override;
  std::vector<WorkingOrderInfo> WorkingOrders() const override;
  std::vector<PositionInfo> Positions() const override;

  // Observation, for tests, tools and the broker views.
  bool LoggedOn() const { return connection_.logged_on(); }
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

  Simulator(runtime::Clock& clock, runtime::TaskPoster& poster, SimulatorConfig config);
  void Init();  // makes the SDK objects, which need a weak owner

  // Submits an order for the SDK's SubmitOrder and for PlaceExternalOrder.
  base::Result<OrderReceipt> Submit(const OrderRequest& request);
  void NewDay();
  std::shared_ptr<brokersdk::IMbtPosition> PositionSnapshot(const Ledger::Position& position) const;

  // History requests (the requesters' "sendRequest") and their answers.
  void SendHistoryRequest(brokersdk::HistoryKind kind, std::vector<com::Variant>& args);
  void AnswerHistory(brokersdk::HistoryKind kind, const std::string& symbol, std::int32_t id,
                     runtime::TDateTime start, runtime::TDateTime end, std::int32_t count);

  // Components, in construction order: each refers only to those above it.
  SimulatorConfig config_;
  SimTime time_;
  Outbox outbox_;
  History history_;
  Ledger ledger_;
  Connection connection_;
  Market market_;
  Matching matching_;

  std::shared_ptr<ComMgrImpl> com_mgr_;
  std::shared_ptr<OrderClientImpl> order_client_;
  std::shared_ptr<QuotesImpl> quotes_;
  std::shared_ptr<HistMgrImpl> hist_mgr_;
};

}  // namespace brokersim
