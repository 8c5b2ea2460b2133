// The market-data module over a ModuleHarness: the host's call with every
// kind of variant, the year taken from the clock, the symbol files read once,
// and the symbol lookup page.
#include "marketdata/market_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/swallowed_failure.h"
#include "child_process.h"
#include "module_harness.h"

namespace marketdata {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MarketDataTest : public ::testing::Test {
 protected:
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(dir.path() / name) << text;
  }

  testsupport::TempDir dir{"marketdata_module"};
  testsupport::ModuleHarness h;  // its clock stands on 15 March 2023
  MarketData market{h.context};
};

TEST_F(MarketDataTest, TranslatesWhatTheHostSendsAndNeverFails) {
  WriteFile(kFutureRootFile, "ES,SP\n");
  market.LoadSymbolFiles(dir.path());
  const std::pair<com::Variant, std::string> cases[] = {
      {com::Variant("/esz09"), "SP09Z"},
      {com::Variant("/ESZ3"), "SP23Z"},  // the year of the clock
      {com::Variant("/ESZ9"), "SP29Z"},
      {com::Variant("eur/usd"), "EFX:EURUSD"},
      {com::Variant(5), "5"},  // numbers and booleans have a text form
      {com::Variant(1.5), "1.5"},
      {com::Variant(true), "TRUE"},
      {com::Variant(), ""},  // empty: the empty symbol
      {com::Variant::Missing(), ""},
      {com::Variant(std::vector<std::string>{"IBM"}), ""},  // arrays have none
      {com::Variant(std::vector<std::int32_t>{1, 2}), ""},
      {com::Variant(com::Matrix<double>(1, 1)), ""},
  };
  for (const auto& [symbol, expected] : cases) {
    EXPECT_EQ(market.Symbol2LCSymbol(symbol), expected) << symbol.DebugString();
  }
  EXPECT_EQ(market.ClassifySymbol("EUR/USD", false).Code, 44);
}

TEST_F(MarketDataTest, ReadsTheSymbolFilesOnce) {
  WriteFile(kTranslationFile, "$INDU,$DJI\n");
  market.LoadSymbolFiles(dir.path());
  WriteFile(kTranslationFile, "$INDU,$CHANGED\n");
  market.LoadSymbolFiles(dir.path());
  EXPECT_EQ(market.Symbol2LCSymbol(com::Variant("$INDU")), "$DJI");

  MarketData without_folder(h.context);
  without_folder.LoadSymbolFiles({});  // no folder: no file, not the working folder's
  EXPECT_EQ(without_folder.Symbol2LCSymbol(com::Variant("$INDU")), "$INDU");
}

TEST_F(MarketDataTest, AnUnreadableSymbolFileIsRecorded) {
  std::vector<std::string> recorded;
  base::FailureSink previous =
      base::SetFailureSink([&recorded](std::string_view place, std::string_view message) {
        recorded.push_back(std::string(place) + ": " + std::string(message));
      });
  std::filesystem::create_directory(dir.path() / kFutureFile);
  WriteFile(kTranslationFile, "$INDU,$DJI\n");
  market.LoadSymbolFiles(dir.path());
  base::SetFailureSink(std::move(previous));

  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_NE(recorded[0].find("reading the symbol files: "), std::string::npos) << recorded[0];
  EXPECT_NE(recorded[0].find(kFutureFile), std::string::npos) << recorded[0];
  EXPECT_EQ(market.Symbol2LCSymbol(com::Variant("$INDU")), "$DJI");
  EXPECT_EQ(market.ClassifySymbol("/ESZ09", true).TickSize, 0.01);
}

TEST_F(MarketDataTest, PublishesTheSymbolLookupPage) {
  WriteFile(kFutureFile, "ES,0.25\n");
  market.LoadSymbolFiles(dir.path());
  const auto page = SymbolLookupPageFile(dir.path(), "Orderserver");
  EXPECT_EQ(page.filename(), "Orderserver-lookupcompany.html");
  ASSERT_TRUE(market
                  .PublishSymbolLookupPage(page, {{"/ESH27", "E-mini S&P 500 <Mar>"},
                                                  {"EUR/USD", "Euro \"cable\"'s cousin"}})
                  .ok());
  EXPECT_EQ(market.SymbolLookupPage(), page);

  const std::string html = ReadAll(page);
  EXPECT_NE(html.find("<tr><td>/ESH27</td><td>ES27H</td><td>Future</td><td>0.25</td>"
                      "<td>E-mini S&amp;P 500 &lt;Mar&gt;</td></tr>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<tr><td>EUR/USD</td><td>EFX:EURUSD</td><td>Forex</td><td>0.0001</td>"
                      "<td>Euro &quot;cable&quot;&#39;s cousin</td></tr>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("http"), std::string::npos);  // nothing to fetch from elsewhere

  // Written again, the page is replaced whole; a folder that does not exist
  // is a failure that leaves the last page named.
  ASSERT_TRUE(market.PublishSymbolLookupPage(page, {{"IBM", "International"}}).ok());
  EXPECT_EQ(ReadAll(page).find("/ESH27"), std::string::npos);
  const base::Status failed =
      market.PublishSymbolLookupPage(dir.path() / "missing" / "page.html", {});
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(market.SymbolLookupPage(), page);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);  // future.ini and the page: no temporary file is left behind
}

}  // namespace
}  // namespace marketdata
