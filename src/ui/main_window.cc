/*
 * Builds the main window and shows the controller's window model in it. The constructor puts the
 * status area on top and the tab pages below: three settings pages, three virtual grids over the
 * model's row sources, a hidden Debug page and About. The controller pushes changes through
 * RefreshStatus, ColourServerPanel, ReloadPages and the grid refreshes; buttons and boxes call the
 * model's commands directly. Close, minimise and context-menu events go to the hooks, and closing
 * is refused until AllowClose has been called.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <utility>

#include "runtime/datetime.h"
#include "server/server_state.h"

namespace ui {

namespace {

// Right-aligned label for the start of a status row ("VX", "MB", "Stats").
QLabel* RowLabel(const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// "hh:nn:ss" of a time.
QString ClockText(runtime::TDateTime time) {
  // Two-digit fields, for example 9:05:03 prints as "09:05:03".
  const runtime::DateTimeParts t = runtime::DecodeDateTime(time);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return QString::fromLatin1(text);
}

}  // namespace

MainWindow::MainWindow(controller::WindowModel& model, MainWindowHooks hooks)
    : model_(model), hooks_(std::move(hooks)) {
  setWindowTitle(QString::fromLatin1(server::kWindowCaption));
  setFont(QFont(QStringLiteral("Verdana"), 8));
  setMinimumSize(kMainWindowMinWidth, kMainWindowMinHeight);
  // Opens 140 by 80 pixels larger than the minimum, which gives 657 by 388.
  resize(kMainWindowMinWidth + 140, kMainWindowMinHeight + 80);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(BuildTopArea());

  Pages = new QTabWidget(this);
  controller::SettingsPages& pages = model_.Pages().pages();
  // The pages are made without a parent; addTab reparents them into the tab widget, which then
  // owns them.
  LoginPage = new LoginPageWidget(pages);
  SettingsPage = new SettingsPageWidget(pages);
  InternetPage = new InternetPageWidget(pages);
  Pages->addTab(LoginPage, QStringLiteral("Login"));
  Pages->addTab(SettingsPage, QStringLiteral("Settings"));
  Pages->addTab(InternetPage, QStringLiteral("Internet"));

  // The grid models are children of the window, and each reads rows from the model source passed
  // to it.
  OrdersModel = new VirtualGridModel(model_.OrderRows(), /*white_cells=*/true, this);
  Grid_Name = BuildGrid(OrdersModel);
  Pages->addTab(Grid_Name, QStringLiteral("Orders"));
  PositionsModel = new VirtualGridModel(model_.PositionRows(), /*white_cells=*/true, this);
  Grid_Positions = BuildGrid(PositionsModel);
  Pages->addTab(Grid_Positions, QStringLiteral("Positions"));

  LogModel = new VirtualGridModel(model_.LogRows(), /*white_cells=*/false, this);
  Memo_Log = BuildGrid(LogModel);
  Memo_Log->horizontalHeader()->hide();
  Memo_Log->setShowGrid(false);
  Memo_Log->setColumnWidth(0, kLogColumnWidth);
  // Turns off the stretching set by BuildGrid, so the single log column keeps its fixed 400-pixel
  // width.
  Memo_Log->horizontalHeader()->setStretchLastSection(false);
  Pages->addTab(Memo_Log, QStringLiteral("Log"));

  // The Debug page's controls are not reachable by the user: the page exists
  // but is never shown.
  DebugPage = BuildDebugPage();
  Pages->addTab(DebugPage, QStringLiteral("Debug"));
  Pages->setTabVisible(Pages->indexOf(DebugPage), false);
  AboutPage = BuildAboutPage();
  Pages->addTab(AboutPage, QStringLiteral("About"));
  // Settings is also made current again on the first show (see showEvent).
  Pages->setCurrentWidget(SettingsPage);
  layout->addWidget(Pages, 1);
}

