// The orders module's throughput and its book's lookups.
//
//   BM_OrderPipeline          host NewOrder -> request queue -> pump -> the
//                             simulated brokerage -> acknowledgement and fill
//                             events -> status notices into an in-process host
//                             that counts them per reference id. Everything
//                             is the program's own: the system clock, the
//                             delayed-message queue thread and the scheduler,
//                             a message loop with its window dispatching
//                             through the message table, the broker stepped
//                             every 25 ms on the loop's thread. The host keeps
//                             at most 500 orders in flight: market orders of
//                             1, buys and sells by turns, on a frozen, deep
//                             market, so every order fills. Run twice: as the
//                             program runs, and with the delayed-message
//                             queue unpaced (its sleeps only yield), which
//                             shows what the queue's pace costs.
//                             heap_bytes_per_order: the heap in use after
//                             the run less before it, per order: the order
//                             book's records (kept for the life of the
//                             process) and what the brokerage keeps (its
//                             trade tape, up to 20,000 trades a symbol, and
//                             its newest 10,000 orders and history records).
//   BM_DelayedQueueReference  reference: the delayed-message queue alone, its
//                             deliveries per second as the program paces it.
//   BM_BrokerAloneReference   reference: the same orders submitted straight to
//                             the brokerage's order client on the same kind
//                             of loop, counted when the broker removes them
//                             filled; no server in between. Its
//                             heap_bytes_per_order is the brokerage's part.
//   BM_FindByRefId            FindByRefId in a book of one million orders,
//                             ids spread as a host numbers them (1..1e6),
//                             looked up in a scattered order.
//   BM_UnorderedMapReference  reference: the same ids in a
//                             std::unordered_map<int32_t, int32_t>.
//   BM_HeartBeat              the heartbeat's pass over 100,000 orders (the
//                             marker alternates between two callers, so
//                             every pass lists every order), notice included.
//   BM_PlainLoopReference     reference: a loop over the same 100,000 records
//                             collecting their ids into a vector.
//
// Run by hand: build/<preset>/bench/orders_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "allocation_counter.h"
#include "brokersdk/codes.h"
#include "brokersim/simulator.h"
#include "free_running_clock.h"
#include "hostfeed/host_callback.h"
#include "marketdata/market_data.h"
#include "marketdata/streaming.h"
#include "orders/order_book.h"
#include "orders/order_codes.h"
#include "orders/order_processing.h"
#include "orders/orders.h"
#include "runtime/clock.h"
#include "runtime/event_queue_thread.h"
#include "runtime/message_loop.h"
#include "runtime/scheduler_thread.h"
#include "runtime/tas_thread.h"
#include "server/activity_log.h"
#include "server/controller_services.h"
#include "server/host_notices.h"
#include "server/messages.h"
#include "server/module_context.h"
#include "server/settings.h"
#include "session/internet_state.h"
#include "session/session.h"

namespace {

constexpr std::int32_t kPipelineOrders = 20'000;
constexpr std::int32_t kInFlight = 500;
constexpr auto kStepEvery = std::chrono::milliseconds(25);

// The host: counts status notices per reference id, the filled ones apart.
class CountingHost final : public hostfeed::HostCallbackFactory {
 public:
  struct Instance final : hostfeed::HostCallback {
    explicit Instance(CountingHost& owner) : host(owner) {}
    void Invoke(const std::string& name, const std::vector<com::Variant>& args,
                hostfeed::NoticeReply reply) override {
      if (reply) reply(true);
      if (name != hostfeed::kOnOrderStatusUpdate) {
        ++host.other;
        return;
      }
      const std::int32_t ref_id = args.at(0).ToInt32();
      if (ref_id < 1 || ref_id > static_cast<std::int32_t>(host.notices.size())) {
        ++host.unknown;
        return;
      }
      ++host.notices[ref_id - 1];
      if (args.at(2).ToInt32() == orders::kStatusFilled) {
        ++host.filled[ref_id - 1];
        ++host.filled_total;
      }
    }
    CountingHost& host;
  };
  std::unique_ptr<hostfeed::HostCallback> Create() override {
    return std::make_unique<Instance>(*this);
  }
  void Reset(std::int32_t orders) {
    notices.assign(orders, 0);
    filled.assign(orders, 0);
    filled_total = other = unknown = 0;
  }

