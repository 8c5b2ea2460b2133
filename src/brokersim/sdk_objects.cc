// The simulator's broker SDK objects. Each refers to the simulator weakly and
// forwards to it; objects handed out by events and collections are snapshots
// of the values at that moment, except accounts, which are read live.
#include <algorithm>
#include <cmath>

#include "brokersim/simulator.h"

namespace brokersim {

using namespace brokersdk;

namespace {

[[noreturn]] void ThrowGone() { throw com::ComError(com::E_FAIL, "The simulated broker is gone"); }

[[noreturn]] void ThrowBadIndex(std::int32_t index) {
  throw com::ComError(com::DISP_E_BADINDEX, "Item index out of range: " + std::to_string(index));
}

template <class T>
std::shared_ptr<T> ItemAt(const std::vector<std::shared_ptr<T>>& items, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) ThrowBadIndex(index);
  return items[static_cast<std::size_t>(index)];
}

// A collection read from snapshots taken on demand. Between LockItems and the
// matching UnlockItems the items stay those taken at the first lock, so a
// reader's count and indices agree while events change the simulator.
template <class T>
class SnapshotItems {
 public:
  using List = std::vector<std::shared_ptr<T>>;
  template <class Build>
  void Lock(Build build) {
    if (depth_++ == 0) locked_ = build();
  }
  void Unlock() {
    if (depth_ > 0 && --depth_ == 0) locked_.clear();
  }
  template <class Build>
  List Get(Build build) const {
    return depth_ > 0 ? locked_ : build();
  }

 private:
  int depth_ = 0;
  List locked_;
};

class OpenOrderSnapshotImpl final : public IMbtOpenOrder {
 public:
  std::string token, number, symbol, route;
  std::shared_ptr<IMbtAccount> account;
  std::int32_t side = 0, quantity = 0, order_type = 0, tif = 0, filled = 0, executions = 0;
  double price = 0, stop_price = 0;
  runtime::TDateTime utc_time = 0;

  std::string Token() override { return token; }
  std::string OrderNumber() override { return number; }
  std::string Symbol() override { return symbol; }
  std::shared_ptr<IMbtAccount> Account() override { return account; }
  std::int32_t BuySell() override { return side; }
  std::int32_t Quantity() override { return quantity; }
  double Price() override { return price; }
  double StopPrice() override { return stop_price; }
  std::int32_t OrderType() override { return order_type; }
  std::int32_t TimeInForce() override { return tif; }
  std::string Route() override { return route; }
  std::int32_t SharesFilled() override { return filled; }
  std::int32_t ExecutionCount() override { return executions; }
  runtime::TDateTime UtcTime() override { return utc_time; }
};

class HistoryRecordImpl final : public IMbtOrderHistory {
 public:
  std::string token, number, symbol, event, message;
  std::shared_ptr<IMbtAccount> account;
  std::int32_t side = 0, quantity = 0, order_type = 0;
  double price = 0;
  runtime::TDateTime utc_time = 0;

  std::string Token() override { return token; }
  std::string OrderNumber() override { return number; }
  std::string Symbol() override { return symbol; }
  std::shared_ptr<IMbtAccount> Account() override { return account; }
  std::int32_t BuySell() override { return side; }
  std::int32_t Quantity() override { return quantity; }
  double Price() override { return price; }
  std::int32_t OrderType() override { return order_type; }
  std::string Event() override { return event; }
  std::string Message() override { return message; }
  runtime::TDateTime UtcTime() override { return utc_time; }
};

class PositionSnapshotImpl final : public IMbtPosition {
 public:
  std::string symbol;
  std::shared_ptr<IMbtAccount> account;
  std::int32_t overnight = 0, intraday = 0;
  double overnight_price = 0, intraday_price = 0, realized = 0;

  std::string Symbol() override { return symbol; }
  std::shared_ptr<IMbtAccount> Account() override { return account; }
  std::int32_t OvernightQuantity() override { return overnight; }
  std::int32_t IntradayQuantity() override { return intraday; }
  double OvernightPrice() override { return overnight_price; }
  double IntradayPrice() override { return intraday_price; }
  double RealizedPnl() override { return realized; }
};

class HistoryResultImpl final : public HistoryResult {
 public:
  explicit HistoryResultImpl(HistoryKind kind) : kind_(kind) {}
  std::vector<HistoryTick> ticks;
  std::vector<HistoryBar> bars;

