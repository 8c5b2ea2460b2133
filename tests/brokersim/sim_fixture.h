// Shared fixture of the simulator's tests: a manual clock, a plain message
// loop, a simulator on both, and a recorder that writes every event it
// receives as one line of text, so tests compare streams as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brokersdk/codes.h"
#include "brokersdk/com_mgr.h"
#include "brokersim/simulator.h"
#include "runtime/manual_clock.h"
#include "runtime/message_loop.h"

namespace brokersim::testing {

class Recorder final : public brokersdk::IMbtComMgrEvents,
                       public brokersdk::IMbtOrderClientEvents,
                       public brokersdk::IMbtHistMgrEvents,
                       public brokersdk::QuoteSink {
 public:
  std::vector<std::string> lines;
  std::vector<std::shared_ptr<brokersdk::IMbtOpenOrder>> submitted;
  std::vector<std::shared_ptr<brokersdk::IMbtOrderHistory>> histories;
  std::vector<std::shared_ptr<brokersdk::IMbtPosition>> positions;
  std::vector<std::shared_ptr<brokersdk::HistoryResult>> results;
  std::vector<brokersdk::QuoteRecord> quotes;
  std::vector<brokersdk::Level2Record> depth;
  std::vector<brokersdk::TimeSalesRecord> prints;
  int options = 0;
  bool record_market_data = true;

  // Lines that begin with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const;
  void Clear();

  void OnHealthUpdate(std::int32_t index, std::int32_t state) override;
  void OnCriticalShutdown() override;
  void OnLogonSucceed() override;
  void OnLogonDeny(const std::string& reason) override;
  void OnSubmit(std::shared_ptr<brokersdk::IMbtOpenOrder> order) override;
  void OnHistoryAdded(std::shared_ptr<brokersdk::IMbtOrderHistory> history) override;
  void OnPositionAdded(std::shared_ptr<brokersdk::IMbtPosition> position) override;
  void OnPositionUpdated(std::shared_ptr<brokersdk::IMbtPosition> position) override;
  void OnDefaultAccountChanged(std::shared_ptr<brokersdk::IMbtAccount> account) override;
  void OnAccountLoaded(std::shared_ptr<brokersdk::IMbtAccount> account) override;
  void OnData(std::int32_t request_id, std::shared_ptr<brokersdk::HistoryResult> result) override;
  void OnError(std::int32_t request_id, std::int32_t reserved, std::int32_t code) override;
  com::HRESULT OnQuoteData(const brokersdk::QuoteRecord& record) override;
  com::HRESULT OnLevel2Data(const brokersdk::Level2Record& record) override;
  com::HRESULT OnTSData(const brokersdk::TimeSalesRecord& record) override;
  com::HRESULT OnOptionsData(const brokersdk::OptionsRecord& record) override;

 private:
  void PositionLine(const char* what, const std::shared_ptr<brokersdk::IMbtPosition>& p);
};

// A Wednesday, 10:00 local time.
runtime::TDateTime TestStartTime();

// A small universe: TEST (frozen at 99.99 / 100.01, last 100), IBM ticking,
// the index $SPX, the option +TEST270115C100 and EUR/USD ticking.
SimulatorConfig TestConfig();

struct SubmitArgs {
  std::int32_t side = brokersdk::kSideBuy;
  std::int32_t quantity = 100;
  std::string symbol = "TEST";
  double price = 0;
  double stop_price = 0;
  std::int32_t tif = brokersdk::kTifDay;
  std::int32_t capacity = brokersdk::kCapacityAgency;
  std::int32_t order_type = brokersdk::kOrderTypeMarket;
  std::int32_t handling = brokersdk::kHandlingAutomated;
  std::string account = "DEMO1";
  std::string route = "MBTX";
};

class SimTest : public ::testing::Test {
 protected:
  explicit SimTest(SimulatorConfig config = TestConfig());
  ~SimTest() override;

  // Moves the clock `ms` forward in steps of `step_ms`, stepping the
  // simulator and running the loop after each.
  void Run(std::uint32_t ms, std::uint32_t step_ms = 10);
  // Logs on, runs until every server is healthy and the accounts are loaded.
  void LogOn();
  // Submits; returns the token, or "" with the refusal in `refusal`.
  std::string Submit(const SubmitArgs& args, std::string* refusal = nullptr);
  // The order number of the last acknowledged order.
  std::string LastOrderNumber() const;
  // The history lines ("history ...") recorded so far.
  std::vector<std::string> HistoryLines() const { return recorder.With("history"); }

  runtime::ManualClock clock;
  runtime::MessageLoop loop;
  std::shared_ptr<Simulator> sim;
  std::shared_ptr<brokersdk::IMbtComMgr> mgr;
  std::shared_ptr<brokersdk::IMbtOrderClient> orders;
  std::shared_ptr<brokersdk::IMbtQuotes> quotes;
  std::shared_ptr<brokersdk::IMbtHistMgr> hist;
  Recorder recorder;

 private:
  std::uint32_t comgr_cookie_ = 0;
  std::uint32_t order_cookie_ = 0;
  std::uint32_t hist_cookie_ = 0;
};

}  // namespace brokersim::testing
