// The order side of the broker SDK: accounts, open orders, order histories,
// positions, their collections, the order client and its events.
//
// Objects are handed out as shared pointers and stay valid as long as they are
// held. Reads may fail with com::ComError (a reading error the caller guards).
// All calls belong to the main thread, and every event is delivered there.
//
// Collections are live: Count() and Item() see the broker's current state.
// LockItems() opens a read bracket in which the collection holds still (same
// count, same items in the same order) until the matching UnlockItems();
// brackets nest. ItemsBracket closes one on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "com/variant.h"
#include "runtime/datetime.h"

namespace brokersdk {

class IMbtAccount {
 public:
  virtual ~IMbtAccount();
  virtual std::string Account() = 0;  // the account name ("DEMO1")
  virtual std::string Title() = 0;    // the title shown to people
  virtual double CurrentBuyingPower() = 0;
  virtual double CurrentEquity() = 0;
  virtual double CurrentExcess() = 0;
  virtual double RealizedPnlToday() = 0;
  // Counts of today's executions and executed shares, of one side code or of
  // every side (kAllSides).
  virtual std::int32_t TradesToday(std::int32_t side) = 0;
  virtual std::int32_t SharesToday(std::int32_t side) = 0;
  virtual bool Loaded() = 0;
};

class IMbtCollection {
 public:
  virtual ~IMbtCollection();
  virtual std::int32_t Count() = 0;
  virtual void LockItems() = 0;
  virtual void UnlockItems() = 0;
};

// Closes a read bracket when it goes out of scope.
class ItemsBracket {
 public:
  explicit ItemsBracket(IMbtCollection& collection) : collection_(collection) {
    collection_.LockItems();
  }
  ~ItemsBracket() { collection_.UnlockItems(); }
  ItemsBracket(const ItemsBracket&) = delete;
  ItemsBracket& operator=(const ItemsBracket&) = delete;

 private:
  IMbtCollection& collection_;
};

class IMbtAccounts : public IMbtCollection {
 public:
  // REQUIRES: 0 <= index < Count(); else throws ComError(DISP_E_BADINDEX).
  virtual std::shared_ptr<IMbtAccount> Item(std::int32_t index) = 0;
  // The account of that name (letter case ignored), or nullptr.
  virtual std::shared_ptr<IMbtAccount> Find(const std::string& name) = 0;
  virtual std::shared_ptr<IMbtAccount> DefaultAccount() = 0;
  // Asks the broker for every account; each raises OnAccountLoaded.
  virtual void LoadAllAccounts() = 0;
};

// An order the broker works (or worked: an open-order object handed out by an
// event keeps the values it had then).
class IMbtOpenOrder {
 public:
  virtual ~IMbtOpenOrder();
  virtual std::string Token() = 0;
  virtual std::string OrderNumber() = 0;
  virtual std::string Symbol() = 0;
  virtual std::shared_ptr<IMbtAccount> Account() = 0;
  virtual std::int32_t BuySell() = 0;   // side code
  virtual std::int32_t Quantity() = 0;  // ordered quantity
  virtual double Price() = 0;           // limit price; stop price of a stop order
  virtual double StopPrice() = 0;
  virtual std::int32_t OrderType() = 0;  // order-type code
  virtual std::int32_t TimeInForce() = 0;
  virtual std::string Route() = 0;
  virtual std::int32_t SharesFilled() = 0;
  virtual std::int32_t ExecutionCount() = 0;
  virtual runtime::TDateTime UtcTime() = 0;  // when the broker took the order
};

class IMbtOpenOrders : public IMbtCollection {
 public:
  virtual std::shared_ptr<IMbtOpenOrder> Item(std::int32_t index) = 0;
  // The open order with that order number, or nullptr.
  virtual std::shared_ptr<IMbtOpenOrder> Find(const std::string& order_number) = 0;
};

// One record of an order's history. Event() tells what happened; for
// kEventExecuted Quantity() and Price() are the execution's, for
// kEventReplaced the order's new quantity and price. RecordId() is the
// record's identity in the broker's history, the same in the event that
// announced it and in every later reading of the history, and never given to
// another record: what lets a client count each execution once.
class IMbtOrderHistory {
 public:
  virtual ~IMbtOrderHistory();
  virtual std::string RecordId() = 0;
  virtual std::string Token() = 0;
  virtual std::string OrderNumber() = 0;
  virtual std::string Symbol() = 0;
  virtual std::shared_ptr<IMbtAccount> Account() = 0;
  virtual std::int32_t BuySell() = 0;
  virtual std::int32_t Quantity() = 0;
  virtual double Price() = 0;
  virtual std::int32_t OrderType() = 0;
  virtual std::string Event() = 0;
  virtual std::string Message() = 0;  // the broker's remark ("Insufficient buying power")
  virtual runtime::TDateTime UtcTime() = 0;
};

class IMbtOrderHistories : public IMbtCollection {
 public:
  virtual std::shared_ptr<IMbtOrderHistory> Item(std::int32_t index) = 0;
};

// A position of one account in one symbol, as two parts: the quantity carried
// in from earlier sessions and today's, each with its average price. The net
// position is their sum; its average price is the quantity-weighted mean.
class IMbtPosition {
 public:
  virtual ~IMbtPosition();
  virtual std::string Symbol() = 0;
  virtual std::shared_ptr<IMbtAccount> Account() = 0;
  virtual std::int32_t OvernightQuantity() = 0;
  virtual std::int32_t IntradayQuantity() = 0;
  virtual double OvernightPrice() = 0;
  virtual double IntradayPrice() = 0;
  virtual double RealizedPnl() = 0;
};

class IMbtPositions : public IMbtCollection {
 public:
  virtual std::shared_ptr<IMbtPosition> Item(std::int32_t index) = 0;
  // The position of that account in that symbol, or nullptr.
  virtual std::shared_ptr<IMbtPosition> Find(const std::string& account,
                                             const std::string& symbol) = 0;
};

// Events of the order client (dispatch ids in codes.h, order_event). The
// defaults ignore the event.
class IMbtOrderClientEvents {
 public:
  virtual ~IMbtOrderClientEvents();
  virtual void OnLogonSucceed() {}                                                   // 1
  virtual void OnLogonDeny(const std::string& /*reason*/) {}                         // 2
  virtual void OnAccountUnavailable(std::shared_ptr<IMbtAccount> /*account*/) {}     // 3
  virtual void OnSubmit(std::shared_ptr<IMbtOpenOrder> /*order*/) {}                 // 4
  virtual void OnExecute(std::shared_ptr<IMbtOpenOrder> /*order*/) {}                // 6
  virtual void OnRemove(std::shared_ptr<IMbtOpenOrder> /*order*/) {}                 // 10
  virtual void OnHistoryAdded(std::shared_ptr<IMbtOrderHistory> /*history*/) {}      // 11
  virtual void OnPositionAdded(std::shared_ptr<IMbtPosition> /*position*/) {}        // 12
  virtual void OnPositionUpdated(std::shared_ptr<IMbtPosition> /*position*/) {}      // 13
  virtual void OnDefaultAccountChanged(std::shared_ptr<IMbtAccount> /*account*/) {}  // 16
  virtual void OnAccountLoaded(std::shared_ptr<IMbtAccount> /*account*/) {}          // 18
};

class IMbtOrderClient {
 public:
  virtual ~IMbtOrderClient();

