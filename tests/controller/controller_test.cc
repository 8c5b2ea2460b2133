/*
 * Drives a Controller built over fakes: a manual clock, a recording window that logs each posted
 * message with its tick, a view that records questions and tray tips, a host that counts component
 * instances, and a simulated broker on its own message loop. Each test writes or omits
 * ORDERSERVER.INI in a private folder and builds the controller with Make. It then feeds messages
 * through HandleMessage or advances the clock, and checks the posts by their offset from creation.
 * Teardown destroys the controller before the event queue and clock, then waits for every live
 * thread to end.
 */
#include "controller/controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "brokersim/simulator.h"
#include "fake_data_host.h"
#include "fake_host.h"
#include "hostfeed/host_feed.h"
#include "recording_window.h"
#include "runtime/manual_clock.h"
#include "runtime/message_loop.h"
#include "server/messages.h"

namespace controller {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeHost;
using testsupport::RecordingWindow;

// Records what the controller asks of the view. ConfirmClose answers with answer_yes, and
// ShowLoginDialog is counted but always cancelled by returning nothing.
class RecordingView final : public ControllerView {
 public:
  bool ConfirmClose(const std::string& question) override {
    questions.push_back(question);
    return answer_yes;
  }
  void CloseWindow() override { ++closed; }
  void Activate() override {}
  void CreateTrayIcon(const std::string& tip) override { tips.push_back(tip); }
  void SetTrayIcon(TrayImage, const std::string& tip) override { tips.push_back(tip); }
  void RemoveTrayIcon() override { tray_removed = true; }
  void ShowPopupMenu() override {}
  void ShowBrokerViews() override {}
  void HideBrokerViews() override {}
  void RefreshOrdersGrid() override {}
  void RefreshPositionsGrid() override {}
  void RefreshLog() override {}
  void RefreshStatus(const StatusSnapshot&) override {}
  void ColourServerPanel(ServerPanel, bool) override {}
  std::optional<server::LoginAnswer> ShowLoginDialog() override {
    ++login_dialogs;
    return std::nullopt;
  }

  bool answer_yes = true;
  int login_dialogs = 0;
  std::vector<std::string> questions;
  std::vector<std::string> tips;
  int closed = 0;
  bool tray_removed = false;
};

// A reference clock that always reads 41000.25. Setting fail makes Start throw, which lets a test
// check that initialisation still completes.
class FakeReferenceTime final : public server::ReferenceTime {
 public:
  void Start() override {
    ++starts;
    if (fail) throw std::runtime_error("no time servers");
  }
  runtime::TDateTime Now() override { return 41000.25; }
  int starts = 0;
  bool fail = false;
};

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() {
    // A parameterised test's name holds a "/": keep the folder one level deep
    // so that removing it leaves nothing behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder_ = std::filesystem::temp_directory_path() /
              ("controller_test_" + std::to_string(::getpid()) + "_" + name);
    // Removing first clears whatever an earlier run with the same process id and test name left
    // behind.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  ~ControllerTest() override {
    // The controller, which was given the queue and the clock, goes first. The queue is then
    // terminated and the clock released, before a wait of up to ten seconds for live threads. Only
    // after that is the folder removed.
    controller_.reset();
    queue_->Terminate();
    clock_.Release();
    EXPECT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
    std::filesystem::remove_all(folder_);
  }

  void WriteSettings(const std::string& text) {
    // Writes the text as given; callers add the \r\n line ends the file uses.
    std::ofstream(folder_ / "ORDERSERVER.INI") << text;
  }

  Controller& Make(hostfeed::HostFeed* host_feed = nullptr) {
    // The context hands over the fixture's clock, queue, host, view, reference clock, settings
    // path, a callback that counts instance releases, the simulator's factory and the internet
    // state. The last lambda returns local time unchanged.
    ControllerContext context{clock_,
                              *queue_,
                              nullptr,
                              host_,
                              view_,
                              &reference_,
                              folder_ / "ORDERSERVER.INI",
                              [this] { ++instances_released_; },
                              sim_->ComMgrFactory(),
                              &internet_,
                              [](runtime::TDateTime local) { return local; }};
    // host_feed is set after the aggregate, so the default nullptr gives a controller without a
    // feed.
    context.host_feed = host_feed;
    controller_ = std::make_unique<Controller>(std::move(context), window_);
    EXPECT_TRUE(clock_.Settle());
    return *controller_;
  }

