// ModuleHarness: everything a domain module needs around it in a test — a
// ModuleContext over a manual clock, a real event queue, a recording window,
// a message table, an activity log, a fake host and settings the test may
// change. Build the module under test with `context`, move time with
// `clock.RunFor`, and read what it posted, logged and told the host.
//
// Main thread only (the event queue's thread posts into the window).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "fake_host.h"
#include "recording_window.h"
#include "runtime/event_queue_thread.h"
#include "runtime/manual_clock.h"
#include "server/module_context.h"

namespace testsupport {

class ModuleHarness {
 public:
  // Returns once the event queue's thread sleeps on the manual clock.
  ModuleHarness() { clock.Settle(); }
  ~ModuleHarness() {
    queue->Terminate();
    clock.Release();
    runtime::TasThread::WaitForLiveThreads(std::chrono::seconds(10));
  }
  ModuleHarness(const ModuleHarness&) = delete;
  ModuleHarness& operator=(const ModuleHarness&) = delete;

  // Dispatches what the window received since the last call through the
  // message table, as the controller's loop would.
  void DeliverPosts() {
    const auto posts = window.Accepted();
    for (std::size_t i = delivered_; i < posts.size(); ++i) {
      messages.Dispatch(posts[i].msg, posts[i].wparam, posts[i].lparam);
    }
    delivered_ = posts.size();
  }

  runtime::ManualClock clock;
  runtime::TasEventQueueBuffer pool{100};
  runtime::TasEventQueueThread* queue = runtime::TasEventQueueThread::Create(pool, clock);
  RecordingWindow window{clock};
  server::MessageTable messages;
  server::ActivityLog log;
  FakeHost host_component;
  server::HostNotices host{host_component};
  server::ControllerSettings settings;
  server::ModuleContext context{server::ModuleContextParts{clock, *queue, nullptr, window, messages,
                                                           log, host, settings, nullptr}};

 private:
  std::size_t delivered_ = 0;
};

}  // namespace testsupport