  // The client's option; true keeps the SDK from showing windows of its own.
  virtual void SetSilentMode(com::VariantBool on) = 0;

  // Submits an order. Arguments 13 to 21 and 25 to 30 are reserved and should
  // be 0. On acceptance `accepted` is VARIANT_TRUE and `message` holds the
  // order's token; on refusal `accepted` is VARIANT_FALSE and `message` says
  // why. The acknowledgement (OnSubmit) and the history events follow later.
  virtual void SubmitOrder(
      std::int32_t buy_sell, std::int32_t quantity, const std::string& symbol, double price,
      double stop_price, std::int32_t time_in_force, std::int32_t capacity, std::int32_t order_type,
      std::int32_t handling, std::int32_t display_quantity, std::shared_ptr<IMbtAccount> account,
      const std::string& route, std::int32_t reserved13, std::int32_t reserved14,
      std::int32_t reserved15, std::int32_t reserved16, std::int32_t reserved17,
      std::int32_t reserved18, std::int32_t reserved19, std::int32_t reserved20,
      std::int32_t reserved21, std::int32_t quote_value_b, std::int32_t quote_value_c,
      double quote_value_a, std::int32_t reserved25, std::int32_t reserved26,
      std::int32_t reserved27, std::int32_t reserved28, std::int32_t reserved29,
      std::int32_t reserved30, com::VariantBool final_flag, std::string& message,
      com::VariantBool& accepted) = 0;

  // Asks the broker to cancel a working order; the outcome arrives as an
  // "Order Cancelled" (or "Cancel Reject") history event.
  virtual void CancelBrokerOrder(const std::string& order_number, std::string& message,
                                 com::VariantBool& accepted) = 0;

  virtual std::shared_ptr<IMbtAccounts> GetAccounts() = 0;
  virtual std::shared_ptr<IMbtOpenOrders> GetOpenOrders() = 0;
  virtual std::shared_ptr<IMbtOrderHistories> GetOrderHistories() = 0;
  virtual std::shared_ptr<IMbtPositions> GetPositions() = 0;

  // Drops the order server's connection and makes it again.
  virtual void ReconnectOrderServer() = 0;

  // Connection point: attaches a sink and returns its cookie; Unadvise with
  // the cookie detaches it, after which the sink is not called again. Throws
  // ComError for a null sink. REQUIRES: the sink outlives its attachment.
  virtual std::uint32_t Advise(IMbtOrderClientEvents* sink) = 0;
  virtual void Unadvise(std::uint32_t cookie) = 0;
};

}  // namespace brokersdk
