// The history requests over the simulated brokerage: one request at a time
// with its re-posts, the look-back limits and refusals, the answers of each
// kind, tick chunks with their hold-back and window moves, queued notices,
// cancels and the broker's error events.
#include "history/history_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "history/history_kinds.h"
#include "history_fixture.h"
#include "hostfeed/field_codes.h"
#include "runtime/datetime.h"

namespace history::testing {
namespace {

using runtime::EncodeDate;

// The test clock stands on Wednesday 15 March 2023, 12:00.
const double kNow = 45000.5;
// Both days lie before the clock's day, kTuesday just one day back.
const double kTuesday = EncodeDate(2023, 3, 14);
const double kMonday = EncodeDate(2023, 3, 13);

// Counts the answers of one tag that are queued notices, or, by default, that are real answers.
int Count(const std::vector<Answer>& answers, std::int32_t tag, bool notices = false) {
  return static_cast<int>(std::count_if(answers.begin(), answers.end(), [&](const Answer& a) {
    return a.tag == tag && a.queued_notice == notices;
  }));
}

// The delayed queue looks for due messages every 20 ms, so a delayed post
// arrives up to that much after its delay.
constexpr std::uint32_t kQueueSlackMs = 20;

TEST_F(HistoryTest, OnlyTheFirstRequestPostsAndTheNextWaitsForTheRunningOne) {
  const std::size_t mark = h.window.Accepted().size();
  const std::uint32_t t0 = h.clock.TickCount();
  history->RequestHistory("IBM", kKindMinute, kTuesday, 1);
  history->RequestHistory("MSFT", kKindMinute, kMonday, 2);
  // 75 ms covers the 50 ms delay of the first work post plus the queue's 20 ms slack.
  Run(75);
  const auto first = PostsOf(server::kMsgWorkHistoryRequests);
  ASSERT_EQ(first.size(), 1u) << "the second request posts nothing";
  EXPECT_GE(first[0].tick - t0, 50u);
  EXPECT_LE(first[0].tick - t0, 50u + kQueueSlackMs);
  EXPECT_EQ(history->RunningCount(), 1);
  EXPECT_EQ(history->WaitingCount(), 1);

  // The first request must finish within 1000 ms, yet the second still waits until the next look.
  ASSERT_TRUE(RunUntil([&] { return HasFinalAnswer(1); }, 1000));
  // The next look comes 4000 ms after the first was sent; the first has
  // finished by then, so the second goes to the broker.
  RunTo(first[0].tick + 4000 - 25);
  // 25 ms before the look the second request still waits; 25 ms after it, slack included, it has
  // been sent.
  EXPECT_EQ(history->WaitingCount(), 1);
  RunTo(first[0].tick + 4000 + kQueueSlackMs + 25);
  EXPECT_EQ(history->WaitingCount(), 0);
  EXPECT_EQ(history->RunningCount(), 1);
  ASSERT_TRUE(RunUntil([&] { return HasFinalAnswer(2); }, 1000));
  const auto posts = h.MessagesSince(mark);
  // Two work posts in all, one per request sent; the second request's arrival added none.
  EXPECT_EQ(std::count(posts.begin(), posts.end(), server::kMsgWorkHistoryRequests), 2);
}

// A 6000 ms answer keeps a request running past the first 4000 ms look.
class SlowBrokerTest : public HistoryTest {
 public:
  static brokersim::SimulatorConfig Slow() {
    brokersim::SimulatorConfig config = HistoryConfig();
    config.history_latency_ms = 6000;
    return config;
  }
  SlowBrokerTest() : HistoryTest(Slow()) {}
};

TEST_F(SlowBrokerTest, WhileARequestRunsTheNextIsPolledForEvery4000Ms) {
  history->RequestHistory("IBM", kKindDaily, kTuesday, 1);
  history->RequestHistory("IBM", kKindDaily, kMonday, 2);
  Run(75);
  const std::uint32_t sent = PostsOf(server::kMsgWorkHistoryRequests).at(0).tick;
  // At the first look the first request is still running, so the second stays waiting.
  RunTo(sent + 4000 + kQueueSlackMs + 25);
  EXPECT_EQ(history->WaitingCount(), 1) << "the first still runs at the first look";
  EXPECT_FALSE(HasFinalAnswer(1));
  ASSERT_TRUE(RunUntil([&] { return HasFinalAnswer(1); }, 3000));
  // The second look comes another 4000 ms on; the first request finished in between, about 6000 ms
  // after it was sent.
  const std::uint32_t second_look = PostsOf(server::kMsgWorkHistoryRequests).at(1).tick;
  EXPECT_GE(second_look - sent, 4000u);
  EXPECT_LE(second_look - sent, 4000u + kQueueSlackMs);
  RunTo(second_look + 4000 - 25);
  EXPECT_EQ(history->WaitingCount(), 1);
  RunTo(second_look + 4000 + kQueueSlackMs + 25);
  // Only the look after the first request finished sends the second, about 8000 ms after the first
  // was sent.
  EXPECT_EQ(history->WaitingCount(), 0) << "sent at the look after the first finished";
}

struct AgeCase {
  const char* what;
  std::int32_t kind;
  double date;
  bool sent;
};

TEST_F(HistoryTest, RequestsBeyondTheLookBackLimitOrOfAnotherKindGetAnEmptyFinalAnswer) {
  // Ages count from the clock at 12:00: a request dated midnight 29 days
  // earlier has age 30 at 10:00 (sent) and 31 at 14:00 (refused).
  const double midnight = std::floor(kNow);
  const AgeCase cases[] = {
      {"tick, age 30", kKindTick, midnight - 29 + 2.0 / 24, true},
      {"tick, age 31", kKindTick, midnight - 29 - 2.0 / 24, false},
      {"minute, age 366", kKindMinute, midnight - 365 + 2.0 / 24, true},
      {"minute, age 367", kKindMinute, midnight - 365 - 2.0 / 24, false},
      {"daily, age 5475", kKindDaily, midnight - 5474 + 2.0 / 24, true},
      {"daily, age 5476", kKindDaily, midnight - 5474 - 2.0 / 24, false},
      {"a future day, age 1", kKindTick, midnight + 3, true},
      {"kind 2", 2, kTuesday, false},
      {"kind -1", -1, kTuesday, false},
      {"kind 4", 4, kTuesday, false},
      {"not a number", kKindDaily, std::numeric_limits<double>::quiet_NaN(), false},
      {"after year 9999", kKindDaily, EncodeDate(9999, 12, 31) + 1, false},
  };
  // Tags start at 101 so each case's answer can be told apart.
  std::int32_t tag = 100;
  for (const AgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ++tag;
    const std::size_t before = answers().size();
    history->RequestHistory("IBM", c.kind, c.date, tag);
    Run(75);
    if (c.sent) {
      EXPECT_EQ(history->RunningCount(), 1);
      EXPECT_EQ(answers().size(), before);
      // Cancelling the sent request frees the running slot, so the next case is not left waiting
      // behind it.
      history->CancelRequest(tag);
    } else {
      EXPECT_EQ(history->RunningCount(), 0);
      // A refused request is answered at once with an empty final answer, and nothing runs.
      ASSERT_EQ(answers().size(), before + 1);
      const Answer& a = answers().back();
      EXPECT_EQ(a.tag, tag);
      EXPECT_EQ(a.record_count, 0);
      EXPECT_EQ(a.more_data, 0);
      EXPECT_TRUE(a.fields.empty());
    }
  }
}

TEST_F(HistoryTest, AFailingBrokerCallRefusesTheRequestAndTheNextFollowsSoon) {
  const auto manager = h.broker.HistMgr;
  h.broker.HistMgr.reset();  // no history manager: every call fails
  history->RequestHistory("IBM", kKindMinute, kTuesday, 1);
  history->RequestHistory("IBM", kKindMinute, kMonday, 2);
  Run(150);
  ASSERT_EQ(answers().size(), 2u) << "the next request follows 50 ms after a refusal";
  EXPECT_EQ(answers()[0].tag, 1);
  EXPECT_EQ(answers()[1].tag, 2);
  EXPECT_EQ(answers()[1].more_data, 0);
  // Restored because the destructor calls Unadvise on this manager.
  h.broker.HistMgr = manager;
}

TEST_F(HistoryTest, DailyBarsCoverTheRequestsYearOldestFirst) {
  history->RequestHistory("IBM", kKindDaily, EncodeDate(2022, 3, 15), 5);
  ASSERT_TRUE(RunUntil([&] { return HasFinalAnswer(5); }, 1000));
  ASSERT_EQ(answers().size(), 1u);
  const Answer& a = answers()[0];
  EXPECT_EQ(a.request_date, static_cast<std::int32_t>(EncodeDate(2022, 3, 15)));
  EXPECT_EQ(a.fields, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 6, 8}));
  // The answer spans the whole calendar year of the requested day, oldest row first, not just the
  // year up to that day.
  EXPECT_EQ(a.record_count, 260) << "every weekday of 2022";
  ASSERT_EQ(a.rows.size(), 260u);
  EXPECT_EQ(a.rows.front()[0], EncodeDate(2022, 1, 3));
  EXPECT_EQ(a.rows.back()[0], EncodeDate(2022, 12, 30));
  for (std::size_t i = 1; i < a.rows.size(); ++i) {
    EXPECT_LT(a.rows[i - 1][0], a.rows[i][0]) << "row " << i;
    EXPECT_EQ(a.rows[i][6], 0);
  }
}