  HistoryKind Kind() override { return kind_; }
  std::int32_t ResultCount() override {
    Live();
    return static_cast<std::int32_t>(kind_ == HistoryKind::kTick ? ticks.size() : bars.size());
  }
  void SelectRecord(std::int32_t index) override {
    if (index < 0 || index >= ResultCount()) ThrowBadIndex(index);
    selected_ = index;
  }
  runtime::TDateTime Time() override {
    return kind_ == HistoryKind::kTick ? Tick().time : Bar().time;
  }
  double Open() override { return kind_ == HistoryKind::kTick ? (Live(), 0.0) : Bar().open; }
  double High() override { return kind_ == HistoryKind::kTick ? (Live(), 0.0) : Bar().high; }
  double Low() override { return kind_ == HistoryKind::kTick ? (Live(), 0.0) : Bar().low; }
  double Close() override { return kind_ == HistoryKind::kTick ? (Live(), 0.0) : Bar().close; }
  std::int32_t Volume() override { return kind_ == HistoryKind::kTick ? (Live(), 0) : Bar().volume; }
  double Price() override { return kind_ == HistoryKind::kTick ? Tick().price : (Live(), 0.0); }
  std::int32_t Size() override { return kind_ == HistoryKind::kTick ? Tick().size : (Live(), 0); }
  std::int32_t RecordKind() override { return kind_ == HistoryKind::kTick ? Tick().kind : (Live(), 0); }
  std::int32_t Filter() override { return kind_ == HistoryKind::kTick ? Tick().filter : (Live(), 0); }
  std::int32_t Millisecond() override {
    return kind_ == HistoryKind::kTick ? Tick().millisecond : (Live(), 0);
  }
  void ReleaseResult() override {
    released_ = true;
    ticks.clear();
    ticks.shrink_to_fit();
    bars.clear();
    bars.shrink_to_fit();
  }

 private:
  void Live() const {
    if (released_) throw com::ComError(com::E_FAIL, "The history result was released");
  }
  const HistoryTick& Tick() const {
    Live();
    if (selected_ < 0) throw com::ComError(com::E_FAIL, "No record selected");
    return ticks.at(static_cast<std::size_t>(selected_));
  }
  const HistoryBar& Bar() const {
    Live();
    if (selected_ < 0) throw com::ComError(com::E_FAIL, "No record selected");
    return bars.at(static_cast<std::size_t>(selected_));
  }

  HistoryKind kind_;
  std::int32_t selected_ = -1;
  bool released_ = false;
};

template <class Sink>
std::uint32_t AddSink(std::vector<std::pair<std::uint32_t, Sink*>>& sinks, Sink* sink,
                      std::uint32_t& next_cookie) {
  if (sink == nullptr) throw com::ComError(com::E_INVALIDARG, "Advise: no sink");
  const std::uint32_t cookie = next_cookie++;
  sinks.emplace_back(cookie, sink);
  return cookie;
}

template <class Sink>
void RemoveSink(std::vector<std::pair<std::uint32_t, Sink*>>& sinks, std::uint32_t cookie) {
  sinks.erase(std::remove_if(sinks.begin(), sinks.end(),
                             [cookie](const auto& e) { return e.first == cookie; }),
              sinks.end());
}

}  // namespace

// Base of every object: the weak link to the simulator.
class SimLink {
 public:
  explicit SimLink(std::weak_ptr<Simulator> sim) : sim_(std::move(sim)) {}

 protected:
  std::shared_ptr<Simulator> Sim() const {
    auto sim = sim_.lock();
    if (!sim) ThrowGone();
    return sim;
  }
  std::weak_ptr<Simulator> sim_;
};

class Simulator::AccountImpl final : public IMbtAccount, public SimLink {
 public:
  AccountImpl(std::weak_ptr<Simulator> sim, std::size_t index, const Simulator* owner)
      : SimLink(std::move(sim)), index_(index), owner_(owner) {}

  std::string Account() override { return Data().definition.name; }
  std::string Title() override { return Data().definition.title; }
  double CurrentBuyingPower() override { return Sim()->BuyingPower(index_); }
  double CurrentEquity() override { return Sim()->Equity(index_); }
  double CurrentExcess() override { return Sim()->Excess(index_); }
  double RealizedPnlToday() override { return Data().realized_today; }
  std::int32_t TradesToday(std::int32_t side) override { return Count(Data().trades, side); }
  std::int32_t SharesToday(std::int32_t side) override { return Count(Data().shares, side); }
  bool Loaded() override { return Data().loaded; }

