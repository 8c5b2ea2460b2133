/*
 * Tests the program's start-up pieces: parsing an argument list into a CommandLine, checking that
 * the home is an existing folder, the help and version texts, the single-instance guard's default
 * title and lock file, and registration writing the service and interface files. Each test builds
 * its input directly and calls the function under test. The tests that touch the disk work in a
 * folder under the temp directory named by the process id, and remove it when done. The lock test
 * points XDG_RUNTIME_DIR at its folder and restores the variable afterwards.
 */
#include "automation/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "automation/registration.h"
#include "automation/single_instance.h"
#include "server/server_state.h"

namespace automation {
namespace {

TEST(CommandLineTest, SwitchesMatchAfterSlashOrDashInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    bool reg, unreg, automation;
  };
  // Each switch is accepted after either prefix and in any case, and -Embedding sets the same
  // Automation flag as -AUTOMATION. A bare word without a prefix, or an unknown switch, sets none
  // of the three flags.
  const Case cases[] = {
      {{"/regserver"}, true, false, false},    {{"-REGSERVER"}, true, false, false},
      {{"-UnRegServer"}, false, true, false},  {{"/AUTOMATION"}, false, false, true},
      {{"-Embedding"}, false, false, true},    {{"regserver"}, false, false, false},
      {{"-other", "/x"}, false, false, false},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    // The first argument is streamed so that a failure names its case.
    EXPECT_EQ(line.RegServer, c.reg) << c.args[0];
    EXPECT_EQ(line.UnregServer, c.unreg) << c.args[0];
    EXPECT_EQ(line.Automation, c.automation) << c.args[0];
  }
  // Automation switches mix with long options, and --home takes the next argument as its value.
  const CommandLine line = ParseCommandLine({"--home", "/tmp/x", "--headless", "-Automation"});
  EXPECT_EQ(line.Home, "/tmp/x");
  EXPECT_TRUE(line.Headless);
  EXPECT_TRUE(line.Automation);
  // A --home with no following argument, an empty value, or nothing after '=' must each produce at
  // least one error.
  EXPECT_FALSE(ParseCommandLine({"--home"}).Errors.empty());
  EXPECT_FALSE(ParseCommandLine({"--home", ""}).Errors.empty());
  EXPECT_FALSE(ParseCommandLine({"--home="}).Errors.empty());
}

// A home that is missing or no folder would start without a word and never
// save; the program refuses it.
TEST(CommandLineTest, TheHomeMustBeAnExistingFolder) {
  // The process id in the name keeps concurrent runs from sharing the folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("home_check_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A plain file inside the folder, used below as a home that exists but is no folder.
  std::ofstream(dir / "file") << "x";
  EXPECT_TRUE(CheckHomeFolder(dir.string()).ok());
  // Each bad home is paired with the text expected right after its path in the error. A path below
  // a plain file counts as not existing, not as no folder.
  const struct {
    std::filesystem::path home;
    const char* error;
  } cases[] = {
      {dir / "missing", " does not exist"},
      {dir / "file", " is not a folder"},
      {dir / "file" / "below", " does not exist"},
  };
  for (const auto& c : cases) {
    const base::Status checked = CheckHomeFolder(c.home.string());
    ASSERT_FALSE(checked.ok()) << c.home;
    // The error must hold the path followed directly by the reason, for example ".../missing does
    // not exist".
    EXPECT_NE(checked.error().find(c.home.string() + c.error), std::string::npos)
        << checked.error();
  }
  std::filesystem::remove_all(dir);
}

TEST(CommandLineTest, SimSeedTakesAWholeNumber) {
  // With no --sim-seed given, the seed is 1.
  EXPECT_EQ(ParseCommandLine({}).SimSeed, 1u);
  EXPECT_EQ(ParseCommandLine({"--sim-seed", "42"}).SimSeed, 42u);
  // The '=' form is accepted, and 18446744073709551615, the largest uint64 value, parses exactly.
  EXPECT_EQ(ParseCommandLine({"--sim-seed=18446744073709551615"}).SimSeed, UINT64_MAX);
  // These are rejected: a missing value, a negative number, trailing non-digits, nothing after
  // '=', and one past UINT64_MAX.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--sim-seed"},
                                              {"--sim-seed", "-1"},
                                              {"--sim-seed", "12x"},
                                              {"--sim-seed="},
                                              {"--sim-seed", "18446744073709551616"}}) {
    EXPECT_FALSE(ParseCommandLine(bad).Errors.empty()) << bad.back();
  }
}

TEST(CommandLineTest, HelpAndVersionAreTheirOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    bool help, version;
  };
  // --help and --version match only with two dashes and in lower case. Given among other options,
  // --help is still set.
  const Case cases[] = {
      {{"--help"}, true, false},
      {{"--version"}, false, true},
      {{"--headless", "--help", "-AUTOMATION"}, true, false},
      {{"-help"}, false, false},  // a one-dash switch is an automation switch, and unknown
      {{"/version"}, false, false},
      {{"--HELP"}, false, false},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.Help, c.help) << c.args.back();
    EXPECT_EQ(line.Version, c.version) << c.args.back();
  }
  // --home takes the next argument as its value before it is read as an option, so "--help"
  // becomes the home path and Help stays false.
  EXPECT_FALSE(ParseCommandLine({"--home", "--help"}).Help);
  EXPECT_EQ(ParseCommandLine({"--home", "--help"}).Home, "--help");
}