  // Offsets from creation at which `msg` was posted to the window.
  std::vector<std::uint32_t> PostedAt(std::uint32_t msg) {
    std::vector<std::uint32_t> at;
    for (const auto& p : window_.Accepted()) {
      // Ticks come from the window's log of accepted posts. Subtracting start_ turns them into
      // offsets from the fixture's creation, such as 1000 for the initialisation post.
      if (p.msg == msg) at.push_back(p.tick - start_);
    }
    return at;
  }

  std::filesystem::path folder_;
  runtime::ManualClock clock_;
  // Members are initialised in declaration order. clock_ must come before start_, queue_, window_
  // and sim_, and pool_ before queue_. sim_ must also precede internet_, whose lambda reads it.
  std::uint32_t start_ = clock_.TickCount();
  runtime::TasEventQueueBuffer pool_{100};
  runtime::TasEventQueueThread* queue_ = runtime::TasEventQueueThread::Create(pool_, clock_);
  RecordingWindow window_{clock_, /*with_handle=*/false};
  FakeHost host_;
  RecordingView view_;
  FakeReferenceTime reference_;
  // The broker: a simulated brokerage whose events run on its own plain loop.
  runtime::MessageLoop sim_loop_;
  std::shared_ptr<brokersim::Simulator> sim_ = brokersim::Simulator::Create(clock_, sim_loop_);
  // The internet state follows the simulator's own connectivity.
  session::FunctionInternetState internet_{[this] { return sim_->InternetConnected(); }};
  int instances_released_ = 0;
  std::unique_ptr<Controller> controller_;
};

TEST_F(ControllerTest, StartsWithTheDefaultsWhenThereIsNoSettingsFile) {
  Controller& c = Make();
  EXPECT_FALSE(c.flags().Closing);
  EXPECT_FALSE(c.flags().Initialized);
  const StatusSnapshot status = c.Status();
  EXPECT_FALSE(status.OrderProcessing);
  EXPECT_FALSE(status.BrokerConnected);
  EXPECT_FALSE(status.OrderServerHealthy || status.QuoteServerHealthy || status.PermServerHealthy);
  EXPECT_EQ(status.OrdersProcessed, 0);
  EXPECT_EQ(c.modules().session.state().QuoteServerStatus, -1);
  // Without a file the defaults hold: ReconnectTimer 1, route MBTX, auto-connect on, and a forex
  // session start of 0.6875, which is 16:30 as a fraction of a day (16.5 / 24).
  EXPECT_EQ(c.Settings().ReconnectTimer, 1);
  EXPECT_EQ(c.Settings().Route, "MBTX");
  EXPECT_TRUE(c.Settings().AutoConnect);
  EXPECT_DOUBLE_EQ(c.Settings().ForexSessionStart, 0.6875);
  EXPECT_EQ(host_.live, 0);
  EXPECT_TRUE(window_.HandleAllocated());  // made before the first delayed posts
  // Creation makes the tray icon once, with the bare tip.
  EXPECT_EQ(view_.tips, (std::vector<std::string>{"OrderServer (MB)"}));
}

TEST_F(ControllerTest, QueuesInitialisationConnectAndWatchdogAtStart) {
  Make();
  // 60100 covers the watchdog post at 60000; initialisation comes at 1000 and connect at 2000.
  ASSERT_TRUE(clock_.RunFor(60100));
  EXPECT_EQ(PostedAt(server::kMsgInitialize), (std::vector<std::uint32_t>{1000}));
  EXPECT_EQ(PostedAt(server::kMsgConnect), (std::vector<std::uint32_t>{2000}));
  EXPECT_EQ(PostedAt(server::kMsgReconnectWatchdog), (std::vector<std::uint32_t>{60000}));
}

