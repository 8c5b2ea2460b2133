// ModuleHarness: everything a domain module needs around it in a test — a
// ModuleContext over a manual clock, a real event queue (and, when asked, a
// real scheduler), a recording window, a message table, an activity log, a
// fake host, a fake controller side, empty broker objects and settings the
// test may change. Build
// the module under test with `context`, move time with `RunFor`, and read
// what it posted, logged and told the host.
//
// Main thread only (the event queue's and scheduler's threads post into the
// window).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "fake_controller.h"
#include "fake_host.h"
#include "recording_window.h"
#include "runtime/event_queue_thread.h"
#include "runtime/manual_clock.h"
#include "runtime/scheduler_thread.h"
#include "server/module_context.h"

namespace testsupport {

class ModuleHarness {
 public:
  // Returns once the background threads sleep on the manual clock.
  explicit ModuleHarness(bool with_scheduler = false)
      : scheduler(with_scheduler ? runtime::TasSchedulerThread::Create(clock, queue) : nullptr),
        context(server::ModuleContextParts{clock, *queue, scheduler, window, messages, log, host,
                                           settings, controller, nullptr, &broker}) {
    clock.Settle(Sleepers());
  }
  ~ModuleHarness() {
    if (scheduler) scheduler->Terminate();
    queue->Terminate();
    clock.Release();
    runtime::TasThread::WaitForLiveThreads(std::chrono::seconds(10));
  }
  ModuleHarness(const ModuleHarness&) = delete;
  ModuleHarness& operator=(const ModuleHarness&) = delete;

  // The threads that sleep on the clock between posts (a test that starts
  // one of its own counts it in `extra_sleepers`).
  int Sleepers() const { return (scheduler ? 2 : 1) + extra_sleepers; }
  // Moves the clock `ms` forward; the threads post what fell due.
  bool RunFor(std::uint32_t ms) { return clock.RunFor(ms, Sleepers()); }

  // Dispatches what the window received since the last call through the
  // message table, as the controller's loop would.
  void DeliverPosts() {
    const auto posts = window.Accepted();
    for (std::size_t i = delivered_; i < posts.size(); ++i) {
      messages.Dispatch(posts[i].msg, posts[i].wparam, posts[i].lparam);
    }
    delivered_ = posts.size();
  }

  // Messages the window received from `since` (an earlier Accepted().size()) on.
  std::vector<std::uint32_t> MessagesSince(std::size_t since) {
    std::vector<std::uint32_t> out;
    const auto posts = window.Accepted();
    for (std::size_t i = since; i < posts.size(); ++i) out.push_back(posts[i].msg);
    return out;
  }

  runtime::ManualClock clock;
  runtime::TasEventQueueBuffer pool{100};
  runtime::TasEventQueueThread* queue = runtime::TasEventQueueThread::Create(pool, clock);
  runtime::TasSchedulerThread* scheduler;
  RecordingWindow window{clock};
  server::MessageTable messages;
  server::ActivityLog log;
  FakeHost host_component;
  server::HostNotices host{host_component};
  server::ControllerSettings settings;
  FakeController controller{settings};
  server::BrokerObjects broker;
  server::ModuleContext context;
  int extra_sleepers = 0;

 private:
  std::size_t delivered_ = 0;
};

}  // namespace testsupport
