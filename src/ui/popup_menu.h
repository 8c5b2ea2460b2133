// PopupMenu: the window's context menu and the notification icon's menu.
//
// Items in order: "Connect", "Disconnect" (hidden), "Auto Connect", "Accept
// Orders", "MB Navigator", "Account" (a submenu with "Default"), "MB Symbol
// Lookup", "Test Create L2 Form" (hidden), "Show", "Exit". Each time it opens
// it asks PopupMenuState for the enabling rules: "Show" only while the main
// window is minimised or hidden and the server is initialised; "Connect"
// only when not connected, "Disconnect" only when connected; "Auto Connect"
// and "Accept Orders" checked by their settings; "MB Navigator" checked while
// the broker views window is visible. The items' actions are the functions
// of PopupMenuActions.
//
// GUI thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <functional>

namespace ui {

struct PopupMenuState {
  std::function<bool()> Connected;
  std::function<bool()> Initialized;
  std::function<bool()> MainWindowMinimisedOrHidden;
  std::function<bool()> AutoConnect;
  std::function<bool()> AcceptOrders;
  std::function<bool()> BrokerViewsVisible;
};

struct PopupMenuActions {
  std::function<void()> Connect;
  std::function<void()> Disconnect;
  // Called with the state the item's check mark had when it was clicked.
  std::function<void(bool was_checked)> AutoConnect;
  std::function<void(bool was_checked)> AcceptOrders;
  std::function<void(bool was_checked)> Navigator;
  std::function<void()> SymbolLookup;
  std::function<void()> Show;
  std::function<void()> Exit;
};

class PopupMenu final : public QMenu {
 public:
  PopupMenu(PopupMenuState state, PopupMenuActions actions, QWidget* parent = nullptr);

  // Applies the enabling rules (done each time the menu opens).
  void UpdateItems();

  QAction* Connect1 = nullptr;
  QAction* Disconnect1 = nullptr;
  QAction* AutoConnect1 = nullptr;
  QAction* AcceptOrders1 = nullptr;
  QAction* PI_MBNavigator = nullptr;
  QMenu* NavigatorAccount1 = nullptr;
  QAction* PI_MBSymbolLookup = nullptr;
  QAction* PI_TestCreateForm = nullptr;
  QAction* Show1 = nullptr;
  QAction* Exit1 = nullptr;

 private:
  PopupMenuState state_;
  PopupMenuActions actions_;
};

}  // namespace ui
