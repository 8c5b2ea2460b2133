// The position book at the size of a busy server: 10,000 positions across
// 10 accounts.
//
//   BM_GetPositionSize       one host question (GetPositionSize) for a
//                            position of the default account; reports the
//                            allocations per question.
//   BM_LookupStringMap       reference for time: the same symbols in one
//                            std::map keyed by account + symbol, with the key
//                            built for every lookup.
//   BM_ReloadIntoEmptyBook   the reload of all positions when the accounts
//                            have loaded, into a book that has none yet.
//   BM_ReloadIntoFullBook    the same reload again: every record is updated
//                            in place.
//   BM_ReadBrokerPositions   reference for the reloads: reading the broker's
//                            10,000 positions and their values without a book.
//
// The broker's objects are plain in-memory stand-ins, so the figures are the
// server's own work. Run by hand: build/<preset>/bench/positions_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "marketdata/market_data.h"
#include "module_harness.h"
#include "positions/positions.h"

namespace {

constexpr int kAccounts = 10;
constexpr int kPerAccount = 1000;

std::string SymbolName(int i) {
  // 1000 distinct stock symbols: "S" + 3 letters.
  std::string s = "S";
  s += static_cast<char>('A' + i / 100 % 26);
  s += static_cast<char>('A' + i / 10 % 10);
  s += static_cast<char>('A' + i % 10);
  return s;
}

std::string AccountName(int a) { return "ACC" + std::to_string(a); }

class BrokerAccount final : public brokersdk::IMbtAccount {
 public:
  explicit BrokerAccount(std::string name) : name_(std::move(name)) {}
  std::string Account() override { return name_; }
  std::string Title() override { return name_; }
  double CurrentBuyingPower() override { return 0; }
  double CurrentEquity() override { return 0; }
  double CurrentExcess() override { return 0; }
  double RealizedPnlToday() override { return 0; }
  std::int32_t TradesToday(std::int32_t) override { return 0; }
  std::int32_t SharesToday(std::int32_t) override { return 0; }
  bool Loaded() override { return true; }

 private:
  std::string name_;
};

class BrokerPosition final : public brokersdk::IMbtPosition {
 public:
  BrokerPosition(std::string symbol, std::shared_ptr<brokersdk::IMbtAccount> account, int size)
      : symbol_(std::move(symbol)), account_(std::move(account)), size_(size) {}
  std::string Symbol() override { return symbol_; }
  std::shared_ptr<brokersdk::IMbtAccount> Account() override { return account_; }
  std::int32_t OvernightQuantity() override { return size_; }
  std::int32_t IntradayQuantity() override { return 10; }
  double OvernightPrice() override { return 50.25; }
  double IntradayPrice() override { return 51.5; }
  double RealizedPnl() override { return 0; }

 private:
  std::string symbol_;
  std::shared_ptr<brokersdk::IMbtAccount> account_;
  int size_;
};

class BrokerPositions final : public brokersdk::IMbtPositions {
 public:
  std::int32_t Count() override { return static_cast<std::int32_t>(items.size()); }
  void LockItems() override {}
  void UnlockItems() override {}
  std::shared_ptr<brokersdk::IMbtPosition> Item(std::int32_t index) override {
    return items.at(static_cast<std::size_t>(index));
  }
  std::shared_ptr<brokersdk::IMbtPosition> Find(const std::string&, const std::string&) override {
    return nullptr;
  }
  std::vector<std::shared_ptr<brokersdk::IMbtPosition>> items;
};

class BrokerOrderClient final : public brokersdk::IMbtOrderClient {
 public:
  void SetSilentMode(com::VariantBool) override {}
  void SubmitOrder(std::int32_t, std::int32_t, const std::string&, double, double, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::shared_ptr<brokersdk::IMbtAccount>, const std::string&, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, double,
                   std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, com::VariantBool, std::string&, com::VariantBool&) override {
    throw std::logic_error("not used");
  }
  void CancelBrokerOrder(const std::string&, std::string&, com::VariantBool&) override {}
  std::shared_ptr<brokersdk::IMbtAccounts> GetAccounts() override { return nullptr; }
  std::shared_ptr<brokersdk::IMbtOpenOrders> GetOpenOrders() override { return nullptr; }
  std::shared_ptr<brokersdk::IMbtOrderHistories> GetOrderHistories() override { return nullptr; }
  std::shared_ptr<brokersdk::IMbtPositions> GetPositions() override { return positions; }
  void ReconnectOrderServer() override {}
  std::uint32_t Advise(brokersdk::IMbtOrderClientEvents*) override { return 1; }
  void Unadvise(std::uint32_t) override {}

