#include "controller/controller.h"

#include <cstdio>

#include "base/swallowed_failure.h"
#include "controller/settings_file.h"
#include "hostfeed/field_codes.h"
#include "server/messages.h"

namespace controller {

namespace {

constexpr std::uint32_t kConnectDelayMs = 2000;
constexpr std::uint32_t kInitializeDelayMs = 1000;
constexpr std::uint32_t kWatchdogDelayMs = 60000;
constexpr std::int32_t kHistoryNoticeIntervalMs = 2500;

}  // namespace

Controller::Controller(ControllerContext context, runtime::OwnedWindow& window)
    : context_(std::move(context)),
      window_(window),
      host_(context_.host_factory),
      module_context_(server::ModuleContextParts{
          context_.clock, context_.event_queue, context_.scheduler, window_, messages_, log_, host_,
          settings_, context_.reference_time, &broker_}),
      order_processing_(module_context_),
      session_(module_context_, *this, context_.internet ? *context_.internet : route_internet_,
               context_.to_new_york ? context_.to_new_york : session::ProcessNewYorkConverter()),
      market_data_(module_context_),
      quote_stream_(marketdata::QuoteStreamParts{module_context_, *this, session_.state(),
                                                 market_data_, context_.host_feed,
                                                 context_.market_times}),
      orders_(module_context_, session_.state(), market_data_, *this),
      positions_(module_context_, session_.state(), market_data_,
                 positions::PositionsHooks{[this] { return OrderProcessingActive(); },
                                           [this] { StampHostActivity(); }}),
      history_(module_context_, context_.host_feed, [this] { return flags_.StreamingActive; }) {
  broker_.CoMbtComMgr = context_.co_mbt_com_mgr;
  broker_.HistMgrEvents.SetListener(&history_);
  // Unhandled failures of handlers are caught in HandleMessage; the flags,
  // session, counters and collections start at their defaults (members).
  flags_.Closing = false;
  flags_.Initialized = false;
  flags_.CloseSilently = false;
  RegisterOwnHandlers();
  // The window handle exists before anything is posted: reading the settings
  // may already log a line (and post its refresh), and the first delayed
  // posts fall due while the window is still hidden.
  window_.CreateHandle();

  // Settings: defaults, then the file over them.
  settings_ = server::ControllerSettings();
  settings_.RecomputeForexSession();
  if (!context_.settings_file.empty()) {
    const SettingsFileState state =
        LoadSettings(context_.settings_file, settings_, [this](const std::string& line) {
          AddLogLine(line);
          // The log may not be on screen yet: the operator also sees it at start.
          std::fprintf(stderr, "orderserver: %s\n", line.c_str());
        });
    settings_file_unreadable_ = state == SettingsFileState::kUnreadable;
  }
  pages_.SettingsToPages(settings_, context_.clock.Now());
  if (settings_.UsePing) session_.StartPingCheck(settings_.PingSite);
  market_data_.LoadSymbolFiles(context_.symbol_folder);

  context_.view.CreateTrayIcon(TrayTip(""));

  server::ModuleContext& m = module_context_;
  if (settings_.AutoConnect) {
    m.PostDelayed(server::kMsgConnect, 0, runtime::kRetryForever, kConnectDelayMs);
  }
  m.PostDelayed(server::kMsgInitialize, 0, runtime::kRetryForever, kInitializeDelayMs);
  m.PostDelayed(server::kMsgReconnectWatchdog, 0, runtime::kRetryForever, kWatchdogDelayMs);
  m.AddTask(server::kMsgHistoryNotice, kHistoryNoticeIntervalMs, true, 0);
}

std::string TrayTip(const std::string& text) {
  std::string tip = server::kApplicationTitle;
  if (!text.empty()) tip += " - " + text;
  return tip.substr(0, kTrayTipMaxLength);
}

void Controller::RegisterOwnHandlers() {
  SetHandler(server::kMsgTrayIcon,
             [this](std::int32_t, std::int32_t lparam) { OnTrayIcon(lparam); });
  SetHandler(server::kMsgRefreshOrders,
             [this](std::int32_t, std::int32_t) { view().RefreshOrdersGrid(); });
  SetHandler(server::kMsgRefreshPositions,
             [this](std::int32_t, std::int32_t) { view().RefreshPositionsGrid(); });
  SetHandler(server::kMsgPopupMenu, [this](std::int32_t, std::int32_t) { view().ShowPopupMenu(); });
  SetHandler(server::kMsgRefreshLog,
             [this](std::int32_t, std::int32_t) { view().RefreshLog(log_.LineCount()); });
  SetHandler(server::kMsgRefreshStatus, [this](std::int32_t, std::int32_t) { RefreshStatus(); });
  SetHandler(server::kMsgInitialize, [this](std::int32_t, std::int32_t) { OnInitialize(); });
  SetHandler(server::kMsgCloseSilently, [this](std::int32_t, std::int32_t) { CloseSilently(); });
  SetHandler(server::kMsgFinalClose, [this](std::int32_t, std::int32_t) { OnFinalClose(); });
  SetHandler(server::kMsgStreamMarker, [this](std::int32_t, std::int32_t) { QueueStreamMarker(); });
}

void Controller::SetHandler(std::uint32_t msg, Handler handler) {
  messages_.SetHandler(msg, std::move(handler));
}

void Controller::HandleMessage(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  messages_.Dispatch(msg, wparam, lparam);
}

runtime::TDateTime Controller::CurrentTime() { return module_context_.CurrentTime(); }

void Controller::StampHostActivity() { counters_.LastHostActivityTime = CurrentTime(); }

bool Controller::IsConnected() {
  StampHostActivity();
  return session_.Connected();
}

void Controller::AddLogLine(std::string text) { module_context_.AddLogLine(std::move(text)); }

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

void Controller::RequestClose() {
  if (!flags_.Closing) {
    if (!flags_.CloseSilently &&
        !view().ConfirmClose(std::string("Are you sure you want to close ") +
                             server::kApplicationTitle + "?")) {
      return;
    }
    flags_.Closing = true;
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
  order_processing_.NotifyServerStopped();
  if (flags_.StreamingActive) {
    host_.NotifyStreamHost(hostfeed::kOnDisconnected, {});
    host_.CloseStreamCallback();
  }
  RequestClose();
}

void Controller::StartStreaming() {
  if (!flags_.Initialized) return;
  if (flags_.StreamingActive) StopStreaming();
  flags_.StreamingActive = true;
  std::unique_ptr<hostfeed::HostCallback> stream;
  try {
    stream = context_.host_factory.Create();
  } catch (...) {
    // Without the instance the stream's notices are skipped.
    base::RecordSwallowedFailure("creating the stream instance");
  }
  host_.SetStreamCallback(std::move(stream));
  if (context_.host_feed != nullptr) context_.host_feed->StartThreads();
  module_context_.PostDelayed(server::kMsgRefreshStatus, 0, runtime::kRetryNoneAlt, 0);
  module_context_.PostDelayed(server::kMsgStreamMarker, 0, runtime::kRetryNoneAlt, 0);
}

void Controller::StopStreaming() {
  flags_.StreamingActive = false;
  if (!flags_.Initialized) return;
  std::vector<std::string> symbols;
  {
    marketdata::StreamSymbolTable& table = market_data_.stream();
    base::MutexLock lock(table.SymbolLock);
    symbols = table.CopySymbols();
  }
  for (const std::string& symbol : symbols) {
    quote_stream_.DeleteSymbol(com::Variant(symbol));
    quote_stream_.DeleteDepthSymbol(com::Variant(symbol));
  }
  host_.CloseStreamCallback();
  if (context_.host_feed != nullptr) context_.host_feed->StopThreads();
  module_context_.PostDelayed(server::kMsgRefreshStatus, 0, runtime::kRetryNoneAlt, 0);
}

void Controller::QueueStreamMarker() {
  if (context_.host_feed == nullptr) return;
  hostfeed::TDataStreamJob* job = context_.host_feed->AcquireJob();
  job->Symbol = hostfeed::kStreamMarkerSymbol;
  job->FieldIdArray().push_back(hostfeed::kFieldFlag);
  job->DoubleValues().push_back(-1.0);
  context_.host_feed->QueueQuoteJob(job);
}

void Controller::PagesToSettings() { pages_.PagesToSettings(settings_); }

std::optional<session::LoginAnswer> Controller::ShowLoginDialog() {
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

// No request queue is kept yet: nothing ever waits in it.
bool Controller::RequestQueueEmpty() { return orders_.RequestQueueEmpty(); }

bool Controller::OrderProcessingActive() { return order_processing_.OrderProcessingActive(); }

void Controller::CloseSilently() {
  flags_.CloseSilently = true;
  RequestClose();
}

void Controller::OnTrayIcon(std::int32_t lparam) {
  if (lparam == server::kTrayRightButtonDown) {
    Post(server::kMsgPopupMenu);
  } else if (lparam == server::kTrayLeftDoubleClick) {
    view().Activate();
  }
}

void Controller::RefreshStatus() {
  if (!StatusRefreshGuard.TryEnter()) return;  // a refresh is running; skip this one
  try {
    view().RefreshStatus();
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

}  // namespace controller
