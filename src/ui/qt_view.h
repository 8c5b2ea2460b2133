// QtView: the controller's view on a desktop. It owns the windows — the
// main window, the notification icon with its popup menu, the login dialog
// and the broker views window — and answers the controller's view calls
// with them. The windows read and act through the controller's WindowModel
// alone.
//
// Two steps, because the controller needs its view before it exists: make
// the view, make the controller with it (which creates the notification
// icon), then Attach() the controller's window model, which builds the
// windows. ShowAtStart() then leaves the window minimised to its icon (or,
// where the desktop has no notification area, minimised on the task bar).
//
// GUI thread only (the controller's main thread). REQUIRES: the window model
// outlives the view's use of it; the view outlives the controller's calls.
#pragma once

#include <QPoint>
#include <functional>
#include <memory>

#include "controller/controller_view.h"
#include "controller/window_model.h"
#include "ui/broker_views_window.h"
#include "ui/login_dialog.h"
#include "ui/main_window.h"
#include "ui/popup_menu.h"
#include "ui/tray_icon.h"

namespace ui {

class QtView : public controller::ControllerView {
 public:
  // `close_window` ends the main loop at the final close.
  explicit QtView(std::function<void()> close_window);
  ~QtView() override;

  void Attach(controller::WindowModel& model);
  void ShowAtStart();

  bool ConfirmClose(const std::string& question) override;
  void CloseWindow() override;
  void Activate() override;
  void CreateTrayIcon(const std::string& tip) override;
  void SetTrayIcon(controller::TrayImage image, const std::string& tip) override;
  void RemoveTrayIcon() override;
  void ShowPopupMenu() override;
  void ShowBrokerViews() override;
  void HideBrokerViews() override;
  void RefreshOrdersGrid() override;
  void RefreshPositionsGrid() override;
  void RefreshLog() override;
  void RefreshStatus(const controller::StatusSnapshot& status) override;
  void ColourServerPanel(controller::ServerPanel panel, bool healthy) override;
  std::optional<server::LoginAnswer> ShowLoginDialog() override;

  // The popup menu at a screen position.
  void ShowPopupMenuAt(const QPoint& position);

  MainWindow* main_window() { return main_.get(); }
  PopupMenu* popup_menu() { return menu_.get(); }
  LoginDialog* login_dialog() { return login_.get(); }
  BrokerViewsWindow* broker_views() { return broker_views_.get(); }
  TrayIcon& tray() { return tray_; }

 private:
  void OnNavigator(bool was_checked);
  void OpenSymbolLookup();
  bool Connected() const;

  std::function<void()> close_window_;
  controller::WindowModel* model_ = nullptr;
  TrayIcon tray_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<PopupMenu> menu_;
  std::unique_ptr<LoginDialog> login_;
  std::unique_ptr<BrokerViewsWindow> broker_views_;
};

}  // namespace ui
