#include <gtest/gtest.h>

#include <atomic>

#include "brokersdk/codes.h"
#include "session/ping_check.h"
#include "session_fixture.h"

namespace session::testing {
namespace {

TEST_F(SessionTest, TheFirstSuccessfulCheckWritesNoLine) {
  Dispatch(server::kMsgInternetCheck);
  EXPECT_TRUE(session->state().InternetOk);
  EXPECT_TRUE(h.log.Lines().empty());
}

struct OutageCase {
  const char* name;
  std::uint32_t outage_ms;
  bool forces;
};

class OutageTest : public SessionTest, public ::testing::WithParamInterface<OutageCase> {};

// The platform loses the internet while the broker keeps its servers: after
// a long outage the servers that still report themselves healthy are made
// to reconnect.
TEST_P(OutageTest, IsLoggedBothWaysAndALongOneForcesReconnects) {
  LogIn();
  const std::size_t lines = h.log.LineCount();
  Dispatch(server::kMsgInternetCheck);  // the last success before the outage
  const std::size_t mark = Mark();
  platform_internet = false;
  Run(GetParam().outage_ms);
  platform_internet = true;
  Run(3000);

  // A forced reconnect makes the broker drop and remake the servers, which
  // the log shows after the two lines.
  std::vector<std::string> all = LogLines();
  ASSERT_GE(all.size(), lines + 2);
  EXPECT_EQ(all[lines], "Internet connection dropped");
  EXPECT_EQ(all[lines + 1], "Internet connection reconnect");
  if (!GetParam().forces) {
    EXPECT_EQ(all.size(), lines + 2);
  }
  const int forced = GetParam().forces ? 1 : 0;
  EXPECT_EQ(CountPosts(server::kMsgReconnectPermServer, mark), forced);
  EXPECT_EQ(CountPosts(server::kMsgReconnectQuoteServer, mark), forced);
  EXPECT_EQ(CountPosts(server::kMsgReconnectOrderServer, mark), forced);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutageTest,
                         ::testing::Values(OutageCase{"FiveSeconds", 5000, false},
                                           OutageCase{"ThirtySeconds", 30000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, AfterTheBrokersOwnOutageTheSessionIsWholeAgain) {
  LogIn();
  sim->CutInternet();
  Run(30000, 100);
  EXPECT_NE(session->state().OrderServerStatus, brokersdk::kHealthOk);
  EXPECT_FALSE(session->state().InternetOk);
  sim->RestoreInternet();
  Run(5000, 100);
  const server::BrokerSession& s = session->state();
  EXPECT_TRUE(s.Connected);
  EXPECT_TRUE(s.InternetOk);
  EXPECT_EQ(s.QuoteServerStatus, brokersdk::kHealthOk);
  EXPECT_EQ(s.PermServerStatus, brokersdk::kHealthOk);
  EXPECT_EQ(s.OrderServerStatus, brokersdk::kHealthOk);
  EXPECT_TRUE(s.AccountsLoaded);
}

// Counts the echoes a real ICMP client sends.
class CountingEchoClient final : public EchoClient {
 public:
  explicit CountingEchoClient(std::atomic<int>& count) : count_(count) {}
  base::Result<int> Echo(const std::string& host, std::uint16_t sequence,
                         std::uint32_t timeout_ms) override {
    ++count_;
    return real_.Echo(host, sequence, timeout_ms);
  }

 private:
  std::atomic<int>& count_;
  IcmpEchoClient real_;
};

bool IcmpAllowed() {
  IcmpEchoClient client;
  const base::Result<int> reply = client.Echo("127.0.0.1", 1, 1000);
  return reply.ok() && *reply > 0;
}

TEST(IcmpEchoClientTest, LoopbackAnswers) {
  if (!IcmpAllowed()) GTEST_SKIP() << "this kernel allows neither ICMP datagram nor raw sockets";
  IcmpEchoClient client;
  for (std::uint16_t sequence = 7; sequence < 10; ++sequence) {
    const base::Result<int> reply = client.Echo("localhost", sequence, 1000);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_GE(*reply, 8 + 32);  // the header and our payload come back
  }
}

TEST_F(SessionTest, ThePingThreadRestsWhileMarketDataArrives) {
  if (!IcmpAllowed()) GTEST_SKIP() << "this kernel allows neither ICMP datagram nor raw sockets";
  h.settings.UsePing = true;
  std::atomic<int> echoes{0};
  session->StartPingCheck("127.0.0.1", std::make_unique<CountingEchoClient>(echoes));
  h.extra_sleepers = 1;
  ASSERT_TRUE(h.clock.Settle(h.Sleepers()));  // its first pass is done
  session->ReportNetworkActivity(h.clock.Now());
  EXPECT_TRUE(session->internet().IsPingReachable());  // recent data counts as reachable
  const int before = echoes.load();
  for (int second = 0; second < 5; ++second) {
    ASSERT_TRUE(h.RunFor(1000));
    session->ReportNetworkActivity(h.clock.Now());
  }
  EXPECT_EQ(echoes.load(), before);

  // The data stops: after two quiet seconds the thread pings again.
  ASSERT_TRUE(h.RunFor(4000));
  EXPECT_GE(echoes.load(), before + 1);
  EXPECT_TRUE(session->internet().IsPingReachable());
  EXPECT_TRUE(session->IsInternetReachable());
}

TEST_F(SessionTest, WithPingsAskedForButNoPingThreadTheInternetIsUnreachable) {
  h.settings.UsePing = true;  // switched on after start: no thread exists
  EXPECT_FALSE(session->IsInternetReachable());
  Connect();
  EXPECT_FALSE(session->Connected());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{kCannotConnectLine}));
}

}  // namespace
}  // namespace session::testing
