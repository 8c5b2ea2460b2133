/*
 * Tests the simulated broker session through the SDK objects that SimTest wires up: logon checks,
 * the timed health reports of each server, account loading, servers held down or reconnected,
 * internet cuts, and how deliveries behave when a sink detaches or runs the loop itself. Events
 * reach the recorder only after the loop runs a posted drain, so every test calls Run or
 * loop.RunUntilIdle before it reads recorder lines. The last test destroys the simulator and
 * checks that the objects it handed out then throw ComError.
 */
#include <chrono>

#include "sim_fixture.h"

namespace brokersim::testing {
namespace {

using namespace brokersdk;
using Lines = std::vector<std::string>;

class SessionTest : public SimTest {};

// The member number, user name and password must all match, and a wrong one in any of them gives
// false. Only the user name ignores case, and it is stored upper-cased.
TEST_F(SessionTest, RefusesWrongCredentialsAndAcceptsTheDemoPairInAnyUserCase) {
  EXPECT_FALSE(mgr->Logon(kLogonMember, "DEMOUSER", "wrong", 0));
  EXPECT_FALSE(mgr->Logon(kLogonMember, "someone", "demo", 0));
  EXPECT_FALSE(mgr->Logon(821, "DEMOUSER", "demo", 0));
  EXPECT_FALSE(mgr->Logon(kLogonMember, "DEMOUSER", "Demo", 0));  // the password keeps its case
  EXPECT_EQ(mgr->GetUserName(), "");
  EXPECT_TRUE(mgr->Logon(kLogonMember, "DemoUser", "demo", 0));
  EXPECT_EQ(mgr->GetUserName(), "DEMOUSER");
  // The denials and the success are posted, so they appear only once the loop runs: three denials
  // from the wrong member, user and password-case attempts, then one success.
  loop.RunUntilIdle();
  EXPECT_EQ(recorder.With("logon denied").size(), 3u);
  EXPECT_EQ(recorder.With("logon succeeded").size(), 1u);
}

TEST_F(SessionTest, ServersReportConnectingThenHealthyAfterTheirDelays) {
  ASSERT_TRUE(mgr->Logon(kLogonMember, "DEMOUSER", "demo", 0));
  Run(40);
  EXPECT_TRUE(recorder.With("health").empty()) << "nothing before the first delay";
  // By 300 ms each of servers 1, 0 and 2 has made a first report and server 1 its second. Servers
  // 0 and 2 send their second report by 600 ms.
  Run(260);  // 300 ms: the permission server is up
  EXPECT_EQ(recorder.With("health"),
            (Lines{"health 1 1", "health 0 1", "health 2 1", "health 1 4"}));
  Run(300);  // 600 ms
  EXPECT_EQ(recorder.With("health"), (Lines{"health 1 1", "health 0 1", "health 2 1", "health 1 4",
                                            "health 0 4", "health 2 4"}));
}

TEST_F(SessionTest, AccountsLoadOneEventEachOnceTheOrderServerIsUp) {
  ASSERT_TRUE(mgr->Logon(kLogonMember, "DEMOUSER", "demo", 0));
  auto accounts = orders->GetAccounts();
  // The account list arrives with the order server, after the logon.
  EXPECT_EQ(accounts->Count(), 0);
  EXPECT_EQ(accounts->DefaultAccount(), nullptr);
  EXPECT_THROW(accounts->Item(0), com::ComError);
  // A load requested this early is kept until the order server is up. Nothing arrives in the first
  // 500 ms, and both accounts have arrived by 1000 ms, one event each in account order.
  accounts->LoadAllAccounts();  // asked before the order server is up: waits for it
  Run(500);
  EXPECT_TRUE(recorder.With("account loaded").empty());
  Run(500);
  ASSERT_EQ(accounts->Count(), 2);
  EXPECT_EQ(accounts->DefaultAccount()->Account(), "DEMO1");
  EXPECT_EQ(recorder.With("account loaded"),
            (Lines{"account loaded DEMO1", "account loaded DEMO2"}));
  EXPECT_TRUE(accounts->Item(0)->Loaded());
  EXPECT_EQ(accounts->Item(1)->Title(), "Demo Account 2");
  EXPECT_DOUBLE_EQ(accounts->Item(0)->CurrentEquity(), 100000.0);
  EXPECT_DOUBLE_EQ(accounts->Item(0)->CurrentBuyingPower(), 400000.0);
  EXPECT_THROW(accounts->Item(2), com::ComError);
}

TEST_F(SessionTest, AServerTakenDownStaysDownUntilBroughtUp) {
  LogOn();
  ASSERT_TRUE(sim->SetServerUp(kOrderServer, false).ok());
  loop.RunUntilIdle();
  // While SetServerUp holds the server down, a reconnect request does not bring it back, even
  // after two seconds.
  orders->ReconnectOrderServer();  // cannot bring it back while it is held down
  Run(2000);
  EXPECT_EQ(sim->ServerState(kOrderServer), kHealthDisconnected);
  std::string refusal;
  // Submit returns "" on refusal and writes the simulator's message into `refusal`.
  EXPECT_EQ(Submit({}, &refusal), "");
  EXPECT_EQ(refusal, "Order server is not connected");
  ASSERT_TRUE(sim->SetServerUp(kOrderServer, true).ok());
  Run(1000);
  // After the server is released it reports three states in turn within one second.
  EXPECT_EQ(recorder.With("health"), (Lines{"health 2 0", "health 2 1", "health 2 4"}));
}

TEST_F(SessionTest, ReconnectCallsDropAndRestoreTheirServer) {
  LogOn();
  mgr->ReconnectPermServer();
  quotes->ReconnectQuoteServer();
  Run(1000);
  // Both reconnects take effect at once, so the two servers go through the same three states in
  // step.
  EXPECT_EQ(recorder.With("health"), (Lines{"health 1 0", "health 0 0", "health 1 1", "health 0 1",
                                            "health 1 4", "health 0 4"}));
}

TEST_F(SessionTest, InternetCutLosesEveryServerAndBlocksLogonUntilRestored) {
  LogOn();
  sim->CutInternet();
  EXPECT_FALSE(sim->InternetConnected());
  Run(1900);
  // The loss is reported between 1900 and 2100 ms after the cut, as one line for each server.
  EXPECT_TRUE(recorder.With("health").empty()) << "the loss is noticed after a while";
  Run(200);
  EXPECT_EQ(recorder.With("health"), (Lines{"health 0 0", "health 1 0", "health 2 0"}));
  // A reconnect asked for while the cut lasts has no effect.
  mgr->ReconnectQuoteServer();
  Run(2000);
  EXPECT_EQ(sim->ServerState(kQuoteServer), kHealthDisconnected);
  recorder.Clear();
  sim->RestoreInternet();
  Run(1000);
  // After the restore there are six health lines, two for each of the three servers, and every
  // server ends healthy.
  EXPECT_EQ(recorder.With("health").size(), 6u);
  for (int i = 0; i < kServerCount; ++i) EXPECT_EQ(sim->ServerState(i), kHealthOk);
}

TEST_F(SessionTest, ShortInternetBlipGoesUnnoticed) {
  LogOn();
  sim->CutInternet();
  // A cut of 500 ms ends before the detection delay, so no health line appears even three seconds
  // later.
  Run(500);
  sim->RestoreInternet();
  Run(3000);
  EXPECT_TRUE(recorder.With("health").empty());
}

TEST_F(SessionTest, LogonFailsWhileTheInternetIsCut) {
  sim->CutInternet();
  EXPECT_FALSE(mgr->Logon(kLogonMember, "DEMOUSER", "demo", 0));
}

TEST_F(SessionTest, CriticalShutdownAndDefaultAccountChangeRaiseTheirEvents) {
  LogOn();
  sim->RaiseCriticalShutdown();
  // The account name is matched without regard to case, so "demo2" selects DEMO2. An unknown name
  // returns a failed result and raises no event.
  EXPECT_TRUE(sim->SetDefaultAccount("demo2"));
  EXPECT_FALSE(sim->SetDefaultAccount("NOPE"));
  loop.RunUntilIdle();
  EXPECT_EQ(recorder.lines, (Lines{"critical shutdown", "default account DEMO2"}));
  EXPECT_EQ(orders->GetAccounts()->DefaultAccount()->Account(), "DEMO2");
}

TEST_F(SessionTest, DetachedSinkIsNotCalledForEventsAlreadyQueued) {
  LogOn();
  Recorder other;
  const auto cookie = mgr->Advise(&other);
  sim->RaiseCriticalShutdown();
  // The shutdown is already queued when the sink detaches, and the drain still skips it. The sink
  // still advised gets it.
  mgr->Unadvise(cookie);
  loop.RunUntilIdle();
  EXPECT_TRUE(other.lines.empty());
  EXPECT_EQ(recorder.lines, (Lines{"critical shutdown"}));
  EXPECT_THROW(mgr->Advise(nullptr), com::ComError);
}

// Runs the loop from inside a delivery, as a modal dialog would.
class NestingSink final : public IMbtComMgrEvents, public IMbtOrderClientEvents {
 public:
  NestingSink(runtime::MessageLoop& loop, Simulator& sim) : loop_(loop), sim_(sim) {}
  void OnHealthUpdate(std::int32_t, std::int32_t) override {}
  // On the first shutdown this sets nested_items to 0, changes the default account, and then runs
  // up to 100 loop items from inside the delivery. On any later shutdown nested_items is no longer
  // -1, so it returns early. The cap of 100 keeps a loop that never settles from hanging the test.
  void OnCriticalShutdown() override {
    lines.push_back("critical shutdown");
    if (nested_items >= 0) return;
    EXPECT_TRUE(sim_.SetDefaultAccount("DEMO2").ok());
    nested_items = 0;
    while (nested_items < 100 && loop_.RunOne(std::chrono::milliseconds(0))) ++nested_items;
  }
  void OnDefaultAccountChanged(std::shared_ptr<IMbtAccount> account) override {
    lines.push_back("default account " + account->Account());
  }
  std::vector<std::string> lines;
  int nested_items = -1;

