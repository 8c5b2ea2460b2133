// The simulator's broker SDK objects. Each refers to the simulator weakly and
// forwards to its components; objects handed out by events and collections
// are snapshots of the values at that moment (snapshots.h), except accounts,
// which are read live.
#include "base/ascii.h"
#include "brokersim/simulator.h"
#include "brokersim/snapshots.h"
#include "com/com_error.h"

namespace brokersim {

using namespace brokersdk;

namespace {

// Every forwarding method reaches the simulator through Sim(), which calls this once the simulator
// has been destroyed, so calls on leftover objects fail instead of touching freed state.
[[noreturn]] void ThrowGone() { throw com::ComError(com::E_FAIL, "The simulated broker is gone"); }

[[noreturn]] void ThrowBadIndex(std::int32_t index) {
  throw com::ComError(com::DISP_E_BADINDEX, "Item index out of range: " + std::to_string(index));
}

// Bounds-checks a signed SDK index against the vector; both negative and too-large values throw
// DISP_E_BADINDEX.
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
    // Only the outermost lock builds the list. A nested Lock just counts, so Lock, Lock, Unlock
    // still keeps the first snapshot.
    if (depth_++ == 0) locked_ = build();
  }
  void Unlock() {
    // An Unlock with no matching Lock is ignored, and the list is released only when the outermost
    // lock ends.
    if (depth_ > 0 && --depth_ == 0) locked_.clear();
  }
  template <class Build>
  List Get(Build build) const {
    // While unlocked, every call builds a fresh snapshot, so a Count followed by an Item may see
    // different lists.
    return depth_ > 0 ? locked_ : build();
  }

 private:
  int depth_ = 0;
  List locked_;
};

}  // namespace

// Base of every object: the weak link to the simulator.
class SimLink {
 public:
  explicit SimLink(std::weak_ptr<Simulator> sim) : sim_(std::move(sim)) {}

 protected:
  // The returned shared_ptr keeps the simulator alive for the rest of the calling method, even if
  // an event drops its last other owner.
  std::shared_ptr<Simulator> Sim() const {
    auto sim = sim_.lock();
    if (!sim) ThrowGone();
    return sim;
  }
  std::weak_ptr<Simulator> sim_;
};

// Reads its account live from the ledger by index, on every call. owner_ identifies the simulator
// that made it, so SubmitOrder can reject accounts from another simulator.
class Simulator::AccountImpl final : public IMbtAccount, public SimLink {
 public:
  AccountImpl(std::weak_ptr<Simulator> sim, std::size_t index, const Simulator* owner)
      : SimLink(std::move(sim)), index_(index), owner_(owner) {}

  std::string Account() override { return Data().definition.name; }
  std::string Title() override { return Data().definition.title; }
  // Buying power, equity and excess are computed on each call from the ledger together with the
  // current market.
  double CurrentBuyingPower() override {
    auto sim = Sim();
    return sim->ledger_.BuyingPower(index_, sim->market_);
  }
  double CurrentEquity() override {
    auto sim = Sim();
    return sim->ledger_.Equity(index_, sim->market_);
  }
  double CurrentExcess() override {
    auto sim = Sim();
    return sim->ledger_.Excess(index_, sim->market_);
  }
  double RealizedPnlToday() override { return Data().realized_today; }
  std::int32_t TradesToday(std::int32_t side) override { return Count(Data().trades, side); }
  std::int32_t SharesToday(std::int32_t side) override { return Count(Data().shares, side); }
  bool Loaded() override { return Data().loaded; }

  std::size_t index() const { return index_; }
  const Simulator* owner() const { return owner_; }

 private:
  const Ledger::Account& Data() const {
    auto sim = Sim();
    return sim->ledger_.account(index_);
  }
  // Slot 0 counts buys, and slot 1 counts sells and short sells; any other side sums both. With
  // {3, 2}, kSideSellShort gives 2 and an unknown side gives 5.
  static std::int32_t Count(const std::int32_t (&by_side)[2], std::int32_t side) {
    if (side == kSideBuy) return by_side[0];
    if (side == kSideSell || side == kSideSellShort) return by_side[1];
    return by_side[0] + by_side[1];
  }
  std::size_t index_;
  const Simulator* owner_;
};

