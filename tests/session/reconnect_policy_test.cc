#include <gtest/gtest.h>

#include "brokersdk/codes.h"
#include "runtime/datetime.h"
#include "session/reset_windows.h"
#include "session_fixture.h"
#include "timeutil/time_tools.h"

namespace session::testing {
namespace {

using runtime::EncodeDateTime;
using runtime::EncodeTime;

// The computer is in Chicago; New York is an hour ahead, except for the hour
// of each clock change when the two zones differ by two hours or none.
timeutil::TimeZoneRecord ChicagoRule() {
  timeutil::TimeZoneRecord r;
  r.Bias = 360;
  r.DaylightBias = -60;
  r.DaylightDate.Month = 3;
  r.DaylightDate.Day = 2;
  r.DaylightDate.Hour = 2;
  r.StandardDate.Month = 11;
  r.StandardDate.Day = 1;
  r.StandardDate.Hour = 2;
  return r;
}

struct WindowCase {
  const char* name;
  runtime::TDateTime local;  // Chicago
  bool nightly;
  bool perm;
};

class ResetWindowsTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ResetWindowsTest, AreReadInNewYorkTime) {
  static const timeutil::TimeTools tools(ORDERSERVER_PROGRAM_DIR, ChicagoRule(), 2012);
  const WindowCase& c = GetParam();
  runtime::ManualClock clock(1000, c.local);
  server::ControllerSettings settings;
  const ResetWindows windows(clock, settings, [](runtime::TDateTime local) {
    return tools.NewYork().UniversalToLocal(tools.Local().LocalToUniversal(local));
  });
  EXPECT_EQ(windows.InNightlyResetWindow(), c.nightly);
  EXPECT_EQ(windows.InPermResetWindow(), c.perm);
  clock.Release();
}

runtime::TDateTime At(int y, int mo, int d, int h, int mi) {
  return EncodeDateTime({y, mo, d, h, mi, 0, 0});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResetWindowsTest,
    ::testing::Values(WindowCase{"TuesdayMorning", At(2012, 3, 6, 9, 0), false, false},
                      // 22:52 in Chicago is 23:52 in New York: inside the nightly window.
                      WindowCase{"NightlyByNewYorkTime", At(2012, 3, 6, 22, 52), true, false},
                      WindowCase{"NightlyAfterMidnight", At(2012, 3, 6, 23, 5), true, false},
                      WindowCase{"NightlyEnded", At(2012, 3, 6, 23, 15), false, false},
                      WindowCase{"FridayEvening", At(2012, 3, 9, 22, 30), false, false},
                      WindowCase{"SaturdayAllDay", At(2012, 3, 10, 12, 0), true, false},
                      // 04:50 in Chicago is 05:50 in New York: the permission window.
                      WindowCase{"PermissionByNewYorkTime", At(2012, 3, 7, 4, 50), false, true},
                      WindowCase{"PermissionEnded", At(2012, 3, 7, 6, 35), false, false},
                      // On the day daylight time starts, 04:50 in Chicago (already daylight
                      // time) is still 05:50 in New York.
                      WindowCase{"PermissionOnTheChangeDay", At(2012, 3, 11, 4, 50), false, true},
                      // In November, 23:55 in Chicago after the change back is 00:55 in
                      // New York: past the nightly window.
                      WindowCase{"AfterTheChangeBack", At(2012, 11, 4, 23, 55), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResetWindowsSettingsTest, ANightlyWindowThatStartsBeforeItEndsCoversTheDay) {
  runtime::ManualClock clock(1000, At(2012, 3, 6, 12, 0));
  server::ControllerSettings settings;
  settings.ReconnectExceptionStart = EncodeTime(1, 0, 0, 0);
  settings.ReconnectExceptionEnd = EncodeTime(2, 0, 0, 0);
  const ResetWindows windows(clock, settings, [](runtime::TDateTime t) { return t; });
  EXPECT_TRUE(windows.InNightlyResetWindow());
  // A converter that fails leaves both windows closed.
  const ResetWindows broken(clock, settings, [](runtime::TDateTime) -> runtime::TDateTime {
    throw std::runtime_error("no zone tools");
  });
  EXPECT_FALSE(broken.InNightlyResetWindow());
  EXPECT_FALSE(broken.InPermResetWindow());
  clock.Release();
}

// The watchdog with ReconnectTimer 5, the host processing orders and the
// order server lost 30 seconds after the first run. The scheduler's own
// internet check is switched off so that every 5041 comes from the policy.
struct WatchdogCase {
  const char* name;
  std::function<void(server::ControllerSettings&)> settings;
  bool rechecks;
};

class WatchdogTest : public SessionTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(WatchdogTest, AsksForAnInternetCheckAfterReconnectTimerMinutesOutsideTheWindows) {
  LogIn();
  processing.StartOrderProcessing();
  h.settings.ReconnectTimer = 5;
  GetParam().settings(h.settings);
  h.context.DisableTask(server::kMsgInternetCheck);
  Dispatch(server::kMsgReconnectWatchdog);  // all healthy: the start of the count
  Run(30000, 500);
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());
  Run(2000, 500);  // the loss itself asks for one check, outside the windows

  std::size_t mark = Mark();
  Run(4 * 60000 - 32000 + 1500, 500);  // the runs at minutes 1 to 4
  EXPECT_EQ(CountPosts(server::kMsgInternetCheck, mark), 0);
  mark = Mark();
  Run(60000, 500);  // the run at minute 5
  EXPECT_EQ(CountPosts(server::kMsgInternetCheck, mark), GetParam().rechecks ? 1 : 0);
  mark = Mark();
  Run(60000, 500);  // and every minute after
  EXPECT_EQ(CountPosts(server::kMsgInternetCheck, mark), GetParam().rechecks ? 1 : 0);

  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok());
  Run(2000, 500);
  Run(60000, 500);  // this run sees every server healthy again
  mark = Mark();
  Run(60000, 500);
  EXPECT_EQ(CountPosts(server::kMsgInternetCheck, mark), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchdogTest,
    ::testing::Values(WatchdogCase{"OutsideTheWindows", [](server::ControllerSettings&) {}, true},
                      WatchdogCase{"NightlyWindowCoversTheDay",
                                   [](server::ControllerSettings& s) {
                                     s.ReconnectExceptionStart = EncodeTime(1, 0, 0, 0);
                                     s.ReconnectExceptionEnd = EncodeTime(2, 0, 0, 0);
                                   },
                                   false},
                      WatchdogCase{"InsideThePermissionWindow",
                                   [](server::ControllerSettings& s) {
                                     s.ReconnectPermExceptionStart = EncodeTime(11, 0, 0, 0);
                                     s.ReconnectPermExceptionEnd = EncodeTime(13, 0, 0, 0);
                                   },
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

struct WatchdogConnectCase {
  const char* name;
  std::function<void(SessionTest&)> before;
  bool auto_connect;
  bool connects;
};

class WatchdogConnectCases : public SessionTest,
                             public ::testing::WithParamInterface<WatchdogConnectCase> {};

TEST_P(WatchdogConnectCases, RequestsAConnectWhileNotLoggedIn) {
  const WatchdogConnectCase& c = GetParam();
  c.before(*this);
  h.settings.AutoConnect = c.auto_connect;
  ASSERT_TRUE(h.RunFor(100));  // what the attempt posted is out of the way
  Pump();
  const std::size_t mark = Mark();
  Dispatch(server::kMsgReconnectWatchdog);
  ASSERT_TRUE(h.RunFor(1100));
  EXPECT_EQ(h.MessagesSince(mark), c.connects ? std::vector<std::uint32_t>{server::kMsgConnect}
                                              : std::vector<std::uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchdogConnectCases,
    ::testing::Values(WatchdogConnectCase{"AfterARefusedLogin",
                                          [](SessionTest& t) {
                                            t.h.settings.Password = "wrong";
                                            t.Connect();
                                          },
                                          true, true},
                      // No internet at the first attempt: nothing was made yet, so the
                      // watchdog keeps trying.
                      WatchdogConnectCase{"BeforeAnyAttempt", [](SessionTest&) {}, true, true},
                      WatchdogConnectCase{"AutoConnectOff", [](SessionTest&) {}, false, false},
                      WatchdogConnectCase{"BrokerSoftwareMissing",
                                          [](SessionTest& t) {
                                            t.h.broker.CoMbtComMgr = nullptr;
                                            t.Connect();
                                          },
                                          true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ForcedReconnectCase {
  const char* name;
  bool allowed;
  int cycles;
};

class ForcedReconnectTest : public SessionTest,
                            public ::testing::WithParamInterface<ForcedReconnectCase> {};

TEST_P(ForcedReconnectTest, IsThrottledToOneRequestInSixSeconds) {
  LogIn();
  h.settings.ForceReconnectQuoteServer = GetParam().allowed;
  const std::size_t lines = h.log.LineCount();
  Dispatch(server::kMsgReconnectQuoteServer);  // t
  Run(2000);
  Dispatch(server::kMsgReconnectQuoteServer);  // t + 2 s: too soon
  Run(5000);
  Dispatch(server::kMsgReconnectQuoteServer);  // t + 7 s
  Run(2000);
  int drops = 0;
  const std::vector<std::string> all = LogLines();
  for (std::size_t i = lines; i < all.size(); ++i) drops += all[i] == "Quote Server disconnected";
  EXPECT_EQ(drops, GetParam().cycles);
  EXPECT_EQ(session->state().QuoteServerStatus, brokersdk::kHealthOk);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForcedReconnectTest,
                         ::testing::Values(ForcedReconnectCase{"Allowed", true, 2},
                                           ForcedReconnectCase{"NotAllowed", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace session::testing
