// The host's order notices: past the bound on notices awaiting the host's
// replies nothing is dropped; the newest notice of each subject waits and
// goes out, in order, as replies come back.
#include "server/host_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"

namespace server {
namespace {

class HostNoticesTest : public ::testing::Test {
 protected:
  HostNoticesTest() {
    host.hold_replies = true;
    host.max_held = 2;
    EXPECT_TRUE(notices.OpenOrderCallback());
  }
  // Sends a status notice of order `ref_id` with `status`; its answer lands
  // in `answers` as "ref:status:taken".
  void Status(std::int32_t ref_id, std::int32_t status) {
    notices.NotifyOrderHost("OnOrderStatusUpdate",
                            {com::Variant(ref_id), com::Variant(true), com::Variant(status),
                             com::Variant(0), com::Variant(0.0)},
                            ref_id, [this, ref_id, status](bool taken) {
                              answers.push_back(std::to_string(ref_id) + ":" +
                                                std::to_string(status) + ":" +
                                                (taken ? "taken" : "not"));
                            });
  }
  static std::string Line(std::int32_t ref_id, std::int32_t status) {
    return "OnOrderStatusUpdate(" + std::to_string(ref_id) + ", true, " + std::to_string(status) +
           ", 0, 0)";
  }

  testsupport::FakeHost host;
  HostNotices notices{host};
  std::vector<std::string> answers;
};

TEST_F(HostNoticesTest, PastTheBoundTheNewestNoticeOfEachSubjectWaitsAndGoesOutInOrder) {
  Status(1, 0);
  Status(2, 0);  // the instance now waits for two replies: busy
  Status(3, 0);
  Status(1, 2);
  Status(3, 1);  // takes the place of order 3's waiting notice
  Status(1, 1);
  EXPECT_EQ(host.notices, (std::vector<std::string>{Line(1, 0), Line(2, 0)}));
  EXPECT_EQ(notices.WaitingNotices(), 2u);
  EXPECT_EQ(answers, (std::vector<std::string>{"3:0:not", "1:2:not"}));  // replaced, never sent

  host.Answer(true, 1);
  host.Answer(true, 1);
  host.Answer(false);  // answers what went out meanwhile
  EXPECT_EQ(host.notices,
            (std::vector<std::string>{Line(1, 0), Line(2, 0), Line(3, 1), Line(1, 1)}));
  EXPECT_EQ(notices.WaitingNotices(), 0u);
  EXPECT_EQ(answers, (std::vector<std::string>{"3:0:not", "1:2:not", "1:0:taken", "2:0:taken",
                                               "3:1:not", "1:1:not"}));
}

TEST_F(HostNoticesTest, WaitingNoticesGoWithTheirInstance) {
  for (std::int32_t ref_id = 1; ref_id <= 4; ++ref_id) Status(ref_id, 0);
  ASSERT_EQ(notices.WaitingNotices(), 2u);
  ASSERT_TRUE(notices.OpenOrderCallback());  // a new instance: a new audience
  EXPECT_EQ(notices.WaitingNotices(), 0u);
  EXPECT_EQ(answers, (std::vector<std::string>{"3:0:not", "4:0:not"}));
  host.Answer(true);  // replies to the old instance send nothing of the new one
  EXPECT_EQ(host.notices.size(), 2u);
  notices.CloseOrderCallback();
  Status(5, 0);  // no instance: skipped, and not taken
  EXPECT_EQ(answers.back(), "5:0:not");
  EXPECT_EQ(host.notices.size(), 2u);
}

}  // namespace
}  // namespace server
