/*
 * Tests for reading and writing the settings file. A fixture gives each test a fresh temporary
 * folder and the file name SettingsFileName makes for it. Load reads the file over the built-in
 * defaults and collects any logged lines. Reading is checked case by case against
 * EmptyFileSettings, the values a file without any key gives. Writing is checked for key order,
 * number forms, password protection, file mode and a round trip through Load.
 */
#include "controller/settings_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "controller/cipher.h"

namespace controller {

// Failure messages show the settings as the file would hold them.
void PrintTo(const server::ControllerSettings& s, std::ostream* os) {
  *os << "{" << FormatSettings(s) << "Password(size)=" << s.Password.size() << "}";
}

namespace {

namespace fs = std::filesystem;
using runtime::EncodeTime;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "settings_test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern string becomes the new folder's name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    file_ = SettingsFileName(folder_, "orderserver");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void WriteFile(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string ReadFile() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Loads the file over the built-in defaults.
  server::ControllerSettings Load() {
    server::ControllerSettings s;
    // Logged lines are kept in log_ so tests can check what was reported.
    LoadSettings(file_, s, [this](const std::string& line) { log_.push_back(line); });
    return s;
  }

  fs::path folder_;
  fs::path file_;
  std::vector<std::string> log_;
};

// What a file without any of the keys gives.
server::ControllerSettings EmptyFileSettings() {
  // A file that exists but lacks a key does not keep that key's default. ReconnectTimer becomes 5,
  // AcceptOrders and AutoConnect become false, and Route becomes empty. With no file at all the
  // values stay 1, true, true and MBTX.
  server::ControllerSettings s;
  s.ReconnectTimer = 5;
  s.AcceptOrders = false;
  s.AutoConnect = false;
  s.Route.clear();
  return s;
}

TEST(SettingsFileNameTest, UpperCasedProgramNameCutAtFirstDot) {
  EXPECT_EQ(SettingsFileName("/opt/x", "orderserver"), fs::path("/opt/x/ORDERSERVER.INI"));
  EXPECT_EQ(SettingsFileName("/opt/x", "OrderServer.exe"), fs::path("/opt/x/ORDERSERVER.INI"));
  // Only the text before the first dot is kept, so "a.b.exe" gives A.INI, and any folder in the
  // program name is dropped.
  EXPECT_EQ(SettingsFileName("/opt/x", "a.b.exe"), fs::path("/opt/x/A.INI"));
  EXPECT_EQ(SettingsFileName("/home/u", "/usr/bin/orderserver"),
            fs::path("/home/u/ORDERSERVER.INI"));
}

TEST_F(SettingsFileTest, MissingFileKeepsTheDefaultsSilently) {
  server::ControllerSettings s;
  // A missing file gives kMissing, changes nothing and logs nothing.
  EXPECT_EQ(LoadSettings(file_, s, [this](const std::string& l) { log_.push_back(l); }),
            SettingsFileState::kMissing);
  EXPECT_EQ(s, server::ControllerSettings{});
  EXPECT_EQ(s.ReconnectTimer, 1);
  EXPECT_EQ(s.Route, "MBTX");
  EXPECT_TRUE(log_.empty());
}

// None of these may block the start or fill memory; each keeps the defaults
// and says why the file was not read.
TEST_F(SettingsFileTest, AFileThatCannotBeReadKeepsTheDefaultsAndSaysWhy) {
  // A folder, a FIFO, a link to an endless device and a 6 GiB sparse file each stand at the file's
  // path in turn. Each must give kUnreadable, unchanged defaults and one log line naming the
  // reason.
  const struct {
    const char* what;
    void (*make)(const fs::path& file);
    const char* reason;
  } cases[] = {
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "is not a regular file"},
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "is not a regular file"},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       "is not a regular file"},
      {"a 6 GB file",
       [](const fs::path& f) {
         std::ofstream(f) << "Username=trader\r\n";
         fs::resize_file(f, std::uintmax_t{6} << 30);
       },
       "is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    // remove_all clears what the previous case left, whether a file, a folder or a link.
    fs::remove_all(file_);
    c.make(file_);
    log_.clear();
    server::ControllerSettings s;
    EXPECT_EQ(LoadSettings(file_, s, [this](const std::string& l) { log_.push_back(l); }),
              SettingsFileState::kUnreadable)
        << c.what;
    EXPECT_EQ(s, server::ControllerSettings{}) << c.what;
    EXPECT_EQ(log_,
              std::vector<std::string>{"The settings file " + file_.string() + " " + c.reason +
                                       "; the defaults are used and the file is left "
                                       "as it is"})
        << c.what;
  }
}

