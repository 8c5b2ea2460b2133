/*
 * Drives the positions module against a simulated broker session, through hand-written position
 * reports and through orders the simulator fills as another application. A fixture builds one
 * module on the session's state, market data and order processing. A test logs in, fills orders,
 * asks the module about positions, accounts and grid texts, and reads the notices the host
 * component records. The tests pin down several rules. They cover how overnight and intraday lots
 * combine, what a failed read of a report does, and when a reload is posted and what it rebuilds.
 * They also cover when the host is told of a position, the account list or the account values.
 */
#include "positions/positions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brokersdk/codes.h"
#include "com/com_error.h"
#include "marketdata/market_data.h"
#include "session_fixture.h"

namespace positions {
namespace {

using brokersdk::kSideBuy;
using brokersdk::kSideSell;
using brokersdk::kSideSellShort;

// A broker position the test writes by hand; any read can be made to fail.
struct HandPosition final : brokersdk::IMbtPosition {
  std::string symbol = "IBM";
  std::shared_ptr<brokersdk::IMbtAccount> account;
  // a and pa are what OvernightQuantity and OvernightPrice return; b and pb are the intraday pair.
  std::int32_t a = 0, b = 0;
  double pa = 0, pb = 0;
  // Each flag makes Symbol, Account or OvernightPrice throw a ComError instead of returning.
  bool fail_symbol = false, fail_account = false, fail_price = false;

  static void Fail() { throw com::ComError(com::E_FAIL, "unreadable"); }
  std::string Symbol() override {
    if (fail_symbol) Fail();
    return symbol;
  }
  std::shared_ptr<brokersdk::IMbtAccount> Account() override {
    if (fail_account) Fail();
    return account;
  }
  std::int32_t OvernightQuantity() override { return a; }
  std::int32_t IntradayQuantity() override { return b; }
  double OvernightPrice() override {
    if (fail_price) Fail();
    return pa;
  }
  double IntradayPrice() override { return pb; }
  double RealizedPnl() override { return 0; }
};

class PositionsTest : public session::testing::SessionTest {
 protected:
  PositionsTest() { Build(); }
  // Destroys the current module before the retired ones; member order alone would destroy the
  // retired ones first.
  ~PositionsTest() override {
    positions.reset();
    retired.clear();
  }

  // A new module; an earlier one stays alive, since it still listens to the broker.
  void Build() {
    if (positions) retired.push_back(std::move(positions));
    positions = std::make_unique<Positions>(h.context, session->state(), market_data, processing);
  }

  // Places an order at the broker as another application and lets it fill.
  void Fill(const std::string& account, const std::string& symbol, std::int32_t side,
            std::int32_t quantity) {
    brokersim::ExternalOrder order;
    order.account = account;
    order.symbol = symbol;
    order.side = side;
    order.quantity = quantity;
    // The symbol in the failure message tells which fill could not be placed.
    ASSERT_TRUE(sim->PlaceExternalOrder(order).ok()) << symbol;
    // Gives the simulated fill time to reach the module as position events before the caller asks.
    Run(300);
  }
  // The broker's own average price for a position, used as the expected cost; a missing position
  // fails the test and gives 0.
  double BrokerPrice(const std::string& account, const std::string& symbol) {
    for (const auto& p : sim->Positions()) {
      if (p.account == account && p.symbol == symbol) return p.average_price;
    }
    ADD_FAILURE() << "no broker position " << account << " " << symbol;
    return 0;
  }
  struct Answer {
    bool found;
    std::int32_t size;
    double cost;
  };
  Answer Info(const com::Variant& symbol, std::int32_t type, const com::Variant& exchange = {}) {
    // Presetting both outputs to -7 shows whether GetPositionInfo wrote them: a test expecting
    // them untouched checks for -7, and one expecting a miss checks for 0.
    Answer out{false, -7, -7};
    out.found =
        positions->GetPositionInfo(symbol, com::Variant(), type, exchange, out.size, out.cost);
    return out;
  }
  std::vector<std::string> Notices(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& line : h.host_component.notices) {
      // A prefix test on the name followed by an opening parenthesis, so only calls of exactly
      // that notice are gathered, not others whose names begin the same way.
      if (line.rfind(name + "(", 0) == 0) out.push_back(line);
    }
    return out;
  }
  std::shared_ptr<brokersdk::IMbtAccount> BrokerAccount(const std::string& name) {
    // The broker account object that a HandPosition reports under.
    return h.broker.OrderClient->GetAccounts()->Find(name);
  }

