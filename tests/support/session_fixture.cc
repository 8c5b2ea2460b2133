/*
 * Builds the session module over a harness with a scheduler, demo credentials and a simulated
 * broker. Run moves the clock in steps, steps the simulator and then calls Pump. Pump alternates
 * broker events and window posts until a round adds neither.
 */
#include "session_fixture.h"

namespace session::testing {

SessionTest::SessionTest() {
  h.broker.CoMbtComMgr = sim->ComMgrFactory();
  h.settings.Username = "DEMOUSER";
  h.settings.Password = "demo";
  // The test clock is New York time.
  session = std::make_unique<Session>(h.context, processing, internet,
                                      [](runtime::TDateTime local) { return local; });
}

// The session goes first, while the harness and broker it uses are still alive.
SessionTest::~SessionTest() { session.reset(); }

void SessionTest::Pump() {
  // At most 100 rounds, so something that keeps posting cannot hang the test.
  for (int round = 0; round < 100; ++round) {
    const std::size_t before = h.window.Accepted().size();
    const std::size_t events = broker_loop.RunUntilIdle();
    h.DeliverPosts();
    if (events == 0 && h.window.Accepted().size() == before) return;
  }
}

void SessionTest::Run(std::uint32_t ms, std::uint32_t step_ms) {
  // The last step is cut short: Run(60) moves the clock 25, 25, then 10 ms.
  for (std::uint32_t done = 0; done < ms; done += step_ms) {
    ASSERT_TRUE(h.RunFor(std::min(step_ms, ms - done)));
    sim->Step();
    Pump();
  }
}

void SessionTest::Connect() {
  h.messages.Dispatch(server::kMsgConnect, 0, 0);
  Pump();
}

void SessionTest::LogIn() {
  Connect();
  ASSERT_TRUE(session->Connected());
  Run(1500);
  ASSERT_TRUE(session->state().AccountsLoaded);
}

std::vector<std::string> SessionTest::LogLines() {
  std::vector<std::string> lines;
  for (std::string line : h.log.Lines()) {
    const auto at = line.find(" @ ");
    // Drops the " @ <time>" ending so lines compare without timestamps.
    if (at != std::string::npos) line.resize(at);
    lines.push_back(line);
  }
  return lines;
}

int SessionTest::CountPosts(std::uint32_t msg, std::size_t since) {
  int n = 0;
  for (std::uint32_t m : h.MessagesSince(since)) n += m == msg;
  return n;
}

bool SessionTest::InternetTaskEnabled() {
  const auto task = h.scheduler->FindTask(server::kMsgInternetCheck, &h.window);
  // False when the scheduler has no such task for the window.
  return task && task->Enabled;
}

}  // namespace session::testing
