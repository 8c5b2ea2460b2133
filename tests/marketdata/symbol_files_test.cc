// Reading the symbol files: the line rules, duplicate keys, numbers under a
// locale whose decimal point is a comma, missing and unreadable files, and
// the files shipped beside the program.
#include "marketdata/symbol_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>

#include "brokersim/config.h"
#include "brokersim/symbol_kind.h"
#include "child_process.h"
#include "marketdata/symbol_translation.h"

namespace marketdata {
namespace {

void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::optional<double> TickOf(const FutureTickList& list, std::string_view root) {
  const TasFutureLookup* lookup = list.Find(root);
  if (!lookup) return std::nullopt;
  return lookup->TickSize;
}

TEST(SymbolFileLinesTest, TrimsSplitsAtTheFirstCommaAndKeepsTheFirstKey) {
  SymbolMap map;
  ReadTranslationLines(
      "; a comment line without a comma\r\n"
      "  $INDU,$DJI \t\r\n"
      "\r\n"
      "$indu,$LATER\r\n"         // the same key in another case: ignored
      "$TEXT,A,B,C\n"            // the value keeps its commas
      "$KEY ,spaced\n"           // the key is not trimmed again
      ",no key\n"                // skipped
      "$NOVALUE,\n"              // skipped
      "\x01$CTRL,ctrl\x02\n"     // control characters are trimmed
      "$OLDMAC,cr\r$NEXT,next",  // a lone CR ends a line too; no final newline
      map);
  EXPECT_EQ(*map.Find("$indu"), "$DJI");
  EXPECT_EQ(*map.Find("$TEXT"), "A,B,C");
  EXPECT_EQ(map.Find("$KEY"), nullptr);
  EXPECT_EQ(*map.Find("$KEY "), "spaced");
  EXPECT_EQ(map.Find(""), nullptr);
  EXPECT_EQ(map.Find("$NOVALUE"), nullptr);
  EXPECT_EQ(*map.Find("$CTRL"), "ctrl");
  EXPECT_EQ(*map.Find("$OLDMAC"), "cr");
  EXPECT_EQ(*map.Find("$next"), "next");
  EXPECT_EQ(map.size(), 6u);  // the comment line made no entry
}

TEST(SymbolFileLinesTest, TickSizesParseWithAPointAndRefuseWhatIsNoPriceStep) {
  FutureTickList list;
  ReadTickSizeLines(
      "ZC,0.25\n"     // the list is sorted after reading, whatever the order of the file
      "ES, 0.25\n"    // blanks before the number are allowed
      "NQ,0,25\n"     // a comma for a point: not a number
      "CL,abc\n"      // not a number
      ",0.5\n"        // no key
      "ZB,0\n"        // no price step
      "ZN,-0.5\n"     // no price step
      "ZF,nan\n"      // not a number
      "6E,0.00005\n"  // kept exactly
      "es,0.5\n"      // a second ES line: the first one is found
      "AB,1e-2 \n",   // the trailing blank is trimmed with the line
      list);
  EXPECT_EQ(TickOf(list, "es"), 0.25);
  EXPECT_EQ(TickOf(list, "ZC"), 0.25);
  EXPECT_EQ(TickOf(list, "6E"), 0.00005);
  EXPECT_EQ(TickOf(list, "AB"), 0.01);
  for (const char* refused : {"NQ", "CL", "", "ZB", "ZN", "ZF"}) {
    EXPECT_EQ(TickOf(list, refused), std::nullopt) << refused;
  }
}

// Names a locale whose decimal point is a comma and makes it the process's
// locale (C and C++) for the scope: an installed one, else one compiled into
// a folder of the test's own. Empty when neither is possible.
class CommaLocale {
 public:
  explicit CommaLocale(const std::filesystem::path& folder) {
    const char* saved = std::setlocale(LC_ALL, nullptr);
    saved_ = saved ? saved : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (Use(name)) return;
    }
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      ::setenv("LOCPATH", folder.c_str(), 1);
      set_locpath_ = true;
      Use("de_DE.UTF-8");
    }
  }
  ~CommaLocale() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved_.c_str());
    if (set_locpath_) ::unsetenv("LOCPATH");
  }
  const std::string& name() const { return name_; }

 private:
  bool Use(const char* name) {
    try {
      std::locale::global(std::locale(name));  // sets the C locale as well
    } catch (const std::runtime_error&) {
      return false;
    }
    if (std::string(std::localeconv()->decimal_point) != ",") return false;
    name_ = name;
    return true;
  }

  std::string saved_;
  std::string name_;
  bool set_locpath_ = false;
};

