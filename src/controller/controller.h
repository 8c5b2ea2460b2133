// Controller: assembles the server's modules and owns what belongs to the
// controller window itself: the message table, the lifecycle (the creation
// steps and the close paths, with the flags they keep), the settings file
// (read at creation, written at a confirmed close), the settings pages, the
// activity log, and the host's order-notice instance. It holds no domain
// logic.
//
// Each domain module keeps its own state, registers its own handlers, and
// reaches the controller only through its ModuleContext (ControllerServices,
// which this class implements) and other modules through the references its
// constructor is given here. The automation object gets the modules
// themselves (modules()); the windows get the WindowModel this class
// implements — a status snapshot, row sources for the grids and the user's
// commands — and every window message is handled here and passed to the
// view.
//
// Created once at start-up on the main thread; lives until the process ends.
// Every operation and every handler runs on the main thread. Other threads
// reach it only by posting to its window, whose handler the owner wires to
// HandleMessage. A message without a handler is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "controller/controller_view.h"
#include "controller/grid_rows.h"
#include "controller/server_modules.h"
#include "controller/settings_pages.h"
#include "controller/window_model.h"
#include "history/history_requests.h"
#include "hostfeed/host_callback.h"
#include "hostfeed/host_feed.h"
#include "marketdata/market_data.h"
#include "marketdata/market_times.h"
#include "marketdata/streaming.h"
#include "orders/order_processing.h"
#include "orders/orders.h"
#include "positions/positions.h"
#include "runtime/clock.h"
#include "runtime/event_queue_thread.h"
#include "runtime/message_target.h"
#include "runtime/scheduler_thread.h"
#include "runtime/try_critical_section.h"
#include "server/activity_log.h"
#include "server/broker_objects.h"
#include "server/controller_services.h"
#include "server/host_notices.h"
#include "server/message_table.h"
#include "server/module_context.h"
#include "server/reference_time.h"
#include "server/server_state.h"
#include "server/settings.h"
#include "session/internet_state.h"
#include "session/reset_windows.h"
#include "session/session.h"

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

class Controller final : private server::ControllerServices, public WindowModel {
 public:
  // Runs the creation steps in their order. REQUIRES: `window` belongs to the
  // main loop; its handler will call HandleMessage.
  Controller(ControllerContext context, runtime::OwnedWindow& window);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The message table.
  void HandleMessage(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam);

  // The close decision: the first request asks and, when confirmed, saves the
  // settings and queues the final close; the request after that tears down.
  void RequestClose() override;

  // The modules, for the automation object.
  ServerModules modules();

  // What the controller itself keeps.
  const server::LifecycleFlags& flags() const { return flags_; }
  server::ActivityLog& log() { return log_; }
  void AddLogLine(std::string text) { module_context_.AddLogLine(std::move(text)); }

  // The windows' side (WindowModel).
  StatusSnapshot Status() override;
  GridRows& OrderRows() override { return order_rows_; }
  GridRows& PositionRows() override { return position_rows_; }
  GridRows& LogRows() override { return log_rows_; }
  SettingsPagesModel& Pages() override { return pages_; }
  server::ControllerSettings& Settings() override { return settings_; }
  server::BrokerObjects& Broker() override { return broker_; }
  std::filesystem::path SymbolLookupPage() override { return market_data_.SymbolLookupPage(); }
  void Connect() override;
  void Disconnect() override;
  void SetAcceptOrders(bool on) override;
  void SetAutoConnect(bool on) override;
  void AddSymbol(const std::string& symbol) override;
  void DeleteSymbol(const std::string& symbol) override;
  void StartStreaming() override { streaming_.StartStreaming(); }
  void StopStreaming() override { streaming_.StopStreaming(); }
  void TrayIconEvent(std::int32_t event) override;
  void RequestGridRefresh() override;
  void ShowBrokerViewsLater() override;

 private:
  void RegisterOwnHandlers();
  void OnInitialize();
  void OnFinalClose();
  void OnTrayIcon(std::int32_t lparam);
  void OnShowBrokerViews();
  void RefreshStatus();
  ControllerView& view() { return context_.view; }

  // What the modules ask of the controller (ControllerServices).
  bool Initialized() override { return flags_.Initialized; }
  void StampHostActivity() override;
  void CloseSilently() override;
  void PagesToSettings() override;
  std::optional<server::LoginAnswer> ShowLoginDialog() override;
  void StoreCredentials(const std::string& user, const std::string& password) override;
  void SetUsername(const std::string& user) override;
  bool ShowNavigatorOnStartup() override;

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

  // The modules, each built after those it is given.
  orders::OrderProcessing order_processing_;
  session::Session session_;
  marketdata::MarketData market_data_;
  marketdata::Streaming streaming_;
  orders::Orders orders_;
  positions::Positions positions_;
  history::HistoryRequestDispatcher history_;

  OrderGridRows order_rows_{orders_};
  PositionGridRows position_rows_{positions_};
  LogGridRows log_rows_{log_};

  // Makes a second status refresh skip while one runs.
  runtime::TasTryCriticalSection StatusRefreshGuard;
};

}  // namespace controller
