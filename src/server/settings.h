// ControllerSettings: the user settings the controller holds, with the values
// they take when the controller is created, before the settings file is read
// over them. Member names are the keys of the settings file.
//
// A plain value type; the controller owns one and uses it on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/datetime.h"

namespace server {

struct ControllerSettings {
  // Broker login. `Password` is the plain password; it is kept out of every
  // log line and error message.
  std::string Username;
  std::string Password;

  // Minutes of unhealthy servers before a forced reconnect.
  std::int32_t ReconnectTimer = 1;
  // New York times of day of the nightly server reset, when no forced
  // reconnect is made.
  runtime::TDateTime ReconnectExceptionStart = runtime::EncodeTime(23, 50, 0, 0);
  runtime::TDateTime ReconnectExceptionEnd = runtime::EncodeTime(0, 10, 0, 0);
  // New York times of day of the permission server reset.
  runtime::TDateTime ReconnectPermExceptionStart = runtime::EncodeTime(5, 45, 0, 0);
  runtime::TDateTime ReconnectPermExceptionEnd = runtime::EncodeTime(7, 30, 0, 0);

  bool AcceptOrders = true;
  bool AutoConnect = true;
  bool UsePing = false;
  // Host pinged by the internet reachability check. Points nowhere public.
  std::string PingSite = "localhost";
  bool ForceReconnectPermServer = true;
  bool ForceReconnectOrderServer = true;
  bool ForceReconnectQuoteServer = true;

  bool StopToStopLimit = false;
  std::string Route = "MBTX";
  bool ShowNavigator = true;
  bool UsePCTimestamp = true;

  // Start and end of the forex session day, New York time.
  std::int32_t MBForexStartTimeHour = 16;
  std::int32_t MBForexStartTimeMinute = 30;
  std::int32_t MBForexEndTimeHour = 18;
  std::int32_t MBForexEndTimeMinute = 30;
  bool MBForexTIFAuto = true;
  bool MBOrdersOnHoldDuringDisconnect = true;
  bool MBForexAutoPriceFilter = true;

  // Placement of the broker views window in pixels.
  std::int32_t MBHostTop = 0;
  std::int32_t MBHostLeft = 0;
  std::int32_t MBHostWidth = 0;
  std::int32_t MBHostHeight = 0;

  bool UseInternetReferenceTime = true;

  // Derived from the four forex hour and minute members as fractions of a
  // day; kept in step by RecomputeForexSession, which reading the settings
  // file calls (editing the pages does not).
  runtime::TDateTime ForexSessionStart = 16.5 / 24.0;
  runtime::TDateTime ForexSessionEnd = 18.5 / 24.0;

  // ForexSessionStart := (hour + minute / 60) / 24 of the start members, and
  // ForexSessionEnd likewise of the end members.
  void RecomputeForexSession();

  bool operator==(const ControllerSettings&) const = default;
};

}  // namespace server
