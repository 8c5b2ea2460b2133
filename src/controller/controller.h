// Controller: assembles the server's modules and owns what belongs to the
// controller window itself: the message table, the activity log, the
// settings (read at creation, written at a confirmed close), the host's
// notice instances and the lifecycle (the creation steps and the close
// paths). It holds no domain logic: each domain module keeps its own state,
// registers its own handlers and reaches the rest only through the
// ModuleContext the controller gives it.
//
// Created once at start-up on the main thread; lives until the process ends.
// Every operation and every handler runs on the main thread. Other threads
// reach it only by posting to its window, whose handler the owner wires to
// HandleMessage. A message without a handler is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "controller/controller_view.h"
#include "controller/settings_pages.h"
#include "history/history_requests.h"
#include "hostfeed/host_callback.h"
#include "hostfeed/host_feed.h"
#include "marketdata/market_data.h"
#include "marketdata/quote_stream.h"
#include "marketdata/streaming_host.h"
#include "orders/order_processing.h"
#include "orders/orders.h"
#include "positions/positions.h"
#include "runtime/clock.h"
#include "runtime/event_queue_thread.h"
#include "runtime/message_target.h"
#include "runtime/scheduler_thread.h"
#include "runtime/try_critical_section.h"
#include "server/activity_log.h"
#include "server/host_notices.h"
#include "server/message_table.h"
#include "server/module_context.h"
#include "server/reference_time.h"
#include "server/server_state.h"
#include "server/settings.h"
#include "session/internet_state.h"
#include "session/reset_windows.h"
#include "session/session.h"
#include "session/session_host.h"