TEST_F(ControllerTest, WithoutAutoConnectNoConnectIsQueued) {
  // AutoConnect=0 suppresses only the connect post; initialisation is still queued.
  WriteSettings("AutoConnect=0\r\n");
  Make();
  ASSERT_TRUE(clock_.RunFor(3000));
  EXPECT_TRUE(PostedAt(server::kMsgConnect).empty());
  EXPECT_EQ(PostedAt(server::kMsgInitialize).size(), 1u);
}

TEST_F(ControllerTest, InitialisationStartsTheReferenceClockOnlyWhenAskedAndAlwaysCompletes) {
  Controller& c = Make();
  reference_.fail = true;
  // Start throws here, yet Initialized is set. With the reference clock switched off, a second
  // initialisation does not call Start, so the count stays 1.
  c.HandleMessage(server::kMsgInitialize, 0, 0);
  EXPECT_EQ(reference_.starts, 1);
  EXPECT_TRUE(c.flags().Initialized);

  c.Settings().UseInternetReferenceTime = false;
  c.HandleMessage(server::kMsgInitialize, 0, 0);
  EXPECT_EQ(reference_.starts, 1);
  EXPECT_TRUE(c.flags().Initialized);
}

TEST_F(ControllerTest, TheHostActivityStampTakesTheServersCurrentTime) {
  Controller& c = Make();
  EXPECT_DOUBLE_EQ(c.Status().LastHostActivity, 0);
  c.modules().controller.StampHostActivity();
  // 41000.25 is the fake's reading. Once UseInternetReferenceTime is off, the stamp takes the
  // manual clock instead.
  EXPECT_DOUBLE_EQ(c.Status().LastHostActivity, 41000.25);  // the reference clock
  c.Settings().UseInternetReferenceTime = false;
  c.modules().controller.StampHostActivity();
  EXPECT_DOUBLE_EQ(c.Status().LastHostActivity, clock_.Now());
}

TEST_F(ControllerTest, OrderProcessingHoldsOneHostInstanceAndLogsEachChange) {
  Controller& c = Make();
  orders::OrderProcessing& processing = c.modules().order_processing;
  processing.StartOrderProcessing();
  // Starting twice releases the first host instance and makes a second, so created reaches 2 while
  // live stays 1.
  processing.StartOrderProcessing();  // the first instance is released, a new one made
  EXPECT_EQ(host_.created, 2);
  EXPECT_EQ(host_.live, 1);
  EXPECT_TRUE(c.Status().OrderProcessing);
  processing.StopOrderProcessing();
  EXPECT_EQ(host_.live, 0);
  EXPECT_FALSE(c.Status().OrderProcessing);
  auto lines = c.log().Lines();
  // Three lines, one per call. Each begins with its action and "@ ", followed by a time.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("Start Order Processing @ ", 0), 0u);
  EXPECT_GT(lines[0].size(), std::string("Start Order Processing @ ").size());
  EXPECT_EQ(lines[2].rfind("Stop Order Processing @ ", 0), 0u);
}

TEST_F(ControllerTest, AHostComponentThatCannotBeMadeLeavesTheHolderEmpty) {
  Controller& c = Make();
  host_.refuse_create = true;
  c.modules().order_processing.StartOrderProcessing();
  // Order processing counts as running even when the host refuses to create its component; no
  // instance is held.
  EXPECT_TRUE(c.Status().OrderProcessing);
  EXPECT_EQ(host_.live, 0);
}

TEST_F(ControllerTest, ACloseAnsweredNoChangesNothing) {
  Controller& c = Make();
  view_.answer_yes = false;
  c.RequestClose();
  EXPECT_EQ(view_.questions,
            (std::vector<std::string>{"Are you sure you want to close OrderServer (MB)?"}));
  EXPECT_FALSE(c.flags().Closing);
  // Answering no neither saves the settings nor queues the final close.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "ORDERSERVER.INI"));
  ASSERT_TRUE(clock_.RunFor(100));
  EXPECT_TRUE(PostedAt(server::kMsgFinalClose).empty());
}

