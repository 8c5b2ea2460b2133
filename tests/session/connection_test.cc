/*
 * Drives the session fixture against the broker simulator through connecting and server health
 * changes: login with stored or dialog-supplied credentials, and connect requests made while a
 * dialog is open, without internet or while already connected. It also covers servers lost and
 * regained, health reports that change nothing, and the broker's critical shutdown. Tests mark the
 * posted-message history and count posts since the mark, so only messages caused by the step under
 * test are counted.
 */
#include <gtest/gtest.h>

#include "brokersdk/codes.h"
#include "session_fixture.h"

namespace session::testing {
namespace {

using server::kMsgRefreshStatus;

TEST_F(SessionTest, LogsInWithStoredCredentialsAndCountsTheAccountsIn) {
  // The mark is taken before connecting so that both status refreshes around the attempt fall
  // after it.
  const std::size_t mark = Mark();
  Connect();
  EXPECT_TRUE(session->Connected());
  EXPECT_EQ(host.dialogs, 0);
  EXPECT_TRUE(InternetTaskEnabled());
  Run(100);
  EXPECT_EQ(CountPosts(kMsgRefreshStatus, mark), 2);  // before and after the attempt

  // A further 1.5 s lets the simulator bring up all three servers and deliver the account list.
  Run(1500);
  const server::BrokerSession& s = session->state();
  EXPECT_EQ(s.QuoteServerStatus, brokersdk::kHealthOk);
  EXPECT_EQ(s.PermServerStatus, brokersdk::kHealthOk);
  EXPECT_EQ(s.OrderServerStatus, brokersdk::kHealthOk);
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"Permission Server connected", "Quote Server connected",
                                      "Order Server connected"}));
  // The broker's account list arrives after the login: the first loaded
  // account reads the count and the default account.
  EXPECT_EQ(s.AccountCount, 2);
  EXPECT_TRUE(s.AccountsLoaded);
  EXPECT_EQ(s.DefaultAccount, "DEMO1");
  EXPECT_GE(CountPosts(server::kMsgReloadPositions, mark), 1);
  EXPECT_GE(CountPosts(server::kMsgReloadOpenOrders, mark), 1);
}

// One login scenario: the stored user and password, the dialog's answer (none when empty), and the
// expected dialog count, connection result and number of stored credentials.
struct CredentialCase {
  const char* name;
  std::string stored_user;
  std::string stored_password;
  std::optional<server::LoginAnswer> dialog;
  int dialogs;
  bool connected;
  int stored;
};

class CredentialTest : public SessionTest, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(CredentialTest, UsesStoredCredentialsOrAsksAndFailsQuietly) {
  const CredentialCase& c = GetParam();
  h.settings.Username = c.stored_user;
  h.settings.Password = c.stored_password;
  host.answer = c.dialog;
  const std::size_t mark = Mark();
  Connect();
  Run(100);
  EXPECT_EQ(host.dialogs, c.dialogs);
  EXPECT_EQ(session->Connected(), c.connected);
  EXPECT_EQ(host.stored, c.stored);
  EXPECT_EQ(InternetTaskEnabled(), c.connected);
  // A failed login logs nothing and refreshes the status around the attempt
  // and once more for the disconnect.
  EXPECT_EQ(CountPosts(kMsgRefreshStatus, mark), c.connected ? 2 : 3);
  if (!c.connected) {
    EXPECT_TRUE(h.log.Lines().empty());
  }
}

// An empty stored password is enough to open the dialog, while a wrong stored password fails with
// no dialog at all, since its expected dialog count is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CredentialTest,
    ::testing::Values(
        CredentialCase{"Stored", "DEMOUSER", "demo", std::nullopt, 0, true, 0},
        CredentialCase{"OnlyUserStoredDialogCancelled", "DEMOUSER", "", std::nullopt, 1, false, 0},
        CredentialCase{"NothingStoredDialogAnswers", "", "",
                       server::LoginAnswer{"demouser", "demo", false}, 1, true, 0},
        CredentialCase{"DialogAnswersAndSaves", "", "",
                       server::LoginAnswer{"DEMOUSER", "demo", true}, 1, true, 1},
        CredentialCase{"WrongPassword", "DEMOUSER", "wrong", std::nullopt, 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, AConnectRequestWhileTheLoginDialogIsOpenIsDropped) {
  h.settings.Password.clear();
  // A connect message dispatched while the dialog is open does not open a second dialog, so the
  // count stays at 1.
  host.while_dialog_open = [this] { h.messages.Dispatch(server::kMsgConnect, 0, 0); };
  Connect();
  EXPECT_EQ(host.dialogs, 1);
  Connect();  // after the attempt the guard is free again
  EXPECT_EQ(host.dialogs, 2);
}

TEST_F(SessionTest, NoInternetMeansNoAttemptAndALogLine) {
  sim->CutInternet();
  const std::size_t mark = Mark();
  Connect();
  Run(50);
  EXPECT_FALSE(session->Connected());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{kCannotConnectLine}));
  // Without internet no attempt starts, so no status refresh is posted.
  EXPECT_EQ(CountPosts(kMsgRefreshStatus, mark), 0);
  EXPECT_FALSE(session->state().BrokerSdkTried);  // nothing was made yet
}