TEST(SymbolFileLinesTest, APointIsTheDecimalPointWhateverTheLocale) {
  testsupport::TempDir dir("marketdata_locale");
  CommaLocale comma(dir.path());
  if (comma.name().empty()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  ASSERT_EQ(std::strtod("0.25", nullptr), 0.0)
      << "the C library reads a comma under " << comma.name();

  FutureTickList list;
  ReadTickSizeLines("ES,0.25\nNQ,0,25\n", list);
  EXPECT_EQ(TickOf(list, "ES"), 0.25);
  EXPECT_EQ(TickOf(list, "NQ"), std::nullopt);
}

TEST(LoadSymbolFilesTest, ReadsTheThreeFilesAndLeavesMissingOnesEmpty) {
  testsupport::TempDir dir("marketdata_files");
  WriteFile(dir.path() / kTranslationFile, "$INDU,$DJI\n");
  WriteFile(dir.path() / kFutureFile, "ES,0.25\n");
  SymbolTables tables;
  EXPECT_TRUE(LoadSymbolFiles(dir.path(), tables).empty());
  EXPECT_EQ(*tables.SymbolTranslations.Find("$INDU"), "$DJI");
  EXPECT_EQ(tables.FutureRoots.size(), 0u);  // futureroot.ini is missing
  EXPECT_EQ(TickOf(tables.FutureTickSizes, "ES"), 0.25);

  SymbolTables none;
  EXPECT_TRUE(LoadSymbolFiles(dir.path() / "no-such-folder", none).empty());
  EXPECT_EQ(none.SymbolTranslations.size() + none.FutureRoots.size() + none.FutureTickSizes.size(),
            0u);
}

TEST(LoadSymbolFilesTest, AFileThatCannotBeReadLeavesItsTableEmptyAndIsReported) {
  testsupport::TempDir dir("marketdata_unreadable");
  std::filesystem::create_directory(dir.path() / kFutureRootFile);  // a folder, not a file
  WriteFile(dir.path() / kTranslationFile, "$INDU,$DJI\n");
  WriteFile(dir.path() / kFutureFile, "ES,0.25\n");
  SymbolTables tables;
  const auto problems = LoadSymbolFiles(dir.path(), tables);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(kFutureRootFile), std::string::npos) << problems[0];
  EXPECT_EQ(tables.FutureRoots.size(), 0u);
  EXPECT_EQ(*tables.SymbolTranslations.Find("$INDU"), "$DJI");
  EXPECT_EQ(TickOf(tables.FutureTickSizes, "ES"), 0.25);

  // An empty file is no problem: it is read and gives nothing.
  std::filesystem::remove(dir.path() / kFutureRootFile);
  WriteFile(dir.path() / kFutureRootFile, "");
  SymbolTables again;
  EXPECT_TRUE(LoadSymbolFiles(dir.path(), again).empty());
}

// A FIFO would block the start in its open, a link to /dev/zero or a huge
// file would fill memory: each is refused at once and reported, and the other
// files are still read.
TEST(LoadSymbolFilesTest, AFifoADeviceOrAHugeFileIsRefusedWithoutBlocking) {
  testsupport::TempDir dir("marketdata_hostile");
  const std::filesystem::path file = dir.path() / kTranslationFile;
  WriteFile(dir.path() / kFutureFile, "ES,0.25\n");
  const struct {
    const char* what;
    void (*make)(const std::filesystem::path& file);
    const char* reason;
  } cases[] = {
      {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "is not a regular file"},
      {"a link to /dev/zero",
       [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
       "is not a regular file"},
      {"a huge file",
       [](const std::filesystem::path& f) {
         WriteFile(f, "$INDU,$DJI\n");
         std::filesystem::resize_file(f, kMaxSymbolFileBytes + 1);
       },
       "is larger than"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    c.make(file);
    SymbolTables tables;
    const auto problems = LoadSymbolFiles(dir.path(), tables);
    ASSERT_EQ(problems.size(), 1u) << c.what;
    EXPECT_EQ(problems[0].rfind("the symbol file " + file.string() + " " + c.reason, 0), 0u)
        << problems[0];
    EXPECT_EQ(tables.SymbolTranslations.size(), 0u) << c.what;
    EXPECT_EQ(TickOf(tables.FutureTickSizes, "ES"), 0.25) << c.what;
  }
}

// The files shipped beside the program describe the simulated brokerage's
// universe: every future has its own tick size, every symbol has a host form.
TEST(ShippedSymbolFilesTest, MatchTheSimulatedBrokeragesSymbols) {
  SymbolTables tables;
  ASSERT_TRUE(LoadSymbolFiles(ORDERSERVER_PROGRAM_DIR, tables).empty());
  // Their comment lines hold no comma, so every entry is a real one.
  EXPECT_EQ(tables.SymbolTranslations.size(), 2u);
  EXPECT_EQ(tables.FutureRoots.size(), 0u);
  EXPECT_EQ(tables.FutureTickSizes.size(), 4u);

  int futures = 0;
  for (const brokersim::SymbolSpec& definition : brokersim::SimulatorConfig::DefaultSymbols()) {
    EXPECT_FALSE(Symbol2LCSymbol(definition.symbol, tables, 2026).empty()) << definition.symbol;
    if (brokersim::KindOf(definition.symbol) == brokersim::SymbolKind::kFuture) {
      ++futures;
      EXPECT_EQ(ClassifySymbol(definition.symbol, true, tables).TickSize, definition.tick_size)
          << definition.symbol;
    }
  }
  EXPECT_EQ(futures, 4);
  EXPECT_EQ(Symbol2LCSymbol("$INDU", tables, 2026), "$DJI");
  EXPECT_EQ(Symbol2LCSymbol("$COMPX", tables, 2026), "$COMP");
  EXPECT_EQ(Symbol2LCSymbol("$SPX", tables, 2026), "$SPX");
  EXPECT_EQ(Symbol2LCSymbol("/ESH27", tables, 2026), "ES27H");
}

}  // namespace
}  // namespace marketdata
