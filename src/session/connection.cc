/*
 * Handles the 4038 connect request: it checks reachability, drops overlapping attempts, creates
 * the SDK objects once, and logs in with saved or dialog credentials. On success it starts the
 * periodic internet check. Health events log each server's transitions and repaint its indicator.
 * A loss outside the reset windows schedules an internet check.
 */
#include "session/connection.h"

#include <optional>
#include <string>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"
#include "server/activity_log.h"
#include "server/messages.h"

namespace session {

Connection::Connection(server::ModuleContext& context, server::BrokerSession& state,
                       InternetCheck& internet, const ResetWindows& windows)
    : context_(context), state_(state), internet_(internet), windows_(windows) {
  context_.SetHandler(server::kMsgConnect,
                      [this](std::int32_t, std::int32_t) { OnConnectRequest(); });
}

Connection::~Connection() { DetachSinks(); }

void Connection::DetachSinks() {
  server::BrokerObjects& broker = context_.broker();
  try {
    // A sink is detached only when both its object and its cookie exist; a cookie of 0 means none
    // was attached.
    if (broker.ComMgr && com_mgr_cookie_) broker.ComMgr->Unadvise(com_mgr_cookie_);
    if (broker.OrderClient && order_client_cookie_) {
      broker.OrderClient->Unadvise(order_client_cookie_);
    }
    if (broker.HistMgr && hist_mgr_cookie_) broker.HistMgr->Unadvise(hist_mgr_cookie_);
  } catch (...) {
    base::RecordSwallowedFailure("detaching the broker's event sinks");
  }
  // Cookies are cleared even when a detach threw, so a later call does not repeat them.
  com_mgr_cookie_ = order_client_cookie_ = hist_mgr_cookie_ = 0;
}

void Connection::OnConnectRequest() {
  if (!internet_.IsInternetReachable()) {
    context_.AddLogLine(kCannotConnectLine);
    return;
  }
  // TryEnter does not wait, so a request arriving while an attempt runs is dropped, not queued.
  if (!ConnectGuard.TryEnter()) return;  // an attempt runs (the login dialog is open)
  context_.PostDelayed(server::kMsgRefreshStatus, 0, runtime::kRetryNoneAlt, 0);
  try {
    ConnectBroker();
  } catch (...) {
    base::RecordSwallowedFailure("connect attempt");
  }
  context_.PostDelayed(server::kMsgRefreshStatus, 0, runtime::kRetryNoneAlt, 0);
  ConnectGuard.Leave();
}

void Connection::ConnectBroker() {
  // Creation is tried at most once per run: BrokerSdkTried is set even when it failed, so a failed
  // SDK is not retried here.
  if (!state_.BrokerSdkAvailable && !state_.BrokerSdkTried) CreateBrokerObjects();
  if (!state_.Connected) {
    // The counters restart before each login, so AccountTracker counts this session's accounts
    // from zero.
    state_.AccountsLoadedCount = 0;
    state_.AccountCount = 0;
    state_.AccountsLoaded = false;
    context_.controller().PagesToSettings();

    std::optional<server::LoginAnswer> credentials;
    const server::ControllerSettings& settings = context_.settings();
    // Saved credentials are used only when both user name and password are set. Otherwise the
    // dialog asks, and an empty answer skips the login.
    if (!settings.Username.empty() && !settings.Password.empty()) {
      credentials = server::LoginAnswer{settings.Username, settings.Password, false};
    } else {
      credentials = context_.controller().ShowLoginDialog();
      if (credentials && credentials->SavePassword) {
        context_.controller().StoreCredentials(credentials->User, credentials->Password);
      }
    }

    state_.Connected = false;
    if (credentials) {
      try {
        server::BrokerObjects& broker = context_.broker();
        // Without a connection manager, Connected stays false and the branch below disconnects.
        if (broker.ComMgr) {
          state_.Connected = broker.ComMgr->Logon(brokersdk::kLogonMember, credentials->User,
                                                  credentials->Password, 0);
        }
      } catch (...) {
        base::RecordSwallowedFailure("broker login");
        state_.Connected = false;
      }
    }

    if (state_.Connected) {
      state_.Logins += 1;
      server::BrokerObjects& broker = context_.broker();
      // The broker's user name is filled in only when none was configured, as after a dialog
      // login.
      if (context_.settings().Username.empty()) {
        try {
          context_.controller().SetUsername(broker.ComMgr->GetUserName());
        } catch (...) {
          base::RecordSwallowedFailure("reading the broker's user name");
        }
      }
      if (context_.controller().ShowNavigatorOnStartup()) {
        context_.PostDelayed(server::kMsgShowBrokerViews, 0, runtime::kRetryForever, 0);
      }
      try {
        const auto accounts = broker.OrderClient->GetAccounts();
        // The total read here may be 0; AccountTracker reads it again on the first loaded account.
        state_.AccountCount = accounts->Count();
        accounts->LoadAllAccounts();
      } catch (...) {
        base::RecordSwallowedFailure("reading the broker's accounts");
      }
      // The internet check runs every 2500 ms only while logged in; DisconnectBroker disables it.
      context_.SetTask(server::kMsgInternetCheck, kInternetCheckIntervalMs, true, 0);
    } else {
      DisconnectBroker();
    }
  }
  // Orders the host placed while the broker was away go out now.
  context_.PostDelayed(server::kMsgWorkRequestQueue, 0, runtime::kRetryForever, 0);
}

void Connection::DisconnectBroker() {
  state_.Connected = false;
  context_.DisableTask(server::kMsgInternetCheck);
  context_.PostDelayed(server::kMsgRefreshStatus, 0, runtime::kRetryNoneAlt, 0);
}

void Connection::CreateBrokerObjects() {
  server::BrokerObjects& broker = context_.broker();
  // Old sinks are detached by their cookies while the objects they belong to still exist.
  DetachSinks();
  broker.ComMgr.reset();
  try {
    if (!broker.CoMbtComMgr) throw std::runtime_error("the broker software is not installed");
    broker.ComMgr = broker.CoMbtComMgr();
    if (!broker.ComMgr) throw std::runtime_error("the broker software made no connection manager");
    broker.ComMgr->SetSilentMode(com::VARIANT_TRUE);
    broker.OrderClient = broker.ComMgr->GetOrderClient();
    broker.Quotes = broker.ComMgr->GetQuotes();
    broker.ComMgr->SetEnableSplash(0);
    broker.OrderClient->SetSilentMode(com::VARIANT_TRUE);
    // Connection-manager events come to this object; order-client and history events go to the
    // broker objects' hubs, which listeners such as AccountTracker join.
    com_mgr_cookie_ = broker.ComMgr->Advise(this);
    order_client_cookie_ = broker.OrderClient->Advise(&broker.OrderClientEvents);
    broker.HistMgr = broker.ComMgr->GetHistMgr();
    hist_mgr_cookie_ = broker.HistMgr->Advise(&broker.HistMgrEvents);
    state_.BrokerSdkAvailable = true;
  } catch (...) {
    base::RecordSwallowedFailure("creating the broker's objects");
    state_.BrokerSdkAvailable = false;
  }
  state_.BrokerSdkTried = true;
}

void Connection::LoadAllAccounts() {
  state_.AccountsLoadedCount = 0;
  try {
    context_.broker().OrderClient->GetAccounts()->LoadAllAccounts();
  } catch (...) {
    base::RecordSwallowedFailure("asking the broker for its accounts");
  }
}

void Connection::OnHealthUpdate(std::int32_t index, std::int32_t state) {
  const auto log_time = [this] { return server::FormatLogTime(context_.clock().Now()); };
  bool lost = false;
  switch (index) {
    case brokersdk::kQuoteServer:
      // Transitions are judged against the stored status, which is updated last. For example, -1
      // then 4 logs "connected" and posts a resubscribe, 4 then 2 logs a loss, and any change
      // posts a repaint.
      if (state == server::kServerHealthy && state_.QuoteServerStatus != server::kServerHealthy) {
        context_.AddLogLine("Quote Server connected @ " + log_time());
        context_.PostDelayed(server::kMsgResubscribe, 0, runtime::kRetryForever, 0);
      } else if (state_.QuoteServerStatus == server::kServerHealthy &&
                 state != server::kServerHealthy) {
        context_.AddLogLine("Quote Server disconnected @ " + log_time());
        lost = true;
      }
      if (state != state_.QuoteServerStatus) {
        context_.PostDelayed(server::kMsgColourQuoteServer, 0, runtime::kRetryForever, 0);
      }
      state_.QuoteServerStatus = state;
      break;
    case brokersdk::kOrderServer:
      if (state == server::kServerHealthy && state_.OrderServerStatus != server::kServerHealthy) {
        LoadAllAccounts();
        context_.AddLogLine("Order Server connected @ " + log_time());
      } else if (state_.OrderServerStatus == server::kServerHealthy &&
                 state != server::kServerHealthy) {
        context_.AddLogLine("Order Server disconnected @ " + log_time());
        lost = true;
      }
      // Any unhealthy report clears AccountsLoaded, so a default-account change during the outage
      // posts no account-list refresh.
      if (state != server::kServerHealthy) state_.AccountsLoaded = false;
      if (state != state_.OrderServerStatus) {
        context_.PostDelayed(server::kMsgColourOrderServer, 0, runtime::kRetryForever, 0);
      }
      state_.OrderServerStatus = state;
      break;
    case brokersdk::kPermServer:
      if (state == server::kServerHealthy && state_.PermServerStatus != server::kServerHealthy) {
        LoadAllAccounts();
        context_.AddLogLine("Permission Server connected @ " + log_time());
      } else if (state_.PermServerStatus == server::kServerHealthy &&
                 state != server::kServerHealthy) {
        context_.AddLogLine("Permission Server disconnected @ " + log_time());
        lost = true;
      }
      if (state != state_.PermServerStatus) {
        context_.PostDelayed(server::kMsgColourPermServer, 0, runtime::kRetryForever, 0);
      }
      state_.PermServerStatus = state;
      break;
    default:
      // An unknown index changes no state and skips the loss check.
      return;  // no such server
  }
  // A lost server prompts an internet check after 500 ms, except inside either reset window.
  if (lost && !windows_.InNightlyResetWindow() && !windows_.InPermResetWindow()) {
    context_.PostDelayed(server::kMsgInternetCheck, 0, runtime::kRetryForever,
                         kLostServerCheckDelayMs);
  }
}

// The broker's critical shutdown closes the controller without asking.
void Connection::OnCriticalShutdown() { context_.controller().CloseSilently(); }

}  // namespace session
