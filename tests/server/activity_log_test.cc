/*
 * Tests the bounded activity log's trimming once it reaches its line limit.
 */
#include "server/activity_log.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(ActivityLogTest, DropsTheOldestLinesAtTheLimitAndSaysSo) {
  ActivityLog log(/*max_lines=*/5, /*drop_lines=*/2);
  for (int i = 0; i < 6; ++i) log.Append("line " + std::to_string(i));
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"line 2", "line 3", "line 4",
                                      "Log full: the oldest 2 lines were dropped", "line 5"}));
}

}  // namespace
}  // namespace server
