/*
 * Builds the order server's controller and routes its window messages. The constructor wires one
 * shared module context into the session, order, market data, streaming, position and history
 * modules, loads the settings and queues the start-up messages. RegisterOwnHandlers maps message
 * ids to methods, and HandleMessage passes every message through that table. Closing takes two
 * passes through RequestClose: the first saves settings and posts kMsgFinalClose, the second,
 * reached from OnFinalClose, tears down the window.
 */
#include "controller/controller.h"

#include <cstdio>
#include <utility>

#include "base/swallowed_failure.h"
#include "controller/settings_file.h"
#include "server/messages.h"

namespace controller {

namespace {

// Delays, counted from construction, of the first connect, initialise and reconnect-watchdog
// messages; kHistoryNoticeIntervalMs is the interval given to the history-notice task.
constexpr std::uint32_t kConnectDelayMs = 2000;
constexpr std::uint32_t kInitializeDelayMs = 1000;
constexpr std::uint32_t kWatchdogDelayMs = 60000;
constexpr std::int32_t kHistoryNoticeIntervalMs = 2500;

}  // namespace

// Modules receive references to members built earlier in this list, such as module_context_ and
// session_.state(), so those must already exist. Without a supplied internet route or New York
// converter, route_internet_ and the process converter are used.
Controller::Controller(ControllerContext context, runtime::OwnedWindow& window)
    : context_(std::move(context)),
      window_(window),
      host_(context_.host_factory),
      module_context_(server::ModuleContextParts{
          context_.clock, context_.event_queue, context_.scheduler, window_, messages_, log_, host_,
          settings_, *this, context_.reference_time, &broker_}),
      order_processing_(module_context_),
      session_(module_context_, order_processing_,
               context_.internet ? *context_.internet : route_internet_,
               context_.to_new_york ? context_.to_new_york : session::ProcessNewYorkConverter()),
      market_data_(module_context_),
      streaming_(marketdata::StreamingParts{module_context_, session_.state(), session_,
                                            market_data_, context_.host_feed,
                                            context_.market_times}),
      orders_(module_context_, session_.state(), market_data_, streaming_),
      positions_(module_context_, session_.state(), market_data_, order_processing_),
      history_(module_context_, context_.host_feed, streaming_.state()) {
  broker_.CoMbtComMgr = context_.co_mbt_com_mgr;
  broker_.HistMgrEvents.SetListener(&history_);
  // Unhandled failures of handlers are caught in HandleMessage; the flags,
  // session, counters and collections start at their defaults (members).
  flags_.Closing = false;
  flags_.Initialized = false;
  flags_.CloseSilently = false;
  // Handlers are registered before anything is posted, so the earliest delayed message already
  // finds its handler.
  RegisterOwnHandlers();
  // The window handle exists before anything is posted: reading the settings
  // may already log a line (and post its refresh), and the first delayed
  // posts fall due while the window is still hidden.
  window_.CreateHandle();

  // Settings: defaults, then the file over them.
  settings_ = server::ControllerSettings();
  settings_.RecomputeForexSession();
  // With no file path the defaults stand; a file that cannot be read sets
  // settings_file_unreadable_, which later keeps RequestClose from overwriting it.
  if (!context_.settings_file.empty()) {
    const SettingsFileState state =
        LoadSettings(context_.settings_file, settings_, [this](const std::string& line) {
          AddLogLine(line);
          // The log may not be on screen yet: the operator also sees it at start.
          std::fprintf(stderr, "orderserver: %s\n", line.c_str());
        });
    settings_file_unreadable_ = state == SettingsFileState::kUnreadable;
  }
  // The pages start from the loaded settings; RequestClose copies them back with PagesToSettings.
  pages_.SettingsToPages(settings_, context_.clock.Now());
  if (settings_.UsePing) session_.StartPingCheck(settings_.PingSite);
  market_data_.LoadSymbolFiles(context_.symbol_folder);

  view().CreateTrayIcon(TrayTip(""));

  server::ModuleContext& m = module_context_;
  // kMsgInitialize and the watchdog are always queued; connecting at start depends on AutoConnect.
  if (settings_.AutoConnect) {
    m.PostDelayed(server::kMsgConnect, 0, runtime::kRetryForever, kConnectDelayMs);
  }
  m.PostDelayed(server::kMsgInitialize, 0, runtime::kRetryForever, kInitializeDelayMs);
  m.PostDelayed(server::kMsgReconnectWatchdog, 0, runtime::kRetryForever, kWatchdogDelayMs);
  m.AddTask(server::kMsgHistoryNotice, kHistoryNoticeIntervalMs, true, 0);
}

// Gives the title alone for empty text, otherwise "title - text", cut to kTrayTipMaxLength
// characters.
std::string TrayTip(const std::string& text) {
  std::string tip = server::kApplicationTitle;
  if (!text.empty()) tip += " - " + text;
  return tip.substr(0, kTrayTipMaxLength);
}

void Controller::RegisterOwnHandlers() {
  // The helper drops wparam: each of these handlers reads only lparam, if anything.
  const auto on = [this](std::uint32_t msg, std::function<void(std::int32_t)> handle) {
    messages_.SetHandler(
        msg, [handle = std::move(handle)](std::int32_t, std::int32_t lparam) { handle(lparam); });
  };
  on(server::kMsgTrayIcon, [this](std::int32_t lparam) { OnTrayIcon(lparam); });
  on(server::kMsgRefreshOrders, [this](std::int32_t) { view().RefreshOrdersGrid(); });
  on(server::kMsgRefreshPositions, [this](std::int32_t) { view().RefreshPositionsGrid(); });
  on(server::kMsgPopupMenu, [this](std::int32_t) { view().ShowPopupMenu(); });
  on(server::kMsgRefreshLog, [this](std::int32_t) { view().RefreshLog(); });
  on(server::kMsgRefreshStatus, [this](std::int32_t) { RefreshStatus(); });
  on(server::kMsgInitialize, [this](std::int32_t) { OnInitialize(); });
  on(server::kMsgCloseSilently, [this](std::int32_t) { CloseSilently(); });
  on(server::kMsgFinalClose, [this](std::int32_t) { OnFinalClose(); });
  on(server::kMsgShowBrokerViews, [this](std::int32_t) { OnShowBrokerViews(); });
  // Each of the three server panels is coloured healthy only when its status equals
  // kServerHealthy.
  const std::pair<std::uint32_t, ServerPanel> panels[] = {
      {server::kMsgColourOrderServer, ServerPanel::kOrderServer},
      {server::kMsgColourQuoteServer, ServerPanel::kQuoteServer},
      {server::kMsgColourPermServer, ServerPanel::kPermServer},
  };
  for (const auto& [msg, panel] : panels) {
    // panel is copied into the handler because the binding refers into the local array, which is
    // gone when the handler later runs.
    on(msg, [this, panel = panel](std::int32_t) {
      const server::BrokerSession& state = session_.state();
      const std::int32_t status = panel == ServerPanel::kOrderServer   ? state.OrderServerStatus
                                  : panel == ServerPanel::kQuoteServer ? state.QuoteServerStatus
                                                                       : state.PermServerStatus;
      view().ColourServerPanel(panel, status == server::kServerHealthy);
    });
  }
}

void Controller::HandleMessage(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  messages_.Dispatch(msg, wparam, lparam);
}

ServerModules Controller::modules() {
  return ServerModules{*this,      session_,     order_processing_, orders_,
                       positions_, market_data_, streaming_,        history_};
}

// Stamps the module context's current time; Status reports it as LastHostActivity.
void Controller::StampHostActivity() {
  counters_.LastHostActivityTime = module_context_.CurrentTime();
}

// The reference clock starts only when the setting is on and a clock object was supplied.
void Controller::OnInitialize() {
  if (settings_.UseInternetReferenceTime && context_.reference_time) {
    try {
      context_.reference_time->Start();
    } catch (...) {
      // Initialised whatever the outcome: the local clock serves meanwhile.
      base::RecordSwallowedFailure("starting the reference clock");
    }
  }
  flags_.Initialized = true;
}

// First pass (Closing false): confirm unless closing silently, save settings, hide the broker
// views and post kMsgFinalClose. Declining the confirmation leaves Closing false, so nothing
// changes. The second pass, from OnFinalClose, stops dispatch, removes the tray icon, releases the
// automation instances and closes the window.
void Controller::RequestClose() {
  if (!flags_.Closing) {
    if (!flags_.CloseSilently &&
        !view().ConfirmClose(std::string("Are you sure you want to close ") +
                             server::kApplicationTitle + "?")) {
      return;
    }
    flags_.Closing = true;
    // Pages are copied into settings first, so edits made in the window are what gets saved.
    pages_.PagesToSettings(settings_);
    if (settings_file_unreadable_) {
      // Replacing it would lose the login, route and options it may hold.
      AddLogLine("The settings file was not written: it could not be read at start: " +
                 context_.settings_file.string());
    } else if (!context_.settings_file.empty()) {
      const base::Status saved = SaveSettings(context_.settings_file, settings_);
      if (!saved.ok()) {
        AddLogLine("The settings file could not be written: " + context_.settings_file.string() +
                   ": " + saved.error());
      }
    }
    view().HideBrokerViews();
    module_context_.PostDelayed(server::kMsgFinalClose, 0, runtime::kRetryForever, 0);
    return;
  }
  context_.event_queue.StopDispatch();
  view().RemoveTrayIcon();
  // A failure while releasing the instances is recorded and does not stop the window from closing.
  if (context_.release_all_instances) {
    try {
      context_.release_all_instances();
    } catch (...) {
      base::RecordSwallowedFailure("releasing the automation instances");
    }
  }
  view().CloseWindow();
}

void Controller::OnFinalClose() {
  // Only a confirmed close queues this message; posted by anyone else it
  // would tell the host that the server stopped while it runs on.
  if (!flags_.Closing) return;
  // Order processing and streaming announce the stop before the second pass of RequestClose tears
  // down.
  order_processing_.NotifyServerStopped();
  streaming_.NotifyServerStopped();
  RequestClose();
}

void Controller::PagesToSettings() { pages_.PagesToSettings(settings_); }

std::optional<server::LoginAnswer> Controller::ShowLoginDialog() {
  return view().ShowLoginDialog();
}

void Controller::StoreCredentials(const std::string& user, const std::string& password) {
  settings_.Username = user;
  settings_.Password = password;
  pages_.pages().Edit_Account = user;
  pages_.pages().Edit_Host = password;
}

void Controller::SetUsername(const std::string& user) { settings_.Username = user; }

bool Controller::ShowNavigatorOnStartup() { return pages_.pages().CB_MBNavigator; }

// The flag is set first so RequestClose skips the confirmation.
void Controller::CloseSilently() {
  flags_.CloseSilently = true;
  RequestClose();
}

// A right button posts the popup menu rather than showing it here; a left double-click activates
// the window; any other event is ignored.
void Controller::OnTrayIcon(std::int32_t lparam) {
  if (lparam == server::kTrayRightButtonDown) {
    module_context_.Post(server::kMsgPopupMenu);
  } else if (lparam == server::kTrayLeftDoubleClick) {
    view().Activate();
  }
}

void Controller::OnShowBrokerViews() {
  // The broker's own views show the session: only while logged in.
  if (session_.Connected()) view().ShowBrokerViews();
}

// Gathers session state, module counts and settings into one snapshot; each health flag compares
// its server status with kServerHealthy.
StatusSnapshot Controller::Status() {
  const server::BrokerSession& state = session_.state();
  StatusSnapshot status;
  status.Initialized = flags_.Initialized;
  status.BrokerConnected = state.Connected;
  status.BrokerSdkAvailable = state.BrokerSdkAvailable;
  status.OrderServerHealthy = state.OrderServerStatus == server::kServerHealthy;
  status.QuoteServerHealthy = state.QuoteServerStatus == server::kServerHealthy;
  status.PermServerHealthy = state.PermServerStatus == server::kServerHealthy;
  status.Streaming = streaming_.StreamingActive();
  status.DeliveryProblem = streaming_.DeliveryProblem();
  status.OrderProcessing = order_processing_.OrderProcessingActive();
  status.LastHostActivity = counters_.LastHostActivityTime;
  status.OrdersReceived = orders_.BookCount();
  status.OrdersProcessed = orders_.ProcessedOrderCount();
  status.PositionRows = positions_.PositionsGridRowCount();
  status.AcceptOrders = settings_.AcceptOrders;
  status.AutoConnect = settings_.AutoConnect;
  return status;
}

void Controller::RefreshStatus() {
  if (!StatusRefreshGuard.TryEnter()) return;  // a refresh is running; skip this one
  // The guard is left after the try block, so a failing refresh, which is recorded and swallowed,
  // never leaves it entered.
  try {
    view().RefreshStatus(Status());
    if (session_.Connected()) {
      view().SetTrayIcon(TrayImage::kReady, TrayTip("Connected"));
    } else {
      view().SetTrayIcon(TrayImage::kNotReady, TrayTip("Not Connected"));
    }
  } catch (...) {
    base::RecordSwallowedFailure("refreshing the status");
  }
  StatusRefreshGuard.Leave();
}

// Posts a connect with no delay, and only while not connected.
void Controller::Connect() {
  if (!session_.Connected()) {
    module_context_.PostDelayed(server::kMsgConnect, 0, runtime::kRetryForever, 0);
  }
}

void Controller::Disconnect() {
  if (session_.Connected()) session_.connection().DisconnectBroker();
}

// Settings and the page checkbox change together, so the PagesToSettings at close does not undo
// the change.
void Controller::SetAcceptOrders(bool on) {
  settings_.AcceptOrders = on;
  pages_.pages().CB_AcceptOrders = on;
}

// Kept in step with the page for the same reason as SetAcceptOrders.
void Controller::SetAutoConnect(bool on) {
  settings_.AutoConnect = on;
  pages_.pages().CB_AutoConnect = on;
}

// The symbol is passed to streaming_ wrapped in a Variant.
void Controller::AddSymbol(const std::string& symbol) {
  streaming_.AddSymbol(com::Variant(symbol));
}

void Controller::DeleteSymbol(const std::string& symbol) {
  streaming_.DeleteSymbol(com::Variant(symbol));
}

// The tray event travels as lparam, which the kMsgTrayIcon handler hands to OnTrayIcon.
void Controller::TrayIconEvent(std::int32_t event) {
  module_context_.Post(server::kMsgTrayIcon, 0, event);
}

// Both grids are refreshed through posted messages rather than redrawn here.
void Controller::RequestGridRefresh() {
  module_context_.Post(server::kMsgRefreshOrders);
  module_context_.Post(server::kMsgRefreshPositions);
}

// Deferred to a message, so OnShowBrokerViews checks the connection when the message runs.
void Controller::ShowBrokerViewsLater() {
  module_context_.PostDelayed(server::kMsgShowBrokerViews, 0, runtime::kRetryForever, 0);
}

}  // namespace controller
