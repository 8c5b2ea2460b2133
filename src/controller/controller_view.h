// ControllerView: the visible side of the controller's window.
//
// The Qt main window implements it; HeadlessView stands in when there is no
// display. Handlers of window-only messages and the close decision call it.
// Called on the main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "session/session_host.h"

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
  virtual void HideBrokerViews() = 0;

  virtual void RefreshOrdersGrid() = 0;
  virtual void RefreshPositionsGrid() = 0;
  virtual void RefreshLog(std::size_t line_count) = 0;
  virtual void RefreshStatus() = 0;

  // Shows the login dialog and waits for it; nothing when it was cancelled
  // or a field was left empty.
  virtual std::optional<session::LoginAnswer> ShowLoginDialog() = 0;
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
  void HideBrokerViews() override {}
  void RefreshOrdersGrid() override {}
  void RefreshPositionsGrid() override {}
  void RefreshLog(std::size_t) override {}
  void RefreshStatus() override {}
  std::optional<session::LoginAnswer> ShowLoginDialog() override { return std::nullopt; }

 private:
  std::function<void()> close_window_;
};

}  // namespace controller
