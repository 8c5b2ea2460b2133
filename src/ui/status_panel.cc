/*
 * Implements StatusPanel as a framed, centred QLabel whose state is shown through its palette's
 * window colour and its tool tip.
 */
#include "ui/status_panel.h"

#include <QPalette>

namespace ui {

StatusPanel::StatusPanel(const QString& caption, const QString& initial_hint, QWidget* parent)
    : QLabel(caption, parent) {
  setAlignment(Qt::AlignCenter);
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setMinimumWidth(56);
  // Without this, a QLabel does not paint its palette's Window colour, and SetState's colour would
  // not show.
  setAutoFillBackground(true);
  setToolTip(initial_hint);
}

void StatusPanel::SetState(bool on) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, on ? kPanelOnColour : kPanelOffColour);
  // Black text stays readable on both colours, whatever the desktop theme.
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
  setToolTip(QString::fromLatin1(on ? kPanelOnHint : kPanelOffHint));
}

QColor StatusPanel::Colour() const { return palette().color(QPalette::Window); }

}  // namespace ui
