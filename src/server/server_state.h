// The server's state structs, grouped by concern, with the values a new
// server starts with. Each belongs to the one module (or the controller)
// that owns it, on the main thread; others ask the owner.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/datetime.h"

namespace server {

struct LifecycleFlags {
  bool Closing = false;        // a close was confirmed; the next request tears down
  bool CloseSilently = false;  // close without asking
  bool Initialized = false;    // set by message 4044, about a second after creation
};

// Health code of a broker server that is up.
inline constexpr std::int32_t kServerHealthy = 4;

struct BrokerSession {
  bool Connected = false;
  std::uint32_t Logins = 0;  // successful logins since start (see server/last_notice.h)
  bool BrokerSdkAvailable = false;
  bool BrokerSdkTried = false;
  std::int32_t QuoteServerStatus = -1;
  std::int32_t OrderServerStatus = -1;
  std::int32_t PermServerStatus = -1;
  runtime::TDateTime StatusLostSince = 0;
  runtime::TDateTime LastQuoteReconnectTime = 0;
  runtime::TDateTime LastOrderReconnectTime = 0;
  runtime::TDateTime LastPermReconnectTime = 0;
  bool InternetOk = false;
  runtime::TDateTime LastInternetOkTime = 0;
  std::int32_t AccountCount = 0;
  std::int32_t AccountsLoadedCount = 0;
  bool AccountsLoaded = false;
  std::string DefaultAccount;
};

struct HostCounters {
  runtime::TDateTime LastHostActivityTime = 0;  // the host's last call; 0: none yet
};

// Look-back limits of a history request in days, by request type.
inline constexpr std::int32_t kHistoryLimitDailyDays = 5475;
inline constexpr std::int32_t kHistoryLimitMinuteDays = 366;
inline constexpr std::int32_t kHistoryLimitTickDays = 30;

// Texts the controller shows.
inline constexpr const char* kApplicationTitle = "OrderServer (MB)";
inline constexpr const char* kWindowCaption = "Vantix Order Server (MB)";
inline constexpr const char* kVersionText = "Version 6.00";
inline constexpr const char* kReleaseDateText = "Release Date Jan 5, 2012";

}  // namespace server