// Any process may post the window a message; a final close that no
// confirmed close asked for tells the host nothing and closes nothing.
TEST_F(ControllerTest, AFinalCloseOutsideAConfirmedCloseDoesNothing) {
  Controller& c = Make();
  c.modules().order_processing.StartOrderProcessing();
  c.HandleMessage(server::kMsgFinalClose, 0, 0);
  EXPECT_TRUE(host_.notices.empty());
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_FALSE(c.flags().Closing);
  EXPECT_EQ(view_.closed, 0);
  EXPECT_EQ(host_.live, 1);
}

struct FinalCloseCase {
  bool order_processing;
  bool streaming;
  bool stream_callback;
  std::vector<std::string> notices;
};

class ControllerCloseTest : public ControllerTest,
                            public ::testing::WithParamInterface<FinalCloseCase> {};

TEST_P(ControllerCloseTest, ConfirmedCloseSavesSendsTheFinalNoticesThenTearsDown) {
  // Each case chooses whether order processing and streaming run, and whether the host may make
  // the stream's component. The expected host notices follow from those choices.
  const FinalCloseCase& param = GetParam();
  Controller& c = Make();
  c.HandleMessage(server::kMsgInitialize, 0, 0);
  if (param.order_processing) c.modules().order_processing.StartOrderProcessing();
  if (param.streaming) {
    // refuse_create is set only around StartStreaming, so it affects the stream's component alone.
    host_.refuse_create = !param.stream_callback;
    c.modules().streaming.StartStreaming();
    host_.refuse_create = false;
  }
  c.HandleMessage(server::kMsgCloseSilently, 0, 0);  // 4045: no question
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_TRUE(c.flags().Closing);
  // A confirmed close writes the settings file at once, but the window closes only at the later
  // final close.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "ORDERSERVER.INI"));
  EXPECT_EQ(view_.closed, 0);

  ASSERT_TRUE(clock_.RunFor(100));
  ASSERT_EQ(PostedAt(server::kMsgFinalClose).size(), 1u);
  // From here on every host call fails, and the final close must still finish its teardown.
  host_.fail_calls = true;  // the host's errors are ignored
  c.HandleMessage(server::kMsgFinalClose, 0, 0);
  // OnOrderServerStatusUpdate(0) is sent only when order processing ran, and OnDisconnected() only
  // when a stream component existed.
  EXPECT_EQ(host_.notices, param.notices);
  EXPECT_FALSE(c.modules().streaming.HasStreamCallback());
  EXPECT_EQ(view_.closed, 1);
  EXPECT_TRUE(view_.tray_removed);
  EXPECT_EQ(instances_released_, 1);

  // Delayed posts have stopped.
  c.ShowBrokerViewsLater();
  ASSERT_TRUE(clock_.RunFor(100));
  EXPECT_TRUE(PostedAt(server::kMsgShowBrokerViews).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerCloseTest,
    ::testing::Values(FinalCloseCase{false, false, false, {}},
                      FinalCloseCase{true, false, false, {"OnOrderServerStatusUpdate(0)"}},
                      FinalCloseCase{false, true, true, {"OnDisconnected()"}},
                      FinalCloseCase{false, true, false, {}},
                      FinalCloseCase{
                          true, true, true, {"OnOrderServerStatusUpdate(0)", "OnDisconnected()"}}),
    [](const ::testing::TestParamInfo<FinalCloseCase>& info) {
      // Test names combine "Orders" with "Stream" or "StreamWithoutInstance", or read "Neither"
      // when both are off.
      const FinalCloseCase& c = info.param;
      std::string name = c.order_processing ? "Orders" : "";
      if (c.streaming) name += c.stream_callback ? "Stream" : "StreamWithoutInstance";
      return name.empty() ? std::string("Neither") : name;
    });

// A feed on a clock of its own, so its threads do not count among the
// controller's sleepers; the clock lets them run out before the feed ends.
struct FeedOnOwnClock {
  explicit FeedOnOwnClock(hostfeed::HostDataCallbackFactory& factory) : feed(clock, &factory, 100) {
    clock.Settle(1);
  }
  ~FeedOnOwnClock() { clock.Release(); }
  // After StopThreads: moves the feed's clock on until only the dispose
  // thread is left. A delivery thread may reach its sleep after any one step
  // (on a busy machine, after the first), so each step waits for the threads
  // to end and the next wakes the late ones.
  bool RunOutDeliveryThreads() {
    for (int step = 0; step < 100; ++step) {
      // Each step advances the feed's clock by its inactive sleep interval, then waits up to 200
      // ms for the workers to fall to one. After 100 failed steps the method returns false.
      clock.Advance(hostfeed::kInactiveSleepMs);
      if (feed.WaitForWorkers(1, std::chrono::milliseconds(200))) return true;
    }
    return false;
  }
  static constexpr int kAllThreads = 4;  // dispose, quote, depth, history
  runtime::ManualClock clock;
  hostfeed::HostFeed feed;
};

TEST_F(ControllerTest, StreamingRunsTheDeliveryThreadsAndSendsTheMarkerOnceInitialised) {
  testsupport::FakeDataHost data_host;
  FeedOnOwnClock feed(data_host);
  Controller& c = Make(&feed.feed);
  marketdata::Streaming& streaming = c.modules().streaming;

  // Streaming is refused before initialisation: no threads start and no host component is made.
  streaming.StartStreaming();  // before initialisation: nothing
  EXPECT_FALSE(streaming.StreamingActive());
  EXPECT_FALSE(feed.feed.ThreadsRunning());
  EXPECT_EQ(host_.created, 0);

  c.HandleMessage(server::kMsgInitialize, 0, 0);
  streaming.StartStreaming();
  EXPECT_TRUE(streaming.StreamingActive());
  EXPECT_TRUE(c.Status().Streaming);
  EXPECT_TRUE(streaming.HasStreamCallback());
  EXPECT_TRUE(feed.feed.ThreadsRunning());
  // The marker is the new stream's first job at once, with no post between.
  ASSERT_TRUE(clock_.RunFor(100));
  EXPECT_TRUE(PostedAt(server::kMsgStreamMarker).empty());
  // The feed's own clock is run for 500 with all four feed threads counted. After that, exactly
  // one DeliverQuote call carries the marker record.
  ASSERT_TRUE(feed.clock.RunFor(500, FeedOnOwnClock::kAllThreads));
  const auto calls = data_host.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "DeliverQuote");
  EXPECT_EQ(calls[0].records, std::vector<std::string>{"##MBT## [17] [-1]"});

  streaming.StopStreaming();
  EXPECT_FALSE(streaming.StreamingActive());
  EXPECT_FALSE(streaming.HasStreamCallback());
  // StopStreaming stops the feed's threads, but the delivery threads still have to be run out on
  // the feed's clock.
  EXPECT_FALSE(feed.feed.ThreadsRunning());
  EXPECT_TRUE(feed.RunOutDeliveryThreads()) << "only the dispose thread is left";
}

