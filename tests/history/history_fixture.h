// Shared fixture of the history tests: the dispatcher over a ModuleHarness
// (with a scheduler running the queued-notice task as the controller adds
// it), the simulated brokerage logged in as the broker, and a host feed whose
// history queue the test reads instead of a delivery thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brokersdk/codes.h"
#include "brokersim/simulator.h"
#include "history/history_requests.h"
#include "hostfeed/host_feed.h"
#include "module_harness.h"
#include "runtime/message_loop.h"
#include "server/messages.h"

namespace history::testing {

// One answer as the host would get it.
struct Answer {
  std::int32_t tag = 0;
  std::int32_t kind = 0;
  bool queued_notice = false;
  std::int32_t request_date = 0;
  std::int32_t record_count = 0;
  std::int32_t more_data = 0;
  std::vector<std::int32_t> fields;
  std::vector<std::vector<double>> rows;  // the filled rows only
  std::uint32_t tick = 0;                 // clock tick when it was read
};

brokersim::SimulatorConfig HistoryConfig();

class HistoryTest : public ::testing::Test {
 public:
  explicit HistoryTest(brokersim::SimulatorConfig config = HistoryConfig());
  ~HistoryTest() override;

  // Moves time `ms` forward in steps, stepping the broker and delivering
  // every post and broker event after each step, and collects the answers.
  void Run(std::uint32_t ms, std::uint32_t step_ms = 25);
  // Runs until the clock's tick reaches `tick` (nothing when it has).
  void RunTo(std::uint32_t tick);
  // Runs until `done` holds or `limit_ms` passes; returns `done()`.
  bool RunUntil(const std::function<bool()>& done, std::uint32_t limit_ms);
  // Delivers what is queued (window posts and broker events) until quiet.
  void Pump();

  // The answers handed to the history queue so far.
  const std::vector<Answer>& answers() {
    Collect();
    return answers_;
  }
  bool HasFinalAnswer(std::int32_t tag);
  // Posts of `msg` accepted by the window, with their ticks.
  std::vector<testsupport::RecordedPost> PostsOf(std::uint32_t msg);
  std::vector<std::string> LogLines() { return h.log.Lines(); }

  testsupport::ModuleHarness h{/*with_scheduler=*/true};
  runtime::MessageLoop broker_loop;
  std::shared_ptr<brokersim::Simulator> sim;
  std::shared_ptr<brokersdk::IMbtComMgr> mgr;
  hostfeed::HostFeed feed{runtime::SystemClock::Instance(), nullptr};
  marketdata::StreamingState streaming;
  std::unique_ptr<HistoryRequestDispatcher> history;

 private:
  void Collect();
  std::vector<Answer> answers_;
  std::uint32_t hist_cookie_ = 0;
};

}  // namespace history::testing
