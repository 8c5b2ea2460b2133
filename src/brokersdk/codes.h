// The broker SDK's numeric codes, fixed texts and event dispatch ids.
//
// These are the values that cross the broker interface in both directions:
// what SubmitOrder accepts, what open orders and history records carry, what
// the health event reports. Plain constants; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace brokersdk {

// Side of an order (the buy/sell code).
inline constexpr std::int32_t kSideBuy = 10000;
inline constexpr std::int32_t kSideSell = 10001;
inline constexpr std::int32_t kSideSellShort = 10002;

// Time in force.
inline constexpr std::int32_t kTifGoodTillCancel = 10008;
inline constexpr std::int32_t kTifDay = 10011;

// Order type (the price type).
inline constexpr std::int32_t kOrderTypeLimit = 10030;
inline constexpr std::int32_t kOrderTypeMarket = 10031;
inline constexpr std::int32_t kOrderTypeStop = 10032;
inline constexpr std::int32_t kOrderTypeStopLimit = 10033;

// The two fixed codes of SubmitOrder: argument 7 is the order capacity
// (agency), argument 9 the handling instruction (automated, no intervention).
inline constexpr std::int32_t kCapacityAgency = 10020;
inline constexpr std::int32_t kHandlingAutomated = 10042;

// The member number that Logon expects ahead of user name and password.
inline constexpr std::int32_t kLogonMember = 822;

// Server indexes of OnHealthUpdate.
inline constexpr std::int32_t kQuoteServer = 0;
inline constexpr std::int32_t kPermServer = 1;
inline constexpr std::int32_t kOrderServer = 2;
inline constexpr int kServerCount = 3;

// Health states of OnHealthUpdate. Only kHealthOk means usable.
inline constexpr std::int32_t kHealthDisconnected = 0;
inline constexpr std::int32_t kHealthConnecting = 1;
inline constexpr std::int32_t kHealthLoggingIn = 2;
inline constexpr std::int32_t kHealthDegraded = 3;
inline constexpr std::int32_t kHealthOk = 4;

// AdviseSymbol / UnadviseSymbol flags. Level one is advised with time and
// sales (5); depth alone is 2; everything is 7.
inline constexpr std::int32_t kAdviseLevelOne = 1;
inline constexpr std::int32_t kAdviseDepth = 2;
inline constexpr std::int32_t kAdviseTimeAndSales = 4;

// Event texts of order-history records.
inline constexpr std::string_view kEventExecuted = "Executed";
inline constexpr std::string_view kEventCancelled = "Order Cancelled";
inline constexpr std::string_view kEventRejected = "Order Reject";
inline constexpr std::string_view kEventReplaced = "Successfully Replaced";
inline constexpr std::string_view kEventCancelRejected = "Cancel Reject";

// The broker's refusals of SubmitOrder and CancelBrokerOrder when it cannot
// take orders at the moment (not when it will never take that one).
inline constexpr std::string_view kRefusedNotLoggedOn = "Not logged on";
inline constexpr std::string_view kRefusedOrderServerDown = "Order server is not connected";
inline constexpr std::string_view kRefusedPermServerDown = "Permission server is not connected";

// Argument of TradesToday / SharesToday: every side, or one side code.
inline constexpr std::int32_t kAllSides = -1;

// Record kinds of tick history (HistoryResult::RecordKind).
inline constexpr std::int32_t kTickTrade = 0;
inline constexpr std::int32_t kTickBid = 1;
inline constexpr std::int32_t kTickAsk = 2;

// Error codes of the history manager's error event.
inline constexpr std::int32_t kHistoryErrorUnknownSymbol = 3;
inline constexpr std::int32_t kHistoryErrorNotConnected = 5;

// Dispatch ids of the events, as a connection point numbers them.
namespace comgr_event {
inline constexpr int kHealthUpdate = 1;
inline constexpr int kAlertAdded = 2;
inline constexpr int kCriticalShutdown = 5;
inline constexpr int kAlertsRefresh = 13;
}  // namespace comgr_event

namespace order_event {
inline constexpr int kLogonSucceed = 1;
inline constexpr int kLogonDeny = 2;
inline constexpr int kAccountUnavailable = 3;
inline constexpr int kSubmit = 4;
inline constexpr int kExecute = 6;
inline constexpr int kRemove = 10;
inline constexpr int kHistoryAdded = 11;
inline constexpr int kPositionAdded = 12;
inline constexpr int kPositionUpdated = 13;
inline constexpr int kDefaultAccountChanged = 16;
inline constexpr int kAccountLoaded = 18;
}  // namespace order_event

namespace history_event {
inline constexpr int kData = 1;
inline constexpr int kError = 2;
}  // namespace history_event

}  // namespace brokersdk