TEST_F(SettingsFileTest, EmptyFileAppliesTheRulesForMissingKeys) {
  WriteFile("");
  EXPECT_EQ(Load(), EmptyFileSettings());
  EXPECT_TRUE(log_.empty());
}

TEST_F(SettingsFileTest, ReadRules) {
  struct Case {
    const char* line;
    void (*expect)(server::ControllerSettings&);  // applied to EmptyFileSettings()
  };
  using S = server::ControllerSettings;
  // Integers allow leading blanks and a sign, but nothing after the digits, no hex prefix and
  // nothing outside int32, so 2147483648 is ignored while -2147483648 is kept. Times keep only
  // their fraction of a day: 1.25 becomes 0.25 and "3." becomes 0; a comma, a trailing blank, inf
  // and 1e400 are ignored. AcceptOrders ignores "true" and ForceReconnectQuoteServer ignores "no",
  // but ShowNavigator and UseInternetReferenceTime turn false for a value other than 1. An empty
  // Route, PingSite or ShowNavigator changes nothing, and " ISLD " keeps its blanks.
  const Case cases[] = {
      {"Username=trader1", [](S& s) { s.Username = "TRADER1"; }},
      {"ReconnectTimer=7", [](S& s) { s.ReconnectTimer = 7; }},
      {"ReconnectTimer=  +7", [](S& s) { s.ReconnectTimer = 7; }},
      {"ReconnectTimer=-2", [](S& s) { s.ReconnectTimer = -2; }},
      {"ReconnectTimer=7 ", [](S&) {}},
      {"ReconnectTimer=abc", [](S&) {}},
      {"ReconnectTimer=0x10", [](S&) {}},
      {"ReconnectTimer=2147483648", [](S&) {}},
      {"ReconnectTimer=-2147483648", [](S& s) { s.ReconnectTimer = -2147483647 - 1; }},
      {"ReconnectExceptionStart=1.25", [](S& s) { s.ReconnectExceptionStart = 0.25; }},
      {"ReconnectExceptionStart= 2.5E-1", [](S& s) { s.ReconnectExceptionStart = 0.25; }},
      {"ReconnectExceptionStart=0,25", [](S&) {}},
      {"ReconnectExceptionStart=0.25 ", [](S&) {}},
      {"ReconnectExceptionStart=inf", [](S&) {}},
      {"ReconnectExceptionEnd=1e400", [](S&) {}},
      {"ReconnectExceptionEnd=.5", [](S& s) { s.ReconnectExceptionEnd = 0.5; }},
      {"ReconnectPermExceptionStart=x", [](S&) {}},
      {"ReconnectPermExceptionEnd=3.", [](S& s) { s.ReconnectPermExceptionEnd = 0; }},
      {"AcceptOrders=1", [](S& s) { s.AcceptOrders = true; }},
      {"AcceptOrders=true", [](S&) {}},
      {"AutoConnect=1", [](S& s) { s.AutoConnect = true; }},
      {"UsePing=1", [](S& s) { s.UsePing = true; }},
      {"PingSite=", [](S&) {}},
      {"PingSite=127.0.0.2", [](S& s) { s.PingSite = "127.0.0.2"; }},
      {"ForceReconnectPermServer=0", [](S& s) { s.ForceReconnectPermServer = false; }},
      {"ForceReconnectOrderServer=0", [](S& s) { s.ForceReconnectOrderServer = false; }},
      {"ForceReconnectQuoteServer=0", [](S& s) { s.ForceReconnectQuoteServer = false; }},
      {"ForceReconnectQuoteServer=no", [](S&) {}},
      {"StopToStopLimit=1", [](S& s) { s.StopToStopLimit = true; }},
      {"Route=", [](S&) {}},
      {"Route= ISLD ", [](S& s) { s.Route = " ISLD "; }},
      {"ShowNavigator=", [](S&) {}},
      {"ShowNavigator=yes", [](S& s) { s.ShowNavigator = false; }},
      {"UsePCTimestamp=0", [](S& s) { s.UsePCTimestamp = false; }},
      {"UseInternetReferenceTime=2", [](S& s) { s.UseInternetReferenceTime = false; }},
      {"MBForexStartTimeHour=17",
       [](S& s) {
         // Hour 17 with the default minute 30 makes the session start 17.5 / 24 of a day.
         s.MBForexStartTimeHour = 17;
         s.ForexSessionStart = 17.5 / 24;
       }},
      {"MBForexEndTimeMinute=0",
       [](S& s) {
         // Minute 0 with the default end hour 18 gives an end of 18 / 24.
         s.MBForexEndTimeMinute = 0;
         s.ForexSessionEnd = 18.0 / 24;
       }},
      {"MBForexEndTimeHour=six", [](S&) {}},
      {"MBForexTIFAuto=0", [](S& s) { s.MBForexTIFAuto = false; }},
      {"MBOrdersOnHoldDuringDisconnect=0", [](S& s) { s.MBOrdersOnHoldDuringDisconnect = false; }},
      {"MBForexAutoPriceFilter=0", [](S& s) { s.MBForexAutoPriceFilter = false; }},
      {"MBHostTop=-20", [](S& s) { s.MBHostTop = -20; }},
      {"MBHostLeft=abc", [](S&) {}},
      {"MBHostWidth=640", [](S& s) { s.MBHostWidth = 640; }},
      {"MBHostHeight=480", [](S& s) { s.MBHostHeight = 480; }},
  };
  // Each case writes a single CRLF-ended line, so every other key is missing and takes its
  // EmptyFileSettings value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile(std::string(c.line) + "\r\n");
    server::ControllerSettings expected = EmptyFileSettings();
    c.expect(expected);
    EXPECT_EQ(Load(), expected);
  }
}

