/*
 * Tests the message table that maps message numbers to handlers: dispatch calls the registered
 * handler with both parameters, ignores numbers with no handler, and catches a handler's
 * exception, reporting it to the installed failure sink.
 */
#include "server/message_table.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/swallowed_failure.h"

namespace server {
namespace {

TEST(MessageTableTest, RunsTheRegisteredHandlerWithItsParameters) {
  MessageTable table;
  std::vector<std::pair<int, int>> calls;
  table.SetHandler(4041, [&](std::int32_t w, std::int32_t l) { calls.emplace_back(w, l); });
  table.Dispatch(4041, 7, -1);
  table.Dispatch(4042, 1, 1);  // no handler: ignored
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{7, -1}}));

  // Setting a null handler unregisters the number, so later dispatches reach nothing.
  table.SetHandler(4041, nullptr);  // removed
  EXPECT_FALSE(table.HasHandler(4041));
  table.Dispatch(4041, 0, 0);
  EXPECT_EQ(calls.size(), 1u);
}

TEST(MessageTableTest, AFailingHandlerIsSwallowedButLeavesATrace) {
  std::vector<std::string> trace;
  // The previous sink is kept so it can be put back before asserting, leaving other tests with
  // their own sink.
  base::FailureSink previous =
      base::SetFailureSink([&](std::string_view place, std::string_view message) {
        trace.push_back(std::string(place) + ": " + std::string(message));
      });
  MessageTable table;
  table.SetHandler(4055, [](std::int32_t, std::int32_t) { throw std::runtime_error("book gone"); });
  EXPECT_NO_THROW(table.Dispatch(4055, 0, 0));
  base::SetFailureSink(std::move(previous));
  // The trace names the place as the handler of the message number, then gives the exception text.
  EXPECT_EQ(trace, (std::vector<std::string>{"handler of message 4055: book gone"}));
}

}  // namespace
}  // namespace server
