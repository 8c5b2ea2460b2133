// The Login, Settings and Internet pages of the main window, and the two
// boxes at the top of it, as a model without any GUI: one member per control,
// named after the control, holding what the control shows. Edits hold text as
// typed, check boxes their state, time pickers a date and time.
//
// SettingsPagesModel copies settings into the pages (SettingsToPages) and the
// pages back into settings (PagesToSettings). A window shows `pages()` and
// writes the user's edits into it; the model tells it when the pages were
// refreshed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/datetime.h"
#include "server/settings.h"

namespace controller {

// Shown in red on the Login page.
inline constexpr std::string_view kLoginPageWarning =
    "Warning: Do not put your user id and password here for auto login unless your computer is "
    "located inside a secured area.";

struct SettingsPages {
  // Login page.
  std::string Edit_Account;  // "Username"
  std::string Edit_Host;     // "Password", shown masked with '*'
  std::string Edit_ReconnectTimer;
  runtime::TDateTime DTP_ServerReset_From = 0;
  runtime::TDateTime DTP_ServerReset_To = 0;
  runtime::TDateTime DTP_PermServerReset_From = 0;
  runtime::TDateTime DTP_PermServerReset_To = 0;

  // Settings page.
  std::string Edit_Route;
  bool CB_StopToStopLimit = false;
  bool CB_MBNavigator = false;
  bool CB_UsePCTimeStamp = false;
  bool CB_UseInternetReferenceTime = false;
  // Group "Forex Data".
  std::string Edit_Forex_Start_Hour;
  std::string Edit_Forex_Start_Minute;
  std::string Edit_Forex_End_Hour;
  std::string Edit_Forex_End_Minute;
  bool CB_Translate_Forex_TIF_GTC = false;
  bool CB_FX_AutoPriceFiltering = false;
  bool CB_HoldOrders = false;

  // Internet page.
  bool CB_InternetHealthCheckByPing = false;
  std::string Edit_PingSite;
  bool CB_ForceReconnectPermServer = false;
  bool CB_ForceReconnectOrderServer = false;
  bool CB_ForceReconnectQuoteServer = false;

  // Top of the window. A click on either box sets its member at once
  // (AcceptOrders, AutoConnect); PagesToSettings does not copy them.
  bool CB_AcceptOrders = false;
  bool CB_AutoConnect = false;

  bool operator==(const SettingsPages&) const = default;
};

class SettingsPagesModel {
 public:
  // Called after SettingsToPages has refreshed the pages.
  using RefreshedFunction = std::function<void(const SettingsPages&)>;

  explicit SettingsPagesModel(RefreshedFunction on_refreshed = {});
  SettingsPagesModel(const SettingsPagesModel&) = delete;
  SettingsPagesModel& operator=(const SettingsPagesModel&) = delete;

  SettingsPages& pages() { return pages_; }
  const SettingsPages& pages() const { return pages_; }

  // Copies `settings` into every control, including the two top boxes; the
  // time pickers show the date of `today` with the stored time of day. A call
  // made while one runs (from the refresh callback) returns at once, false.
  bool SettingsToPages(const server::ControllerSettings& settings, runtime::TDateTime today);

  // Copies the controls back into `settings`: Username trimmed and
  // upper-cased, Password and Route trimmed, the integer edits parsed with
  // their fallbacks (ReconnectTimer 1; forex 16, 30, 18, 30), the time of day
  // of each picker, the check boxes as shown, PingSite as typed. AcceptOrders,
  // AutoConnect and the forex session are left alone.
  void PagesToSettings(server::ControllerSettings& settings) const;

 private:
  SettingsPages pages_;
  RefreshedFunction on_refreshed_;
  bool refreshing_ = false;
};

}  // namespace controller
