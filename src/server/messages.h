// The controller's private window messages. Any process of the user may post
// them; each has one handler in the controller's message table.
#pragma once

#include <cstdint>

namespace server {

inline constexpr std::uint32_t kMsgTrayIcon = 4035;          // notification icon callback
inline constexpr std::uint32_t kMsgRefreshOrders = 4036;     // orders grid row count
inline constexpr std::uint32_t kMsgRefreshPositions = 4037;  // positions grid row count
inline constexpr std::uint32_t kMsgConnect = 4038;
inline constexpr std::uint32_t kMsgPopupMenu = 4039;
inline constexpr std::uint32_t kMsgWorkRequestQueue = 4040;
inline constexpr std::uint32_t kMsgRefreshLog = 4041;
inline constexpr std::uint32_t kMsgRefreshStatus = 4042;
inline constexpr std::uint32_t kMsgStreamMarker = 4043;
inline constexpr std::uint32_t kMsgInitialize = 4044;
inline constexpr std::uint32_t kMsgCloseSilently = 4045;
inline constexpr std::uint32_t kMsgReconnectWatchdog = 4046;
inline constexpr std::uint32_t kMsgHeartBeatReply = 4047;
inline constexpr std::uint32_t kMsgAccountValues = 4048;
inline constexpr std::uint32_t kMsgAccountList = 4049;
inline constexpr std::uint32_t kMsgOrderModified = 4050;
inline constexpr std::uint32_t kMsgOrderStatus = 4055;
inline constexpr std::uint32_t kMsgPositionNotice = 4057;
inline constexpr std::uint32_t kMsgWorkHistoryRequests = 4058;
inline constexpr std::uint32_t kMsgHistoryNotice = 4059;
inline constexpr std::uint32_t kMsgNextTickChunk = 4060;
inline constexpr std::uint32_t kMsgShowBrokerViews = 5035;
inline constexpr std::uint32_t kMsgResubscribe = 5036;
inline constexpr std::uint32_t kMsgReloadPositions = 5037;
inline constexpr std::uint32_t kMsgColourOrderServer = 5038;
inline constexpr std::uint32_t kMsgColourQuoteServer = 5039;
inline constexpr std::uint32_t kMsgColourPermServer = 5040;
inline constexpr std::uint32_t kMsgInternetCheck = 5041;
inline constexpr std::uint32_t kMsgReloadOpenOrders = 5042;
inline constexpr std::uint32_t kMsgReconnectPermServer = 5043;
inline constexpr std::uint32_t kMsgReconnectQuoteServer = 5044;
inline constexpr std::uint32_t kMsgReconnectOrderServer = 5045;
inline constexpr std::uint32_t kMsgFinalClose = 5046;
// What a delivery thread met (WParam: the stream and the event, LParam: a
// count), posted from that thread for the main thread to log and show.
inline constexpr std::uint32_t kMsgDeliveryEvent = 5047;

// LParam values of the notification icon callback.
inline constexpr std::int32_t kTrayRightButtonDown = 516;
inline constexpr std::int32_t kTrayLeftDoubleClick = 515;

}  // namespace server