// Reads the ledger live rather than from snapshots, so locking only checks that the simulator
// still exists.
class Simulator::AccountsImpl final : public IMbtAccounts, public SimLink {
 public:
  using SimLink::SimLink;
  // Empty until the account list has arrived with the order server.
  std::int32_t Count() override {
    auto sim = Sim();
    return static_cast<std::int32_t>(Listed(*sim) ? sim->ledger_.account_count() : 0);
  }
  void LockItems() override { Sim(); }
  void UnlockItems() override {}
  std::shared_ptr<IMbtAccount> Item(std::int32_t index) override {
    auto sim = Sim();
    // Until the accounts are listed, every index is out of range.
    if (!Listed(*sim) || index < 0 ||
        static_cast<std::size_t>(index) >= sim->ledger_.account_count()) {
      ThrowBadIndex(index);
    }
    // Returns the object the ledger holds for that index, which Init stored, so repeated lookups
    // give the same account object.
    return sim->ledger_.AccountObject(static_cast<std::size_t>(index));
  }
  std::shared_ptr<IMbtAccount> Find(const std::string& name) override {
    auto sim = Sim();
    if (!Listed(*sim)) return nullptr;
    const auto index = sim->ledger_.FindAccount(name);
    return index ? sim->ledger_.AccountObject(*index) : nullptr;
  }
  std::shared_ptr<IMbtAccount> DefaultAccount() override {
    auto sim = Sim();
    if (!Listed(*sim)) return nullptr;
    return sim->ledger_.AccountObject(sim->ledger_.default_account());
  }
  void LoadAllAccounts() override { Sim()->connection_.LoadAllAccounts(); }

 private:
  static bool Listed(const Simulator& sim) { return sim.connection_.accounts_listed(); }
};

// Presents the matching engine's open orders as snapshots, frozen between LockItems and
// UnlockItems.
class Simulator::OpenOrdersImpl final : public IMbtOpenOrders, public SimLink {
 public:
  using SimLink::SimLink;
  std::int32_t Count() override { return static_cast<std::int32_t>(Items().size()); }
  void LockItems() override {
    items_.Lock([this] { return Build(); });
  }
  void UnlockItems() override { items_.Unlock(); }
  std::shared_ptr<IMbtOpenOrder> Item(std::int32_t index) override {
    return ItemAt(Items(), index);
  }
  std::shared_ptr<IMbtOpenOrder> Find(const std::string& order_number) override {
    // Scans linearly and returns the first snapshot whose order number matches exactly.
    for (const auto& order : Items()) {
      if (order->OrderNumber() == order_number) return order;
    }
    return nullptr;
  }

 private:
  std::vector<std::shared_ptr<IMbtOpenOrder>> Build() const {
    auto sim = Sim();
    std::vector<std::shared_ptr<IMbtOpenOrder>> out;
    sim->matching_.ForEachOpenOrder(
        [&](const Order& o) { out.push_back(sim->matching_.OpenOrderSnapshot(o)); });
    return out;
  }
  std::vector<std::shared_ptr<IMbtOpenOrder>> Items() {
    return items_.Get([this] { return Build(); });
  }
  SnapshotItems<IMbtOpenOrder> items_;
};

// Histories are addressed by their position since the first one ever recorded. histories_retired()
// counts those dropped from the front, and an SDK index is an offset from the first record visible
// at the lock, or at the call when unlocked.
class Simulator::HistoriesImpl final : public IMbtOrderHistories, public SimLink {
 public:
  using SimLink::SimLink;
  std::int32_t Count() override {
    auto sim = Sim();
    return static_cast<std::int32_t>(depth_ > 0 ? locked_count_
                                                : sim->matching_.histories().size());
  }
  // While locked, the list is the one seen at the lock: new records stay
  // out, and a record that left the front meanwhile is a bad index.
  void LockItems() override {
    if (depth_++ == 0) {
      auto sim = Sim();
      locked_count_ = sim->matching_.histories().size();
      locked_first_ = sim->matching_.histories_retired();
    }
  }
  void UnlockItems() override {
    // Unlocking keeps the saved counts; the next outermost lock reads them again.
    if (depth_ > 0) --depth_;
  }
  std::shared_ptr<IMbtOrderHistory> Item(std::int32_t index) override {
    auto sim = Sim();
    if (index < 0 || index >= Count()) ThrowBadIndex(index);
    const auto& list = sim->matching_.histories();
    const std::uint64_t retired = sim->matching_.histories_retired();
    // Example: a lock with 10 retired and 5 listed, then 2 more retired later. Item(1) maps to 11,
    // which is below 12, so it is a bad index. Item(4) maps to 14, which is list[2].
    const std::uint64_t raised = (depth_ > 0 ? locked_first_ : retired) + index;
    if (raised < retired || raised - retired >= list.size()) ThrowBadIndex(index);
    return list[static_cast<std::size_t>(raised - retired)];
  }

