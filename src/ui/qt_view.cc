#include "ui/qt_view.h"

#include <QCursor>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "server/messages.h"
#include "ui/status_icons.h"

namespace ui {

QtView::QtView(std::function<void()> close_window)
    : close_window_(std::move(close_window)), tray_([this](std::int32_t event) {
        if (controller_ != nullptr) {
          controller_->module_context().Post(server::kMsgTrayIcon, 0, event);
        }
      }) {}

QtView::~QtView() = default;

bool QtView::Connected() const {
  return controller_ != nullptr && controller_->session().Connected();
}

void QtView::Attach(controller::Controller& controller) {
  controller_ = &controller;
  MainWindowHooks hooks;
  hooks.RequestClose = [this] { controller_->RequestClose(); };
  hooks.HideWhenMinimised = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  hooks.ContextMenu = [this](const QPoint& at) { ShowPopupMenuAt(at); };
  main_ = std::make_unique<MainWindow>(controller, std::move(hooks));
  main_->setWindowIcon(DrawWindowIcon());

  PopupMenuState state;
  state.Connected = [this] { return Connected(); };
  state.Initialized = [this] { return controller_->flags().Initialized; };
  state.MainWindowMinimisedOrHidden = [this] { return main_->MinimisedOrHidden(); };
  state.AutoConnect = [this] { return controller_->settings().AutoConnect; };
  state.AcceptOrders = [this] { return controller_->settings().AcceptOrders; };
  state.BrokerViewsVisible = [this] { return broker_views_ && broker_views_->isVisible(); };
  PopupMenuActions actions;
  actions.Connect = [this] {
    if (!Connected()) {
      controller_->module_context().PostDelayed(server::kMsgConnect, 0, runtime::kRetryForever, 0);
    }
  };
  actions.Disconnect = [this] {
    if (Connected()) controller_->session().connection().DisconnectBroker();
  };
  actions.AutoConnect = [this](bool was_checked) {
    main_->CB_AutoConnect->setChecked(!was_checked);
  };
  actions.AcceptOrders = [this](bool was_checked) {
    main_->CB_AcceptOrders->setChecked(!was_checked);
  };
  actions.Navigator = [this](bool was_checked) { OnNavigator(was_checked); };
  actions.SymbolLookup = [this] { OpenSymbolLookup(); };
  actions.Show = [this] { Activate(); };
  actions.Exit = [this] { controller_->RequestClose(); };
  menu_ = std::make_unique<PopupMenu>(std::move(state), std::move(actions));

  login_ = std::make_unique<LoginDialog>();
  login_->setWindowIcon(DrawWindowIcon());
  broker_views_ = std::make_unique<BrokerViewsWindow>(controller.module_context().broker(),
                                                      controller.settings(), main_.get());
  broker_views_->setWindowIcon(DrawWindowIcon());

  controller.SetHandler(server::kMsgShowBrokerViews,
                        [this](std::int32_t, std::int32_t) { ShowBrokerViews(); });
  for (std::uint32_t msg : {server::kMsgColourOrderServer, server::kMsgColourQuoteServer,
                            server::kMsgColourPermServer}) {
    controller.SetHandler(
        msg, [this, msg](std::int32_t, std::int32_t) { main_->ColourServerPanel(msg); });
  }
  // Lines logged while the controller was made are shown from the start.
  main_->RefreshLog(controller.log().LineCount());
}

void QtView::ShowAtStart() {
  if (main_ == nullptr) return;
  // Minimised: only the notification icon shows the server; without a
  // notification area the window waits minimised on the task bar.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) main_->showMinimized();
}

bool QtView::ConfirmClose(const std::string& question) {
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(server::kApplicationTitle),
                  QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No,
                  main_ && main_->isVisible() ? main_.get() : nullptr);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  // Only No cancels.
  return box.exec() != QMessageBox::No;
}

void QtView::CloseWindow() {
  if (broker_views_) broker_views_->hide();
  if (login_) login_->hide();
  if (menu_) menu_->hide();
  if (main_) {
    main_->AllowClose();
    main_->close();
  }
  if (close_window_) close_window_();
}

void QtView::Activate() {
  if (main_ == nullptr) return;
  main_->showNormal();
  main_->raise();
  main_->activateWindow();
}

void QtView::CreateTrayIcon(const std::string& tip) { tray_.Create(tip); }

void QtView::SetTrayIcon(controller::TrayImage image, const std::string& tip) {
  tray_.Set(image, tip);
}

void QtView::RemoveTrayIcon() { tray_.Remove(); }

void QtView::ShowPopupMenu() { ShowPopupMenuAt(QCursor::pos()); }

void QtView::ShowPopupMenuAt(const QPoint& position) {
  if (menu_ == nullptr) return;
  if (main_->isVisible()) main_->activateWindow();
  menu_->popup(position);
}

void QtView::HideBrokerViews() {
  if (broker_views_) broker_views_->hide();
}

void QtView::RefreshOrdersGrid() {
  if (main_) main_->RefreshOrdersGrid();
}

void QtView::RefreshPositionsGrid() {
  if (main_) main_->RefreshPositionsGrid();
}

void QtView::RefreshLog(std::size_t line_count) {
  if (main_) main_->RefreshLog(line_count);
}

void QtView::RefreshStatus() {
  if (main_ == nullptr) return;
  main_->RefreshStatus();
  main_->ReloadPages();
}

std::optional<session::LoginAnswer> QtView::ShowLoginDialog() {
  if (login_ == nullptr) return std::nullopt;
  return login_->Ask();
}

void QtView::ShowBrokerViews() {
  if (!Connected() || broker_views_ == nullptr) return;
  broker_views_->show();
  broker_views_->raise();
}

void QtView::OnNavigator(bool was_checked) {
  if (!Connected()) return;
  if (was_checked) {
    broker_views_->hide();
  } else {
    controller_->module_context().PostDelayed(server::kMsgShowBrokerViews, 0,
                                              runtime::kRetryForever, 0);
  }
}

void QtView::OpenSymbolLookup() {
  const std::filesystem::path& page = controller_->market_data().SymbolLookupPage();
  if (page.empty()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

}  // namespace ui
