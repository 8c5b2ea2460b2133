// MainWindow: the controller's window — the status panels with their
// captions, colours and hints, the counters, the buttons and the two boxes
// at the top, and the pages: Login, Settings, Internet (the settings pages),
// Orders, Positions and Log (virtual grids), Debug (hidden) and About.
//
// It shows what the controller's WindowModel gives it when told to refresh
// (messages 4042, 4036, 4037, 4041, 5038-5040 reach it through QtView), reads
// the grids' rows on demand, and never holds copies of books or log; its
// buttons and boxes are the model's commands. Closing it asks the controller
// (the close decision); only the controller's final close really closes it.
// The first time it is shown it makes the Settings page active and asks for
// the orders and positions grids' row counts (4036, 4037).
//
// GUI thread only. REQUIRES: the window model outlives the window.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>
#include <functional>

#include "controller/window_model.h"
#include "ui/grid_models.h"
#include "ui/settings_page_widgets.h"
#include "ui/status_panel.h"

namespace ui {

inline constexpr int kMainWindowMinWidth = 517;
inline constexpr int kMainWindowMinHeight = 308;
inline constexpr int kLogColumnWidth = 400;

struct MainWindowHooks {
  // The user asked to close the window (close box, Alt+F4).
  std::function<void()> RequestClose;
  // The window was minimised: true when it should hide itself (only the
  // notification icon stays).
  std::function<bool()> HideWhenMinimised;
  // The context menu at a screen position.
  std::function<void(const QPoint&)> ContextMenu;
};

class MainWindow final : public QWidget {
 public:
  MainWindow(controller::WindowModel& model, MainWindowHooks hooks);

  // Message 4042, steps for the panels and counters: MB local, VX quote, VX
  // order (with the time of the last host call), the two counters.
  void RefreshStatus(const controller::StatusSnapshot& status);
  // Messages 5038, 5039, 5040: a server panel's state.
  void ColourServerPanel(controller::ServerPanel panel, bool healthy);
  // Messages 4036, 4037, 4041: each grid shows as many rows as its source
  // holds now.
  void RefreshOrdersGrid() { OrdersModel->Refresh(); }
  void RefreshPositionsGrid() { PositionsModel->Refresh(); }
  void RefreshLog() { LogModel->Refresh(); }
  // Shows the settings pages model's values again (the controller changed it).
  void ReloadPages();

  // From now on a close request closes the window (the final close).
  void AllowClose() { allow_close_ = true; }
  bool MinimisedOrHidden() const { return !isVisible() || isMinimized(); }

  // The controls, named as the rest of the server names them.
  StatusPanel* Panel_VXData = nullptr;
  StatusPanel* Panel_VXOrder = nullptr;
  StatusPanel* Panel_MBNav = nullptr;
  StatusPanel* Panel_PermServer = nullptr;
  StatusPanel* Panel_OrderServer = nullptr;
  StatusPanel* Panel_QuoteServer = nullptr;
  StatusPanel* ST_Orders = nullptr;
  StatusPanel* ST_Positions = nullptr;
  QPushButton* Button_Connect = nullptr;
  QPushButton* Button_Disconnect = nullptr;
  QCheckBox* CB_AcceptOrders = nullptr;
  QCheckBox* CB_AutoConnect = nullptr;
  QTabWidget* Pages = nullptr;
  LoginPageWidget* LoginPage = nullptr;
  SettingsPageWidget* SettingsPage = nullptr;
  InternetPageWidget* InternetPage = nullptr;
  QTableView* Grid_Name = nullptr;
  QTableView* Grid_Positions = nullptr;
  QTableView* Memo_Log = nullptr;
  QWidget* DebugPage = nullptr;
  QLineEdit* Edit_AddSymbol = nullptr;
  QWidget* AboutPage = nullptr;
  VirtualGridModel* OrdersModel = nullptr;
  VirtualGridModel* PositionsModel = nullptr;
  VirtualGridModel* LogModel = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QWidget* BuildTopArea();
  QWidget* BuildDebugPage();
  QWidget* BuildAboutPage();
  QTableView* BuildGrid(QAbstractItemModel* model);

  controller::WindowModel& model_;
  MainWindowHooks hooks_;
  bool allow_close_ = false;
  bool first_show_ = true;
};

}  // namespace ui
