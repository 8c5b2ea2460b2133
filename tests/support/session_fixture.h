// Shared fixture of the session tests: the module over a ModuleHarness (with
// a scheduler and a fake controller side that records what the session asked
// of it), the host's order processing, and the simulated brokerage as the
// broker with its events on a plain loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brokersim/simulator.h"
#include "module_harness.h"
#include "orders/order_processing.h"
#include "runtime/message_loop.h"
#include "server/messages.h"
#include "session/session.h"

namespace session::testing {

class SessionTest : public ::testing::Test {
 public:  // table cases prepare the fixture from outside
  SessionTest();
  ~SessionTest() override;

  // Moves time `ms` forward in steps, stepping the broker and delivering
  // every post and broker event after each step.
  void Run(std::uint32_t ms, std::uint32_t step_ms = 25);
  // Delivers what is queued (window posts and broker events) until quiet.
  void Pump();
  // Replaces the broker with one of `config` (before the first connect).
  void UseBroker(brokersim::SimulatorConfig config) {
    sim = brokersim::Simulator::Create(h.clock, broker_loop, std::move(config));
    h.broker.CoMbtComMgr = sim->ComMgrFactory();
  }
  // Runs message 4038 as the window would.
  void Connect();
  // Logs in with the stored demo credentials and runs until the servers are
  // healthy and the accounts loaded; the log and the posts start empty after.
  void LogIn();
  void Dispatch(std::uint32_t msg) {
    h.messages.Dispatch(msg, 0, 0);
    Pump();
  }

  // Log lines without their " @ <time>" ending, and posts since a mark.
  std::vector<std::string> LogLines();
  std::size_t Mark() { return h.window.Accepted().size(); }
  int CountPosts(std::uint32_t msg, std::size_t since);
  bool InternetTaskEnabled();

  testsupport::ModuleHarness h{/*with_scheduler=*/true};
  runtime::MessageLoop broker_loop;
  std::shared_ptr<brokersim::Simulator> sim = brokersim::Simulator::Create(h.clock, broker_loop);
  testsupport::FakeController& host = h.controller;
  orders::OrderProcessing processing{h.context};
  // The platform's view of the internet: the broker's, unless a test takes
  // it away on its own (the broker keeps its connections then).
  bool platform_internet = true;
  FunctionInternetState internet{[this] { return platform_internet && sim->InternetConnected(); }};
  std::unique_ptr<Session> session;
};

}  // namespace session::testing