TEST_F(HistoryTest, MinuteBarsCoverTheRequestsDayInTheBrokersOrder) {
  // The 0.7-day time on the request is dropped: request_date and every row fall on that day.
  history->RequestHistory("IBM", kKindMinute, kTuesday + 0.7, 6);
  ASSERT_TRUE(RunUntil([&] { return HasFinalAnswer(6); }, 1000));
  const Answer& a = answers().at(0);
  EXPECT_EQ(a.request_date, static_cast<std::int32_t>(kTuesday));
  EXPECT_EQ(a.fields, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 6}));
  ASSERT_GT(a.record_count, 300);
  EXPECT_EQ(a.rows.front()[0], kTuesday + 9.5 / 24) << "the session opens at 9:30";
  for (std::size_t i = 1; i < a.rows.size(); ++i) {
    EXPECT_LT(a.rows[i - 1][0], a.rows[i][0]);
    EXPECT_EQ(std::floor(a.rows[i][0]), kTuesday);
  }
}

TEST_F(HistoryTest, AnUnknownSymbolsErrorIsLoggedAndAnsweredEmpty) {
  history->RequestHistory("NOT A SYMBOL", kKindMinute, kTuesday, 7);
  ASSERT_TRUE(RunUntil([&] { return HasFinalAnswer(7); }, 1000));
  EXPECT_EQ(answers().at(0).record_count, 0);
  const auto lines = LogLines();
  ASSERT_FALSE(lines.empty());
  // The log line carries the request's tag and the broker's error code.
  EXPECT_EQ(lines.back(),
            "hist request 7 error " + std::to_string(brokersdk::kHistoryErrorUnknownSymbol));
  EXPECT_EQ(history->RunningCount(), 0);
}