QWidget* MainWindow::BuildDebugPage() {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  Edit_AddSymbol = new QLineEdit;
  Edit_AddSymbol->setObjectName(QStringLiteral("Edit_AddSymbol"));
  row->addWidget(Edit_AddSymbol);
  // The text is read and trimmed on each click, not when the page is built.
  const auto symbol = [this] { return Edit_AddSymbol->text().trimmed().toStdString(); };
  const std::pair<const char*, std::function<void()>> buttons[] = {
      {"Add Sym", [this, symbol] { model_.AddSymbol(symbol()); }},
      {"Del Sym", [this, symbol] { model_.DeleteSymbol(symbol()); }},
      {"Start Stream", [this] { model_.StartStreaming(); }},
      {"Stop Stream", [this] { model_.StopStreaming(); }},
  };
  for (const auto& [caption, action] : buttons) {
    auto* button = new QPushButton(QString::fromLatin1(caption));
    // The page is the context object, so these connections end when the page is destroyed.
    QObject::connect(button, &QPushButton::clicked, page, action);
    row->addWidget(button);
  }
  row->addStretch(1);
  return page;
}

QWidget* MainWindow::BuildTopArea() {
  auto* top = new QWidget(this);
  auto* grid = new QGridLayout(top);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  Panel_VXData = new StatusPanel(QStringLiteral("Quote"), QStringLiteral("Status N/A"));
  Panel_VXOrder = new StatusPanel(QStringLiteral("Order"), QStringLiteral("Status N/A"));
  Panel_MBNav =
      new StatusPanel(QStringLiteral("Local"), QStringLiteral("Brokerage software not detected"));
  Panel_PermServer = new StatusPanel(QStringLiteral("Perm"), QStringLiteral("Status N/A"));
  Panel_OrderServer = new StatusPanel(QStringLiteral("Order"), QStringLiteral("Status N/A"));
  Panel_QuoteServer = new StatusPanel(QStringLiteral("Quote"), QStringLiteral("Status N/A"));
  ST_Orders = new StatusPanel(QStringLiteral("N/A"), QStringLiteral("Orders Received / Processed"));
  ST_Positions = new StatusPanel(QStringLiteral("N/A"), QStringLiteral("Positions"));

  // Row 0 is VX (quote, then order over columns 2 and 3), row 1 is MB (local, perm, order, quote),
  // and row 2 holds the counters. Column 5 stretches and pushes the buttons and boxes into columns
  // 6 and 7.
  grid->addWidget(RowLabel("VX"), 0, 0);
  grid->addWidget(Panel_VXData, 0, 1);
  grid->addWidget(Panel_VXOrder, 0, 2, 1, 2);
  grid->addWidget(RowLabel("MB"), 1, 0);
  grid->addWidget(Panel_MBNav, 1, 1);
  grid->addWidget(Panel_PermServer, 1, 2);
  grid->addWidget(Panel_OrderServer, 1, 3);
  grid->addWidget(Panel_QuoteServer, 1, 4);
  grid->addWidget(RowLabel("Stats"), 2, 0);
  grid->addWidget(ST_Orders, 2, 1, 1, 2);
  grid->addWidget(ST_Positions, 2, 3);

  Button_Connect = new QPushButton(QStringLiteral("Connect"));
  Button_Disconnect = new QPushButton(QStringLiteral("Disconnect"));
  // Starts hidden; nothing in this file shows it again.
  Button_Disconnect->setVisible(false);
  CB_AcceptOrders = new QCheckBox(QStringLiteral("Accept Orders"));
  CB_AutoConnect = new QCheckBox(QStringLiteral("Auto Connect"));
  const controller::SettingsPages& pages = model_.Pages().pages();
  // The boxes are set before their toggled handlers are connected, so this first setting calls no
  // model setter.
  CB_AcceptOrders->setChecked(pages.CB_AcceptOrders);
  CB_AutoConnect->setChecked(pages.CB_AutoConnect);
  grid->addWidget(Button_Connect, 0, 6);
  grid->addWidget(Button_Disconnect, 0, 7);
  grid->addWidget(CB_AcceptOrders, 1, 6, 1, 2);
  grid->addWidget(CB_AutoConnect, 2, 6, 1, 2);
  grid->setColumnStretch(5, 1);

  connect(Button_Connect, &QPushButton::clicked, this, [this] { model_.Connect(); });
  connect(Button_Disconnect, &QPushButton::clicked, this, [this] { model_.Disconnect(); });
  // Each box acts at once: its click sets the setting.
  connect(CB_AcceptOrders, &QCheckBox::toggled, this,
          [this](bool on) { model_.SetAcceptOrders(on); });
  connect(CB_AutoConnect, &QCheckBox::toggled, this,
          [this](bool on) { model_.SetAutoConnect(on); });
  return top;
}

