// Controller: the one owner of the server's state and the handler of its
// private window messages (TVXOrderServerForm's state and message table).
//
// Created once at start-up on the main thread; lives until the process ends.
// Every operation and every handler runs on the main thread. Other threads
// reach it only by posting to its window, whose handler the owner wires to
// HandleMessage. Domain modules add handlers to the message table with
// SetHandler; a message without a handler is ignored.
//
// Host calls that have no operation yet fail with E_NOTIMPL naming the member,
// so a host learns what this build serves and the server runs on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "com/variant.h"
#include "controller/activity_log.h"
#include "controller/controller_state.h"
#include "controller/controller_view.h"
#include "controller/settings.h"
#include "controller/settings_pages.h"
#include "hostfeed/host_callback.h"
#include "runtime/clock.h"
#include "runtime/event_queue_thread.h"
#include "runtime/message_target.h"
#include "runtime/scheduler_thread.h"
#include "runtime/try_critical_section.h"

namespace controller {

// The notification tip: the application title, " - " and `text` (the title
// alone for an empty text), cut to the icon's 63 characters.
inline constexpr std::size_t kTrayTipMaxLength = 63;
std::string TrayTip(const std::string& text);

// The reference clock as the controller uses it.
class ReferenceTime {
 public:
  virtual ~ReferenceTime() = default;
  // Starts following the time servers (may return before it has a time).
  virtual void Start() = 0;
  // The reference time: local time corrected by the servers' offset.
  virtual runtime::TDateTime Now() = 0;
};

// What the controller needs from the program around it. References must
// outlive the controller; pointers may be null where noted.
struct ControllerContext {
  runtime::Clock& clock;
  runtime::TasEventQueueThread& event_queue;
  runtime::TasSchedulerThread* scheduler = nullptr;  // null: no periodic tasks
  hostfeed::HostCallbackFactory& host_factory;
  ControllerView& view;
  ReferenceTime* reference_time = nullptr;  // null: CurrentTime is the local clock
  // The settings file, read over the defaults at creation and written at a
  // confirmed close; empty: no file.
  std::filesystem::path settings_file;
  // Lowers the count of live automation instances to zero at the final close.
  std::function<void()> release_all_instances;
};

class Controller {
 public:
  using Handler = std::function<void(std::int32_t wparam, std::int32_t lparam)>;

  // Runs the creation steps in their order. REQUIRES: `window` belongs to the
  // main loop; its handler will call HandleMessage.
  Controller(ControllerContext context, runtime::OwnedWindow& window);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The message table.
  void HandleMessage(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam);
  void SetHandler(std::uint32_t msg, Handler handler);

  // Operations used across the server.
  runtime::TDateTime CurrentTime();
  void StampHostActivity();
  bool IsConnected();
  void AddLogLine(std::string text);
  void Post(std::uint32_t msg, std::int32_t wparam = 0);  // immediate post to the window
  void PostDelayed(std::uint32_t msg, std::int32_t wparam, std::int32_t retry_kind,
                   std::uint32_t delay_ms);

  // Host operations.
  void StartOrderProcessing();
  void StopOrderProcessing();

  // The close decision: the first request asks and, when confirmed, saves the
  // settings and queues the final close; the request after that tears down.
  void RequestClose();

  // State, for the modules that own parts of it and for tests.
  LifecycleFlags& flags() { return flags_; }
  BrokerSession& session() { return session_; }
  HostCounters& counters() { return counters_; }
  ControllerSettings& settings() { return settings_; }
  SettingsPagesModel& pages() { return pages_; }
  ActivityLog& log() { return log_; }
  hostfeed::HostCallback* order_callback() { return OrderCallback.get(); }
  hostfeed::HostCallback* stream_callback() { return StreamCallback.get(); }
  void set_stream_callback(std::unique_ptr<hostfeed::HostCallback> callback) {
    StreamCallback = std::move(callback);
  }
  runtime::OwnedWindow& window() { return window_; }
  ControllerView& view() { return context_.view; }

  // Locks of the owned collections; each collection is guarded by its own and
  // no two are held at once (a book's inner lock is taken inside its own).
  std::mutex OrderBookLock;
  std::mutex PositionBookLock;
  std::mutex ExternalOrdersLock;
  std::mutex RequestQueueLock;
  std::mutex SymbolLock;
  std::mutex HistoryRequestLock;
  // Try-locks that make a second start of an operation skip while one runs.
  runtime::TasTryCriticalSection HistoryLock;
  runtime::TasTryCriticalSection StatusRefreshGuard;
  runtime::TasTryCriticalSection ConnectGuard;
  runtime::TasTryCriticalSection InternetReconnectGuard;

 private:
  void RegisterOwnHandlers();
  void OnInitialize();
  void OnFinalClose();
  void OnTrayIcon(std::int32_t lparam);
  void RefreshStatus();

  ControllerContext context_;
  runtime::OwnedWindow& window_;
  std::unordered_map<std::uint32_t, Handler> handlers_;

  LifecycleFlags flags_;
  BrokerSession session_;
  HostCounters counters_;
  ControllerSettings settings_;
  SettingsPagesModel pages_;
  ActivityLog log_;
  std::unique_ptr<hostfeed::HostCallback> OrderCallback;
  std::unique_ptr<hostfeed::HostCallback> StreamCallback;
};

}  // namespace controller
