#include "automation/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "automation/registration.h"
#include "automation/single_instance.h"
#include "automation/type_library.h"

namespace automation {
namespace {

TEST(CommandLineTest, SwitchesMatchAfterSlashOrDashInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    bool reg, unreg, automation;
  };
  const Case cases[] = {
      {{"/regserver"}, true, false, false},   {{"-REGSERVER"}, true, false, false},
      {{"-UnRegServer"}, false, true, false}, {{"/AUTOMATION"}, false, false, true},
      {{"-Embedding"}, false, false, true},   {{"regserver"}, false, false, false},
      {{"-other", "/x"}, false, false, false},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.RegServer, c.reg) << c.args[0];
    EXPECT_EQ(line.UnregServer, c.unreg) << c.args[0];
    EXPECT_EQ(line.Automation, c.automation) << c.args[0];
  }
  const CommandLine line = ParseCommandLine({"--home", "/tmp/x", "--headless", "-Automation"});
  EXPECT_EQ(line.Home, "/tmp/x");
  EXPECT_TRUE(line.Headless);
  EXPECT_TRUE(line.Automation);
  EXPECT_FALSE(ParseCommandLine({"--home"}).Errors.empty());
}

TEST(SingleInstanceTest, DefaultTitleIsTheFileNameCutAtItsFirstDotCapitalised) {
  EXPECT_EQ(DefaultTitle("/opt/bin/orderserver"), "Orderserver");
  EXPECT_EQ(DefaultTitle("ORDERSERVER.EXE"), "Orderserver");
  EXPECT_EQ(DefaultTitle("/a/b.c.D"), "B");
}

TEST(TypeLibraryTest, MembersKeepTheirDispatchIdsAndArgumentOrder) {
  std::size_t count = 0;
  const MemberSpec* members = OrderServerMembers(count);
  ASSERT_EQ(count, 21u);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(members[i].dispid, static_cast<int>(i) + 1);
  EXPECT_EQ(FindOrderServerMember("NewOrder")->InSignature(), "vvivii" "iidiv");
  EXPECT_EQ(FindOrderServerMember("GetOrderDetails")->OutSignature(), "vvvviiiiidiidb");
  EXPECT_EQ(FindOrderServerMember("GetAllPositionSpec")->OutSignature(), "vvvvvvvb");
}

// The bus starts the server from its own working folder, so the service file
// names the home folder by its full path even when it was given relative.
TEST(RegistrationTest, TheServiceFileNamesTheHomeFolderByItsFullPath) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("registration_test_" + std::to_string(::getpid()));
  const RegistrationPaths paths{(folder / "services/x.service").string(),
                                (folder / "interfaces/x.xml").string()};
  std::string error;
  ASSERT_TRUE(RegisterServer(paths, "/opt/os dir/orderserver", "relative/home", &error)) << error;
  std::stringstream service;
  service << std::ifstream(paths.service_file).rdbuf();
  const std::string home = (std::filesystem::current_path() / "relative/home").string();
  EXPECT_NE(service.str().find("Exec=\"/opt/os dir/orderserver\" -AUTOMATION --home " + home + "\n"),
            std::string::npos)
      << service.str();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace automation