  marketdata::MarketData market_data{h.context};
  std::unique_ptr<Positions> positions;
  // Modules replaced by Build, kept alive until the fixture ends.
  std::vector<std::unique_ptr<Positions>> retired;
};

TEST_F(PositionsTest, AReportSumsBothLotsAndWeighsTheirPrices) {
  LogIn();
  HandPosition p;
  p.account = BrokerAccount("DEMO1");
  // Each row is an overnight lot a at pa and an intraday lot b at pb. Size is a + b, and cost is
  // the size-weighted price, as in the first row: (200 * 10 + (-50) * 12) / 150 = 1400 / 150 =
  // 9.333. When a + b is 0, the cost is 0 whatever the prices, as the last row with 100 and -100
  // shows.
  const struct {
    std::int32_t a;
    double pa;
    std::int32_t b;
    double pb;
    std::int32_t size;
    double cost;
  } reports[] = {
      {200, 10.0, -50, 12.0, 150, 10.0 * 200 / 150 + 12.0 * -50 / 150},  // 9.3333
      {0, 10.0, 0, 12.0, 0, 0},
      {-300, 20.0, 0, 0, -300, 20.0},
      {100, 10.0, -100, 11.0, 0, 0},
  };
  for (const auto& r : reports) {
    p.a = r.a;
    p.pa = r.pa;
    p.b = r.b;
    p.pb = r.pb;
    // Every report names the same account and symbol, so each one updates the single record.
    positions->UpdatePosition(p);
    const Answer got = Info("IBM", 2);
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.size, r.size) << r.a << " " << r.b;
    EXPECT_NEAR(got.cost, r.cost, 1e-12) << r.a << " " << r.b;
  }
  // PositionBook is read only under PositionBookLock.
  base::MutexLock lock(positions->PositionBookLock);
  EXPECT_EQ(positions->PositionBook.Count(), 1);  // one record, updated in place
}

TEST_F(PositionsTest, UnreadableReportsAreIgnoredOrFiledWithoutAccount) {
  LogIn();
  HandPosition p;
  p.account = BrokerAccount("DEMO1");
  p.a = 100;
  p.pa = 5;
  positions->UpdatePosition(p);

  // The failing price read throws out of UpdatePosition before 999 reaches the record.
  p.a = 999;
  p.fail_price = true;
  EXPECT_THROW(positions->UpdatePosition(p), com::ComError);
  EXPECT_EQ(Info("IBM", 2).size, 100);  // the earlier values stay

  p.fail_price = false;
  p.fail_symbol = true;
  // The event handler takes the unreadable symbol without throwing and files nothing for it.
  positions->OnPositionUpdated(std::make_shared<HandPosition>(p));
  p.fail_symbol = false;
  p.fail_account = true;
  p.symbol = "XOM";
  // An unreadable account still files the report, under the empty account, with its size of 999.
  positions->OnPositionAdded(std::make_shared<HandPosition>(p));

  base::MutexLock lock(positions->PositionBookLock);
  // Two records: IBM from the first report and XOM from the last; the report with the unreadable
  // symbol added none.
  ASSERT_EQ(positions->PositionBook.Count(), 2);
  // A key with no account set finds the record filed without an account.
  SymbolKey no_account;
  no_account.Symbol = "XOM";
  no_account.SymType = 2;
  const TVXOrderServerPosition* filed = positions->PositionBook.Find(no_account);
  ASSERT_NE(filed, nullptr);
  EXPECT_EQ(filed->Account, "");
  EXPECT_EQ(filed->PosSize, 999);
}

