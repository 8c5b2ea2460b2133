// The order vocabulary: translations both ways and the grid's texts.
#include "orders/order_codes.h"

#include <gtest/gtest.h>

#include "brokersdk/codes.h"

namespace orders {
namespace {

// Types 0 to 5 alternate between two broker sides: even types go to 10000 and odd types to 10001.
// Only types 2 and 3 carry a false final flag.
TEST(OrderCodesTest, OrderTypesTranslateToSideAndFinalFlag) {
  struct Case {
    std::int32_t type;
    std::int32_t side;
    bool final_flag;
  };
  for (const Case& c : {Case{0, 10000, true}, Case{1, 10001, true}, Case{2, 10000, false},
                        Case{3, 10001, false}, Case{4, 10000, true}, Case{5, 10001, true}}) {
    const auto side = OrderTypeToBroker(c.type);
    ASSERT_TRUE(side) << c.type;
    EXPECT_EQ(side->side, c.side) << c.type;
    EXPECT_EQ(side->final_flag, c.final_flag) << c.type;
  }
  // OrderTypeToBroker gives a false result for any type outside 0 to 5.
  for (std::int32_t type : {-1, 6, 9, -7}) EXPECT_FALSE(OrderTypeToBroker(type)) << type;

  // Sell and sell-short both map back to type 1, so a short sale does not come back as a type of
  // its own. The unknown side 10003 gives a false result.
  EXPECT_EQ(OrderTypeFromBroker(brokersdk::kSideBuy), 0);
  EXPECT_EQ(OrderTypeFromBroker(brokersdk::kSideSell), 1);
  EXPECT_EQ(OrderTypeFromBroker(brokersdk::kSideSellShort), 1);
  EXPECT_FALSE(OrderTypeFromBroker(10003));
}

TEST(OrderCodesTest, ModifiersAndTimeFramesTranslate) {
  // Only modifier 2 depends on the second argument: it gives 10032 without it and 10033 with it.
  // Modifier 1 gives 10030 either way.
  EXPECT_EQ(ModifierToBroker(0, false), 10031);
  EXPECT_EQ(ModifierToBroker(1, false), 10030);
  EXPECT_EQ(ModifierToBroker(2, false), 10032);
  EXPECT_EQ(ModifierToBroker(2, true), 10033);
  EXPECT_EQ(ModifierToBroker(1, true), 10030);
  EXPECT_FALSE(ModifierToBroker(-1, false));
  EXPECT_FALSE(ModifierToBroker(3, true));

  // The reverse mapping folds 10032 and 10033 back into modifier 2, and 10034 has no modifier.
  EXPECT_EQ(ModifierFromBroker(10030), 1);
  EXPECT_EQ(ModifierFromBroker(10031), 0);
  EXPECT_EQ(ModifierFromBroker(10032), 2);
  EXPECT_EQ(ModifierFromBroker(10033), 2);
  EXPECT_FALSE(ModifierFromBroker(10034));

  // Only time frames 0 and 1 have broker codes.
  EXPECT_EQ(TimeFrameToBroker(0), 10011);
  EXPECT_EQ(TimeFrameToBroker(1), 10008);
  EXPECT_FALSE(TimeFrameToBroker(-1));
  EXPECT_FALSE(TimeFrameToBroker(2));
}

TEST(OrderCodesTest, DisplayTexts) {
  EXPECT_EQ(ActionText(5, 1), "Manual Sell Lmt");
  EXPECT_EQ(ActionText(2, 2), "Prog Buy Stp");
  EXPECT_EQ(ActionText(4, 0), "Manual Buy Mkt");
  EXPECT_EQ(ActionText(7, 1), "Unknown");
  EXPECT_EQ(ActionText(-1, -1), "Unknown Action ???");
  EXPECT_EQ(ActionText(0, 5), "Buy");

  // Negative time frames read "N/A", 0 and 1 have names, and any other value is printed as its
  // number.
  EXPECT_EQ(TimeFrameText(-1), "N/A");
  EXPECT_EQ(TimeFrameText(0), "Day");
  EXPECT_EQ(TimeFrameText(1), "GTC");
  EXPECT_EQ(TimeFrameText(3), "3");

  // The texts are indexed by status code 0 to 10. Codes 4, 7 and 8 all read "Rejected", and code
  // 11 gives an empty text.
  const char* statuses[] = {"Open",     "Filled",        "P. Filled",  "Cancelled",
                            "Rejected", "Not Connected", "Error",      "Rejected",
                            "Rejected", "Sent",          "Cancel Sent"};
  for (int code = 0; code <= 10; ++code) EXPECT_EQ(StatusText(code), statuses[code]) << code;
  EXPECT_EQ(StatusText(11), "");

  // The symbol comes first, then the second argument when it is non-empty, then the type name in
  // parentheses. A non-empty last argument follows the type name after a comma.
  EXPECT_EQ(SymbolText("IBM", "", 2, ""), "IBM (Stock)");
  EXPECT_EQ(SymbolText("EUR/USD", "", 7, ""), "EUR/USD (Forex)");
  EXPECT_EQ(SymbolText("/ES", "Z9", 1, "CME"), "/ES Z9 (Future, CME)");
  EXPECT_EQ(SymbolText("X", "", 4, ""), "X (Unknown)");
  EXPECT_EQ(SymbolText("IBM", "", 0, "DEMO"), "IBM (Other, DEMO)");
}

}  // namespace
}  // namespace orders