TEST_F(SettingsFileTest, KeysIgnoreCaseFirstLineWinsAndAnyLineEndWorks) {
  // The first of the two Route lines wins despite its case, and the line without = is skipped. A
  // lone \r ends a line. The blank before AcceptOrders makes that key unknown, so it stays false.
  // A value runs from the first = to the line end, and the unterminated last line still counts.
  WriteFile(
      "route=FIRST\r\n"
      "Route=SECOND\n"
      "no separator here\r"
      " AcceptOrders=1\n"  // a blank before the key makes another key
      "PingSite=host=with=signs\r\n"
      "AUTOCONNECT=1");  // the last line needs no line end
  const server::ControllerSettings s = Load();
  EXPECT_EQ(s.Route, "FIRST");
  EXPECT_FALSE(s.AcceptOrders);
  EXPECT_EQ(s.PingSite, "host=with=signs");
  EXPECT_TRUE(s.AutoConnect);
}

TEST_F(SettingsFileTest, ByteOrderMarkBeforeTheFirstKeyIsIgnored) {
  WriteFile("\xEF\xBB\xBFReconnectTimer=9\r\n");
  EXPECT_EQ(Load().ReconnectTimer, 9);
}

TEST_F(SettingsFileTest, DefaultsAreWrittenInKeyOrderWithFixedForms) {
  ASSERT_TRUE(SaveSettings(file_, server::ControllerSettings{}).ok());
  // Username and ProtectedPassword are absent because the defaults leave them empty. Times are
  // written with ten decimals, for example 0.9930555556 for 23:50, which is 1430 / 1440 of a day.
  EXPECT_EQ(ReadFile(),
            "ReconnectTimer=1\r\n"
            "ReconnectExceptionStart=0.9930555556\r\n"
            "ReconnectExceptionEnd=0.0069444444\r\n"
            "ReconnectPermExceptionStart=0.2395833333\r\n"
            "ReconnectPermExceptionEnd=0.3125000000\r\n"
            "AcceptOrders=1\r\n"
            "AutoConnect=1\r\n"
            "UsePing=0\r\n"
            "PingSite=localhost\r\n"
            "ForceReconnectPermServer=1\r\n"
            "ForceReconnectOrderServer=1\r\n"
            "ForceReconnectQuoteServer=1\r\n"
            "StopToStopLimit=0\r\n"
            "Route=MBTX\r\n"
            "ShowNavigator=1\r\n"
            "UsePCTimestamp=1\r\n"
            "MBForexStartTimeHour=16\r\n"
            "MBForexStartTimeMinute=30\r\n"
            "MBForexEndTimeHour=18\r\n"
            "MBForexEndTimeMinute=30\r\n"
            "MBForexTIFAuto=1\r\n"
            "MBOrdersOnHoldDuringDisconnect=1\r\n"
            "MBForexAutoPriceFilter=1\r\n"
            "MBHostTop=0\r\n"
            "MBHostLeft=0\r\n"
            "MBHostWidth=0\r\n"
            "MBHostHeight=0\r\n"
            "UseInternetReferenceTime=1\r\n");
}