TEST_F(SlowBrokerTest, EventsWithANegativeOrUnknownIdChangeNothing) {
  history->RequestHistory("IBM", kKindMinute, kTuesday, 7);
  Run(75);
  ASSERT_EQ(history->RunningCount(), 1);
  const std::size_t log_lines = LogLines().size();
  // Only id 7 is running; -7 and 8 exercise the negative and unknown-id paths.
  h.broker.HistMgrEvents.OnError(-7, 0, 3);
  EXPECT_EQ(LogLines().size(), log_lines) << "a negative id is not even logged";
  h.broker.HistMgrEvents.OnError(8, 0, 3);
  EXPECT_EQ(LogLines().back(), "hist request 8 error 3");
  // Data events with unmatched ids are dropped, a null result included.
  h.broker.HistMgrEvents.OnData(-7, nullptr);
  h.broker.HistMgrEvents.OnData(8, nullptr);
  Run(25);
  EXPECT_EQ(history->RunningCount(), 1);
  EXPECT_TRUE(answers().empty());
  // An answer without a result object ends the running request empty.
  h.broker.HistMgrEvents.OnData(7, nullptr);
  // No Run is needed: the answer is queued during OnData, and answers() collects it directly.
  EXPECT_TRUE(HasFinalAnswer(7));
  EXPECT_EQ(history->RunningCount(), 0);
}