QWidget* MainWindow::BuildAboutPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* title = new QLabel(QStringLiteral("Vantix Order Server (MB Trading)"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  layout->addWidget(new QLabel(QString::fromLatin1(server::kVersionText)));
  layout->addWidget(new QLabel(QString::fromLatin1(server::kReleaseDateText)));
  layout->addStretch();
  return page;
}

QTableView* MainWindow::BuildGrid(QAbstractItemModel* model) {
  auto* view = new QTableView;
  view->setModel(model);
  view->verticalHeader()->hide();
  // Row height is the font height plus 4 pixels of padding.
  view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  // Uniform rows: the view never asks a million rows for their height.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->horizontalHeader()->setStretchLastSection(true);
  view->setWordWrap(false);
  return view;
}

void MainWindow::RefreshStatus(const controller::StatusSnapshot& status) {
  // When neither connected nor the SDK available, the local panel keeps its state and caption
  // ("Brokerage software not detected").
  if (status.BrokerConnected) {
    Panel_MBNav->SetState(true);
  } else if (status.BrokerSdkAvailable) {
    Panel_MBNav->SetState(false);
  }
  // A stream whose delivery stopped shows off, and says why.
  Panel_VXData->SetState(status.Streaming && status.DeliveryProblem.empty());
  // The tooltip is only set while a problem text is present.
  if (!status.DeliveryProblem.empty()) {
    Panel_VXData->setToolTip(QString::fromStdString(status.DeliveryProblem));
  }
  const runtime::TDateTime last = status.LastHostActivity;
  // A zero time means no host call yet, which shows "Order". Otherwise the caption reads, for
  // example, "Order (14:03:09)".
  Panel_VXOrder->SetCaption(last != 0 ? QStringLiteral("Order (") + ClockText(last) + ")"
                                      : QStringLiteral("Order"));
  Panel_VXOrder->SetState(status.OrderProcessing);
  // Shown as received over processed, for example "12 / 10".
  ST_Orders->SetCaption(QString::number(status.OrdersReceived) + " / " +
                        QString::number(status.OrdersProcessed));
  ST_Positions->SetCaption(QString::number(status.PositionRows));
}

void MainWindow::ColourServerPanel(controller::ServerPanel panel, bool healthy) {
  // Each of the three server panels has its own case; any other value changes nothing.
  switch (panel) {
    case controller::ServerPanel::kOrderServer:
      Panel_OrderServer->SetState(healthy);
      break;
    case controller::ServerPanel::kQuoteServer:
      Panel_QuoteServer->SetState(healthy);
      break;
    case controller::ServerPanel::kPermServer:
      Panel_PermServer->SetState(healthy);
      break;
  }
}

void MainWindow::ReloadPages() {
  LoginPage->Load();
  SettingsPage->Load();
  InternetPage->Load();
  const controller::SettingsPages& pages = model_.Pages().pages();
  CB_AcceptOrders->setChecked(pages.CB_AcceptOrders);
  CB_AutoConnect->setChecked(pages.CB_AutoConnect);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Set by AllowClose during the controller's final close; only then does a close really close the
  // window.
  if (allow_close_) {
    event->accept();
    return;
  }
  // The close decision is the controller's; the window stays open for now.
  event->ignore();
  if (hooks_.RequestClose) hooks_.RequestClose();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The base handler runs first. The window hides only when it has just been minimised, the hook
  // is set and the hook returns true.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && hooks_.HideWhenMinimised &&
      hooks_.HideWhenMinimised()) {
    hide();
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show makes Settings current and asks the model to refresh the grids.
  if (!first_show_) return;
  first_show_ = false;
  Pages->setCurrentWidget(SettingsPage);
  model_.RequestGridRefresh();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // The hook gets the click's screen position.
  if (hooks_.ContextMenu) hooks_.ContextMenu(event->globalPos());
}

}  // namespace ui