TEST_F(SessionTest, AConnectRequestWhileConnectedOnlyRefreshesAndWakesTheOrderPump) {
  LogIn();
  const std::size_t mark = Mark();
  const std::size_t lines = h.log.LineCount();
  Connect();
  Run(50);
  EXPECT_TRUE(session->Connected());
  // Already connected: two status refreshes and one work-queue wake-up, with no new log line.
  EXPECT_EQ(CountPosts(kMsgRefreshStatus, mark), 2);
  EXPECT_EQ(CountPosts(server::kMsgWorkRequestQueue, mark), 1);
  EXPECT_EQ(h.log.LineCount(), lines);
}

// One server: its index in the broker SDK, its log label and the message that recolours its
// indicator.
struct ServerCase {
  const char* name;
  std::int32_t index;
  const char* label;
  std::uint32_t colour_message;
};

class ServerHealthTest : public SessionTest, public ::testing::WithParamInterface<ServerCase> {
 protected:
  // Any index other than the quote or permission server reads the order server's status.
  std::int32_t StatusOf(std::int32_t index) {
    const server::BrokerSession& s = session->state();
    return index == brokersdk::kQuoteServer  ? s.QuoteServerStatus
           : index == brokersdk::kPermServer ? s.PermServerStatus
                                             : s.OrderServerStatus;
  }
};

TEST_P(ServerHealthTest, ALostServerIsLoggedCheckedAndWelcomedBack) {
  const ServerCase& c = GetParam();
  LogIn();
  const std::size_t lost_mark = Mark();
  const std::size_t log_before = h.log.LineCount();
  ASSERT_TRUE(sim->SetServerUp(c.index, false).ok());
  // 600 ms covers the loss and the internet check posted 500 ms after it.
  Run(600);
  EXPECT_NE(StatusOf(c.index), brokersdk::kHealthOk);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), log_before + 1);
  EXPECT_EQ(lines.back(), std::string(c.label) + " disconnected");
  EXPECT_EQ(CountPosts(c.colour_message, lost_mark), 1);
  EXPECT_EQ(CountPosts(server::kMsgInternetCheck, lost_mark), 1);  // 500 ms after the loss
  if (c.index == brokersdk::kOrderServer) {
    // Losing the order server clears the loaded-accounts flag; the check after its return expects
    // the accounts loaded again.
    EXPECT_FALSE(session->state().AccountsLoaded);
  }

  const std::size_t back_mark = Mark();
  ASSERT_TRUE(sim->SetServerUp(c.index, true).ok());
  Run(1500);
  lines = LogLines();
  EXPECT_EQ(lines.back(), std::string(c.label) + " connected");
  EXPECT_EQ(StatusOf(c.index), brokersdk::kHealthOk);
  EXPECT_GE(CountPosts(c.colour_message, back_mark), 1);
  if (c.index == brokersdk::kQuoteServer) {
    // Only the quote server's return triggers a resubscription.
    EXPECT_EQ(CountPosts(server::kMsgResubscribe, back_mark), 1);
  }
  EXPECT_TRUE(session->state().AccountsLoaded);
  EXPECT_TRUE(session->Connected());  // the login outlives its servers
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerHealthTest,
    ::testing::Values(ServerCase{"Quote", brokersdk::kQuoteServer, "Quote Server",
                                 server::kMsgColourQuoteServer},
                      ServerCase{"Permission", brokersdk::kPermServer, "Permission Server",
                                 server::kMsgColourPermServer},
                      ServerCase{"Order", brokersdk::kOrderServer, "Order Server",
                                 server::kMsgColourOrderServer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, HealthReportsThatChangeNothingPostNothing) {
  LogIn();
  const std::size_t mark = Mark();
  const std::size_t lines = h.log.LineCount();
  // Repeating a status the session already holds changes nothing.
  session->connection().OnHealthUpdate(brokersdk::kQuoteServer, brokersdk::kHealthOk);  // again
  // Index 3 is none of the three servers, so the report is ignored.
  session->connection().OnHealthUpdate(3, brokersdk::kHealthDisconnected);  // no such server
  Pump();
  // Pump delivers whatever was posted, so an empty history since the mark shows nothing was
  // posted.
  EXPECT_TRUE(h.MessagesSince(mark).empty());
  EXPECT_EQ(h.log.LineCount(), lines);
}

TEST_F(SessionTest, TheBrokersCriticalShutdownClosesWithoutAsking) {
  LogIn();
  sim->RaiseCriticalShutdown();
  Run(100);
  // The broker's shutdown closes the host once, without a prompt.
  EXPECT_EQ(host.silent_closes, 1);
}

}  // namespace
}  // namespace session::testing
