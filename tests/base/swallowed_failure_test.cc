/*
 * Tests that RecordSwallowedFailure, called inside a catch block, passes its place and the current
 * exception's message to the installed failure sink. It also checks that a sink which throws never
 * lets that exception escape RecordFailure. SetUp installs a recording sink, and TearDown puts
 * back the sink that SetFailureSink returned, so other tests see the previous sink again.
 */
#include "base/swallowed_failure.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

struct Recorded {
  std::string place;
  std::string message;
};

class SwallowedFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetFailureSink([this](std::string_view place, std::string_view message) {
      seen_.push_back({std::string(place), std::string(message)});
    });
  }
  void TearDown() override { SetFailureSink(std::move(previous_)); }

  std::vector<Recorded> seen_;
  FailureSink previous_;
};

TEST_F(SwallowedFailureTest, RecordsPlaceAndMessageOfWhatWasThrown) {
  try {
    throw std::runtime_error("host gone");
  } catch (...) {
    RecordSwallowedFailure("notice OnOrderStatusUpdate");
  }
  try {
    throw 42;
  } catch (...) {
    RecordSwallowedFailure("thread body");
  }
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].place, "notice OnOrderStatusUpdate");
  EXPECT_EQ(seen_[0].message, "host gone");
  // A thrown value that is not a std::exception, here the int 42, is reported with the message
  // "unknown failure".
  EXPECT_EQ(seen_[1].message, "unknown failure");
}

TEST_F(SwallowedFailureTest, AThrowingSinkDoesNotEscape) {
  SetFailureSink([](std::string_view, std::string_view) { throw std::logic_error("sink broke"); });
  EXPECT_NO_THROW(RecordFailure("anywhere", "anything"));
}

}  // namespace
}  // namespace base
