#include "controller/controller.h"

#include "controller/messages.h"
#include "controller/settings_file.h"

namespace controller {

namespace {

constexpr std::uint32_t kConnectDelayMs = 2000;
constexpr std::uint32_t kInitializeDelayMs = 1000;
constexpr std::uint32_t kWatchdogDelayMs = 60000;
constexpr std::int32_t kHistoryNoticeIntervalMs = 2500;

}  // namespace

Controller::Controller(ControllerContext context, runtime::OwnedWindow& window)
    : context_(std::move(context)), window_(window) {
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
  settings_ = ControllerSettings();
  settings_.RecomputeForexSession();
  if (!context_.settings_file.empty()) {
    LoadSettings(context_.settings_file, settings_,
                 [this](const std::string& line) { AddLogLine(line); });
  }
  pages_.SettingsToPages(settings_, context_.clock.Now());

  context_.view.CreateTrayIcon(TrayTip(""));
  session_.BrokerSdkTried = false;

  if (settings_.AutoConnect) {
    PostDelayed(kMsgConnect, 0, runtime::kRetryForever, kConnectDelayMs);
  }
  PostDelayed(kMsgInitialize, 0, runtime::kRetryForever, kInitializeDelayMs);
  PostDelayed(kMsgReconnectWatchdog, 0, runtime::kRetryForever, kWatchdogDelayMs);
  if (context_.scheduler) {
    context_.scheduler->AddTask(kMsgHistoryNotice, &window_, nullptr, kHistoryNoticeIntervalMs,
                                true, 0);
  }
}

std::string TrayTip(const std::string& text) {
  std::string tip = kApplicationTitle;
  if (!text.empty()) tip += " - " + text;
  return tip.substr(0, kTrayTipMaxLength);
}

void Controller::RegisterOwnHandlers() {
  SetHandler(kMsgTrayIcon, [this](std::int32_t, std::int32_t lparam) { OnTrayIcon(lparam); });
  SetHandler(kMsgRefreshOrders, [this](std::int32_t, std::int32_t) { view().RefreshOrdersGrid(); });
  SetHandler(kMsgRefreshPositions,
             [this](std::int32_t, std::int32_t) { view().RefreshPositionsGrid(); });
  SetHandler(kMsgPopupMenu, [this](std::int32_t, std::int32_t) { view().ShowPopupMenu(); });
  SetHandler(kMsgRefreshLog,
             [this](std::int32_t, std::int32_t) { view().RefreshLog(log_.LineCount()); });
  SetHandler(kMsgRefreshStatus, [this](std::int32_t, std::int32_t) { RefreshStatus(); });
  SetHandler(kMsgInitialize, [this](std::int32_t, std::int32_t) { OnInitialize(); });
  SetHandler(kMsgCloseSilently, [this](std::int32_t, std::int32_t) {
    flags_.CloseSilently = true;
    RequestClose();
  });
  SetHandler(kMsgFinalClose, [this](std::int32_t, std::int32_t) { OnFinalClose(); });
}

void Controller::SetHandler(std::uint32_t msg, Handler handler) {
  handlers_[msg] = std::move(handler);
}

void Controller::HandleMessage(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  auto it = handlers_.find(msg);
  if (it == handlers_.end()) return;
  try {
    it->second(wparam, lparam);
  } catch (...) {
    // An unhandled failure of a handler shows nothing; the loop goes on.
  }
}

runtime::TDateTime Controller::CurrentTime() {
  if (settings_.UseInternetReferenceTime && context_.reference_time) {
    return context_.reference_time->Now();
  }
  return context_.clock.Now();
}

void Controller::StampHostActivity() { counters_.LastHostActivityTime = CurrentTime(); }

bool Controller::IsConnected() {
  StampHostActivity();
  return session_.Connected;
}

void Controller::AddLogLine(std::string text) {
  log_.Append(std::move(text));
  Post(kMsgRefreshLog);
}

void Controller::Post(std::uint32_t msg, std::int32_t wparam) {
  runtime::PostMessage(window_.Handle(), msg, wparam, 0);
}

void Controller::PostDelayed(std::uint32_t msg, std::int32_t wparam, std::int32_t retry_kind,
                             std::uint32_t delay_ms) {
  context_.event_queue.PostDelayed(&window_, msg, wparam, 0, retry_kind, delay_ms, false);
}

void Controller::StartOrderProcessing() {
  flags_.OrderProcessingActive = true;
  OrderCallback.reset();
  try {
    OrderCallback = context_.host_factory.Create();
  } catch (...) {
    OrderCallback.reset();  // no host component: notices are skipped
  }
  AddLogLine("Start Order Processing @ " + FormatLogTime(context_.clock.Now()));
}

void Controller::StopOrderProcessing() {
  flags_.OrderProcessingActive = false;
  try {
    OrderCallback.reset();
  } catch (...) {
  }
  AddLogLine("Stop Order Processing @ " + FormatLogTime(context_.clock.Now()));
}

void Controller::OnInitialize() {
  if (settings_.UseInternetReferenceTime && context_.reference_time) {
    try {
      context_.reference_time->Start();
    } catch (...) {
      // Initialised whatever the outcome: the local clock serves meanwhile.
    }
  }
  flags_.Initialized = true;
}

void Controller::RequestClose() {
  if (!flags_.Closing) {
    if (!flags_.CloseSilently &&
        !view().ConfirmClose(std::string("Are you sure you want to close ") + kApplicationTitle +
                             "?")) {
      return;
    }
    flags_.Closing = true;
    pages_.PagesToSettings(settings_);
    if (!context_.settings_file.empty() && !SaveSettings(context_.settings_file, settings_)) {
      AddLogLine("The settings file could not be written: " + context_.settings_file.string());
    }
    view().HideBrokerViews();
    PostDelayed(kMsgFinalClose, 0, runtime::kRetryForever, 0);
    return;
  }
  context_.event_queue.StopDispatch();
  view().RemoveTrayIcon();
  if (context_.release_all_instances) {
    try {
      context_.release_all_instances();
    } catch (...) {
    }
  }
  view().CloseWindow();
}

void Controller::OnFinalClose() {
  // Only a confirmed close queues this message; posted by anyone else it
  // would tell the host that the server stopped while it runs on.
  if (!flags_.Closing) return;
  if (flags_.OrderProcessingActive && OrderCallback) {
    hostfeed::NotifyHost(OrderCallback.get(), hostfeed::kOnOrderServerStatusUpdate,
                         {com::Variant(0)});
  }
  if (flags_.StreamingActive) {
    if (StreamCallback) hostfeed::NotifyHost(StreamCallback.get(), hostfeed::kOnDisconnected, {});
    StreamCallback.reset();
  }
  RequestClose();
}

void Controller::OnTrayIcon(std::int32_t lparam) {
  if (lparam == kTrayRightButtonDown) {
    Post(kMsgPopupMenu);
  } else if (lparam == kTrayLeftDoubleClick) {
    view().Activate();
  }
}

void Controller::RefreshStatus() {
  if (!StatusRefreshGuard.TryEnter()) return;  // a refresh is running; skip this one
  try {
    view().RefreshStatus();
    if (session_.Connected) {
      view().SetTrayIcon(TrayImage::kReady, TrayTip("Connected"));
    } else {
      view().SetTrayIcon(TrayImage::kNotReady, TrayTip("Not Connected"));
    }
  } catch (...) {
  }
  StatusRefreshGuard.Leave();
}

}  // namespace controller