TEST_F(SettingsFileTest, EmptyTextValuesGetNoLine) {
  server::ControllerSettings s;
  s.Route.clear();
  s.PingSite.clear();
  s.Username = "TRADER";
  const std::string text = FormatSettings(s);
  EXPECT_EQ(text.find("Route="), std::string::npos);
  EXPECT_EQ(text.find("PingSite="), std::string::npos);
  EXPECT_EQ(text.find("ProtectedPassword="), std::string::npos);
  // When Username is set, it is the first line, ahead of ReconnectTimer.
  EXPECT_EQ(text.rfind("Username=TRADER\r\nReconnectTimer=1\r\n", 0), 0u);
}

// A time a moment before midnight rounds to a whole day at 10 decimals; it
// is written as midnight, which is also what reading the file gives.
TEST_F(SettingsFileTest, ATimeThatRoundsToAWholeDayIsWrittenAsMidnight) {
  WriteFile("ReconnectExceptionStart=0.99999999999\r\n");
  const std::string written = FormatSettings(Load());
  // 0.99999999999 rounds to 1.0000000000 at ten decimals, and that whole day is written as
  // 0.0000000000. Reading the file back gives the same text.
  EXPECT_NE(written.find("ReconnectExceptionStart=0.0000000000\r\n"), std::string::npos) << written;
  WriteFile(written);
  EXPECT_EQ(FormatSettings(Load()), written);
}

TEST_F(SettingsFileTest, SavedSettingsReadBackUnchanged) {
  server::ControllerSettings s;
  s.Username = "TRADER7";
  // The password holds '=', a line end and non-ASCII bytes, and none of these may break the line
  // format.
  s.Password = "p=ss word\r\n\xC3\xA4!";
  s.ReconnectTimer = 3;
  s.ReconnectExceptionStart = 0.25;
  s.ReconnectExceptionEnd = 0.5;
  s.ReconnectPermExceptionStart = 0.125;
  s.ReconnectPermExceptionEnd = 0.0625;
  s.AcceptOrders = false;
  s.AutoConnect = false;
  s.UsePing = true;
  s.PingSite = "127.0.0.1";
  s.ForceReconnectPermServer = false;
  s.ForceReconnectOrderServer = false;
  s.ForceReconnectQuoteServer = false;
  s.StopToStopLimit = true;
  s.Route = "ISLD";
  s.ShowNavigator = false;
  s.UsePCTimestamp = false;
  s.MBForexStartTimeHour = 17;
  s.MBForexStartTimeMinute = 0;
  s.MBForexEndTimeHour = 16;
  s.MBForexEndTimeMinute = 45;
  s.MBForexTIFAuto = false;
  s.MBOrdersOnHoldDuringDisconnect = false;
  s.MBForexAutoPriceFilter = false;
  s.MBHostTop = 10;
  s.MBHostLeft = -20;
  s.MBHostWidth = 800;
  s.MBHostHeight = 600;
  s.UseInternetReferenceTime = false;
  s.RecomputeForexSession();

  ASSERT_TRUE(SaveSettings(file_, s).ok());
  // The plain password never appears in the file.
  EXPECT_EQ(ReadFile().find(s.Password), std::string::npos);
  EXPECT_EQ(Load(), s);
  EXPECT_TRUE(log_.empty());

  // The default times come back to within the 10 written decimals.
  ASSERT_TRUE(SaveSettings(file_, server::ControllerSettings{}).ok());
  const server::ControllerSettings d = Load();
  EXPECT_NEAR(d.ReconnectExceptionStart, EncodeTime(23, 50, 0, 0), 1e-10);
  EXPECT_NEAR(d.ReconnectExceptionEnd, EncodeTime(0, 10, 0, 0), 1e-10);
  EXPECT_NEAR(d.ReconnectPermExceptionStart, EncodeTime(5, 45, 0, 0), 1e-10);
  // 7:30 is 0.3125, exact both in binary and in ten decimals, so it compares equal; the other
  // times are only near.
  EXPECT_EQ(d.ReconnectPermExceptionEnd, EncodeTime(7, 30, 0, 0));
}