  std::vector<std::int32_t> notices, filled;
  std::int64_t filled_total = 0, other = 0, unknown = 0;
};

// The controller's side: initialised, no windows, nothing to ask.
class QuietController final : public server::ControllerServices {
 public:
  bool Initialized() override { return true; }
  void StampHostActivity() override {}
  void CloseSilently() override {}
  void PagesToSettings() override {}
  std::optional<server::LoginAnswer> ShowLoginDialog() override { return std::nullopt; }
  void StoreCredentials(const std::string&, const std::string&) override {}
  void SetUsername(const std::string&) override {}
  bool ShowNavigatorOnStartup() override { return false; }
};

// The loop's thread: handles what arrives and steps the broker every 25 ms,
// as the program's main loop does, until `done` or `limit`.
bool Spin(runtime::MessageLoop& loop, brokersim::Simulator& sim,
          std::chrono::steady_clock::time_point& last_step, const std::function<bool()>& done,
          std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) return false;
    if (now - last_step >= kStepEvery) {
      last_step = now;
      sim.Step();
    }
    loop.RunOne(std::chrono::milliseconds(1));
  }
  return true;
}

// The server side of the pipeline, built as the program builds it; with
// `unpaced_queue` the delayed-message queue runs on a FreeRunningClock.
struct Server {
  explicit Server(bool unpaced_queue = false)
      : queue_clock(unpaced_queue ? static_cast<runtime::Clock&>(free_clock) : clock),
        queue(runtime::TasEventQueueThread::Create(pool, queue_clock)),
        scheduler(runtime::TasSchedulerThread::Create(clock, queue)) {
    broker.CoMbtComMgr = sim->ComMgrFactory();
    settings.Username = "DEMOUSER";
    settings.Password = "demo";
    settings.AcceptOrders = true;
    window.CreateHandle();
    host.OpenOrderCallback();
  }
  ~Server() {
    orders.reset();
    session.reset();
    scheduler->Terminate();
    queue->Terminate();
    window.DestroyHandle();
    runtime::TasThread::WaitForLiveThreads(std::chrono::seconds(10));
  }

  runtime::Clock& clock = runtime::SystemClock::Instance();
  bench::FreeRunningClock free_clock;
  runtime::Clock& queue_clock;
  runtime::TasEventQueueBuffer pool{runtime::kEventObjectPoolCapacity};
  runtime::TasEventQueueThread* queue;
  runtime::TasSchedulerThread* scheduler;
  runtime::MessageLoop loop;
  std::map<std::uint32_t, std::int64_t> msg_counts;  // messages the window handled, by id
  server::MessageTable messages;
  runtime::Window window{loop, [this](std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
                           ++msg_counts[msg];
                           messages.Dispatch(msg, wparam, lparam);
                         }};
  server::ActivityLog log;
  CountingHost counting;
  server::HostNotices host{counting};
  server::ControllerSettings settings;
  server::BrokerObjects broker;
  QuietController controller;
  server::ModuleContext context{server::ModuleContextParts{clock, *queue, scheduler, window,
                                                           messages, log, host, settings,
                                                           controller, nullptr, &broker}};
  std::shared_ptr<brokersim::Simulator> sim = brokersim::Simulator::Create(clock, loop);
  session::FunctionInternetState internet{[this] { return sim->InternetConnected(); }};
  orders::OrderProcessing processing{context};
  std::unique_ptr<session::Session> session = std::make_unique<session::Session>(
      context, processing, internet, [](runtime::TDateTime local) { return local; });
  marketdata::MarketData market{context};
  marketdata::Streaming streaming{
      marketdata::StreamingParts{context, session->state(), *session, market}};
  std::unique_ptr<orders::Orders> orders =
      std::make_unique<orders::Orders>(context, session->state(), market, streaming);
};

