#include "automation/member_bindings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "com/com_error.h"
#include "controller/controller.h"
#include "recording_window.h"
#include "runtime/manual_clock.h"

namespace automation {
namespace {

using namespace std::chrono_literals;

constexpr const protocol::MemberSpec& Member(std::string_view name) {
  return protocol::kOrderServerMembers[protocol::OrderServerMemberIndex(name)];
}

// What Bind refuses: each pair below would stop the binding table compiling.
static_assert(binding::Matches<&TOrderServer::GetOrderDetails>(Member("GetOrderDetails")));
static_assert(!binding::Matches<&TOrderServer::AddSymbol>(Member("CancelOrder")),
              "a variant where an integer is declared");
static_assert(!binding::Matches<&TOrderServer::GetPositionSize>(Member("GetPositionInfo")),
              "one out argument fewer");
static_assert(!binding::Matches<&TOrderServer::GetAccountInfo>(Member("Symbol2LCSymbol")),
              "an out argument where an in argument is declared");
static_assert(!binding::Matches<&TOrderServer::Symbol2LCSymbol>(Member("AddDepthSymbol")),
              "a result the member does not declare");
static_assert(!binding::Matches<&TOrderServer::Connected>(Member("GetAccountInfo")),
              "the result alone, without the out argument before it");

// The host's component as the controller sees it: counts live instances.
class CountingHost final : public hostfeed::HostCallbackFactory {
 public:
  struct Instance final : hostfeed::HostCallback {
    explicit Instance(int& live) : live(live) { ++live; }
    ~Instance() override { --live; }
    void Invoke(const std::string&, const std::vector<com::Variant>&,
                hostfeed::NoticeReply) override {}
    int& live;
  };
  std::unique_ptr<hostfeed::HostCallback> Create() override {
    return std::make_unique<Instance>(live);
  }
  int live = 0;
};

// A TOrderServer over a real controller, whose queue runs on a manual clock.
class MemberBindingsTest : public ::testing::Test {
 protected:
  MemberBindingsTest() {
    controller::ControllerContext context{clock_, *queue_, nullptr, host_,   view_, nullptr,
                                          {},     {},      {},      nullptr, {}};
    controller_ = std::make_unique<controller::Controller>(std::move(context), window_);
    server_ = std::make_unique<TOrderServer>(controller_->modules());
  }
  ~MemberBindingsTest() override {
    server_.reset();
    controller_.reset();
    queue_->Terminate();
    clock_.Release();
    EXPECT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
  }

  // Calls `name` with a frame of zero values.
  protocol::ArgFrame Call(std::string_view name) {
    protocol::ArgFrame frame(Member(name));
    InvokeMember(*server_, frame);
    return frame;
  }

  runtime::ManualClock clock_;
  runtime::TasEventQueueBuffer pool_{100};
  runtime::TasEventQueueThread* queue_ = runtime::TasEventQueueThread::Create(pool_, clock_);
  testsupport::RecordingWindow window_{clock_, /*with_handle=*/false};
  CountingHost host_;
  controller::HeadlessView view_{nullptr};
  std::unique_ptr<controller::Controller> controller_;
  std::unique_ptr<TOrderServer> server_;
};

// Every member reaches the operation of its own name.
TEST_F(MemberBindingsTest, EveryMemberRunsTheOperationOfItsName) {
  EXPECT_EQ(Call("Connected").Get<bool>(0), false);
  EXPECT_EQ(Call("Symbol2LCSymbol").Get<com::Variant>(1), com::Variant(""));
  // Without a broker session: no positions, and the account values are queued.
  EXPECT_EQ(Call("GetPositionSize").Get<bool>(5), false);
  const protocol::ArgFrame info = Call("GetPositionInfo");
  EXPECT_EQ(info.Get<std::int32_t>(4), 0);
  EXPECT_EQ(info.Get<double>(5), 0.0);
  EXPECT_EQ(info.Get<bool>(6), false);
  const protocol::ArgFrame all = Call("GetAllPositionSpec");
  EXPECT_TRUE(all.Get<com::Variant>(0).IsEmpty());
  EXPECT_EQ(all.Get<bool>(7), false);
  EXPECT_EQ(Call("GetAccountInfo").Get<bool>(1), true);
  // A history request waits for the broker; cancelling its tag drops it.
  Call("RequestHistory");
  EXPECT_EQ(controller_->modules().history.WaitingCount(), 1);
  Call("CancelRequest");
  EXPECT_EQ(controller_->modules().history.WaitingCount(), 0);
  Call("StartOrderProcessing");
  EXPECT_EQ(host_.live, 1);
  EXPECT_TRUE(controller_->modules().order_processing.OrderProcessingActive());
  Call("StopOrderProcessing");
  EXPECT_EQ(host_.live, 0);
  EXPECT_FALSE(controller_->modules().order_processing.OrderProcessingActive());
}

}  // namespace
}  // namespace automation
