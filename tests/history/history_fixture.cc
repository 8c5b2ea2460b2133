/*
 * Drives the history tests' simulated world. The constructor builds the broker simulator on the
 * harness clock and broker loop, logs on, routes history-manager events to a new
 * HistoryRequestDispatcher and schedules the queued-notice task. Run advances the clock in steps;
 * after each step it steps the simulator, pumps broker events and window posts until quiet, and
 * drains the host feed's history queue into Answer records. The destructor undoes this in reverse:
 * listener, dispatcher, advise cookie, then a last collect.
 */
#include "history_fixture.h"

#include <algorithm>

namespace history::testing {

brokersim::SimulatorConfig HistoryConfig() {
  brokersim::SimulatorConfig config;
  config.utc_offset_minutes = 0;
  return config;
}

// h and broker_loop are declared before sim, so both already exist when Create receives them.
HistoryTest::HistoryTest(brokersim::SimulatorConfig config)
    : sim(brokersim::Simulator::Create(h.clock, broker_loop, std::move(config))) {
  mgr = sim->ComMgr();
  EXPECT_TRUE(mgr->Logon(brokersdk::kLogonMember, "DEMOUSER", "demo", 0));
  h.broker.HistMgr = mgr->GetHistMgr();
  hist_cookie_ = h.broker.HistMgr->Advise(&h.broker.HistMgrEvents);
  history = std::make_unique<HistoryRequestDispatcher>(h.context, &feed, streaming);
  h.broker.HistMgrEvents.SetListener(history.get());
  // The queued notices every 2500 ms, as the controller adds them.
  h.context.AddTask(server::kMsgHistoryNotice, 2500, true, 0);
  Run(100);
}

HistoryTest::~HistoryTest() {
  h.broker.HistMgrEvents.SetListener(nullptr);
  history.reset();
  h.broker.HistMgr->Unadvise(hist_cookie_);
  Collect();
}

void HistoryTest::Pump() {
  for (int round = 0; round < 100; ++round) {
    const std::size_t before = h.window.Accepted().size();
    const std::size_t events = broker_loop.RunUntilIdle();
    h.DeliverPosts();
    // Quiet means a round ran no broker events and added no accepted post; the 100-round cap ends
    // a cycle that never settles.
    if (events == 0 && h.window.Accepted().size() == before) return;
  }
}

// The last step is shortened, so Run(60) steps 25, 25 and 10 ms; a failed clock advance ends the
// loop through ASSERT_TRUE.
void HistoryTest::Run(std::uint32_t ms, std::uint32_t step_ms) {
  for (std::uint32_t done = 0; done < ms; done += step_ms) {
    ASSERT_TRUE(h.RunFor(std::min(step_ms, ms - done)));
    sim->Step();
    Pump();
    Collect();
  }
}

void HistoryTest::RunTo(std::uint32_t tick) {
  // The difference is signed, so a target already reached or passed gives zero or less and runs
  // nothing.
  const std::int32_t left = runtime::TickDiff(tick, h.clock.TickCount());
  if (left > 0) Run(static_cast<std::uint32_t>(left));
}

bool HistoryTest::RunUntil(const std::function<bool()>& done, std::uint32_t limit_ms) {
  // done is checked before each 25 ms run, so a limit of 1000 allows at most 40 runs.
  for (std::uint32_t spent = 0; spent < limit_ms && !done(); spent += 25) Run(25);
  return done();
}

bool HistoryTest::HasFinalAnswer(std::int32_t tag) {
  for (const Answer& a : answers()) {
    if (a.tag == tag && !a.queued_notice && a.more_data == 0) return true;
  }
  return false;
}

std::vector<testsupport::RecordedPost> HistoryTest::PostsOf(std::uint32_t msg) {
  std::vector<testsupport::RecordedPost> out;
  for (const auto& post : h.window.Accepted()) {
    if (post.msg == msg) out.push_back(post);
  }
  return out;
}

void HistoryTest::Collect() {
  hostfeed::JobList jobs;
  if (!feed.history_queue().TakeAll(jobs)) return;
  while (hostfeed::TDataStreamJob* job = jobs.PopFront()) {
    Answer a;
    a.tag = job->Tag;
    a.kind = job->HistoryKind;
    a.queued_notice = job->QueuedNotice;
    a.request_date = job->RequestDate;
    a.record_count = job->RecordCount;
    a.more_data = job->MoreData;
    // The tick is the moment of collection, always at a step boundary, not the moment the job was
    // queued.
    a.tick = h.clock.TickCount();
    if (const auto* ids = job->FieldIds.TryGet<std::vector<std::int32_t>>()) a.fields = *ids;
    if (const auto* values = job->Values.TryGet<com::Matrix<double>>()) {
      EXPECT_LE(job->RecordCount, values->rows());
      // Only the first RecordCount rows are copied; the matrix may hold more.
      for (int r = 0; r < std::min(job->RecordCount, values->rows()); ++r) {
        std::vector<double> row;
        for (int c = 0; c < values->columns(); ++c) row.push_back(values->at(r, c));
        a.rows.push_back(std::move(row));
      }
    } else {
      EXPECT_TRUE(job->Values.IsEmpty()) << job->Values.DebugString();
      EXPECT_EQ(job->RecordCount, 0);
    }
    answers_.push_back(std::move(a));
    feed.DisposeJob(job);
  }
}

}  // namespace history::testing
