// StatusPanel: one coloured status box of the main window's top area
// ("Quote", "Order", "Local", "Perm" ...). It starts with its caption, the
// window's face colour and its initial hint; once given a state it is lime
// with the hint "Connected" (on) or yellow with "Not Connected" (off). The
// hint is the panel's tool tip.
//
// GUI thread only.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace ui {

inline const QColor kPanelOnColour(0, 255, 0);     // lime
inline const QColor kPanelOffColour(255, 255, 0);  // yellow
inline constexpr const char* kPanelOnHint = "Connected";
inline constexpr const char* kPanelOffHint = "Not Connected";

class StatusPanel final : public QLabel {
 public:
  StatusPanel(const QString& caption, const QString& initial_hint, QWidget* parent = nullptr);

  void SetCaption(const QString& caption) { setText(caption); }
  // Colour and hint of the state; the caption stays.
  void SetState(bool on);
  // The background colour shown now (the face colour until a state is set).
  QColor Colour() const;
  QString Hint() const { return toolTip(); }
};

}  // namespace ui