TEST_F(SettingsFileTest, PlainPasswordIsReadAndThenStoredProtected) {
  WriteFile("Password=plain-pw\r\nProtectedPassword=" + ProtectPassword("other") +
            "\r\nLegacyKey=1\r\n");
  server::ControllerSettings s = Load();
  // A plain Password line is read, and it takes precedence over the ProtectedPassword line in the
  // same file.
  EXPECT_EQ(s.Password, "plain-pw");

  ASSERT_TRUE(SaveSettings(file_, s).ok());
  const std::string text = ReadFile();
  // Saving writes no Password key, drops unknown keys such as LegacyKey, and stores the protected
  // form under ProtectedPassword.
  EXPECT_EQ(text.find("\nPassword="), std::string::npos);
  EXPECT_EQ(text.rfind("Password=", 0), std::string::npos);
  EXPECT_EQ(text.find("LegacyKey"), std::string::npos);
  EXPECT_NE(text.find("ProtectedPassword=" + ProtectPassword("plain-pw") + "\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("plain-pw"), std::string::npos);
  EXPECT_EQ(Load().Password, "plain-pw");
}

TEST_F(SettingsFileTest, UndecodablePasswordIsLoggedAndEverythingElseKept) {
  // Each secret is malformed Base64: a length that is not a multiple of four, a character outside
  // the alphabet, and padding followed by more text.
  for (std::string secret : {"abcde", "ab$dEFGH", "Zg==Zg=="}) {
    SCOPED_TRACE(secret);
    log_.clear();
    WriteFile("Username=u1\r\nProtectedPassword=" + secret +
              "\r\nReconnectTimer=9\r\nRoute=ISLD\r\n");
    const server::ControllerSettings s = Load();
    EXPECT_EQ(s.Password, "");
    EXPECT_EQ(s.Username, "U1");
    EXPECT_EQ(s.ReconnectTimer, 9);
    EXPECT_EQ(s.Route, "ISLD");
    EXPECT_EQ(log_, std::vector<std::string>{"Base64: Incorrect string format"});
  }
}

TEST_F(SettingsFileTest, FileIsReplacedWholeAndReadableByItsOwnerOnly) {
  WriteFile("Route=OLD\r\nExtra=1\r\n");
  // Before saving, the old file is readable by everyone.
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  server::ControllerSettings s;
  s.Password = "secret";
  ASSERT_TRUE(SaveSettings(file_, s).ok());

  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // Saving leaves the file with mode 0600 whatever its earlier mode was, and unknown lines such as
  // Extra are gone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(), FormatSettings(s));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, WriteFailureLeavesNothingBehind) {
  const base::Status missing_folder =
      SaveSettings(folder_ / "missing" / "ORDERSERVER.INI", server::ControllerSettings{});
  ASSERT_FALSE(missing_folder.ok());
  // The error text is the system's message for a missing path.
  EXPECT_EQ(missing_folder.error(), "No such file or directory");
  // A directory in the file's place cannot be replaced; it stays as it was.
  fs::create_directory(file_);
  EXPECT_FALSE(SaveSettings(file_, server::ControllerSettings{}).ok());
  EXPECT_TRUE(fs::is_directory(file_));
  // The folder still holds only the directory, so a failed save leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace controller
