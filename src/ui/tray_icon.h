// TrayIcon: the notification-area icon. It shows one of the two pictures
// with a tip of at most 63 characters, and turns the desktop's mouse events
// into the controller's icon callback (message 4035): a right-button press
// (516) and a left double-click (515); a single left click is passed on as
// a left-button release (514), which the controller ignores.
//
// Where the desktop has no notification area the icon still keeps its
// picture and tip, but it is not shown.
//
// GUI thread only.
#pragma once

#include <QSystemTrayIcon>
#include <functional>
#include <string>

#include "controller/controller_view.h"

namespace ui {

// The mouse event codes the controller's icon callback takes.
inline constexpr std::int32_t kTrayLeftButtonUp = 514;

class TrayIcon final : public QObject {
 public:
  // `callback` is called with the mouse event code of each activation.
  explicit TrayIcon(std::function<void(std::int32_t)> callback);

  void Create(const std::string& tip);
  void Set(controller::TrayImage image, const std::string& tip);
  void Remove();

  controller::TrayImage image() const { return image_; }
  QString tip() const { return icon_.toolTip(); }
  bool created() const { return created_; }
  // The Qt object, for tests that play the desktop's part.
  QSystemTrayIcon& icon() { return icon_; }

 private:
  void OnActivated(QSystemTrayIcon::ActivationReason reason);

  QSystemTrayIcon icon_;
  std::function<void(std::int32_t)> callback_;
  controller::TrayImage image_ = controller::TrayImage::kNotReady;
  bool created_ = false;
};

}  // namespace ui
