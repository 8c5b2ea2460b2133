// The data deliveries as a host process reads them off the bus: each of the
// calls with the argument types of the host's interface, every kind of
// automation value inside a variant, and text that is not valid UTF-8 made
// valid rather than refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/dbus/dbus_host_callback.h"
#include "server_fixture.h"

namespace e2e {
namespace {

using hostfeed::HistoryRecord;
using hostfeed::QuoteRecord;

// Adds LastLine to ServerTest.
class HostDataSenderTest : public ServerTest {
 protected:
  // The last line the host reported.
  std::string LastLine(HostThread& host) {
    const auto lines = host.Lines();
    // Returns an empty string when the host has reported nothing yet.
    return lines.empty() ? std::string() : lines.back();
  }
};

// The symbol always goes in as a text Variant, while the ids and values are passed through as
// given.
QuoteRecord Quote(std::string symbol, com::Variant ids, com::Variant values) {
  return QuoteRecord{com::Variant(std::move(symbol)), std::move(ids), std::move(values)};
}

TEST_F(HostDataSenderTest, EveryDeliveryReachesTheHostWithItsValuesInOrder) {
  HostThread host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  // The factory connects to the test bus, and Create has the host's component make an instance,
  // which the host reports as "created Instance".
  automation::DBusHostDataCallbackFactory factory(env_.address());
  auto callback = factory.Create();
  ASSERT_TRUE(host.WaitForLine("created Instance"));

  com::Matrix<double> rows(2, 2);
  rows.at(0, 0) = 1.5;
  rows.at(0, 1) = 2;
  rows.at(1, 0) = -3;
  rows.at(1, 1) = 4.25;
  com::Matrix<com::Variant> mixed(1, 2);
  mixed.at(0, 0) = com::Variant("MM");
  mixed.at(0, 1) = com::Variant(7);
  const QuoteRecord ibm = Quote("IBM", com::Variant(std::vector<std::int32_t>{4, 6}),
                                com::Variant(std::vector<double>{12.5, 300}));
  // "A\xff" and "B" are separate literals so that B is not read as another hex digit of the
  // escape. The 0xFF byte is not valid UTF-8 and must reach the host as U+FFFD (EF BF BD).
  const QuoteRecord text = Quote("EUR/USD", com::Variant(std::vector<std::int32_t>{19, 41}),
                                 com::Variant(std::vector<com::Variant>{
                                     com::Variant("Euro"), com::Variant(std::string("A\xff"
                                                                                    "B"))}));
  struct Case {
    const char* what;
    std::function<com::HRESULT()> deliver;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"one quote", [&] { return callback->DeliverQuote(ibm); },
       "deliver DeliverQuote(\"IBM\", [4, 6], [12.5, 300])"},
      {"a block, oldest first, text values and invalid UTF-8 made valid",
       [&] {
         // A third record with empty Variants shows up at the host as "empty" for its ids and
         // values.
         const std::vector<QuoteRecord> block = {ibm, text,
                                                 Quote("", com::Variant(), com::Variant())};
         return callback->DeliverQuoteBlock(block);
       },
       "deliver DeliverQuoteBlock([(\"IBM\", [4, 6], [12.5, 300]), (\"EUR/USD\", [19, 41], "
       "[\"Euro\", \"A\xEF\xBF\xBD"
       "B\"]), (\"\", empty, empty)])"},
      {"ten depth records",
       [&] {
         // Only the start of the line is checked: the first record's symbol, ids and values, then
         // the second's symbol.
         const std::vector<QuoteRecord> ten(10, ibm);
         return callback->DeliverDepth10(ten);
       },
       "deliver DeliverDepth10(\"IBM\", [4, 6], [12.5, 300], \"IBM\""},
      {"a history answer with a 2-D array",
       [&] {
         return callback->DeliverHistory(HistoryRecord{
             7, com::Variant(std::vector<std::int32_t>{0, 15}), com::Variant(rows), 2, 1});
       },
       "deliver DeliverHistory(7, [0, 15], [[1.5, 2], [-3, 4.25]], 2, 1)"},
      {"ten history records, scalars and a 2-D array of variants",
       [&] {
         // Nine default records tagged by their index, then a last one with a bool scalar and a
         // 1×2 matrix of variants.
         std::vector<HistoryRecord> ten(10);
         for (int i = 0; i < 10; ++i) ten[i].Tag = i;
         ten[9] = HistoryRecord{9, com::Variant(true), com::Variant(mixed), 1, 0};
         return callback->DeliverHistory10(ten);
       },
       "9, true, [[\"MM\", 7]], 1, 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The line count is taken before each delivery, and the loop waits for a new line, so each
    // case checks its own answer.
    const std::size_t before = host.Lines().size();
    ASSERT_EQ(c.deliver(), com::S_OK);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return host.Lines().size() > before; }));
    EXPECT_NE(LastLine(host).find(c.line), std::string::npos) << LastLine(host);
  }
  // After the last case, the line starts with the first default record (tag 0, empty, empty, 0, 0)
  // followed by the next record's tag 1. The ten records are laid out one after another.
  EXPECT_EQ(LastLine(host).rfind("deliver DeliverHistory10(0, empty, empty, 0, 0, 1, ", 0), 0u)
      << LastLine(host);

  // A block beyond a thousand rows is refused before anything is sent.
  EXPECT_EQ(callback->DeliverQuoteBlock(std::vector<QuoteRecord>(1001, ibm)), com::E_INVALIDARG);
  // Releasing the callback releases the host's instance, which the host reports.
  callback.reset();
  EXPECT_TRUE(host.WaitForLine("released Instance"));
}

}  // namespace
}  // namespace e2e
