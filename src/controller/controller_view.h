// ControllerView: the visible side of the controller's window.
//
// The Qt windows implement it; HeadlessView stands in when there is no
// display. The controller handles every window message itself (refreshes,
// the tray icon, the popup menu, the server panels, the broker views) and
// calls the view for what shows; the view reads what it shows through the
// controller's WindowModel. Called on the main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "controller/window_model.h"
#include "server/controller_services.h"

namespace controller {

enum class TrayImage { kReady, kNotReady };

class ControllerView {
 public:
  virtual ~ControllerView() = default;

  // Asks the user to confirm closing; true means Yes.
  virtual bool ConfirmClose(const std::string& question) = 0;
  // Ends the main loop: the window is closed for good.
  virtual void CloseWindow() = 0;
  // Restores and shows the window and brings it to the front.
  virtual void Activate() = 0;

  virtual void CreateTrayIcon(const std::string& tip) = 0;
  virtual void SetTrayIcon(TrayImage image, const std::string& tip) = 0;
  virtual void RemoveTrayIcon() = 0;
  virtual void ShowPopupMenu() = 0;
  virtual void ShowBrokerViews() = 0;
  virtual void HideBrokerViews() = 0;

  // The grids' row counts changed (they read their rows themselves).
  virtual void RefreshOrdersGrid() = 0;
  virtual void RefreshPositionsGrid() = 0;
  virtual void RefreshLog() = 0;
  // The status panels, counters and pages show `status`.
  virtual void RefreshStatus(const StatusSnapshot& status) = 0;
  virtual void ColourServerPanel(ServerPanel panel, bool healthy) = 0;

  // Shows the login dialog and waits for it; nothing when it was cancelled
  // or a field was left empty.
  virtual std::optional<server::LoginAnswer> ShowLoginDialog() = 0;
};

// No windows: a close is confirmed at once (there is no one to ask), closing
// calls the function given, the login dialog answers as Cancel (there is no
// one to type credentials), everything else does nothing.
class HeadlessView : public ControllerView {
 public:
  explicit HeadlessView(std::function<void()> close_window)
      : close_window_(std::move(close_window)) {}

  bool ConfirmClose(const std::string&) override { return true; }
  void CloseWindow() override {
    if (close_window_) close_window_();
  }
  void Activate() override {}
  void CreateTrayIcon(const std::string&) override {}
  void SetTrayIcon(TrayImage, const std::string&) override {}
  void RemoveTrayIcon() override {}
  void ShowPopupMenu() override {}
  void ShowBrokerViews() override {}
  void HideBrokerViews() override {}
  void RefreshOrdersGrid() override {}
  void RefreshPositionsGrid() override {}
  void RefreshLog() override {}
  void RefreshStatus(const StatusSnapshot&) override {}
  void ColourServerPanel(ServerPanel, bool) override {}
  std::optional<server::LoginAnswer> ShowLoginDialog() override { return std::nullopt; }

 private:
  std::function<void()> close_window_;
};

}  // namespace controller
