/*
 * Checks the two-way mapping between a server::ControllerSettings and the SettingsPagesModel's
 * controls: values shown in edits, checkboxes and date pickers, a round trip that gives the
 * settings back, tidying and fallbacks when pages are read back, and a guard that refuses a
 * refresh started from inside the model's own change callback. SettingsToPages takes the current
 * moment so stored times of day can be placed on a date, and PagesToSettings writes into a
 * settings object the caller supplies.
 */
#include "controller/settings_pages.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/datetime.h"

namespace controller {
namespace {

using runtime::EncodeDate;
using runtime::EncodeTime;

// The moment passed as now carries a time of day (9:15), but the pickers are expected on kDate,
// its midnight, so that part is dropped.
const runtime::TDateTime kToday = EncodeDate(2026, 12, 12) + EncodeTime(9, 15, 0, 0);
const runtime::TDateTime kDate = EncodeDate(2026, 12, 12);

TEST(SettingsPagesTest, SettingsAreShownInTheirControls) {
  server::ControllerSettings s;
  s.Username = "TRADER";
  s.Password = "pw";
  s.AcceptOrders = false;
  s.UsePing = true;
  s.MBForexEndTimeMinute = 5;
  SettingsPagesModel model;
  ASSERT_TRUE(model.SettingsToPages(s, kToday));

  const SettingsPages& p = model.pages();
  EXPECT_EQ(p.Edit_Account, "TRADER");
  EXPECT_EQ(p.Edit_Host, "pw");
  EXPECT_EQ(p.Edit_ReconnectTimer, "1");
  EXPECT_NEAR(p.DTP_ServerReset_From, kDate + EncodeTime(23, 50, 0, 0), 1e-9);
  // Both reset ends go on the same date, so To (00:10) comes before From (23:50); no day is added
  // to the end of a range that crosses midnight.
  EXPECT_NEAR(p.DTP_ServerReset_To, kDate + EncodeTime(0, 10, 0, 0), 1e-9);
  EXPECT_NEAR(p.DTP_PermServerReset_From, kDate + EncodeTime(5, 45, 0, 0), 1e-9);
  EXPECT_NEAR(p.DTP_PermServerReset_To, kDate + EncodeTime(7, 30, 0, 0), 1e-9);
  EXPECT_EQ(p.Edit_Route, "MBTX");
  EXPECT_EQ(p.Edit_Forex_Start_Hour, "16");
  EXPECT_EQ(p.Edit_Forex_End_Minute, "5");
  EXPECT_TRUE(p.CB_MBNavigator);
  EXPECT_TRUE(p.CB_InternetHealthCheckByPing);
  EXPECT_EQ(p.Edit_PingSite, "localhost");
  EXPECT_TRUE(p.CB_ForceReconnectQuoteServer);
  EXPECT_FALSE(p.CB_AcceptOrders);
  EXPECT_TRUE(p.CB_AutoConnect);
}

TEST(SettingsPagesTest, UnchangedPagesGiveTheSettingsBack) {
  server::ControllerSettings s;
  s.Username = "TRADER";
  s.Password = "pw";
  s.ReconnectTimer = 4;
  s.StopToStopLimit = true;
  s.UsePCTimestamp = false;
  s.MBForexTIFAuto = false;
  s.MBOrdersOnHoldDuringDisconnect = false;
  s.ForceReconnectOrderServer = false;
  SettingsPagesModel model;
  model.SettingsToPages(s, kToday);

  server::ControllerSettings back;
  model.PagesToSettings(back);
  // Times of day pass through a date and back; the rest is exact.
  EXPECT_NEAR(back.ReconnectExceptionStart, s.ReconnectExceptionStart, 1e-9);
  EXPECT_NEAR(back.ReconnectExceptionEnd, s.ReconnectExceptionEnd, 1e-9);
  EXPECT_NEAR(back.ReconnectPermExceptionStart, s.ReconnectPermExceptionStart, 1e-9);
  EXPECT_NEAR(back.ReconnectPermExceptionEnd, s.ReconnectPermExceptionEnd, 1e-9);
  // With the four times copied over, the whole-struct comparison checks every other field exactly.
  back.ReconnectExceptionStart = s.ReconnectExceptionStart;
  back.ReconnectExceptionEnd = s.ReconnectExceptionEnd;
  back.ReconnectPermExceptionStart = s.ReconnectPermExceptionStart;
  back.ReconnectPermExceptionEnd = s.ReconnectPermExceptionEnd;
  EXPECT_EQ(back, s);
}

TEST(SettingsPagesTest, EditsAreTidiedAndInvalidNumbersFallBack) {
  SettingsPagesModel model;
  model.SettingsToPages(server::ControllerSettings{}, kToday);
  SettingsPages& p = model.pages();
  p.Edit_Account = "  trader9 \t";
  p.Edit_Host = " secret ";
  p.Edit_ReconnectTimer = "soon";
  p.DTP_ServerReset_From = kDate + 0.75;
  p.Edit_Route = " ISLD ";
  p.Edit_PingSite = " 127.0.0.1 ";
  p.Edit_Forex_Start_Hour = "";
  p.Edit_Forex_Start_Minute = "x";
  p.Edit_Forex_End_Hour = "1.5";
  p.Edit_Forex_End_Minute = "45 ";
  p.CB_AcceptOrders = false;
  p.CB_AutoConnect = false;

  // s starts with values unlike the fallbacks (start hour 1, end minute 1, timer 8), so the
  // results show that invalid entries take fixed values instead of keeping what s held.
  server::ControllerSettings s;
  s.MBForexStartTimeHour = 1;
  s.MBForexEndTimeMinute = 1;
  s.ReconnectTimer = 8;
  model.PagesToSettings(s);
  // The account is trimmed of spaces and tabs and upper-cased, the password and route are only
  // trimmed, and the ping site keeps its spaces.
  EXPECT_EQ(s.Username, "TRADER9");
  EXPECT_EQ(s.Password, "secret");
  EXPECT_EQ(s.ReconnectTimer, 1);
  // Only the time-of-day fraction of the picker is kept: kDate + 0.75 gives 0.75, which is 18:00.
  EXPECT_NEAR(s.ReconnectExceptionStart, 0.75, 1e-9);
  EXPECT_EQ(s.Route, "ISLD");
  EXPECT_EQ(s.PingSite, " 127.0.0.1 ");
  // The forex edits fall back field by field: an empty start hour gives 16, "x" gives 30, "1.5"
  // gives 18, and "45 " with its trailing space gives 30, so numbers are not trimmed before
  // parsing.
  EXPECT_EQ(s.MBForexStartTimeHour, 16);
  EXPECT_EQ(s.MBForexStartTimeMinute, 30);
  EXPECT_EQ(s.MBForexEndTimeHour, 18);
  EXPECT_EQ(s.MBForexEndTimeMinute, 30);
  // The top boxes act on their own click, and new forex hours wait for the
  // next start.
  EXPECT_TRUE(s.AcceptOrders);
  EXPECT_TRUE(s.AutoConnect);
  EXPECT_EQ(s.ForexSessionStart, server::ControllerSettings{}.ForexSessionStart);
}

TEST(SettingsPagesTest, RefreshDoesNotReenterItself) {
  server::ControllerSettings first;
  first.Route = "FIRST";
  server::ControllerSettings second;
  second.Route = "SECOND";

  // The callback needs the model's address before the model exists, so it reads this pointer,
  // which is set just after construction.
  SettingsPagesModel* model_ptr = nullptr;
  std::vector<bool> nested_results;
  SettingsPagesModel model([&](const SettingsPages&) {
    nested_results.push_back(model_ptr->SettingsToPages(second, kToday));
  });
  model_ptr = &model;

  EXPECT_TRUE(model.SettingsToPages(first, kToday));
  EXPECT_EQ(nested_results, std::vector<bool>{false});
  EXPECT_EQ(model.pages().Edit_Route, "FIRST");

  // Once the refresh has ended, the next one runs (and is itself guarded).
  EXPECT_TRUE(model.SettingsToPages(second, kToday));
  EXPECT_EQ(model.pages().Edit_Route, "SECOND");
  // The second refresh fired the callback again, and its nested call was refused too, leaving two
  // false entries.
  EXPECT_EQ(nested_results, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace controller