// Stopping the stream unsubscribes every symbol (quotes, then depth), and a
// second start stops the running stream first.
TEST_F(ControllerTest, StoppingOrRestartingTheStreamUnsubscribesEverySymbol) {
  testsupport::FakeDataHost data_host;
  FeedOnOwnClock feed(data_host);
  Controller& c = Make(&feed.feed);
  c.HandleMessage(server::kMsgInitialize, 0, 0);
  marketdata::Streaming& streaming = c.modules().streaming;
  marketdata::StreamSymbolTable& table = c.modules().market_data.stream();
  // Copies the symbols while holding the table's SymbolLock.
  auto subscribed = [&table] {
    base::MutexLock lock(table.SymbolLock);
    return table.CopySymbols();
  };
  for (const bool restart : {false, true}) {
    streaming.StartStreaming();
    streaming.AddSymbol(com::Variant("IBM"));
    streaming.AddDepthSymbol(com::Variant("MSFT"));
    streaming.AddSymbol(com::Variant("GE"));
    streaming.AddDepthSymbol(com::Variant("GE"));
    // GE is both a quote symbol and a depth symbol, yet it appears once. The list comes back in
    // name order, not in the order the symbols were added.
    ASSERT_EQ(subscribed(), (std::vector<std::string>{"GE", "IBM", "MSFT"}));
    if (restart) {
      // A second start while a stream is running stops that stream first, which empties the table
      // before the new stream begins.
      streaming.StartStreaming();
      EXPECT_TRUE(streaming.StreamingActive());
    } else {
      streaming.StopStreaming();
    }
    EXPECT_TRUE(subscribed().empty()) << (restart ? "restart" : "stop");
  }
  streaming.StopStreaming();
  EXPECT_TRUE(feed.RunOutDeliveryThreads());
}