TEST_F(PositionsTest, AnswersTheDefaultAccountsPositionOfEveryKind) {
  LogIn();
  const struct {
    const char* symbol;
    std::int32_t side;
    std::int32_t quantity;
    std::int32_t type;
    std::int32_t size;
  } cases[] = {
      {"IBM", kSideBuy, 100, 2, 100},        {"MSFT", kSideSellShort, 200, 2, -200},
      {"/CLF27", kSideBuy, 2, 1, 2},         {"EUR/USD", kSideSellShort, 10000, 7, -10000},
      {"+IBM270115C140", kSideBuy, 5, 4, 5},
  };
  // An empty account places each order in the default account, DEMO1.
  for (const auto& c : cases) Fill("", c.symbol, c.side, c.quantity);
  // DEMO2's position must not answer questions about the default account.
  Fill("DEMO2", "AAPL", kSideBuy, 100);
  for (const auto& c : cases) {
    const Answer got = Info(c.symbol, c.type);
    EXPECT_TRUE(got.found) << c.symbol;
    EXPECT_EQ(got.size, c.size) << c.symbol;
    // The cost answered is the broker's average price for the position.
    EXPECT_DOUBLE_EQ(got.cost, BrokerPrice("DEMO1", c.symbol)) << c.symbol;
    std::int32_t size = -7;
    EXPECT_TRUE(positions->GetPositionSize(c.symbol, com::Variant(), c.type, com::Variant(), size));
    EXPECT_EQ(size, c.size);
  }
  // Closed: still there, flat.
  Fill("", "IBM", kSideSell, 100);
  // The symbol matches without regard to case.
  const Answer flat = Info("ibm", 2);
  EXPECT_TRUE(flat.found);
  EXPECT_EQ(flat.size, 0);
  EXPECT_EQ(flat.cost, 0);

  // Not found: another account's position, another type, an exchange.
  const Answer misses[] = {Info("AAPL", 2), Info("IBM", 7), Info("MSFT", 2, "NYSE")};
  // Each miss answers false and sets both outputs to 0.
  for (const Answer& miss : misses) {
    EXPECT_FALSE(miss.found);
    EXPECT_EQ(miss.size, 0);
    EXPECT_EQ(miss.cost, 0);
  }
  EXPECT_GT(h.controller.stamps, 0);
}

TEST_F(PositionsTest, BadQuestionsAnswerFalse) {
  // Before the broker session: nothing known, and a connect is asked for.
  std::size_t mark = Mark();
  Answer got = Info("IBM", 2);
  EXPECT_FALSE(got.found);
  EXPECT_EQ(got.size, 0);
  Run(50);
  // The question asked before a session posts exactly one connect message.
  EXPECT_EQ(CountPosts(server::kMsgConnect, mark), 1);

  LogIn();
  Fill("", "IBM", kSideBuy, 100);
  // A symbol variant without a text form is the empty symbol.
  got = Info(com::Variant(std::vector<std::int32_t>{1, 2}), 2);
  EXPECT_FALSE(got.found);
  EXPECT_EQ(got.size, 0);
  EXPECT_EQ(got.cost, 0);
  // Orders not accepted: false, outputs untouched.
  h.settings.AcceptOrders = false;
  got = Info("IBM", 2);
  EXPECT_FALSE(got.found);
  EXPECT_EQ(got.size, -7);
  EXPECT_EQ(got.cost, -7);
}

TEST_F(PositionsTest, ReloadsThePositionsTheBrokerHeldBeforeTheLogin) {
  LogIn();
  Fill("", "IBM", kSideBuy, 100);
  Fill("DEMO2", "GE", kSideBuy, 300);
  // A fresh book, as after a restart of the server; the broker keeps its positions.
  Build();
  EXPECT_EQ(positions->PositionsGridRowCount(), 0);
  const std::size_t mark = Mark();
  // Dispatching the reload fills the fresh book from the broker's positions and posts one refresh.
  Dispatch(server::kMsgReloadPositions);
  EXPECT_EQ(positions->PositionsGridRowCount(), 2);
  EXPECT_EQ(Info("IBM", 2).size, 100);
  EXPECT_EQ(positions->PositionsGridText(2, 1), "DEMO2");
  EXPECT_EQ(positions->PositionsGridText(2, 3), "Long");
  EXPECT_EQ(positions->PositionsGridText(2, 4), "300");
  // Row 3 has no record behind it and reads empty.
  EXPECT_EQ(positions->PositionsGridText(3, 1), "");
  EXPECT_EQ(CountPosts(server::kMsgRefreshPositions, mark), 1);
}

