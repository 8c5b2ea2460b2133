/*
 * Connects the controller's window model to the Qt windows. Attach must be called once before the
 * view is used: it creates the main window, popup menu, login dialog and broker views window, and
 * fills in the hooks and menu functions with calls back into the model. Until then, tray events
 * are dropped and Connected() is false. Most other methods forward to the main window after a null
 * check; CloseWindow hides every window, then lets the main window really close.
 */
#include "ui/qt_view.h"

#include <QCursor>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "server/server_state.h"
#include "ui/status_icons.h"

namespace ui {

QtView::QtView(std::function<void()> close_window)
    : close_window_(std::move(close_window)), tray_([this](std::int32_t event) {
        // Tray events arriving before Attach are dropped.
        if (model_ != nullptr) model_->TrayIconEvent(event);
      }) {}

QtView::~QtView() = default;

bool QtView::Connected() const { return model_ != nullptr && model_->Status().BrokerConnected; }

void QtView::Attach(controller::WindowModel& model) {
  model_ = &model;
  MainWindowHooks hooks;
  hooks.RequestClose = [this] { model_->RequestClose(); };
  // The window hides only when a notification area exists; otherwise it stays minimised on the
  // task bar.
  hooks.HideWhenMinimised = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  hooks.ContextMenu = [this](const QPoint& at) { ShowPopupMenuAt(at); };
  main_ = std::make_unique<MainWindow>(model, std::move(hooks));
  main_->setWindowIcon(DrawWindowIcon());

  PopupMenuState state;
  state.Connected = [this] { return Connected(); };
  state.Initialized = [this] { return model_->Status().Initialized; };
  state.MainWindowMinimisedOrHidden = [this] { return main_->MinimisedOrHidden(); };
  state.AutoConnect = [this] { return model_->Status().AutoConnect; };
  state.AcceptOrders = [this] { return model_->Status().AcceptOrders; };
  state.BrokerViewsVisible = [this] { return broker_views_ && broker_views_->isVisible(); };
  PopupMenuActions actions;
  actions.Connect = [this] { model_->Connect(); };
  actions.Disconnect = [this] { model_->Disconnect(); };
  // The menu's clicks go through the main window's box, whose toggled handler updates the model
  // setting, so the box and the menu stay in step.
  actions.AutoConnect = [this](bool was_checked) {
    main_->CB_AutoConnect->setChecked(!was_checked);
  };
  actions.AcceptOrders = [this](bool was_checked) {
    main_->CB_AcceptOrders->setChecked(!was_checked);
  };
  actions.Navigator = [this](bool was_checked) { OnNavigator(was_checked); };
  actions.SymbolLookup = [this] { OpenSymbolLookup(); };
  actions.Show = [this] { Activate(); };
  // Exit takes the same path as closing the window: the controller decides.
  actions.Exit = [this] { model_->RequestClose(); };
  menu_ = std::make_unique<PopupMenu>(std::move(state), std::move(actions));

  login_ = std::make_unique<LoginDialog>();
  login_->setWindowIcon(DrawWindowIcon());
  broker_views_ =
      std::make_unique<BrokerViewsWindow>(model.Broker(), model.Settings(), main_.get());
  broker_views_->setWindowIcon(DrawWindowIcon());
  // Lines logged while the controller was made are shown from the start.
  main_->RefreshLog();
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
    // Must come before close(); otherwise closeEvent would ignore the close and ask the controller
    // again.
    main_->AllowClose();
    main_->close();
  }
  if (close_window_) close_window_();
}

void QtView::Activate() {
  if (main_ == nullptr) return;
  // showNormal restores the window whether it was minimised or hidden.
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
  // popup() returns at once; the chosen item runs its action later.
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

void QtView::RefreshLog() {
  if (main_) main_->RefreshLog();
}

void QtView::RefreshStatus(const controller::StatusSnapshot& status) {
  if (main_ == nullptr) return;
  main_->RefreshStatus(status);
  // Each status refresh also reloads the settings pages and the two boxes from the model.
  main_->ReloadPages();
}

void QtView::ColourServerPanel(controller::ServerPanel panel, bool healthy) {
  if (main_) main_->ColourServerPanel(panel, healthy);
}

std::optional<server::LoginAnswer> QtView::ShowLoginDialog() {
  if (login_ == nullptr) return std::nullopt;
  return login_->Ask();
}

void QtView::ShowBrokerViews() {
  if (broker_views_ == nullptr) return;
  broker_views_->show();
  broker_views_->raise();
}

void QtView::OnNavigator(bool was_checked) {
  // Ignored while not connected. A checked mark hides the broker views at once; showing them is
  // handed to the model, which does it later.
  if (!Connected()) return;
  if (was_checked) {
    broker_views_->hide();
  } else {
    model_->ShowBrokerViewsLater();
  }
}

void QtView::OpenSymbolLookup() {
  const std::filesystem::path page = model_->SymbolLookupPage();
  // An empty path means there is no page to open; otherwise the local file opens through the
  // system's default handler.
  if (page.empty()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

}  // namespace ui
