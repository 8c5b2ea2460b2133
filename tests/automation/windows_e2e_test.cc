// The real program with its windows, on the offscreen platform: it starts
// with the main window, the notification icon and the broker views window
// instead of the console log, logs in with the stored credentials, and ends
// cleanly when closed. (The menu's "Exit" with the close question answered
// is driven through the real menu object in the in-process tests of the
// windows, tests/ui.)
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "server_fixture.h"

namespace e2e {
namespace {

TEST_F(ServerTest, WithWindowsTheProgramLogsInAndClosesCleanly) {
  std::ofstream(env_.home() / "ORDERSERVER.INI")
      << "Username=DEMOUSER\r\nPassword=demo\r\nAutoConnect=1\r\nAcceptOrders=1\r\n";
  // No --headless: the offscreen platform of the test's environment shows
  // the windows.
  testsupport::ChildProcess server({ORDERSERVER_BIN, "--home", env_.home().string()}, env_.Env(),
                                   env_.root() / "server.log");
  ASSERT_TRUE(WaitServing(server)) << server.Output();
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return server.Output().find("windows on the offscreen platform") != std::string::npos;
  })) << server.Output();

  const QString instance = CreateInstance();
  ASSERT_FALSE(instance.isEmpty());
  EXPECT_TRUE(WaitConnected(instance));
  // The activity log goes to the window, not to standard output.
  EXPECT_EQ(server.Output().find("log: "), std::string::npos) << server.Output();

  // A terminate signal closes without the question: with windows too it must
  // not wait for an answer nobody gives.
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(kLimit), 0) << server.Output();
  // The confirmed close wrote the settings, the password protected.
  const std::string settings = ReadFile(env_.home() / "ORDERSERVER.INI");
  EXPECT_NE(settings.find("ProtectedPassword="), std::string::npos) << settings;
  EXPECT_EQ(settings.find("\nPassword="), std::string::npos) << settings;
}

}  // namespace
}  // namespace e2e