namespace controller {

// The notification tip: the application title, " - " and `text` (the title
// alone for an empty text), cut to the icon's 63 characters.
inline constexpr std::size_t kTrayTipMaxLength = 63;
std::string TrayTip(const std::string& text);

// What the controller needs from the program around it. References must
// outlive the controller; pointers may be null where noted.
struct ControllerContext {
  runtime::Clock& clock;
  runtime::TasEventQueueThread& event_queue;
  runtime::TasSchedulerThread* scheduler = nullptr;  // null: no periodic tasks
  hostfeed::HostCallbackFactory& host_factory;
  ControllerView& view;
  server::ReferenceTime* reference_time = nullptr;  // null: CurrentTime is the local clock
  // The settings file, read over the defaults at creation and written at a
  // confirmed close; empty: no file.
  std::filesystem::path settings_file;
  // Lowers the count of live automation instances to zero at the final close.
  std::function<void()> release_all_instances;
  // Creates the broker's connection manager; empty: the broker software is
  // missing (every login fails).
  brokersdk::CoMbtComMgr co_mbt_com_mgr;
  // The platform's internet state; null: whether a default route exists.
  session::InternetState* internet = nullptr;
  // Local time to New York time; empty: the process-wide zone tools.
  session::NewYorkConverter to_new_york;
  // The folder of the symbol files, read at creation; empty: none are read.
  std::filesystem::path symbol_folder{};
  // The channel of market data to the host; null: streaming makes no
  // delivery threads and sends nothing.
  hostfeed::HostFeed* host_feed = nullptr;
  // Local time to UTC and UTC to New York time for the quote stream; empty
  // functions: the process-wide zone tools.
  marketdata::MarketTimes market_times{};
};

class Controller : private session::SessionHost,
                   private orders::OrdersHost,
                   private marketdata::StreamingHost {
 public:
  using Handler = server::MessageTable::Handler;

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
  void StampHostActivity() override;
  bool IsConnected();
  void AddLogLine(std::string text);

  // Host operations.
  void StartOrderProcessing() { order_processing_.StartOrderProcessing(); }
  void StopOrderProcessing() { order_processing_.StopOrderProcessing(); }
  // The host's streaming switch: the stream instance, the delivery threads
  // and, at each start, the marker record. Both do nothing of the kind before
  // the server is initialised.
  void StartStreaming();
  // Also unsubscribes every streamed symbol (quotes, then depth).
  void StopStreaming();
  // The host's subscriptions.
  void AddSymbol(const com::Variant& symbol) { quote_stream_.AddSymbol(symbol); }
  void DeleteSymbol(const com::Variant& symbol) { quote_stream_.DeleteSymbol(symbol); }
  void AddDepthSymbol(const com::Variant& symbol) { quote_stream_.AddDepthSymbol(symbol); }
  void DeleteDepthSymbol(const com::Variant& symbol) { quote_stream_.DeleteDepthSymbol(symbol); }

  // The close decision: the first request asks and, when confirmed, saves the
  // settings and queues the final close; the request after that tears down.
  void RequestClose();

  // The modules, for the automation object and the windows.
  orders::OrderProcessing& order_processing() { return order_processing_; }
  session::Session& session() { return session_; }
  orders::Orders& orders() { return orders_; }
  marketdata::MarketData& market_data() { return market_data_; }
  marketdata::QuoteStream& quote_stream() { return quote_stream_; }
  positions::Positions& positions() { return positions_; }
  history::HistoryRequestDispatcher& history() { return history_; }
  server::ModuleContext& module_context() { return module_context_; }
  server::HostNotices& host() { return host_; }

  // State, read-only but for what the windows edit (the settings and their
  // pages) and what no module owns yet.
  const server::LifecycleFlags& flags() const { return flags_; }
  const server::HostCounters& counters() const { return counters_; }
  server::ControllerSettings& settings() { return settings_; }
  SettingsPagesModel& pages() { return pages_; }
  server::ActivityLog& log() { return log_; }
  runtime::OwnedWindow& window() { return window_; }
  ControllerView& view() { return context_.view; }
  // Whether the host streams, until the market-data module owns it.
  void SetStreamingActive(bool active) { flags_.StreamingActive = active; }

 private:
  void RegisterOwnHandlers();
  void OnInitialize();
  void OnFinalClose();
  void OnTrayIcon(std::int32_t lparam);
  void QueueStreamMarker();
  void RefreshStatus();
  void Post(std::uint32_t msg) { module_context_.Post(msg); }

  // The session's side of the controller.
  void PagesToSettings() override;
  std::optional<session::LoginAnswer> ShowLoginDialog() override;
  void StoreCredentials(const std::string& user, const std::string& password) override;
  void SetUsername(const std::string& user) override;
  bool ShowNavigatorOnStartup() override;
  bool RequestQueueEmpty() override;
  bool OrderProcessingActive() override;
  void CloseSilently() override;

  // The orders module's and the quote stream's side of the controller.
  bool Initialized() override { return flags_.Initialized; }
  bool StreamingActive() override { return flags_.StreamingActive; }
  void ReportNetworkActivity(runtime::TDateTime local) override {
    session_.ReportNetworkActivity(local);
  }

  ControllerContext context_;
  runtime::OwnedWindow& window_;
  server::MessageTable messages_;

  server::LifecycleFlags flags_;
  server::HostCounters counters_;
  server::ControllerSettings settings_;
  // The settings file exists but could not be read: the close leaves it alone.
  bool settings_file_unreadable_ = false;
  SettingsPagesModel pages_;
  server::ActivityLog log_;
  server::HostNotices host_;
  server::BrokerObjects broker_;
  session::RouteInternetState route_internet_;
  server::ModuleContext module_context_;

  // The modules, built after the context they use.
  orders::OrderProcessing order_processing_;
  session::Session session_;
  marketdata::MarketData market_data_;
  marketdata::QuoteStream quote_stream_;
  orders::Orders orders_;
  positions::Positions positions_;
  history::HistoryRequestDispatcher history_;

  // Makes a second status refresh skip while one runs.
  runtime::TasTryCriticalSection StatusRefreshGuard;
};

}  // namespace controller
