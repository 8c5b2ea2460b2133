// The model for a domain module's tests: build the module over a
// ModuleHarness, drive it through its operations and messages, and check what
// it logged, posted and told the host.
#include "orders/order_processing.h"

#include <gtest/gtest.h>

#include "module_harness.h"

namespace orders {
namespace {

class OrderProcessingTest : public ::testing::Test {
 protected:
  testsupport::ModuleHarness h;
  OrderProcessing processing{h.context};
};

TEST_F(OrderProcessingTest, HoldsOneHostInstanceWhileOnAndLogsEachChange) {
  processing.StartOrderProcessing();
  processing.StartOrderProcessing();  // the first instance is released, a new one made
  EXPECT_TRUE(processing.OrderProcessingActive());
  EXPECT_EQ(h.host_component.created, 2);
  EXPECT_EQ(h.host_component.live, 1);

  processing.StopOrderProcessing();
  EXPECT_FALSE(processing.OrderProcessingActive());
  EXPECT_EQ(h.host_component.live, 0);
  const auto lines = h.log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("Start Order Processing @ ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Stop Order Processing @ ", 0), 0u);
}

TEST_F(OrderProcessingTest, TellsTheHostAtTheFinalCloseOnlyWhileOn) {
  processing.NotifyServerStopped();
  EXPECT_TRUE(h.host_component.notices.empty());

  processing.StartOrderProcessing();
  processing.NotifyServerStopped();
  EXPECT_EQ(h.host_component.notices, (std::vector<std::string>{"OnOrderServerStatusUpdate(0)"}));
}

TEST_F(OrderProcessingTest, StaysOnWhenTheHostComponentCannotBeMade) {
  h.host_component.refuse_create = true;
  processing.StartOrderProcessing();
  EXPECT_TRUE(processing.OrderProcessingActive());
  processing.NotifyServerStopped();  // no instance: nothing to tell, nothing fails
  EXPECT_TRUE(h.host_component.notices.empty());
}

}  // namespace
}  // namespace orders
