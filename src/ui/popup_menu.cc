/*
 * Builds the shared popup menu. Its items read state only through the PopupMenuState functions and
 * act only through the PopupMenuActions functions. The constructor creates the items and wires
 * their handlers. aboutToShow calls UpdateItems, so the enabled and checked marks are worked out
 * fresh each time the menu opens.
 */
#include "ui/popup_menu.h"

namespace ui {

namespace {

// An unset query reads as false; for example, with no Connected function, Connect stays enabled
// and Disconnect disabled.
bool Ask(const std::function<bool()>& f) { return f && f(); }

// An unset action makes its item do nothing.
void Run(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

PopupMenu::PopupMenu(PopupMenuState state, PopupMenuActions actions, QWidget* parent)
    : QMenu(parent), state_(std::move(state)), actions_(std::move(actions)) {
  Connect1 = addAction(QStringLiteral("Connect"), this, [this] { Run(actions_.Connect); });
  Disconnect1 = addAction(QStringLiteral("Disconnect"), this, [this] { Run(actions_.Disconnect); });
  Disconnect1->setVisible(false);
  addSeparator();
  // A checkable action flips its mark before it fires; the handlers are told
  // the mark as the user saw it.
  AutoConnect1 = addAction(QStringLiteral("Auto Connect"));
  AutoConnect1->setCheckable(true);
  connect(AutoConnect1, &QAction::triggered, this, [this](bool checked) {
    // checked is the mark after the flip, so !checked passes on the mark from before the click.
    if (actions_.AutoConnect) actions_.AutoConnect(!checked);
  });
  AcceptOrders1 = addAction(QStringLiteral("Accept Orders"));
  AcceptOrders1->setCheckable(true);
  connect(AcceptOrders1, &QAction::triggered, this, [this](bool checked) {
    if (actions_.AcceptOrders) actions_.AcceptOrders(!checked);
  });
  addSeparator();
  PI_MBNavigator = addAction(QStringLiteral("MB Navigator"));
  PI_MBNavigator->setCheckable(true);
  connect(PI_MBNavigator, &QAction::triggered, this, [this](bool checked) {
    if (actions_.Navigator) actions_.Navigator(!checked);
  });
  // The "Default" entry is added with no handler.
  NavigatorAccount1 = addMenu(QStringLiteral("Account"));
  NavigatorAccount1->addAction(QStringLiteral("Default"));
  NavigatorAccount1->addSeparator();
  addSeparator();
  PI_MBSymbolLookup =
      addAction(QStringLiteral("MB Symbol Lookup"), this, [this] { Run(actions_.SymbolLookup); });
  // Hidden and given no handler.
  PI_TestCreateForm = addAction(QStringLiteral("Test Create L2 Form"));
  PI_TestCreateForm->setVisible(false);
  addSeparator();
  Show1 = addAction(QStringLiteral("Show"), this, [this] { Run(actions_.Show); });
  Exit1 = addAction(QStringLiteral("Exit"), this, [this] { Run(actions_.Exit); });
  connect(this, &QMenu::aboutToShow, this, [this] { UpdateItems(); });
}

void PopupMenu::UpdateItems() {
  const bool connected = Ask(state_.Connected);
  // Both conditions must hold, so an unset function for either leaves Show disabled.
  Show1->setEnabled(Ask(state_.MainWindowMinimisedOrHidden) && Ask(state_.Initialized));
  Connect1->setEnabled(!connected);
  Disconnect1->setEnabled(connected);
  AutoConnect1->setChecked(Ask(state_.AutoConnect));
  AcceptOrders1->setChecked(Ask(state_.AcceptOrders));
  PI_MBNavigator->setChecked(Ask(state_.BrokerViewsVisible));
}

}  // namespace ui