TEST_F(SlowBrokerTest, QueuedNoticesGoOutEvery2500MsForWaitingRequestsWhileStreaming) {
  history->RequestHistory("IBM", kKindMinute, kTuesday, 1);  // runs for 6000 ms
  history->RequestHistory("MSFT", kKindMinute, kMonday, 2);
  history->RequestHistory("INTC", kKindDaily, kMonday + 0.6, 3);
  // 2600 ms is longer than one notice period, yet with streaming off nothing is sent.
  Run(2600);
  EXPECT_TRUE(answers().empty()) << "not streaming: no notices";

  streaming.Active = true;
  // 5000 ms of streaming covers two 2500 ms notice periods.
  Run(5000);
  std::vector<std::uint32_t> ticks;
  for (const Answer& a : answers()) {
    if (a.tag == 1) {
      EXPECT_FALSE(a.queued_notice) << "the running request is not waiting";
      continue;
    }
    ASSERT_TRUE(a.queued_notice);
    EXPECT_EQ(a.more_data, 1);
    EXPECT_EQ(a.record_count, 0);
    EXPECT_TRUE(a.fields.empty());
    EXPECT_TRUE(a.rows.empty());
    if (a.tag == 3) {
      // kMonday + 0.6 is reported as the next day's number, so notices round the date where real
      // answers truncate it.
      EXPECT_EQ(a.request_date, static_cast<std::int32_t>(kMonday) + 1) << "rounded";
      ticks.push_back(a.tick);
    }
  }
  ASSERT_EQ(ticks.size(), 2u);
  // Notice ticks are read at step boundaries, so the period shows as exactly 2500.
  EXPECT_EQ(ticks[1] - ticks[0], 2500u);
  EXPECT_EQ(Count(answers(), 2, true), 2);
  EXPECT_EQ(answers()[0].tag, 2) << "in queue order";

  // A cancelled waiting request gets neither notices nor an answer.
  history->CancelRequest(2);
  EXPECT_EQ(LogLines().back(), "cancel 2");
  // A full period after the cancel adds no notice for tag 2.
  Run(2500);
  EXPECT_EQ(Count(answers(), 2, true), 2);
  streaming.Active = false;
  // With streaming off, tag 3 runs in its turn, while tag 2 never gets a real answer.
  ASSERT_TRUE(RunUntil([&] { return HasFinalAnswer(3); }, 30000));
  EXPECT_EQ(Count(answers(), 2), 0);
}

// A day of 60,000 ticks comes in three chunks.
class TickChunkTest : public HistoryTest {
 public:
  static brokersim::SimulatorConfig Dense() {
    brokersim::SimulatorConfig config = HistoryConfig();
    // Sixty thousand ticks a day is more than one chunk holds, so one day needs several chunks.
    config.history_ticks_per_day = 60000;
    return config;
  }
  TickChunkTest() : HistoryTest(Dense()) {}

