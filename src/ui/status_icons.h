// The program's own pictures, drawn at start-up: the notification icon's two
// states ("ICON_READY" when logged in to the broker, "ICON_NOTREADY" when
// not) and the window icon. No image files are shipped.
//
// Main (GUI) thread only: QPixmap needs the application object.
#pragma once

#include <QIcon>

#include "controller/controller_view.h"

namespace ui {

// The notification icon of `image`: a round badge, green with a tick mark
// when ready, amber with a bar when not.
QIcon DrawTrayIcon(controller::TrayImage image);

// The icon of the program's windows.
QIcon DrawWindowIcon();

}  // namespace ui