 private:
  runtime::MessageLoop& loop_;
  Simulator& sim_;
};

TEST_F(SessionTest, ASinkRunningTheLoopInsideADeliveryGetsEveryEventInOrderWithoutASpin) {
  LogOn();
  NestingSink sink(loop, *sim);
  const auto c1 = mgr->Advise(&sink);
  const auto c2 = orders->Advise(&sink);
  sim->RaiseCriticalShutdown();
  sim->RaiseCriticalShutdown();
  loop.RunUntilIdle();
  EXPECT_LT(sink.nested_items, 100) << "the nested loop must come to rest";
  // The account change is raised during the first delivery, yet the second shutdown, queued
  // earlier, still comes before it.
  EXPECT_EQ(sink.lines, (Lines{"critical shutdown", "critical shutdown", "default account DEMO2"}));
  mgr->Unadvise(c1);
  orders->Unadvise(c2);
}

TEST_F(SessionTest, ObjectsFailOnceTheSimulatorIsGone) {
  LogOn();
  auto factory = sim->ComMgrFactory();
  // The factory hands back the same manager object the fixture already holds.
  EXPECT_EQ(factory(), mgr);
  auto accounts = orders->GetAccounts();
  auto account = accounts->Item(0);
  sim.reset();
  EXPECT_THROW(account->CurrentEquity(), com::ComError);
  EXPECT_THROW(accounts->Count(), com::ComError);
  EXPECT_THROW(mgr->Logon(kLogonMember, "DEMOUSER", "demo", 0), com::ComError);
  EXPECT_THROW(factory(), com::ComError);
  // Any drain posted before the reset still runs here and must not touch the destroyed simulator.
  loop.RunUntilIdle();  // a drain posted before is harmless
}

}  // namespace
}  // namespace brokersim::testing