 private:
  int depth_ = 0;
  std::size_t locked_count_ = 0;
  std::uint64_t locked_first_ = 0;  // histories_retired() at the lock
};

// Builds position snapshots from the ledger on demand, frozen while locked.
class Simulator::PositionsImpl final : public IMbtPositions, public SimLink {
 public:
  using SimLink::SimLink;
  std::int32_t Count() override { return static_cast<std::int32_t>(Items().size()); }
  void LockItems() override {
    items_.Lock([this] { return Build(); });
  }
  void UnlockItems() override { items_.Unlock(); }
  std::shared_ptr<IMbtPosition> Item(std::int32_t index) override { return ItemAt(Items(), index); }
  std::shared_ptr<IMbtPosition> Find(const std::string& account,
                                     const std::string& symbol) override {
    for (const auto& p : Items()) {
      // A position snapshot with no account never matches.
      auto a = p->Account();
      if (a && a->Account() == account && p->Symbol() == symbol) return p;
    }
    return nullptr;
  }

 private:
  std::vector<std::shared_ptr<IMbtPosition>> Build() const {
    auto sim = Sim();
    std::vector<std::shared_ptr<IMbtPosition>> out;
    for (const Ledger::Position& p : sim->ledger_.positions()) {
      out.push_back(sim->PositionSnapshot(p));
    }
    return out;
  }
  std::vector<std::shared_ptr<IMbtPosition>> Items() {
    return items_.Get([this] { return Build(); });
  }
  SnapshotItems<IMbtPosition> items_;
};

// Holds the order entry points. Each collection getter returns a new collection object that reads
// through the simulator's weak link.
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
                   const std::string& route, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t, double, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, com::VariantBool, std::string& message,
                   com::VariantBool& accepted) override {
    auto sim = Sim();
    // Set to false first, so every early return reports a rejection with its reason in message.
    accepted = com::VARIANT_FALSE;
    // Only an AccountImpl made by this same simulator passes. Any other IMbtAccount, or null, gets
    // "Invalid account" before the request is built.
    auto* own = dynamic_cast<AccountImpl*>(account.get());
    if (own == nullptr || own->owner() != sim.get()) {
      message = "Invalid account";
      return;
    }
    if (display_quantity < 0) {
      message = "Invalid display quantity " + std::to_string(display_quantity);
      return;
    }
    OrderRequest request;
    request.side = buy_sell;
    request.quantity = quantity;
    request.symbol = symbol;
    request.price = price;
    request.stop_price = stop_price;
    request.time_in_force = time_in_force;
    request.capacity = capacity;
    request.order_type = order_type;
    request.handling = handling;
    request.account = own->index();
    request.route = route;
    // On failure the simulator's error text becomes the message; on success the message carries
    // the receipt's token.
    base::Result<OrderReceipt> receipt = sim->Submit(request);
    if (!receipt.ok()) {
      message = receipt.error();
      return;
    }
    message = receipt->token;
    accepted = com::VARIANT_TRUE;
  }

  void CancelBrokerOrder(const std::string& order_number, std::string& message,
                         com::VariantBool& accepted) override {
    // A successful cancel leaves message empty; a refusal returns the status text with accepted
    // false.
    const base::Status status = Sim()->matching_.Cancel(order_number);
    message = status.ok() ? std::string() : status.error();
    accepted = com::ToVariantBool(status.ok());
  }

  std::shared_ptr<IMbtAccounts> GetAccounts() override {
    // Calling Sim() first makes a gone simulator throw here, instead of handing out a collection
    // that would fail later.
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
  void ReconnectOrderServer() override { Sim()->connection_.Reconnect(kOrderServer); }
  // The cookie comes from the outbox, whose cookies are unique across the com manager, order and
  // history sink lists.
  std::uint32_t Advise(IMbtOrderClientEvents* sink) override {
    return Sim()->outbox_.AddOrderSink(sink);
  }
  void Unadvise(std::uint32_t cookie) override { Sim()->outbox_.RemoveOrderSink(cookie); }

 private:
  bool silent_ = false;
};

