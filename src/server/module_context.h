// ModuleContext: the narrow handle through which a domain module (session,
// orders, positions, market data) reaches the rest of the server.
//
// It offers the clock, posts to the controller's window (immediate and
// delayed), the message table for the module's own handlers, the activity
// log, the server's current time, the host's notices, the settings, the
// broker SDK's objects with their event hubs, the scheduler's periodic
// tasks, and what the controller itself does for modules
// (server/controller_services.h). A module keeps its own data (with the lock
// that guards it beside it) and asks other modules through the references
// its constructor takes, never through shared state here.
//
// The controller builds one context and hands it to every module it
// assembles; tests build one over a plain loop and a manual clock.
//
// Main thread only, except Post and PostDelayed, which any thread may call.
// REQUIRES: everything given to the constructor outlives the context.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/clock.h"
#include "runtime/event_queue_thread.h"
#include "runtime/message_target.h"
#include "runtime/scheduler_thread.h"
#include "server/activity_log.h"
#include "server/broker_objects.h"
#include "server/controller_services.h"
#include "server/host_notices.h"
#include "server/message_table.h"
#include "server/reference_time.h"
#include "server/settings.h"

namespace server {

struct ModuleContextParts {
  runtime::Clock& clock;
  runtime::TasEventQueueThread& event_queue;
  runtime::TasSchedulerThread* scheduler = nullptr;  // null: periodic tasks are not run
  runtime::OwnedWindow& window;                      // the controller's window
  MessageTable& messages;
  ActivityLog& log;
  HostNotices& host;
  const ControllerSettings& settings;
  ControllerServices& controller;
  ReferenceTime* reference_time = nullptr;  // null: the current time is the local clock
  BrokerObjects* broker = nullptr;          // null: no broker (tests of modules that need none)
};

class ModuleContext {
 public:
  explicit ModuleContext(ModuleContextParts parts) : parts_(parts) {}
  ModuleContext(const ModuleContext&) = delete;
  ModuleContext& operator=(const ModuleContext&) = delete;

  runtime::Clock& clock() { return parts_.clock; }

  // Posts `msg` to the controller's window now. Returns the post's error code
  // (runtime::kNoError when it was queued).
  std::uint32_t Post(std::uint32_t msg, std::int32_t wparam = 0, std::int32_t lparam = 0);
  // Posts `msg` after `delay_ms` through the event queue, retried by
  // `retry_kind` when the window's queue refuses it.
  void PostDelayed(std::uint32_t msg, std::int32_t wparam, std::int32_t retry_kind,
                   std::uint32_t delay_ms, std::int32_t lparam = 0);
  // Asks for a refresh of the status panels (4042): a request made while an
  // earlier one is still waiting in the queue is dropped, so a burst of
  // changes costs one refresh, not one each.
  void RequestStatusRefresh(std::int32_t retry_kind);
  // Posts a notice message to the window now; only when the window's queue
  // refuses it does it go through the delayed queue to be retried. The
  // handler reads the current state, so the notice is never stale.
  void PostNotice(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam = 0);

  // Registers the module's handler of `msg` in the controller's message table.
  void SetHandler(std::uint32_t msg, MessageTable::Handler handler);

  // Appends a line to the activity log and asks the window to show it.
  void AddLogLine(std::string text);

  // The server's time: the reference clock when the settings ask for it and
  // one exists, else the local clock.
  runtime::TDateTime CurrentTime();

  HostNotices& host() { return parts_.host; }
  // What the controller does for modules: its lifecycle, the host-activity
  // stamp and the login steps.
  ControllerServices& controller() { return parts_.controller; }
  // The broker SDK's objects and event hubs. REQUIRES: the context was given them.
  BrokerObjects& broker() { return *parts_.broker; }
  const ControllerSettings& settings() const { return parts_.settings; }

  // Periodic posts of `msg` to the controller's window every `interval_ms`
  // (the scheduler's task list), skipped while `condition` (when given)
  // answers false. Nothing happens without a scheduler.
  void AddTask(std::uint32_t msg, std::int32_t interval_ms, bool enabled, std::int32_t kind,
               runtime::SchedulerCondition condition = nullptr);
  void SetTask(std::uint32_t msg, std::int32_t interval_ms, bool enabled, std::int32_t kind,
               runtime::SchedulerCondition condition = nullptr);
  void DisableTask(std::uint32_t msg);

 private:
  ModuleContextParts parts_;
};

}  // namespace server