  std::size_t index() const { return index_; }
  const Simulator* owner() const { return owner_; }

 private:
  const Simulator::Account& Data() const {
    auto sim = Sim();
    return sim->accounts_[index_];
  }
  static std::int32_t Count(const std::int32_t (&by_side)[2], std::int32_t side) {
    if (side == kSideBuy) return by_side[0];
    if (side == kSideSell || side == kSideSellShort) return by_side[1];
    return by_side[0] + by_side[1];
  }
  std::size_t index_;
  const Simulator* owner_;
};

class Simulator::AccountsImpl final : public IMbtAccounts, public SimLink {
 public:
  using SimLink::SimLink;
  std::int32_t Count() override { return static_cast<std::int32_t>(Sim()->accounts_.size()); }
  void LockItems() override { Sim(); }
  void UnlockItems() override {}
  std::shared_ptr<IMbtAccount> Item(std::int32_t index) override {
    auto sim = Sim();
    if (index < 0 || static_cast<std::size_t>(index) >= sim->accounts_.size()) ThrowBadIndex(index);
    return sim->AccountObject(static_cast<std::size_t>(index));
  }
  std::shared_ptr<IMbtAccount> Find(const std::string& name) override {
    auto sim = Sim();
    const int index = sim->FindAccount(name);
    return index < 0 ? nullptr : sim->AccountObject(static_cast<std::size_t>(index));
  }
  std::shared_ptr<IMbtAccount> DefaultAccount() override {
    auto sim = Sim();
    return sim->AccountObject(sim->default_account_);
  }
  void LoadAllAccounts() override { Sim()->LoadAllAccounts(); }
};

class Simulator::OpenOrdersImpl final : public IMbtOpenOrders, public SimLink {
 public:
  using SimLink::SimLink;
  std::int32_t Count() override { return static_cast<std::int32_t>(Items().size()); }
  void LockItems() override { items_.Lock([this] { return Build(); }); }
  void UnlockItems() override { items_.Unlock(); }
  std::shared_ptr<IMbtOpenOrder> Item(std::int32_t index) override { return ItemAt(Items(), index); }
  std::shared_ptr<IMbtOpenOrder> Find(const std::string& order_number) override {
    for (const auto& order : Items()) {
      if (order->OrderNumber() == order_number) return order;
    }
    return nullptr;
  }

 private:
  std::vector<std::shared_ptr<IMbtOpenOrder>> Build() const {
    auto sim = Sim();
    std::vector<std::shared_ptr<IMbtOpenOrder>> out;
    for (const Order& o : sim->orders_) {
      if (o.state != OrderState::kDone) out.push_back(sim->OpenOrderSnapshot(o));
    }
    return out;
  }
  std::vector<std::shared_ptr<IMbtOpenOrder>> Items() { return items_.Get([this] { return Build(); }); }
  SnapshotItems<IMbtOpenOrder> items_;
};

class Simulator::HistoriesImpl final : public IMbtOrderHistories, public SimLink {
 public:
  using SimLink::SimLink;
  std::int32_t Count() override {
    auto sim = Sim();
    return static_cast<std::int32_t>(depth_ > 0 ? locked_count_ : sim->histories_.size());
  }
  void LockItems() override {
    if (depth_++ == 0) locked_count_ = Sim()->histories_.size();
  }
  void UnlockItems() override {
    if (depth_ > 0) --depth_;
  }
  std::shared_ptr<IMbtOrderHistory> Item(std::int32_t index) override {
    auto sim = Sim();
    if (index < 0 || index >= Count()) ThrowBadIndex(index);
    return sim->histories_[static_cast<std::size_t>(index)];  // the list only grows
  }

 private:
  int depth_ = 0;
  std::size_t locked_count_ = 0;
};

class Simulator::PositionsImpl final : public IMbtPositions, public SimLink {
 public:
  using SimLink::SimLink;
  std::int32_t Count() override { return static_cast<std::int32_t>(Items().size()); }
  void LockItems() override { items_.Lock([this] { return Build(); }); }
  void UnlockItems() override { items_.Unlock(); }
  std::shared_ptr<IMbtPosition> Item(std::int32_t index) override { return ItemAt(Items(), index); }
  std::shared_ptr<IMbtPosition> Find(const std::string& account, const std::string& symbol) override {
    for (const auto& p : Items()) {
      auto a = p->Account();
      if (a && a->Account() == account && p->Symbol() == symbol) return p;
    }
    return nullptr;
  }