TEST_F(PositionsTest, AReconnectedOrderServerReloadsIntoTheSameRecords) {
  LogIn();
  Fill("", "IBM", kSideBuy, 100);
  Fill("DEMO2", "IBM", kSideBuy, 200);
  const std::size_t mark = Mark();
  // Taking the order server down drops the loaded accounts; bringing it up loads them again and
  // posts one reload.
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());
  Run(600);
  EXPECT_FALSE(session->state().AccountsLoaded);
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok());
  Run(1500);
  ASSERT_TRUE(session->state().AccountsLoaded);
  EXPECT_EQ(session->state().AccountsLoadedCount, session->state().AccountCount);
  EXPECT_EQ(CountPosts(server::kMsgReloadPositions, mark), 1);
  // The reload finds the existing records by key, so the grid keeps two rows instead of gaining
  // new ones.
  EXPECT_EQ(positions->PositionsGridRowCount(), 2);
  EXPECT_EQ(Info("IBM", 2).size, 100);
  EXPECT_EQ(positions->AccountList(), com::Variant(std::vector<com::Variant>{"DEMO1", "DEMO2"}));
}

TEST_F(PositionsTest, TellsTheHostOfEachChangeWhileOrderProcessingRuns) {
  LogIn();
  ASSERT_TRUE(h.host.OpenOrderCallback());
  Fill("", "IBM", kSideBuy, 100);
  EXPECT_TRUE(Notices("OnPositionInfoUpdate").empty());  // processing is off

  // From here on, each change in a position sends OnPositionInfoUpdate with symbol, type, size,
  // average price and account.
  processing.StartOrderProcessing();
  Fill("", "IBM", kSideBuy, 50);
  Fill("DEMO2", "EUR/USD", kSideSellShort, 10000);
  const std::vector<std::string> got = Notices("OnPositionInfoUpdate");
  ASSERT_FALSE(got.empty());
  // The first notice comes after the 50-share fill and carries the summed size, 100 + 50 = 150,
  // for DEMO1.
  EXPECT_EQ(got.front(), "OnPositionInfoUpdate(\"IBM\", \"\", 2, \"\", 150, " +
                             com::Variant(BrokerPrice("DEMO1", "IBM")).DebugString() +
                             ", \"DEMO1\")");
  EXPECT_EQ(got.back(), "OnPositionInfoUpdate(\"EUR/USD\", \"\", 7, \"\", -10000, " +
                            com::Variant(BrokerPrice("DEMO2", "EUR/USD")).DebugString() +
                            ", \"DEMO2\")");

  // A stray position notice names no record: nothing is sent.
  const std::size_t before = h.host_component.notices.size();
  // Position notices with 77 and -1 name no record in the book, so no host notice follows.
  h.messages.Dispatch(server::kMsgPositionNotice, 77, 0);
  h.messages.Dispatch(server::kMsgPositionNotice, -1, 0);
  EXPECT_EQ(h.host_component.notices.size(), before);
}

