/*
 * Tests the module context that modules use to log, register message handlers, post immediate and
 * delayed messages, read the current time and notify the host. Each test runs against the module
 * harness's fake clock, window, log and host component, delivering posts by hand so that timing is
 * checked in ticks.
 */
#include "server/module_context.h"

#include <gtest/gtest.h>

#include "module_harness.h"
#include "server/messages.h"

namespace server {
namespace {

// Reference clock stub that returns a fixed day value, so its reading can be told apart from the
// harness clock's.
class FixedReferenceTime final : public ReferenceTime {
 public:
  void Start() override {}
  runtime::TDateTime Now() override { return 41000.25; }
};

TEST(ModuleContextTest, LoggingAddsTheLineAndAsksTheWindowToShowIt) {
  testsupport::ModuleHarness h;
  h.context.AddLogLine("Order Server Connected");
  EXPECT_EQ(h.log.Lines(), (std::vector<std::string>{"Order Server Connected"}));
  // The line goes straight into the log; the window only receives a refresh-log message so that it
  // repaints.
  EXPECT_EQ(h.window.AcceptedMessages(), (std::vector<std::uint32_t>{kMsgRefreshLog}));
}

TEST(ModuleContextTest, AModulesHandlerRunsWhenItsMessageArrives) {
  testsupport::ModuleHarness h;
  int seen = 0;
  h.context.SetHandler(kMsgOrderStatus, [&](std::int32_t wparam, std::int32_t) { seen = wparam; });
  const std::uint32_t start = h.clock.TickCount();
  // Posts message 17 with a 250 ms delay; the handler sees it only after delivery.
  h.context.PostDelayed(kMsgOrderStatus, 17, runtime::kRetryForever, 250);
  // At 249 ms the delay has not elapsed, so delivering posts must leave the handler unrun.
  ASSERT_TRUE(h.clock.RunFor(249));
  h.DeliverPosts();
  EXPECT_EQ(seen, 0);
  ASSERT_TRUE(h.clock.RunFor(100));
  h.DeliverPosts();
  EXPECT_EQ(seen, 17);
  ASSERT_EQ(h.window.Accepted().size(), 1u);
  // The window accepted the message no earlier than 250 ticks after the post.
  EXPECT_GE(h.window.Accepted()[0].tick - start, 250u);
}

TEST(ModuleContextTest, CurrentTimeFollowsTheReferenceClockOnlyWhenTheSettingsAskForIt) {
  testsupport::ModuleHarness h;
  FixedReferenceTime reference;
  // Builds a separate context that shares the harness's parts but is given the fixed reference
  // clock.
  ModuleContext context{ModuleContextParts{h.clock, *h.queue, nullptr, h.window, h.messages, h.log,
                                           h.host, h.settings, h.controller, &reference}};
  h.settings.UseInternetReferenceTime = true;
  // With the setting on and a reference clock present, the reference clock's value is returned.
  EXPECT_DOUBLE_EQ(context.CurrentTime(), 41000.25);
  h.settings.UseInternetReferenceTime = false;
  EXPECT_DOUBLE_EQ(context.CurrentTime(), h.clock.Now());
  // Without a reference clock the local clock serves whatever the settings say.
  h.settings.UseInternetReferenceTime = true;
  EXPECT_DOUBLE_EQ(h.context.CurrentTime(), h.clock.Now());
}

TEST(ModuleContextTest, HostNoticesAreSkippedWithoutAnInstanceAndSurviveTheHostsFailures) {
  testsupport::ModuleHarness h;
  // No instance has been opened, so the notice never reaches the host component.
  h.context.host().NotifyOrderHost("OnOrderStatusUpdate", {com::Variant(1)});  // none yet
  EXPECT_TRUE(h.host_component.notices.empty());

  ASSERT_TRUE(h.context.host().OpenOrderCallback());
  h.host_component.fail_calls = true;
  h.context.host().NotifyOrderHost("OnOrderStatusUpdate", {com::Variant(1)});
  h.context.host().NotifyOrderHost("OnOrderStatusUpdate", {com::Variant(2)});
  // Both failing calls are recorded, so one failure does not stop the next notice.
  EXPECT_EQ(h.host_component.notices.size(), 2u);  // each in its own guard

  h.host_component.refuse_create = true;
  // Reopening when the host refuses creation fails and leaves no instance; the live count of zero
  // shows that the old instance was released too.
  EXPECT_FALSE(h.context.host().OpenOrderCallback());
  EXPECT_FALSE(h.context.host().HasOrderCallback());
  EXPECT_EQ(h.host_component.live, 0);  // the old instance was released
}

}  // namespace
}  // namespace server

namespace server {
namespace {

TEST(ModuleContextTest, RefreshRequestsCoalesceAndNoticesGoOutAtOnce) {
  testsupport::ModuleHarness h;
  // Five refresh requests collapse into a single refresh-status post once the delayed queue runs.
  for (int i = 0; i < 5; ++i) h.context.RequestStatusRefresh(runtime::kRetryNone);
  h.context.PostNotice(kMsgOrderStatus, 7);
  // The notice is in the window's queue before the delayed queue has run.
  EXPECT_EQ(h.window.AcceptedMessages(), (std::vector<std::uint32_t>{kMsgOrderStatus}));
  ASSERT_TRUE(h.RunFor(100));
  EXPECT_EQ(h.window.AcceptedMessages(),
            (std::vector<std::uint32_t>{kMsgOrderStatus, kMsgRefreshStatus}));

  // A window that refuses the notice gets it through the delayed queue later.
  h.window.FailWith(runtime::kErrorNotEnoughQuota);
  // The quota error refuses this post only; clearing it next lets the delayed retry succeed.
  h.context.PostNotice(kMsgOrderStatus, 8);
  h.window.FailWith(runtime::kNoError);
  ASSERT_TRUE(h.RunFor(100));
  const auto accepted = h.window.Accepted();
  // Three accepted: the first notice, the single coalesced refresh and the retried notice.
  ASSERT_EQ(accepted.size(), 3u);
  EXPECT_EQ(accepted.back().msg, kMsgOrderStatus);
  EXPECT_EQ(accepted.back().wparam, 8);
}

}  // namespace
}  // namespace server