bool FreezeDeepMarket(brokersim::Simulator& sim) {
  return sim.SetUpdateRate("IBM", 0).ok() &&
         sim.SetPrices("IBM", 99.0, 99.5, 0, 2'000'000'000, 2'000'000'000).ok();
}

bool LogIn(Server& s, std::chrono::steady_clock::time_point& last_step) {
  s.messages.Dispatch(server::kMsgConnect, 0, 0);
  const auto& st = s.session->state();
  return Spin(s.loop, *s.sim, last_step, [&] {
    return st.Connected && st.AccountsLoaded && st.InternetOk &&
           st.OrderServerStatus == server::kServerHealthy &&
           st.PermServerStatus == server::kServerHealthy;
  });
}

// Arguments: 1 to run the delayed-message queue unpaced; the order count.
void BM_OrderPipeline(benchmark::State& state) {
  const bool unpaced = state.range(0) != 0;
  const auto total = static_cast<std::int32_t>(state.range(1));
  Server s(unpaced);
  auto last_step = std::chrono::steady_clock::now();
  if (!LogIn(s, last_step) || !FreezeDeepMarket(*s.sim)) {
    state.SkipWithError("the broker session did not come up");
    return;
  }
  const com::Variant symbol("IBM"), none("");
  s.counting.Reset(total);
  bool complete = true;
  const double heap_before = bench::HeapBytesInUse();
  for (auto _ : state) {
    std::int32_t next_ref = 1;
    complete = Spin(s.loop, *s.sim, last_step, [&] {
      // The host places orders while fewer than kInFlight are unfilled.
      while (next_ref <= total && next_ref - 1 - s.counting.filled_total < kInFlight) {
        // Buys and sells by turns: the position, and so the buying power
        // used, stays flat however many orders run.
        s.orders->NewOrder(symbol, none, orders::kSymTypeStock, none, next_ref % 2 == 0 ? 1 : 0, 0,
                           orders::kModifierMarket, 1, 0, next_ref, com::Variant::Missing());
        ++next_ref;
      }
      return s.counting.filled_total >= total;
    });
  }
  if (!complete) {
    const auto lines = s.log.Lines();
    std::string tail;
    for (std::size_t i = lines.size() > 10 ? lines.size() - 10 : 0; i < lines.size(); ++i) {
      tail += lines[i] + " | ";
    }
    const std::string why =
        "the orders did not all fill in time: " + std::to_string(s.counting.filled_total) +
        " filled, " + std::to_string(s.orders->RequestQueueSize()) + " queued; " + tail;
    state.SkipWithError(why.c_str());
    return;
  }
  state.counters["orders_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * total), benchmark::Counter::kIsRate);
  state.counters["heap_bytes_per_order"] = (bench::HeapBytesInUse() - heap_before) / total;
  // Untimed: let notices still on their way arrive, so that a doubled one
  // would show, then count per reference id.
  Spin(
      s.loop, *s.sim, last_step, [] { return false; }, std::chrono::seconds(1));
  const auto& n = s.counting.notices;
  const auto& f = s.counting.filled;
  state.counters["filled_once"] = static_cast<double>(std::count(f.begin(), f.end(), 1));
  state.counters["never_filled"] = static_cast<double>(std::count(f.begin(), f.end(), 0));
  state.counters["filled_twice"] =
      static_cast<double>(std::count_if(f.begin(), f.end(), [](std::int32_t c) { return c > 1; }));
  state.counters["notices_min"] = *std::min_element(n.begin(), n.end());
  state.counters["notices_max"] = *std::max_element(n.begin(), n.end());
  state.counters["unknown_ids"] = static_cast<double>(s.counting.unknown);
  // Messages through the delayed-message queue per order.
  for (const std::uint32_t msg : {server::kMsgOrderStatus, server::kMsgRefreshStatus}) {
    state.counters["msg" + std::to_string(msg) + "_per_order"] =
        static_cast<double>(s.msg_counts[msg]) / total;
  }
}
// One run each: the book keeps every order, so reference ids cannot repeat.
BENCHMARK(BM_OrderPipeline)
    ->ArgNames({"unpaced_queue", "orders"})
    ->Args({0, 5'000})
    ->Args({1, kPipelineOrders})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The brokerage alone: the same market buys submitted to its order client,
// counted when the broker removes them filled.
class RemovedCounter final : public brokersdk::IMbtOrderClientEvents {
 public:
  void OnRemove(std::shared_ptr<brokersdk::IMbtOpenOrder>) override { ++removed; }
  void OnAccountLoaded(std::shared_ptr<brokersdk::IMbtAccount>) override { ++accounts; }
  std::int64_t removed = 0;
  int accounts = 0;
};

void BM_BrokerAloneReference(benchmark::State& state) {
  runtime::Clock& clock = runtime::SystemClock::Instance();
  runtime::MessageLoop loop;
  auto sim = brokersim::Simulator::Create(clock, loop);
  auto mgr = sim->ComMgr();
  auto client = mgr->GetOrderClient();
  RemovedCounter counter;
  const std::uint32_t cookie = client->Advise(&counter);
  auto last_step = std::chrono::steady_clock::now();
  mgr->Logon(brokersdk::kLogonMember, "DEMOUSER", "demo", 0);
  std::shared_ptr<brokersdk::IMbtAccount> account;
  const bool up = Spin(loop, *sim, last_step, [&] {
    if (!account) {
      const auto accounts = client->GetAccounts();
      if (accounts) account = accounts->DefaultAccount();
      if (account) accounts->LoadAllAccounts();
    }
    return account && counter.accounts > 0;
  });
  if (!up) {
    state.SkipWithError("the broker did not log in");
    return;
  }
  // Let the logon's servers settle before the timed part.
  Spin(
      loop, *sim, last_step, [] { return false; }, std::chrono::seconds(2));
  if (!FreezeDeepMarket(*sim)) {
    state.SkipWithError("the market would not freeze");
    return;
  }
  const double heap_before = bench::HeapBytesInUse();
  for (auto _ : state) {
    const std::int64_t base = counter.removed;
    std::int32_t sent = 0;
    const bool complete = Spin(loop, *sim, last_step, [&] {
      while (sent < kPipelineOrders && sent - (counter.removed - base) < kInFlight) {
        std::string message;
        com::VariantBool accepted = com::VARIANT_FALSE;
        client->SubmitOrder(sent % 2 == 0 ? brokersdk::kSideBuy : brokersdk::kSideSell, 1, "IBM", 0,
                            0, brokersdk::kTifDay, brokersdk::kCapacityAgency,
                            brokersdk::kOrderTypeMarket, brokersdk::kHandlingAutomated, 0, account,
                            "MBTX", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            com::VARIANT_FALSE, message, accepted);
        ++sent;
      }
      return counter.removed - base >= kPipelineOrders;
    });
    if (!complete) {
      state.SkipWithError("the orders did not all fill in time");
      break;
    }
  }
  state.counters["heap_bytes_per_order"] =
      (bench::HeapBytesInUse() - heap_before) /
      static_cast<double>(state.iterations() * kPipelineOrders);
  client->Unadvise(cookie);
  state.counters["orders_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kPipelineOrders), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BrokerAloneReference)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The delayed-message queue alone, as the program runs it: 2,000 posts with
// no delay from the loop's thread into a window on that loop, timed until
// the last is handled. The ceiling of anything that passes each order
// through the queue.
void BM_DelayedQueueReference(benchmark::State& state) {
  runtime::Clock& clock = runtime::SystemClock::Instance();
  runtime::TasEventQueueBuffer pool{runtime::kEventObjectPoolCapacity};
  runtime::TasEventQueueThread* queue = runtime::TasEventQueueThread::Create(pool, clock);
  runtime::MessageLoop loop;
  std::int64_t handled = 0;
  runtime::Window window{loop, [&](std::uint32_t, std::int32_t, std::int32_t) { ++handled; }};
  window.CreateHandle();
  constexpr std::int64_t kPosts = 2'000;
  for (auto _ : state) {
    const std::int64_t base = handled;
    for (std::int64_t i = 0; i < kPosts; ++i) {
      queue->PostDelayed(&window, server::kMsgOrderStatus, static_cast<std::int32_t>(i), 0,
                         runtime::kRetryNone, 0, false);
    }
    if (!loop.RunUntil([&] { return handled - base >= kPosts; }, std::chrono::seconds(60))) {
      state.SkipWithError("the queue did not deliver in time");
      break;
    }
  }
  queue->Terminate();
  window.DestroyHandle();
  runtime::TasThread::WaitForLiveThreads(std::chrono::seconds(10));
  state.counters["messages_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kPosts), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DelayedQueueReference)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The book

constexpr std::int32_t kBookOrders = 1'000'000;

orders::TVXOrderServerItem Record(std::int32_t ref_id) {
  orders::TVXOrderServerItem r;
  r.Symbol = "IBM";
  r.OrderRefId = ref_id;
  r.OrderSize = 100;
  r.Account = "DEMO1";
  return r;
}

// Lookup keys in a scattered order, the same for the book and the reference.
std::vector<std::int32_t> ScatteredIds(std::int32_t count) {
  std::vector<std::int32_t> ids(count);
  std::iota(ids.begin(), ids.end(), 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  return ids;
}

void ReportAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs_per_op"] =
      benchmark::Counter(static_cast<double>(bench::AllocationCount() - before) /
                         static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
}

void BM_FindByRefId(benchmark::State& state) {
  orders::OrderBook book;
  base::MutexLock lock(book.OrderBookLock);
  for (std::int32_t id = 1; id <= kBookOrders; ++id) book.Add(Record(id));
  const std::vector<std::int32_t> ids = ScatteredIds(kBookOrders);
  std::size_t i = 0;
  std::int64_t found = 0;
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    const orders::TVXOrderServerItem* r = book.FindByRefId(ids[i]);
    found += r != nullptr;
    benchmark::DoNotOptimize(r);
    if (++i == ids.size()) i = 0;
  }
  ReportAllocations(state, before);
  state.counters["found_share"] =
      static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindByRefId);

void BM_UnorderedMapReference(benchmark::State& state) {
  std::unordered_map<std::int32_t, std::int32_t> map;
  map.reserve(kBookOrders);
  for (std::int32_t id = 1; id <= kBookOrders; ++id) map.emplace(id, id - 1);
  const std::vector<std::int32_t> ids = ScatteredIds(kBookOrders);
  std::size_t i = 0;
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    auto it = map.find(ids[i]);
    benchmark::DoNotOptimize(it);
    if (++i == ids.size()) i = 0;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_UnorderedMapReference);

constexpr std::int32_t kHeartBeatOrders = 100'000;

// The heartbeat's answer as the host receives it: every order of the book.
void BM_HeartBeat(benchmark::State& state) {
  Server s;
  {
    base::MutexLock lock(s.orders->book().OrderBookLock);
    for (std::int32_t id = 1; id <= kHeartBeatOrders; ++id) s.orders->book().Add(Record(id));
  }
  std::int32_t caller = 1;
  std::int64_t notices = s.counting.other;
  for (auto _ : state) {
    s.messages.Dispatch(server::kMsgHeartBeatReply, caller, 0);
    caller = 3 - caller;  // alternating callers: each pass lists every order
  }
  notices = s.counting.other - notices;
  state.counters["notices_per_op"] =
      static_cast<double>(notices) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HeartBeat)->Unit(benchmark::kMillisecond);

void BM_PlainLoopReference(benchmark::State& state) {
  std::deque<orders::TVXOrderServerItem> records;
  for (std::int32_t id = 1; id <= kHeartBeatOrders; ++id) records.push_back(Record(id));
  std::uint32_t caller = 1;
  for (auto _ : state) {
    std::vector<std::int32_t> ids;
    for (auto& r : records) {
      if (r.HeartbeatCaller == caller) continue;
      ids.push_back(r.OrderRefId);
      r.HeartbeatCaller = caller;
    }
    benchmark::DoNotOptimize(ids.data());
    caller = 3 - caller;
  }
}
BENCHMARK(BM_PlainLoopReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