  // The good ticks of the day straight from the broker, newest first, as
  // rows of time, price, size and the host's kind code.
  std::vector<std::vector<double>> WholeDay(double day) {
    std::vector<com::Variant> args{
        com::Variant("IBM"),   com::Variant(99),      com::Variant(0),    com::Variant(day),
        com::Variant(day + 1), com::Variant(1000000), com::Variant(false)};
    struct Catch final : brokersdk::IMbtHistMgrEvents {
      std::shared_ptr<brokersdk::HistoryResult> result;
      void OnData(std::int32_t, std::shared_ptr<brokersdk::HistoryResult> r) override {
        result = r;
      }
      void OnError(std::int32_t, std::int32_t, std::int32_t) override {}
    } sink;
    // Events go to a local sink while the direct request runs, so the dispatcher never sees this
    // answer; its listener is put back afterwards.
    h.broker.HistMgrEvents.SetListener(&sink);
    // The arguments cover the whole day, from day to day + 1.
    h.broker.HistMgr->GetTickRequester()->Invoke("sendRequest", args);
    Run(250);
    h.broker.HistMgrEvents.SetListener(history.get());
    std::vector<std::vector<double>> rows;
    if (!sink.result) return rows;
    for (int i = 0; i < sink.result->ResultCount(); ++i) {
      sink.result->SelectRecord(i);
      if (sink.result->Filter() != 0) continue;
      const int kind = sink.result->RecordKind();
      // The rows take the layout of the dispatcher's tick rows, so the two can be compared whole.
      rows.push_back({sink.result->Time(), sink.result->Price(),
                      static_cast<double>(sink.result->Size()),
                      kind == 0   ? 15.0
                      : kind == 1 ? 11.0
                                  : 12.0});
    }
    return rows;
  }
};

TEST_F(TickChunkTest, FullChunksHoldBackTheirLastSecondAndMoveTheWindow) {
  const auto expected = WholeDay(kTuesday);
  // More than 55000 good ticks, so the day cannot fit in one chunk.
  ASSERT_GT(expected.size(), 55000u);
  history->RequestHistory("IBM", kKindTick, kTuesday, 9);
  ASSERT_TRUE(RunUntil([&] { return HasFinalAnswer(9); }, 30000));

  std::vector<std::vector<double>> delivered;
  const auto& chunks = answers();
  ASSERT_GE(chunks.size(), 3u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Answer& a = chunks[i];
    EXPECT_EQ(a.fields, (std::vector<std::int32_t>{0, 15, 16, 28}));
    // Every chunk but the last says that more data follows.
    EXPECT_EQ(a.more_data, i + 1 < chunks.size() ? 1 : 0) << "chunk " << i;
    if (a.more_data == 1) {
      // A full chunk holds back its last second, so its count stays below kTickChunkSize.
      EXPECT_LT(a.record_count, kTickChunkSize) << "the last second is held back";
    }
    delivered.insert(delivered.end(), a.rows.begin(), a.rows.end());
  }
  // Every good tick of the day once, newest first: nothing lost at a chunk's
  // edge, nothing delivered twice.
  ASSERT_EQ(delivered.size(), expected.size());
  // The chunks joined in order equal the direct answer row for row.
  EXPECT_TRUE(delivered == expected);
  // Each next chunk was asked for 4000 ms after the full one arrived.
  const auto next = PostsOf(server::kMsgNextTickChunk);
  // There is one next-chunk post per full chunk, each carrying the tag in wparam.
  ASSERT_EQ(next.size(), chunks.size() - 1);
  for (const auto& post : next) EXPECT_EQ(post.wparam, 9);
  EXPECT_EQ(history->RunningCount(), 0);
}

TEST_F(TickChunkTest, CancellingTheRunningTickRequestStopsItsChunks) {
  history->RequestHistory("IBM", kKindTick, kTuesday, 9);
  // Waits for the first chunk; the request then sits between chunks with its window end moved
  // back.
  ASSERT_TRUE(RunUntil([&] { return !answers().empty(); }, 2000));
  double start = 0, end = 0;
  ASSERT_TRUE(history->RunningWindow(9, start, end));
  EXPECT_EQ(start, kTuesday);
  EXPECT_LT(end, kTuesday + 1) << "the window end moved back";
  history->CancelRequest(9);
  EXPECT_EQ(LogLines().back(), "cancel 9");
  EXPECT_EQ(history->RunningCount(), 0);
  Run(10000);
  // The post queued before the cancel still fires, but the request is gone, so no answer follows.
  EXPECT_EQ(PostsOf(server::kMsgNextTickChunk).size(), 1u) << "the pending chunk request ran";
  EXPECT_EQ(answers().size(), 1u) << "and found nothing to ask for";
}