  std::shared_ptr<BrokerPositions> positions = std::make_shared<BrokerPositions>();
};

// A server's surroundings with a broker holding 10,000 positions.
struct World {
  World() {
    session.Connected = true;
    session.DefaultAccount = AccountName(3);
    auto client = std::make_shared<BrokerOrderClient>();
    for (int a = 0; a < kAccounts; ++a) {
      auto account = std::make_shared<BrokerAccount>(AccountName(a));
      for (int i = 0; i < kPerAccount; ++i) {
        client->positions->items.push_back(
            std::make_shared<BrokerPosition>(SymbolName(i), account, i));
      }
    }
    positions = client->positions;
    h.broker.OrderClient = client;
  }
  std::unique_ptr<positions::Positions> NewModule() {
    return std::make_unique<positions::Positions>(h.context, session, market_data, processing);
  }

  testsupport::ModuleHarness h;
  server::BrokerSession session;
  marketdata::MarketData market_data{h.context};
  orders::OrderProcessing processing{h.context};
  std::shared_ptr<BrokerPositions> positions;
};

// Built once and kept until the process ends (its threads sleep on the
// manual clock; nothing is torn down during static destruction). Modules
// made here stay listed with the broker's event hub after they go, which is
// harmless: no broker event is raised in these runs.
World& TheWorld() {
  static World* world = new World;
  return *world;
}

void BM_GetPositionSize(benchmark::State& state) {
  World& w = TheWorld();
  auto module = w.NewModule();
  module->ReloadPositions();
  std::vector<com::Variant> symbols;
  for (int i = 0; i < kPerAccount; ++i) symbols.emplace_back(SymbolName(i));
  const com::Variant empty;
  std::size_t next = 0;
  std::int64_t found = 0;
  const std::uint64_t allocations_before = bench::AllocationCount();
  for (auto _ : state) {
    std::int32_t size = 0;
    found += module->GetPositionSize(symbols[next], empty, 2, empty, size);
    benchmark::DoNotOptimize(size);
    next = (next + 1) % symbols.size();
  }
  state.counters["allocs_per_lookup"] =
      static_cast<double>(bench::AllocationCount() - allocations_before) /
      static_cast<double>(state.iterations());
  state.counters["found_share"] =
      static_cast<double>(found) / static_cast<double>(state.iterations());
  state.counters["records"] = module->PositionsGridRowCount();
}
BENCHMARK(BM_GetPositionSize);

void BM_LookupStringMap(benchmark::State& state) {
  std::map<std::string, int> map;
  for (int a = 0; a < kAccounts; ++a) {
    for (int i = 0; i < kPerAccount; ++i) map[AccountName(a) + "|" + SymbolName(i)] = i;
  }
  std::vector<std::string> symbols;
  for (int i = 0; i < kPerAccount; ++i) symbols.push_back(SymbolName(i));
  const std::string account = AccountName(3);
  std::size_t next = 0;
  for (auto _ : state) {
    const auto it = map.find(account + "|" + symbols[next]);
    benchmark::DoNotOptimize(it);
    next = (next + 1) % symbols.size();
  }
}
BENCHMARK(BM_LookupStringMap);

void BM_ReloadIntoEmptyBook(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    auto module = w.NewModule();
    state.ResumeTiming();
    module->ReloadPositions();
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  state.counters["positions"] = kAccounts * kPerAccount;
}
BENCHMARK(BM_ReloadIntoEmptyBook)->Unit(benchmark::kMillisecond);

void BM_ReloadIntoFullBook(benchmark::State& state) {
  World& w = TheWorld();
  auto module = w.NewModule();
  module->ReloadPositions();
  for (auto _ : state) module->ReloadPositions();
  state.counters["records"] = module->PositionsGridRowCount();
}
BENCHMARK(BM_ReloadIntoFullBook)->Unit(benchmark::kMillisecond);

void BM_ReadBrokerPositions(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    double sum = 0;
    for (std::int32_t i = 0; i < w.positions->Count(); ++i) {
      const auto p = w.positions->Item(i);
      const std::string symbol = p->Symbol();
      const std::string account = p->Account()->Account();
      sum += p->OvernightQuantity() + p->IntradayQuantity() + p->OvernightPrice() +
             p->IntradayPrice() + static_cast<double>(symbol.size() + account.size());
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadBrokerPositions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
