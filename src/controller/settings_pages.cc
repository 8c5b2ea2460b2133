/*
 * Copies a ControllerSettings into the flat SettingsPages the main window shows, and back again.
 * SettingsToPages turns numbers into edit text and times of day into picker values dated `today`,
 * then hands the refreshed pages to the optional callback. PagesToSettings parses the edits back
 * with fixed fallbacks and reduces each picker to its time of day. Beyond the pages, the only
 * state is the refreshing_ flag, which stops a callback that calls back in from starting a nested
 * refresh.
 */
#include "controller/settings_pages.h"

#include <cmath>
#include <utility>

#include "base/ascii.h"
#include "controller/setting_values.h"

namespace controller {

// An empty callback is allowed; SettingsToPages then only refreshes the pages.
SettingsPagesModel::SettingsPagesModel(RefreshedFunction on_refreshed)
    : on_refreshed_(std::move(on_refreshed)) {}

bool SettingsPagesModel::SettingsToPages(const server::ControllerSettings& s,
                                         runtime::TDateTime today) {
  if (refreshing_) return false;
  // The guard stays up until the window has taken the new values, so a change
  // handler that calls back in does not start a second refresh.
  refreshing_ = true;
  // Lowers the flag on every way out of the function, including an exception thrown by the
  // callback, so one failed refresh does not block all later ones.
  struct Lower {
    bool& flag;
    ~Lower() { flag = false; }
  } lower{refreshing_};
  // Only the date part of `today` is kept, and each stored time of day is added to it: today
  // 45000.75 and a stored 0.5 give a picker value of 45000.5.
  const runtime::TDateTime date = std::trunc(today);
  SettingsPages& p = pages_;
  p.Edit_Account = s.Username;
  p.Edit_Host = s.Password;
  p.Edit_ReconnectTimer = std::to_string(s.ReconnectTimer);
  p.DTP_ServerReset_From = date + s.ReconnectExceptionStart;
  p.DTP_ServerReset_To = date + s.ReconnectExceptionEnd;
  p.DTP_PermServerReset_From = date + s.ReconnectPermExceptionStart;
  p.DTP_PermServerReset_To = date + s.ReconnectPermExceptionEnd;

  p.Edit_Route = s.Route;
  p.CB_StopToStopLimit = s.StopToStopLimit;
  p.CB_MBNavigator = s.ShowNavigator;
  p.CB_UsePCTimeStamp = s.UsePCTimestamp;
  p.CB_UseInternetReferenceTime = s.UseInternetReferenceTime;
  p.Edit_Forex_Start_Hour = std::to_string(s.MBForexStartTimeHour);
  p.Edit_Forex_Start_Minute = std::to_string(s.MBForexStartTimeMinute);
  p.Edit_Forex_End_Hour = std::to_string(s.MBForexEndTimeHour);
  p.Edit_Forex_End_Minute = std::to_string(s.MBForexEndTimeMinute);
  p.CB_Translate_Forex_TIF_GTC = s.MBForexTIFAuto;
  p.CB_FX_AutoPriceFiltering = s.MBForexAutoPriceFilter;
  p.CB_HoldOrders = s.MBOrdersOnHoldDuringDisconnect;

  p.CB_InternetHealthCheckByPing = s.UsePing;
  p.Edit_PingSite = s.PingSite;
  p.CB_ForceReconnectPermServer = s.ForceReconnectPermServer;
  p.CB_ForceReconnectOrderServer = s.ForceReconnectOrderServer;
  p.CB_ForceReconnectQuoteServer = s.ForceReconnectQuoteServer;

  p.CB_AcceptOrders = s.AcceptOrders;
  p.CB_AutoConnect = s.AutoConnect;

  if (on_refreshed_) on_refreshed_(pages_);
  return true;
}

void SettingsPagesModel::PagesToSettings(server::ControllerSettings& s) const {
  const SettingsPages& p = pages_;
  s.Username = base::UpperAscii(TrimBlanks(p.Edit_Account));
  s.Password = TrimBlanks(p.Edit_Host);
  // An edit that ParseSettingInteger rejects falls back to 1, not to the value `s` held before.
  s.ReconnectTimer = ParseSettingInteger(p.Edit_ReconnectTimer).value_or(1);
  s.ReconnectExceptionStart = TimeOfDay(p.DTP_ServerReset_From);
  s.ReconnectExceptionEnd = TimeOfDay(p.DTP_ServerReset_To);
  s.ReconnectPermExceptionStart = TimeOfDay(p.DTP_PermServerReset_From);
  s.ReconnectPermExceptionEnd = TimeOfDay(p.DTP_PermServerReset_To);

  s.Route = TrimBlanks(p.Edit_Route);
  s.StopToStopLimit = p.CB_StopToStopLimit;
  s.ShowNavigator = p.CB_MBNavigator;
  s.UsePCTimestamp = p.CB_UsePCTimeStamp;
  s.UseInternetReferenceTime = p.CB_UseInternetReferenceTime;
  s.MBForexStartTimeHour = ParseSettingInteger(p.Edit_Forex_Start_Hour).value_or(16);
  s.MBForexStartTimeMinute = ParseSettingInteger(p.Edit_Forex_Start_Minute).value_or(30);
  s.MBForexEndTimeHour = ParseSettingInteger(p.Edit_Forex_End_Hour).value_or(18);
  s.MBForexEndTimeMinute = ParseSettingInteger(p.Edit_Forex_End_Minute).value_or(30);
  s.MBForexTIFAuto = p.CB_Translate_Forex_TIF_GTC;
  s.MBForexAutoPriceFilter = p.CB_FX_AutoPriceFiltering;
  s.MBOrdersOnHoldDuringDisconnect = p.CB_HoldOrders;

  s.UsePing = p.CB_InternetHealthCheckByPing;
  // Unlike Route, PingSite is copied as typed, blanks included.
  s.PingSite = p.Edit_PingSite;
  s.ForceReconnectPermServer = p.CB_ForceReconnectPermServer;
  s.ForceReconnectOrderServer = p.CB_ForceReconnectOrderServer;
  s.ForceReconnectQuoteServer = p.CB_ForceReconnectQuoteServer;
}

}  // namespace controller