// After an internet outage every broker server reconnects and each reload
// reports every position again: the host hears of a position once per state,
// and afresh on a new order instance or after a new login.
TEST_F(PositionsTest, TellsTheHostOfAPositionOnlyWhenItDiffersFromTheLastNotice) {
  LogIn();
  processing.StartOrderProcessing();
  Fill("", "IBM", kSideBuy, 100);
  ASSERT_EQ(Notices("OnPositionInfoUpdate").size(), 1u);

  const std::size_t mark = Mark();
  // The outage drops the session, and the reconnect reloads at least twice, yet the unchanged IBM
  // position adds no notice.
  sim->CutInternet();
  Run(2500);
  ASSERT_FALSE(session->state().AccountsLoaded);
  sim->RestoreInternet();
  Run(3000);
  ASSERT_TRUE(session->state().AccountsLoaded);
  ASSERT_GE(CountPosts(server::kMsgReloadPositions, mark), 2);
  EXPECT_EQ(Notices("OnPositionInfoUpdate").size(), 1u);

  // A change is told; the reloads after it add nothing.
  Fill("", "IBM", kSideBuy, 50);
  // Reloads after the change report the same 150 and add nothing.
  Dispatch(server::kMsgReloadPositions);
  Dispatch(server::kMsgReloadPositions);
  Run(100);
  std::vector<std::string> got = Notices("OnPositionInfoUpdate");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got.back().find(", 150, "), std::string::npos) << got.back();

  // A new order instance, then a new login, each hear the unchanged position.
  ASSERT_TRUE(h.host.OpenOrderCallback());
  Dispatch(server::kMsgReloadPositions);
  Run(100);
  EXPECT_EQ(Notices("OnPositionInfoUpdate").size(), 3u);
  // After a broker disconnect and a fresh login, the position is told again with the same text as
  // the earlier 150 notice.
  session->connection().DisconnectBroker();
  LogIn();
  got = Notices("OnPositionInfoUpdate");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.back(), got[1]);
}

TEST_F(PositionsTest, ListsEveryPositionThenTheAccounts) {
  LogIn();
  ASSERT_TRUE(h.host.OpenOrderCallback());
  // Each output starts as 1, so the test can see that an empty book clears all of them.
  com::Variant lists[7] = {1, 1, 1, 1, 1, 1, 1};
  auto all = [&] {
    return positions->GetAllPositionSpec(lists[0], lists[1], lists[2], lists[3], lists[4], lists[5],
                                         lists[6]);
  };
  // With no position the answer is false, and all seven lists come back empty.
  EXPECT_EQ(all(), com::VARIANT_FALSE);
  for (const com::Variant& list : lists) EXPECT_TRUE(list.IsEmpty());
  Run(100);
  ASSERT_EQ(Notices("OnAccountListUpdate").size(), 1u);  // follows an empty answer too

  Fill("", "IBM", kSideBuy, 100);
  Fill("", "MSFT", kSideSellShort, 200);
  Fill("DEMO2", "/CLF27", kSideBuy, 1);
  // The lists run in parallel with one entry per position in book order: account, symbol, an empty
  // text, type, another empty text, size and average price.
  EXPECT_EQ(all(), com::VARIANT_TRUE);
  using V = std::vector<com::Variant>;
  EXPECT_EQ(lists[0], com::Variant(V{"DEMO1", "DEMO1", "DEMO2"}));
  EXPECT_EQ(lists[1], com::Variant(V{"IBM", "MSFT", "/CLF27"}));
  EXPECT_EQ(lists[2], com::Variant(V{"", "", ""}));
  EXPECT_EQ(lists[3], com::Variant(V{2, 2, 1}));
  EXPECT_EQ(lists[4], com::Variant(V{"", "", ""}));
  EXPECT_EQ(lists[5], com::Variant(std::vector<std::int32_t>{100, -200, 1}));
  EXPECT_EQ(lists[6], com::Variant(std::vector<double>{BrokerPrice("DEMO1", "IBM"),
                                                       BrokerPrice("DEMO1", "MSFT"),
                                                       BrokerPrice("DEMO2", "/CLF27")}));
  // The account list notice follows 100 ms after the question: it has not come at 75 ms and has
  // been sent by 125 ms.
  Run(75);
  EXPECT_EQ(Notices("OnAccountListUpdate").size(), 1u);  // 100 ms after the question
  Run(50);
  const auto notices = Notices("OnAccountListUpdate");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices.back(), "OnAccountListUpdate([\"DEMO1\", \"DEMO2\"])");
}

