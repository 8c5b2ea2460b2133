/*
 * Builds the value objects handed out in events. Open-order, order-history and position snapshots
 * copy their fields once from the order or ledger position and share only the account object
 * passed in. HistoryResultImpl instead holds a history answer's ticks or bars, chosen by its kind,
 * and serves one record at a time: SelectRecord picks a record, the field accessors read it, and
 * ReleaseResult frees the records. Accessors for the other kind's fields return zero. After
 * release, every call except Kind and ReleaseResult throws E_FAIL.
 */
#include "brokersim/snapshots.h"

#include <utility>

#include "com/com_error.h"

namespace brokersim {

using namespace brokersdk;

namespace {

// The public fields are filled by MakeOpenOrderSnapshot and the getters return them unchanged, so
// later changes to the order are never seen.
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

// Quantity and price hold the amounts of the event recorded, which MakeOrderHistoryRecord takes
// apart from the order's own.
class HistoryRecordImpl final : public IMbtOrderHistory {
 public:
  std::string id, token, number, symbol, event, message;
  std::shared_ptr<IMbtAccount> account;
  std::int32_t side = 0, quantity = 0, order_type = 0;
  double price = 0;
  runtime::TDateTime utc_time = 0;

  std::string RecordId() override { return id; }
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

// Overnight and intraday lots keep separate quantities and prices; realized is one copied figure.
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

// Thrown for any index outside 0 to ResultCount()-1.
[[noreturn]] void ThrowBadIndex(std::int32_t index) {
  throw com::ComError(com::DISP_E_BADINDEX, "Item index out of range: " + std::to_string(index));
}

class HistoryResultImpl final : public HistoryResult {
 public:
  // Both vectors are moved out of the answer; the one that does not match kind_ is kept but never
  // read.
  HistoryResultImpl(HistoryKind kind, HistoryAnswer answer)
      : kind_(kind), ticks_(std::move(answer.ticks)), bars_(std::move(answer.bars)) {}

  HistoryKind Kind() override { return kind_; }
  std::int32_t ResultCount() override {
    Live();
    // Counts only the vector of this result's kind; e.g. a tick result with 3 ticks reports 3,
    // whatever bars it holds.
    return static_cast<std::int32_t>(kind_ == HistoryKind::kTick ? ticks_.size() : bars_.size());
  }
  void SelectRecord(std::int32_t index) override {
    // The bound comes from ResultCount(), so after release this throws E_FAIL before the index is
    // checked.
    if (index < 0 || index >= ResultCount()) ThrowBadIndex(index);
    selected_ = index;
  }
  runtime::TDateTime Time() override {
    return kind_ == HistoryKind::kTick ? Tick().time : Bar().time;
  }
  // On a tick result the comma expression still runs Live(), so bar fields throw after release and
  // otherwise read zero.
  double Open() override { return kind_ == HistoryKind::kTick ? (Live(), 0.0) : Bar().open; }
  double High() override { return kind_ == HistoryKind::kTick ? (Live(), 0.0) : Bar().high; }
  double Low() override { return kind_ == HistoryKind::kTick ? (Live(), 0.0) : Bar().low; }
  double Close() override { return kind_ == HistoryKind::kTick ? (Live(), 0.0) : Bar().close; }
  std::int32_t Volume() override {
    return kind_ == HistoryKind::kTick ? (Live(), 0) : Bar().volume;
  }
  // The tick-only fields mirror this: on a bar result they check Live() and read zero.
  double Price() override { return kind_ == HistoryKind::kTick ? Tick().price : (Live(), 0.0); }
  std::int32_t Size() override { return kind_ == HistoryKind::kTick ? Tick().size : (Live(), 0); }
  std::int32_t RecordKind() override {
    return kind_ == HistoryKind::kTick ? Tick().kind : (Live(), 0);
  }
  std::int32_t Filter() override {
    return kind_ == HistoryKind::kTick ? Tick().filter : (Live(), 0);
  }
  std::int32_t Millisecond() override {
    return kind_ == HistoryKind::kTick ? Tick().millisecond : (Live(), 0);
  }
  // shrink_to_fit asks the vectors to return their memory, not only drop their elements; callers
  // may still hold the result object.
  void ReleaseResult() override {
    released_ = true;
    ticks_.clear();
    ticks_.shrink_to_fit();
    bars_.clear();
    bars_.shrink_to_fit();
  }

 private:
  void Live() const {
    if (released_) throw com::ComError(com::E_FAIL, "The history result was released");
  }
  // Checks run in order: released first, then no selection, then at() for the bounds.
  const HistoryTick& Tick() const {
    Live();
    if (selected_ < 0) throw com::ComError(com::E_FAIL, "No record selected");
    return ticks_.at(static_cast<std::size_t>(selected_));
  }
  const HistoryBar& Bar() const {
    Live();
    if (selected_ < 0) throw com::ComError(com::E_FAIL, "No record selected");
    return bars_.at(static_cast<std::size_t>(selected_));
  }

  HistoryKind kind_;
  std::vector<HistoryTick> ticks_;
  std::vector<HistoryBar> bars_;
  // Stays -1 until SelectRecord, which stores only indices it has checked.
  std::int32_t selected_ = -1;
  bool released_ = false;
};

}  // namespace

std::shared_ptr<IMbtOpenOrder> MakeOpenOrderSnapshot(const Order& o, const std::string& symbol,
                                                     std::shared_ptr<IMbtAccount> account) {
  auto out = std::make_shared<OpenOrderSnapshotImpl>();
  out->token = o.token;
  out->number = o.number;
  out->symbol = symbol;
  out->route = o.route;
  out->account = std::move(account);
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

std::shared_ptr<IMbtOrderHistory> MakeOrderHistoryRecord(
    std::uint64_t sequence, const Order& o, std::string_view event, std::int32_t quantity,
    double price, const std::string& message, const std::string& symbol,
    std::shared_ptr<IMbtAccount> account, runtime::TDateTime utc_time) {
  auto h = std::make_shared<HistoryRecordImpl>();
  // Ids are "H" followed by the sequence, e.g. sequence 42 gives "H42", so ids are distinct
  // whenever sequences are.
  h->id = "H" + std::to_string(sequence);
  h->token = o.token;
  h->number = o.number;
  h->symbol = symbol;
  // The event text is copied into an owned string because the view need not outlive this call.
  h->event = std::string(event);
  h->message = message;
  h->account = std::move(account);
  h->side = o.side;
  h->quantity = quantity;
  h->order_type = o.order_type;
  h->price = price;
  h->utc_time = utc_time;
  return h;
}

std::shared_ptr<IMbtPosition> MakePositionSnapshot(const Ledger::Position& p,
                                                   const std::string& symbol,
                                                   std::shared_ptr<IMbtAccount> account) {
  auto out = std::make_shared<PositionSnapshotImpl>();
  out->symbol = symbol;
  out->account = std::move(account);
  out->overnight = p.overnight.quantity;
  out->overnight_price = p.overnight.price;
  // The ledger's today lot is reported as the intraday quantity and price.
  out->intraday = p.today.quantity;
  out->intraday_price = p.today.price;
  out->realized = p.realized;
  return out;
}

std::shared_ptr<HistoryResult> MakeHistoryResult(HistoryKind kind, HistoryAnswer answer) {
  return std::make_shared<HistoryResultImpl>(kind, std::move(answer));
}

}  // namespace brokersim