 private:
  std::vector<std::shared_ptr<IMbtPosition>> Build() const {
    auto sim = Sim();
    std::vector<std::shared_ptr<IMbtPosition>> out;
    for (const Position& p : sim->positions_) out.push_back(sim->PositionSnapshot(p));
    return out;
  }
  std::vector<std::shared_ptr<IMbtPosition>> Items() { return items_.Get([this] { return Build(); }); }
  SnapshotItems<IMbtPosition> items_;
};

class Simulator::OrderClientImpl final : public IMbtOrderClient, public SimLink {
 public:
  using SimLink::SimLink;

  void SetSilentMode(com::VariantBool on) override {
    Sim();
    silent_ = on != 0;
  }

  void SubmitOrder(std::int32_t buy_sell, std::int32_t quantity, const std::string& symbol,
                   double price, double stop_price, std::int32_t time_in_force,
                   std::int32_t capacity, std::int32_t order_type, std::int32_t handling,
                   std::int32_t display_quantity, std::shared_ptr<IMbtAccount> account,
                   const std::string& route, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, double, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, std::int32_t, com::VariantBool,
                   std::string& message, com::VariantBool& accepted) override {
    auto sim = Sim();
    accepted = com::VARIANT_FALSE;
    auto* own = dynamic_cast<AccountImpl*>(account.get());
    if (own == nullptr || own->owner() != sim.get()) {
      message = "Invalid account";
      return;
    }
    if (display_quantity < 0) {
      message = "Invalid display quantity " + std::to_string(display_quantity);
      return;
    }
    std::string refusal;
    const std::string token =
        sim->Submit(buy_sell, quantity, symbol, price, stop_price, time_in_force, capacity,
                    order_type, handling, own->index(), route, false, refusal);
    if (token.empty()) {
      message = refusal;
      return;
    }
    message = token;
    accepted = com::VARIANT_TRUE;
  }

  void CancelBrokerOrder(const std::string& order_number, std::string& message,
                         com::VariantBool& accepted) override {
    bool ok = false;
    Sim()->Cancel(order_number, message, ok);
    accepted = com::ToVariantBool(ok);
  }

  std::shared_ptr<IMbtAccounts> GetAccounts() override {
    Sim();
    return std::make_shared<AccountsImpl>(sim_);
  }
  std::shared_ptr<IMbtOpenOrders> GetOpenOrders() override {
    Sim();
    return std::make_shared<OpenOrdersImpl>(sim_);
  }
  std::shared_ptr<IMbtOrderHistories> GetOrderHistories() override {
    Sim();
    return std::make_shared<HistoriesImpl>(sim_);
  }
  std::shared_ptr<IMbtPositions> GetPositions() override {
    Sim();
    return std::make_shared<PositionsImpl>(sim_);
  }
  void ReconnectOrderServer() override { Sim()->ReconnectServer(kOrderServer); }
  std::uint32_t Advise(IMbtOrderClientEvents* sink) override {
    auto sim = Sim();
    return AddSink(sim->order_sinks_, sink, sim->next_cookie_);
  }
  void Unadvise(std::uint32_t cookie) override { RemoveSink(Sim()->order_sinks_, cookie); }

 private:
  bool silent_ = false;
};

class Simulator::QuotesImpl final : public IMbtQuotes, public SimLink {
 public:
  using SimLink::SimLink;
  void AdviseSymbol(QuoteSink* sink, const std::string& symbol, std::int32_t flags) override {
    Sim()->Advise(sink, symbol, flags);
  }
  void UnadviseSymbol(QuoteSink* sink, const std::string& symbol, std::int32_t flags) override {
    Sim()->Unadvise(sink, symbol, flags);
  }
  void ReconnectQuoteServer() override { Sim()->ReconnectServer(kQuoteServer); }
};

class Simulator::RequesterImpl final : public com::Dispatch, public SimLink {
 public:
  RequesterImpl(std::weak_ptr<Simulator> sim, HistoryKind kind) : SimLink(std::move(sim)), kind_(kind) {}
  com::Variant Invoke(std::string_view name, std::vector<com::Variant>& args) override {
    static constexpr std::string_view kSendRequest = "sendrequest";
    bool same = name.size() == kSendRequest.size();
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(name[i])) == kSendRequest[i];
    }
    if (!same) throw com::ComError(com::DISP_E_UNKNOWNNAME, "Unknown name: " + std::string(name));
    Sim()->SendHistoryRequest(kind_, args);
    return com::Variant();
  }

 private:
  HistoryKind kind_;
};

