/*
 * Implements the shared fixture. Recorder turns each SDK callback into one text line and keeps the
 * objects it receives for later inspection. TestConfig builds a small, seeded symbol universe.
 * SimTest creates the simulator on a manual clock and a message loop, advises the recorder on
 * three connection points, and drives time with Run, which advances the clock, steps the simulator
 * and then drains the loop.
 */
#include "sim_fixture.h"

#include <cstdio>

namespace brokersim::testing {

using namespace brokersdk;

namespace {

std::string Num(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

}  // namespace

// rfind with start position 0 can only match at the front, so this is a starts-with test. An empty
// prefix matches every line, and "history" also matches the "history data" and "history error"
// lines.
std::vector<std::string> Recorder::With(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// Every stored collection and the option count are reset, but record_market_data keeps its
// setting.
void Recorder::Clear() {
  lines.clear();
  submitted.clear();
  histories.clear();
  positions.clear();
  results.clear();
  quotes.clear();
  depth.clear();
  prints.clear();
  options = 0;
}

void Recorder::OnHealthUpdate(std::int32_t index, std::int32_t state) {
  lines.push_back("health " + std::to_string(index) + " " + std::to_string(state));
}
void Recorder::OnCriticalShutdown() { lines.push_back("critical shutdown"); }
void Recorder::OnLogonSucceed() { lines.push_back("logon succeeded"); }
void Recorder::OnLogonDeny(const std::string& reason) { lines.push_back("logon denied " + reason); }

// The order object is kept so that LastOrderNumber can read it after the acknowledgement.
void Recorder::OnSubmit(std::shared_ptr<IMbtOpenOrder> order) {
  submitted.push_back(order);
  lines.push_back("submit " + order->Token() + " " + order->OrderNumber() + " " + order->Symbol() +
                  " " + order->Account()->Account() + " " + std::to_string(order->BuySell()) + " " +
                  std::to_string(order->Quantity()) + " " + std::to_string(order->OrderType()));
}

void Recorder::OnHistoryAdded(std::shared_ptr<IMbtOrderHistory> h) {
  histories.push_back(h);
  lines.push_back("history " + h->OrderNumber() + " " + h->Event() + " " +
                  std::to_string(h->Quantity()) + " @ " + Num(h->Price()));
}

void Recorder::PositionLine(const char* what, const std::shared_ptr<IMbtPosition>& p) {
  positions.push_back(p);
  lines.push_back(std::string(what) + " " + p->Account()->Account() + " " + p->Symbol() + " " +
                  std::to_string(p->OvernightQuantity()) + "@" + Num(p->OvernightPrice()) + " " +
                  std::to_string(p->IntradayQuantity()) + "@" + Num(p->IntradayPrice()));
}
void Recorder::OnPositionAdded(std::shared_ptr<IMbtPosition> p) {
  PositionLine("position added", p);
}
void Recorder::OnPositionUpdated(std::shared_ptr<IMbtPosition> p) {
  PositionLine("position updated", p);
}

void Recorder::OnDefaultAccountChanged(std::shared_ptr<IMbtAccount> account) {
  lines.push_back("default account " + account->Account());
}
void Recorder::OnAccountLoaded(std::shared_ptr<IMbtAccount> account) {
  lines.push_back("account loaded " + account->Account());
}

void Recorder::OnData(std::int32_t request_id, std::shared_ptr<HistoryResult> result) {
  results.push_back(result);
  lines.push_back("history data " + std::to_string(request_id) + " " +
                  std::to_string(result->ResultCount()));
}
void Recorder::OnError(std::int32_t request_id, std::int32_t, std::int32_t code) {
  lines.push_back("history error " + std::to_string(request_id) + " " + std::to_string(code));
}

com::HRESULT Recorder::OnQuoteData(const QuoteRecord& r) {
  // record_market_data controls only whether the record is stored; the text line is always
  // written.
  if (record_market_data) quotes.push_back(r);
  lines.push_back("quote " + r.symbol + " " + Num(r.bid) + "/" + Num(r.ask) + " " + Num(r.last) +
                  " " + std::to_string(r.bid_size) + "x" + std::to_string(r.ask_size));
  return com::S_OK;
}
com::HRESULT Recorder::OnLevel2Data(const Level2Record& r) {
  if (record_market_data) depth.push_back(r);
  lines.push_back("depth " + r.symbol + " " + std::to_string(r.side) + " " + Num(r.price) + " " +
                  std::to_string(r.size) + " " + r.market_maker);
  return com::S_OK;
}
com::HRESULT Recorder::OnTSData(const TimeSalesRecord& r) {
  if (record_market_data) prints.push_back(r);
  lines.push_back("print " + r.symbol + " " + Num(r.price) + " " + std::to_string(r.size));
  return com::S_OK;
}
com::HRESULT Recorder::OnOptionsData(const OptionsRecord& r) {
  // Option records are only counted, not stored.
  ++options;
  lines.push_back("option " + r.symbol + " " + r.underlying + " " + Num(r.strike));
  return com::S_OK;
}

runtime::TDateTime TestStartTime() {
  return runtime::EncodeDate(2026, 12, 9) + runtime::EncodeTime(10, 0, 0, 0);
}

SimulatorConfig TestConfig() {
  SimulatorConfig config;
  // A fixed seed makes every test see the same generated prices.
  config.seed = 42;
  config.utc_offset_minutes = -300;
  SymbolSpec test;
  test.symbol = "TEST";
  test.description = "Test Corp";
  test.price = 100.0;
  // With no updates per second, TEST keeps the prices the SimTest constructor sets.
  test.updates_per_second = 0;
  SymbolSpec option;
  option.symbol = "+TEST270115C100";
  option.description = "TEST Jan 15 2027 100 Call";
  option.price = 5.0;
  option.lot_size = 1;
  option.multiplier = 100;
  option.underlying = "TEST";
  option.strike = 100;
  option.updates_per_second = 10;
  auto defaults = SimulatorConfig::DefaultSymbols();
  config.symbols = {test, option};
  // Only IBM, $SPX and EUR/USD are taken from the defaults. They follow TEST and the option in the
  // order the defaults list them.
  for (const auto& s : defaults) {
    if (s.symbol == "IBM" || s.symbol == "$SPX" || s.symbol == "EUR/USD")
      config.symbols.push_back(s);
  }
  config.history_ticks_per_day = 600;
  return config;
}

SimTest::SimTest(SimulatorConfig config) : clock(1000, TestStartTime()) {
  // The clock and loop members are declared before sim, so both exist when the simulator is
  // created on them.
  sim = Simulator::Create(clock, loop, std::move(config));
  // TEST starts with a fixed inside market.
  EXPECT_TRUE(sim->SetPrices("TEST", 99.99, 100.01, 100.0, 500, 500).ok());
  mgr = sim->ComMgr();
  orders = mgr->GetOrderClient();
  quotes = mgr->GetQuotes();
  hist = mgr->GetHistMgr();
  // The cookies are kept so the destructor can unadvise the recorder.
  comgr_cookie_ = mgr->Advise(&recorder);
  order_cookie_ = orders->Advise(&recorder);
  hist_cookie_ = hist->Advise(&recorder);
}

SimTest::~SimTest() {
  // A test that has reset the simulator makes Unadvise throw ComError; catching it lets teardown
  // go on to drain the loop.
  try {
    mgr->Unadvise(comgr_cookie_);
    orders->Unadvise(order_cookie_);
    hist->Unadvise(hist_cookie_);
  } catch (const com::ComError&) {
    // The test let the simulator go already.
  }
  loop.RunUntilIdle();
}

void SimTest::Run(std::uint32_t ms, std::uint32_t step_ms) {
  // The last step is shortened to what remains: Run(25) advances 10, 10 and then 5 ms. The loop
  // runs after each step, so events raised in one step are delivered before the next. Run(0) does
  // nothing.
  for (std::uint32_t done = 0; done < ms; done += step_ms) {
    clock.Advance(std::min(step_ms, ms - done));
    sim->Step();
    loop.RunUntilIdle();
  }
}

void SimTest::LogOn() {
  // A lower-case user name is accepted here because the user name ignores case.
  ASSERT_TRUE(mgr->Logon(kLogonMember, "demouser", "demo", 0));
  mgr->GetOrderClient()->GetAccounts()->LoadAllAccounts();
  Run(1000);
  ASSERT_EQ(sim->ServerState(kOrderServer), kHealthOk);
  ASSERT_EQ(recorder.With("account loaded").size(), 2u);
  // The recorder is cleared so that each test sees only the events it causes after logon.
  recorder.Clear();
}

std::string SimTest::Submit(const SubmitArgs& a, std::string* refusal) {
  auto accounts = orders->GetAccounts();
  auto account = accounts->Find(a.account);
  // "DEFAULT" selects the current default account, but only when no account by that name exists.
  if (!account && a.account == "DEFAULT") account = accounts->DefaultAccount();
  std::string message;
  com::VariantBool accepted = com::VARIANT_FALSE;
  orders->SubmitOrder(a.side, a.quantity, a.symbol, a.price, a.stop_price, a.tif, a.capacity,
                      a.order_type, a.handling, 0, account, a.route, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0.0, 0, 0, 0, 0, 0, 0, com::VARIANT_TRUE, message, accepted);
  // On acceptance the message holds the order's token; on refusal it holds the reason.
  if (accepted == com::VARIANT_TRUE) return message;
  if (refusal != nullptr) *refusal = message;
  return {};
}

std::string SimTest::LastOrderNumber() const {
  // Returns "" when nothing has been submitted since the last Clear.
  return recorder.submitted.empty() ? std::string() : recorder.submitted.back()->OrderNumber();
}

}  // namespace brokersim::testing
