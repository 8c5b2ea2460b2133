/*
 * Wraps a QSystemTrayIcon. Create sets the not-ready picture and the cut tip and shows the icon
 * only where a tray exists. Set redraws only on a change of picture. Remove hides the icon.
 * Activations are turned into the controller's numeric mouse codes.
 */
#include "ui/tray_icon.h"

#include "controller/controller.h"
#include "server/messages.h"
#include "ui/status_icons.h"

namespace ui {

namespace {

// Cuts to kTrayTipMaxLength chars of the std::string before converting it to a QString.
QString Cut(const std::string& tip) {
  return QString::fromStdString(tip.substr(0, controller::kTrayTipMaxLength));
}

}  // namespace

TrayIcon::TrayIcon(std::function<void(std::int32_t)> callback) : callback_(std::move(callback)) {
  connect(&icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
}

void TrayIcon::Create(const std::string& tip) {
  image_ = controller::TrayImage::kNotReady;
  icon_.setIcon(DrawTrayIcon(image_));
  icon_.setToolTip(Cut(tip));
  created_ = true;
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_.show();
}

void TrayIcon::Set(controller::TrayImage image, const std::string& tip) {
  // Redraws only when the image changes or no icon has been set yet.
  if (image != image_ || icon_.icon().isNull()) icon_.setIcon(DrawTrayIcon(image));
  image_ = image;
  icon_.setToolTip(Cut(tip));
}

void TrayIcon::Remove() {
  icon_.hide();
  created_ = false;
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  // Without a callback, activations are ignored.
  if (!callback_) return;
  switch (reason) {
    case QSystemTrayIcon::Context:
      callback_(server::kTrayRightButtonDown);
      break;
    case QSystemTrayIcon::DoubleClick:
      callback_(server::kTrayLeftDoubleClick);
      break;
    case QSystemTrayIcon::Trigger:
      callback_(kTrayLeftButtonUp);
      break;
    // Other reasons, such as a middle click, are not forwarded.
    default:
      break;
  }
}

}  // namespace ui