TEST_F(ControllerTest, AnUnreadableStoredPasswordIsLoggedAndTheRestKept) {
  WriteSettings("Username=demo\r\nProtectedPassword=abc\r\nRoute=ARCA\r\n");
  Controller& c = Make();
  // The username is upper-cased on read and the route is kept; only the password is lost.
  EXPECT_EQ(c.Settings().Username, "DEMO");
  EXPECT_EQ(c.Settings().Route, "ARCA");
  EXPECT_TRUE(c.Settings().Password.empty());
  EXPECT_EQ(c.log().Lines(), (std::vector<std::string>{"Base64: Incorrect string format"}));
  EXPECT_EQ(PostedAt(server::kMsgRefreshLog).size(), 1u);  // the log grid learns of the line
}

// A settings file that exists but cannot be read holds the user's login,
// route and options all the same: the start says so, and the confirmed close
// leaves the file as it is instead of writing the defaults over it.
TEST_F(ControllerTest, ASettingsFileThatCannotBeReadIsReportedAndNeverOverwritten) {
  const std::filesystem::path file = folder_ / "ORDERSERVER.INI";
  // 6 << 30 is 6 GiB, far above the 1048576-byte read limit.
  const std::uintmax_t huge = std::uintmax_t{6} << 30;  // sparse: no disk used
  {
    std::ofstream(file) << "Username=trader\r\nRoute=ARCA\r\n";
    std::filesystem::resize_file(file, huge);
  }
  Controller& c = Make();
  // The file is refused as a whole, so even its username and route go unused.
  EXPECT_EQ(c.Settings(), server::ControllerSettings{});
  ASSERT_EQ(c.log().Lines().size(), 1u);
  EXPECT_NE(c.log().Lines()[0].find(file.string() + " is larger than"), std::string::npos)
      << c.log().Lines()[0];

  c.HandleMessage(server::kMsgCloseSilently, 0, 0);
  EXPECT_TRUE(c.flags().Closing);
  // The close leaves the file's size and content as they were and logs why it did not save.
  EXPECT_EQ(std::filesystem::file_size(file), huge);
  std::ifstream in(file);
  std::string first_line;
  std::getline(in, first_line);
  EXPECT_EQ(first_line, "Username=trader\r");
  ASSERT_EQ(c.log().Lines().size(), 2u);
  EXPECT_EQ(c.log().Lines()[1],
            "The settings file was not written: it could not be read at start: " + file.string());
}

TEST_F(ControllerTest, StatusRefreshSetsTheTrayTip) {
  Controller& c = Make();
  c.HandleMessage(server::kMsgRefreshStatus, 0, 0);
  c.Settings().Username = "DEMOUSER";
  c.Settings().Password = "demo";
  c.Pages().SettingsToPages(c.Settings(), clock_.Now());  // the login reads the pages
  c.HandleMessage(server::kMsgConnect, 0, 0);
  ASSERT_TRUE(c.modules().session.Connected());
  EXPECT_EQ(view_.login_dialogs, 0);  // stored credentials: no dialog
  c.HandleMessage(server::kMsgRefreshStatus, 0, 0);
  // Once connected, the tip gains " - Connected". The earlier refresh, before connecting, added "
  // - Not Connected" as tips[1], after the creation tip at tips[0].
  EXPECT_EQ(view_.tips.back(), "OrderServer (MB) - Connected");
  EXPECT_EQ(view_.tips[1], "OrderServer (MB) - Not Connected");
  // Tray tips are cut to 63 characters.
  EXPECT_EQ(TrayTip(std::string(100, 'x')).size(), 63u);
}

}  // namespace
}  // namespace controller