class Simulator::HistMgrImpl final : public IMbtHistMgr, public SimLink {
 public:
  using SimLink::SimLink;
  std::shared_ptr<com::Dispatch> GetTickRequester() override { return Make(HistoryKind::kTick); }
  std::shared_ptr<com::Dispatch> GetMinuteRequester() override { return Make(HistoryKind::kMinute); }
  std::shared_ptr<com::Dispatch> GetDailyRequester() override { return Make(HistoryKind::kDaily); }
  std::uint32_t Advise(IMbtHistMgrEvents* sink) override {
    auto sim = Sim();
    return AddSink(sim->history_sinks_, sink, sim->next_cookie_);
  }
  void Unadvise(std::uint32_t cookie) override { RemoveSink(Sim()->history_sinks_, cookie); }

 private:
  std::shared_ptr<com::Dispatch> Make(HistoryKind kind) {
    Sim();
    return std::make_shared<RequesterImpl>(sim_, kind);
  }
};

class Simulator::ComMgrImpl final : public IMbtComMgr, public SimLink {
 public:
  using SimLink::SimLink;
  void SetSilentMode(com::VariantBool on) override {
    Sim();
    silent_ = on != 0;
  }
  void SetEnableSplash(std::int32_t on) override {
    Sim();
    splash_ = on != 0;
  }
  std::shared_ptr<IMbtOrderClient> GetOrderClient() override { return Sim()->order_client_; }
  std::shared_ptr<IMbtQuotes> GetQuotes() override { return Sim()->quotes_; }
  std::shared_ptr<IMbtHistMgr> GetHistMgr() override { return Sim()->hist_mgr_; }
  bool Logon(std::int32_t member, const std::string& user, const std::string& password,
             std::int32_t flags) override {
    return Sim()->Logon(member, user, password, flags);
  }
  std::string GetUserName() override {
    auto sim = Sim();
    return sim->logged_on_ ? sim->user_ : std::string();
  }
  void ReconnectPermServer() override { Sim()->ReconnectServer(kPermServer); }
  void ReconnectOrderServer() override { Sim()->ReconnectServer(kOrderServer); }
  void ReconnectQuoteServer() override { Sim()->ReconnectServer(kQuoteServer); }
  std::uint32_t Advise(IMbtComMgrEvents* sink) override {
    auto sim = Sim();
    return AddSink(sim->comgr_sinks_, sink, sim->next_cookie_);
  }
  void Unadvise(std::uint32_t cookie) override { RemoveSink(Sim()->comgr_sinks_, cookie); }

 private:
  bool silent_ = false;
  bool splash_ = true;
};

// ---------------------------------------------------------------------------

void Simulator::Init() {
  std::weak_ptr<Simulator> self = weak_from_this();
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    accounts_[i].object = std::make_shared<AccountImpl>(self, i, this);
  }
  com_mgr_ = std::make_shared<ComMgrImpl>(self);
  order_client_ = std::make_shared<OrderClientImpl>(self);
  quotes_ = std::make_shared<QuotesImpl>(self);
  hist_mgr_ = std::make_shared<HistMgrImpl>(self);
}

std::shared_ptr<IMbtComMgr> Simulator::ComMgr() { return com_mgr_; }

CoMbtComMgr Simulator::ComMgrFactory() {
  std::weak_ptr<Simulator> self = weak_from_this();
  return [self]() -> std::shared_ptr<IMbtComMgr> {
    auto sim = self.lock();
    if (!sim) throw com::ComError(com::E_FAIL, "The broker software is not available");
    return sim->ComMgr();
  };
}

std::shared_ptr<IMbtAccount> Simulator::AccountObject(std::size_t index) const {
  return accounts_[index].object;
}