// A tick answer made up record by record, for the cases the simulated
// brokerage does not produce.
class MadeUpTicks final : public brokersdk::HistoryResult {
 public:
  // Each record sets its own time, millisecond, filter flag and kind; price and size are fixed at
  // 10 and 100.
  struct Tick {
    double time;
    std::int32_t millisecond;
    std::int32_t filter = 0;
    std::int32_t kind = brokersdk::kTickTrade;
  };
  std::vector<Tick> ticks;
  bool released = false;

  brokersdk::HistoryKind Kind() override { return brokersdk::HistoryKind::kTick; }
  std::int32_t ResultCount() override { return static_cast<std::int32_t>(ticks.size()); }
  // at() throws for an index outside ticks.
  void SelectRecord(std::int32_t index) override { selected_ = ticks.at(index); }
  runtime::TDateTime Time() override { return selected_.time; }
  double Open() override { return 0; }
  double High() override { return 0; }
  double Low() override { return 0; }
  double Close() override { return 0; }
  std::int32_t Volume() override { return 0; }
  double Price() override { return 10; }
  std::int32_t Size() override { return 100; }
  std::int32_t RecordKind() override { return selected_.kind; }
  std::int32_t Filter() override { return selected_.filter; }
  std::int32_t Millisecond() override { return selected_.millisecond; }
  // released lets a test check that the result was handed back.
  void ReleaseResult() override { released = true; }

 private:
  Tick selected_{0, 0};
};

// `count` ticks of `day` newest first, ten to a millisecond, in the second
// that starts at `second_ms` of the day, but the last `last_second` of them
// in the second before.
std::shared_ptr<MadeUpTicks> Chunk(double day, int count, int last_second, std::int32_t second_ms) {
  auto result = std::make_shared<MadeUpTicks>();
  const std::int32_t start_ms = second_ms;
  // (i % 1000) / 100 steps from 0 to 9, so 100 records share each millisecond: i = 250 gets
  // start_ms + 997, and a held-back record whose step is 9 gets start_ms - 10.
  for (int i = 0; i < count; ++i) {
    // The newest records share one late second; the last `last_second`
    // records fall into the second before it.
    const std::int32_t ms = i < count - last_second ? start_ms + 999 - (i % 1000) / 100
                                                    : start_ms - 1 - (i % 1000) / 100;
    // ms / kMsPerDay turns the millisecond of the day into a fraction of a day added to day.
    result->ticks.push_back({day + ms / runtime::kMsPerDay, ms});
  }
  return result;
}