TEST_F(PositionsTest, AChangedDefaultAccountLeadsTheAccountList) {
  LogIn();
  ASSERT_TRUE(h.host.OpenOrderCallback());
  // Changing the default account at the broker sends a new account list with that account first.
  ASSERT_TRUE(sim->SetDefaultAccount("DEMO2").ok());
  Run(200);
  const auto notices = Notices("OnAccountListUpdate");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.back(), "OnAccountListUpdate([\"DEMO2\", \"DEMO1\"])");
  // Position questions now look in the new default account.
  Fill("DEMO2", "IBM", kSideBuy, 100);
  EXPECT_EQ(Info("IBM", 2).size, 100);
}

struct AccountsCase {
  const char* name;
  std::vector<brokersim::AccountSpec> accounts;
};

class AccountInfoTest : public PositionsTest, public ::testing::WithParamInterface<AccountsCase> {
 protected:
  AccountInfoTest() {
    brokersim::SimulatorConfig config;
    config.accounts = GetParam().accounts;
    // The first account configured becomes the broker's default.
    config.default_account = config.accounts.front().name;
    UseBroker(config);
  }
};

TEST_P(AccountInfoTest, TheValuesTableFollowsTheRequest) {
  LogIn();
  ASSERT_TRUE(h.host.OpenOrderCallback());
  Fill("", "IBM", kSideBuy, 100);
  com::Variant info = 5;
  // GetAccountInfo answers true at once and empties info; the table arrives later by notice.
  EXPECT_EQ(positions->GetAccountInfo(info), com::VARIANT_TRUE);
  EXPECT_TRUE(info.IsEmpty());
  EXPECT_TRUE(Notices("OnAccountInfoUpdate").empty());  // the values come later
  Run(50);

  const auto& accounts = GetParam().accounts;
  // The table has seven rows, one per label, and 2n + 1 columns for n accounts: labels in column
  // 0, then for account i its value in column 2i + 1 and a fixed code in column 2i + 2. With two
  // accounts that makes five columns.
  const com::Variant table = positions->AccountInfoTable();
  const auto* cells = table.TryGet<com::Matrix<com::Variant>>();
  ASSERT_NE(cells, nullptr);
  ASSERT_EQ(cells->rows(), 7);
  ASSERT_EQ(cells->columns(), 2 * static_cast<int>(accounts.size()) + 1);
  const char* labels[] = {"Account",        "Current Buying Power", "Current Equity",
                          "Current Excess", "Daily Realized PL",    "Trades Today",
                          "Shares Today"};
  const std::int32_t codes[] = {68, 160, 160, 160, 160, 260, 260};
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(cells->at(row, 0), com::Variant(labels[row]));
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      EXPECT_EQ(cells->at(row, 2 * static_cast<int>(i) + 2), com::Variant(codes[row]));
    }
  }
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const int column = 2 * static_cast<int>(i) + 1;
    EXPECT_EQ(cells->at(0, column), com::Variant(accounts[i].title));
    EXPECT_EQ(cells->at(1, column).type(), com::VarType::kDouble);
  }
  // Column 1 holds the first account, the default, which made the single 100-share fill.
  EXPECT_EQ(cells->at(5, 1), com::Variant(1));    // one trade today
  EXPECT_EQ(cells->at(6, 1), com::Variant(100));  // of 100 shares

  const auto notices = Notices("OnAccountInfoUpdate");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.back(), "OnAccountInfoUpdate(" + table.DebugString() + ")");

  // The order server down: the request gets no answer at all.
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());
  Run(600);
  positions->GetAccountInfo(info);
  Run(50);
  EXPECT_EQ(Notices("OnAccountInfoUpdate").size(), 1u);
}

// Two cases, with one and with two accounts, named One and Two in the test names.
INSTANTIATE_TEST_SUITE_P(Accounts, AccountInfoTest,
                         ::testing::Values(AccountsCase{"One", {{"A1", "Account One", 100000.0}}},
                                           AccountsCase{"Two",
                                                        {{"A1", "Account One", 100000.0},
                                                         {"B2", "Account Two", 50000.0}}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace positions