std::shared_ptr<IMbtOpenOrder> Simulator::OpenOrderSnapshot(const Order& o) {
  auto out = std::make_shared<OpenOrderSnapshotImpl>();
  out->token = o.token;
  out->number = o.number;
  out->symbol = symbols_[o.symbol].definition.symbol;
  out->route = o.route;
  out->account = AccountObject(o.account);
  out->side = o.side;
  out->quantity = o.quantity;
  out->order_type = o.order_type;
  out->tif = o.time_in_force;
  out->filled = o.filled;
  out->executions = o.executions;
  out->price = OrderPrice(o);
  out->stop_price = o.stop_price;
  out->utc_time = o.utc_time;
  return out;
}

void Simulator::AddHistory(const Order& o, std::string_view event, std::int32_t quantity,
                           double price, const std::string& message) {
  auto h = std::make_shared<HistoryRecordImpl>();
  h->token = o.token;
  h->number = o.number;
  h->symbol = symbols_[o.symbol].definition.symbol;
  h->event = std::string(event);
  h->message = message;
  h->account = AccountObject(o.account);
  h->side = o.side;
  h->quantity = quantity;
  h->order_type = o.order_type;
  h->price = price;
  h->utc_time = UtcAt(now_ms_);
  histories_.push_back(h);
  std::shared_ptr<IMbtOrderHistory> record = h;
  RaiseOrder([record](IMbtOrderClientEvents& s) { s.OnHistoryAdded(record); });
}

std::shared_ptr<IMbtPosition> Simulator::PositionSnapshot(const Position& p) {
  auto out = std::make_shared<PositionSnapshotImpl>();
  out->symbol = symbols_[p.symbol].definition.symbol;
  out->account = AccountObject(p.account);
  out->overnight = p.overnight.quantity;
  out->overnight_price = p.overnight.price;
  out->intraday = p.today.quantity;
  out->intraday_price = p.today.price;
  out->realized = p.realized;
  return out;
}

void Simulator::AnswerHistory(HistoryKind kind, const std::string& symbol, std::int32_t id,
                              runtime::TDateTime start, runtime::TDateTime end,
                              std::int32_t count) {
  const int found = FindOrCreateSymbol(symbol);
  if (found < 0 || !logged_on_) {
    const std::int32_t code = found < 0 ? kHistoryErrorUnknownSymbol : kHistoryErrorNotConnected;
    RaiseHistory([id, code](IMbtHistMgrEvents& s) { s.OnError(id, 0, code); });
    return;
  }
  const auto symbol_index = static_cast<std::size_t>(found);
  auto result = std::make_shared<HistoryResultImpl>(kind);
  const auto first = static_cast<std::int64_t>(std::floor(start));
  const auto last = std::min(static_cast<std::int64_t>(std::floor(end)), current_day_);
  constexpr std::int64_t kMaxDays = 6000;
  const std::size_t wanted = static_cast<std::size_t>(count);
  std::vector<HistoryTick> day_ticks;
  if (end >= start && last - first <= kMaxDays) {
    switch (kind) {
      case HistoryKind::kTick: {
        // Newest first, the newest `count` records of the window.
        for (std::int64_t day = last; day >= first && result->ticks.size() < wanted; --day) {
          DayTicks(symbol_index, day, day_ticks);
          for (auto it = day_ticks.rbegin(); it != day_ticks.rend() && result->ticks.size() < wanted;
               ++it) {
            if (it->time >= start && it->time <= end) result->ticks.push_back(*it);
          }
        }
        break;
      }
      case HistoryKind::kMinute: {
        // Oldest first, the newest `count` bars of the window.
        std::vector<HistoryBar> day_bars;
        for (std::int64_t day = first; day <= last; ++day) {
          DayTicks(symbol_index, day, day_ticks);
          AggregateMinutes(day, day_ticks, day_bars);
          for (const HistoryBar& bar : day_bars) {
            if (bar.time >= start && bar.time <= end) result->bars.push_back(bar);
          }
        }
        if (result->bars.size() > wanted) {
          result->bars.erase(result->bars.begin(),
                             result->bars.end() - static_cast<std::ptrdiff_t>(wanted));
        }
        break;
      }
      case HistoryKind::kDaily: {
        // Newest first.
        HistoryBar bar;
        for (std::int64_t day = last; day >= first && result->bars.size() < wanted; --day) {
          DayTicks(symbol_index, day, day_ticks);
          if (AggregateDay(day, day_ticks, bar)) result->bars.push_back(bar);
        }
        break;
      }
    }
  }
  std::shared_ptr<HistoryResult> answer = result;
  RaiseHistory([id, answer](IMbtHistMgrEvents& s) { s.OnData(id, answer); });
}

}  // namespace brokersim