TEST(CommandLineTest, HelpNamesEveryOptionAndVersionIsOneLine) {
  const std::string usage = UsageText();
  // The usage text must name each option with its placeholder, and the name
  // VXOrderServerMB.OrderServer.
  for (const char* option :
       {"--home DIR", "--headless", "--sim-seed N", "-REGSERVER", "-UNREGSERVER", "-AUTOMATION",
        "-EMBEDDING", "--help", "--version", "VXOrderServerMB.OrderServer"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  const std::string version = VersionText();
  EXPECT_NE(version.find(server::kVersionText), std::string::npos) << version;
  EXPECT_NE(version.find(server::kReleaseDateText), std::string::npos) << version;
  // The only newline is the last character, so the version text is exactly one line.
  EXPECT_EQ(version.find('\n'), version.size() - 1) << version;
}

TEST(SingleInstanceTest, DefaultTitleIsTheFileNameCutAtItsFirstDotCapitalised) {
  // Directories are dropped, and only the part before the first dot is kept, with its first letter
  // upper case and the rest lower case: "/a/b.c.D" gives "B".
  EXPECT_EQ(DefaultTitle("/opt/bin/orderserver"), "Orderserver");
  EXPECT_EQ(DefaultTitle("ORDERSERVER.EXE"), "Orderserver");
  EXPECT_EQ(DefaultTitle("/a/b.c.D"), "B");
}

// In a folder others can write to (the /tmp fallback), a lock file that
// another user planted, or a link to a file locked elsewhere, must not make
// this user's server think it is a second instance.
TEST(SingleInstanceTest, ALockFileThatIsNotTheUsersOwnIsNotAnotherInstance) {
  // fchown to another user needs root, so the test is skipped for anyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a file to another user";
  const auto folder = std::filesystem::temp_directory_path() /
                      ("single_instance_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto target = folder / "elsewhere";
  std::ofstream(target).put('x');
  // The target is held under an exclusive flock, so a link to it leads to a locked file.
  const int held = ::open(target.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // The old value is copied into a string, because a later setenv may invalidate the pointer
  // getenv returned.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_value = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

  const auto lock_file = folder / "PREVINST:Orderserver";
  // First case: the lock path is a symbolic link to the locked file, and the guard must still
  // report a first instance.
  std::filesystem::create_symlink(target, lock_file);
  EXPECT_TRUE(SingleInstanceGuard("Orderserver").FirstInstance()) << "a link";
  std::filesystem::remove(lock_file);

  const int planted = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(planted, 0);
  // The file is handed to another owner and then locked, so the guard meets a locked file that is
  // not the user's own.
  ASSERT_EQ(::fchown(planted, 4242, 4242), 0);
  ASSERT_EQ(::flock(planted, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(SingleInstanceGuard("Orderserver").FirstInstance()) << "another user's file";
  ::close(planted);

  // The user's own file still guards.
  std::filesystem::remove(lock_file);
  {
    // While this guard lives, a second guard with the same title is not first. Both are released
    // at the end of the scope.
    SingleInstanceGuard first("Orderserver");
    EXPECT_TRUE(first.FirstInstance());
    EXPECT_FALSE(SingleInstanceGuard("Orderserver").FirstInstance());
  }

  // The environment is restored whether or not the variable was set before.
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ::close(held);
  std::filesystem::remove_all(folder);
}

// The bus starts the server from its own working folder, so the service file
// names the home folder by its full path even when it was given relative.
TEST(RegistrationTest, TheServiceFileNamesTheHomeFolderByItsFullPath) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("registration_test_" + std::to_string(::getpid()));
  // Neither folder exists yet, so RegisterServer must create them for the test to pass.
  const RegistrationPaths paths{(folder / "services/x.service").string(),
                                (folder / "interfaces/x.xml").string()};
  // The executable path contains a space, to check quoting, and the home is given relative.
  const base::Status registered = RegisterServer(paths, "/opt/os dir/orderserver", "relative/home");
  ASSERT_TRUE(registered.ok()) << registered.error();
  std::stringstream service;
  service << std::ifstream(paths.service_file).rdbuf();
  // The expected home is the relative home resolved against the current working directory.
  const std::string home = (std::filesystem::current_path() / "relative/home").string();
  EXPECT_NE(
      service.str().find("Exec=\"/opt/os dir/orderserver\" -AUTOMATION --home " + home + "\n"),
      std::string::npos)
      << service.str();
  std::filesystem::remove_all(folder);
}

// A file that cannot be written fails the registration and names the file.
TEST(RegistrationTest, AFileThatCannotBeWrittenFailsWithItsName) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("registration_fail_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // A plain file sits where the services folder should be, so the service file cannot be created.
  std::ofstream(folder / "services").put('x');  // a file where the folder should be
  const RegistrationPaths paths{(folder / "services/x.service").string(),
                                (folder / "interfaces/x.xml").string()};
  const base::Status registered = RegisterServer(paths, "/opt/orderserver", "");
  ASSERT_FALSE(registered.ok());
  EXPECT_NE(registered.error().find(paths.service_file), std::string::npos) << registered.error();
  // Once the service file fails, the interface file is not written either.
  EXPECT_FALSE(std::filesystem::exists(paths.interface_file));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace automation