TEST_F(SlowBrokerTest, AFullChunkHoldsBackItsLastSecondOrStepsBackASecond) {
  struct Case {
    const char* what;
    int last_second;
    std::int32_t rows;
    std::int32_t second_ms;
  };
  // 15 * 3600000 is 15:00 in milliseconds of the day; 86399000 starts the day's last second.
  const Case cases[] = {
      {"the last 40 records share a second", 40, kTickChunkSize - 40, 15 * 3600000},
      {"the window's last second fills the chunk", 0, kTickChunkSize, 86399000},
      {"an earlier second fills the chunk", 0, kTickChunkSize, 15 * 3600000},
  };
  std::int32_t tag = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++tag;
    history->RequestHistory("IBM", kKindTick, kTuesday, tag);
    Run(75);
    double start = 0, end = 0;
    ASSERT_TRUE(history->RunningWindow(tag, start, end));
    const auto chunk = Chunk(kTuesday, kTickChunkSize, c.last_second, c.second_ms);
    const std::size_t before = answers().size();
    h.broker.HistMgrEvents.OnData(tag, chunk);
    // The result is released as soon as it has been handled.
    EXPECT_TRUE(chunk->released);
    ASSERT_EQ(answers().size(), before + 1);
    const Answer& a = answers().back();
    EXPECT_EQ(a.record_count, c.rows);
    EXPECT_EQ(a.more_data, 1);
    double new_start = 0, new_end = 0;
    ASSERT_TRUE(history->RunningWindow(tag, new_start, new_end));
    EXPECT_EQ(new_start, start);
    if (c.last_second > 0) {
      EXPECT_EQ(new_end, chunk->ticks[kTickChunkSize - c.last_second].time)
          << "the next chunk ends where the held-back second starts";
    } else {
      // A second back, and at least past the chunk's oldest record: the
      // same window again would bring the same chunk again, for ever.
      const double oldest = chunk->ticks.back().time;
      EXPECT_EQ(new_end, std::min(end - 1.0 / 86400, oldest - 1.0 / runtime::kMsPerDay));
      EXPECT_LT(new_end, oldest);
    }
    // Cancelled so the next case starts with no request running.
    history->CancelRequest(tag);
  }
}

TEST_F(SlowBrokerTest, AnEmptyOrTimelessTickAnswerEndsTheRequestEmpty) {
  struct Case {
    const char* what;
    std::vector<MadeUpTicks::Tick> ticks;
  };
  // Records at time 0 end the request as if the answer were empty.
  const Case cases[] = {
      {"no records", {}},
      {"every record at time 0", {{0, 0}, {0, 0}}},
  };
  std::int32_t tag = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++tag;
    history->RequestHistory("IBM", kKindTick, kTuesday, tag);
    Run(75);
    auto result = std::make_shared<MadeUpTicks>();
    result->ticks = c.ticks;
    h.broker.HistMgrEvents.OnData(tag, result);
    EXPECT_TRUE(result->released);
    EXPECT_TRUE(HasFinalAnswer(tag));
    EXPECT_EQ(answers().back().record_count, 0);
    EXPECT_EQ(history->RunningCount(), 0) << "removed from the running requests";
    // 4100 ms passes the 4000 ms chunk delay, and still no next-chunk post appears.
    Run(4100);
    EXPECT_TRUE(PostsOf(server::kMsgNextTickChunk).empty());
  }
}

TEST_F(SlowBrokerTest, TicksOfOtherDaysAndFilteredTicksAreSkippedAndKindsTranslated) {
  history->RequestHistory("IBM", kKindTick, kTuesday, 40);
  Run(75);
  auto result = std::make_shared<MadeUpTicks>();
  const double noon = kTuesday + 0.5;
  // Price and size come from MadeUpTicks as 10 and 100; the last column is the translated kind:
  // ask 12, bid 11, unknown 0.
  result->ticks = {{kTuesday + 2.1, 0},                                 // two days on: skipped
                   {kTuesday + 1.5, 43200000, 0, brokersdk::kTickAsk},  // the next day: kept
                   {noon, 43200000, 1},                                 // filtered
                   {noon, 43200000, 0, brokersdk::kTickBid},
                   {noon, 43200000, 0, 7},  // an unknown kind leaves its cell unset
                   {kTuesday - 0.5, 0}};    // the day before: skipped
  h.broker.HistMgrEvents.OnData(40, result);
  ASSERT_TRUE(HasFinalAnswer(40));
  const Answer& a = answers().back();
  // Three of six remain: the next day's ask, the bid and the unknown kind. The filtered record,
  // the one two days on and the one a day before are skipped.
  ASSERT_EQ(a.record_count, 3);
  EXPECT_EQ(a.rows[0], (std::vector<double>{kTuesday + 1.5, 10, 100, 12}));
  EXPECT_EQ(a.rows[1], (std::vector<double>{noon, 10, 100, 11}));
  EXPECT_EQ(a.rows[2], (std::vector<double>{noon, 10, 100, 0}));
}

}  // namespace
}  // namespace history::testing