// Forwards quote subscriptions to the market by symbol text, along with the caller's flags.
class Simulator::QuotesImpl final : public IMbtQuotes, public SimLink {
 public:
  using SimLink::SimLink;
  void AdviseSymbol(QuoteSink* sink, const std::string& symbol, std::int32_t flags) override {
    Sim()->market_.Advise(sink, symbol, flags);
  }
  void UnadviseSymbol(QuoteSink* sink, const std::string& symbol, std::int32_t flags) override {
    Sim()->market_.Unadvise(sink, symbol, flags);
  }
  void ReconnectQuoteServer() override { Sim()->connection_.Reconnect(kQuoteServer); }
};

// A late-bound requester whose only name is sendRequest, matched without regard to case. It passes
// the arguments to the simulator together with the kind it was made for.
class Simulator::RequesterImpl final : public com::Dispatch, public SimLink {
 public:
  RequesterImpl(std::weak_ptr<Simulator> sim, HistoryKind kind)
      : SimLink(std::move(sim)), kind_(kind) {}
  com::Variant Invoke(std::string_view name, std::vector<com::Variant>& args) override {
    if (!base::EqualsNoCase(name, "sendRequest"))
      throw com::ComError(com::DISP_E_UNKNOWNNAME, "Unknown name: " + std::string(name));
    // Returns an empty Variant; results arrive later as history events.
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
  std::shared_ptr<com::Dispatch> GetMinuteRequester() override {
    return Make(HistoryKind::kMinute);
  }
  std::shared_ptr<com::Dispatch> GetDailyRequester() override { return Make(HistoryKind::kDaily); }
  std::uint32_t Advise(IMbtHistMgrEvents* sink) override {
    return Sim()->outbox_.AddHistorySink(sink);
  }
  void Unadvise(std::uint32_t cookie) override { Sim()->outbox_.RemoveHistorySink(cookie); }

 private:
  // Each call makes a new requester that shares only the weak link and the kind.
  std::shared_ptr<com::Dispatch> Make(HistoryKind kind) {
    Sim();
    return std::make_shared<RequesterImpl>(sim_, kind);
  }
};

// The getters return the single order client, quotes and history manager objects made in Init, so
// every call yields the same object.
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
    return Sim()->connection_.Logon(member, user, password, flags);
  }
  std::string GetUserName() override { return Sim()->connection_.UserName(); }
  void ReconnectPermServer() override { Sim()->connection_.Reconnect(kPermServer); }
  void ReconnectOrderServer() override { Sim()->connection_.Reconnect(kOrderServer); }
  void ReconnectQuoteServer() override { Sim()->connection_.Reconnect(kQuoteServer); }
  std::uint32_t Advise(IMbtComMgrEvents* sink) override {
    return Sim()->outbox_.AddComMgrSink(sink);
  }
  void Unadvise(std::uint32_t cookie) override { Sim()->outbox_.RemoveComMgrSink(cookie); }

 private:
  bool silent_ = false;
  bool splash_ = true;
};

// ---------------------------------------------------------------------------

void Simulator::Init() {
  // weak_from_this() is empty unless a shared_ptr already owns the simulator, and objects made
  // from an empty link would throw "gone" on every call. Init must therefore run after the
  // simulator is placed in a shared_ptr.
  std::weak_ptr<Simulator> self = weak_from_this();
  // Lets the outbox keep the simulator alive while a drain delivers events.
  outbox_.SetOwner(self);
  for (std::size_t i = 0; i < ledger_.account_count(); ++i) {
    // One account object per ledger account, created once, carrying this simulator as owner for
    // SubmitOrder's check.
    ledger_.SetAccountObject(i, std::make_shared<AccountImpl>(self, i, this));
  }
  com_mgr_ = std::make_shared<ComMgrImpl>(self);
  order_client_ = std::make_shared<OrderClientImpl>(self);
  quotes_ = std::make_shared<QuotesImpl>(self);
  hist_mgr_ = std::make_shared<HistMgrImpl>(self);
}

std::shared_ptr<IMbtComMgr> Simulator::ComMgr() { return com_mgr_; }

// The factory holds only a weak link: once the simulator is destroyed it throws E_FAIL, and
// otherwise it returns the same com manager each time.
CoMbtComMgr Simulator::ComMgrFactory() {
  std::weak_ptr<Simulator> self = weak_from_this();
  return [self]() -> std::shared_ptr<IMbtComMgr> {
    auto sim = self.lock();
    if (!sim) throw com::ComError(com::E_FAIL, "The broker software is not available");
    return sim->ComMgr();
  };
}

}  // namespace brokersim
