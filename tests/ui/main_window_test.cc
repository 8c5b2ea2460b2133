// The main window, the notification icon and the popup menu with the real
// controller and the simulated brokerage behind them.
#include <QAbstractItemModel>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "orders/order_codes.h"
#include "ui/status_panel.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

// Reads a cell as displayed text; the log-grid test expects an empty string for a row past the end
// of the model.
QString Cell(QAbstractItemModel& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

// The colour a freshly built status panel reports, with empty caption and hint; it serves as the
// neutral face colour that panels show before any state is set.
QColor FaceColour() { return ui::StatusPanel(QString(), QString()).Colour(); }

// Answers the next modal question with `button` as soon as it shows.
void AnswerNextQuestion(QMessageBox::StandardButton button) {
  // Armed before the action that asks, since a modal box runs its own event loop and the
  // triggering call only returns once it is answered; the timer fires from within that loop every
  // 5 ms and deletes itself after clicking.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // No modal widget yet, or one that is not a message box: keep polling.
    if (box == nullptr) return;
    timer->stop();
    timer->deleteLater();
    box->button(button)->click();
  });
  timer->start();
}

using MainWindowTest = UiTest;

// Takes the URLs the desktop would open.
class UrlCatcher final : public QObject {
  Q_OBJECT
 public:
  // Filled by Open, which QDesktopServices calls instead of opening the URL while this object is
  // the registered handler.
  QList<QUrl> urls;
 public slots:
  // Must stay a slot: setUrlHandler finds it by the name "Open" at run time.
  void Open(const QUrl& url) { urls << url; }
};

// The "Local" panel and the notification icon for the three states of the
// broker session: software missing, present but not logged in, logged in.
TEST_F(MainWindowTest, PanelsAndIconShowEachBrokerState) {
  // software tells Make whether the brokerage software is present; lime and yellow pick the on or
  // off colour of the Local panel, neither meaning the face colour; hint and tip are the expected
  // panel hint and tray tooltip.
  struct Case {
    const char* name;
    bool software;
    const char* settings;
    bool lime;
    bool yellow;
    const char* hint;
    const char* tip;
    controller::TrayImage image;
  };
  const Case cases[] = {
      {"missing", false, kDemoLogin, false, false, "Brokerage software not detected",
       "OrderServer (MB) - Not Connected", controller::TrayImage::kNotReady},
      {"not logged in", true, "Username=DEMOUSER\r\nPassword=wrong\r\n", false, true,
       "Not Connected", "OrderServer (MB) - Not Connected", controller::TrayImage::kNotReady},
      {"logged in", true, kDemoLogin, true, false, "Connected", "OrderServer (MB) - Connected",
       controller::TrayImage::kReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's controller before the settings file is rewritten and a new one is
    // made, so no state carries over between cases.
    controller_.reset();
    WriteSettings(c.settings);
    Make(c.software);
    // Before any connect attempt, the tooltip carries no connection suffix.
    EXPECT_EQ(view_->tray().tip(), QStringLiteral("OrderServer (MB)"));
    Handle(server::kMsgConnect);
    Handle(server::kMsgRefreshStatus);
    ui::StatusPanel& local = *main().Panel_MBNav;
    EXPECT_EQ(local.text(), QStringLiteral("Local"));
    EXPECT_EQ(local.Hint(), QString::fromLatin1(c.hint));
    // For "not logged in", lime is false and yellow true, so kPanelOffColour is expected; for
    // "missing", both are false and the face colour is expected.
    const QColor expected = c.lime     ? ui::kPanelOnColour
                            : c.yellow ? ui::kPanelOffColour
                                       : FaceColour();
    EXPECT_EQ(local.Colour(), expected);
    EXPECT_EQ(view_->tray().tip(), QString::fromLatin1(c.tip));
    EXPECT_EQ(view_->tray().image(), c.image);
  }
}

// Before any state arrives every panel shows its caption and initial hint;
// the broker's server reports colour their panels (5038-5040), and a server
// going down turns its panel yellow.
TEST_F(MainWindowTest, ServerPanelsFollowTheBrokersHealthReports) {
  WriteSettings(kDemoLogin);
  Make();
  ui::MainWindow& w = main();
  const std::pair<ui::StatusPanel*, const char*> initial[] = {{w.Panel_VXData, "Quote"},
                                                              {w.Panel_VXOrder, "Order"},
                                                              {w.Panel_PermServer, "Perm"},
                                                              {w.Panel_OrderServer, "Order"},
                                                              {w.Panel_QuoteServer, "Quote"}};
  for (const auto& [panel, caption] : initial) {
    EXPECT_EQ(panel->text(), QString::fromLatin1(caption));
    EXPECT_EQ(panel->Hint(), QStringLiteral("Status N/A"));
    EXPECT_EQ(panel->Colour(), FaceColour());
  }
  EXPECT_EQ(w.ST_Orders->text(), QStringLiteral("N/A"));
  EXPECT_EQ(w.ST_Orders->Hint(), QStringLiteral("Orders Received / Processed"));
  EXPECT_EQ(w.ST_Positions->Hint(), QStringLiteral("Positions"));

  LogIn();
  for (ui::StatusPanel* panel : {w.Panel_PermServer, w.Panel_OrderServer, w.Panel_QuoteServer}) {
    EXPECT_EQ(panel->Colour(), ui::kPanelOnColour);
    EXPECT_EQ(panel->Hint(), QStringLiteral("Connected"));
  }
  // The simulator's change reaches the panel only through later events, hence the polling; the
  // order server's panel keeps the on colour.
  ASSERT_TRUE(sim_->SetServerUp(brokersdk::kQuoteServer, false).ok());
  EXPECT_TRUE(AdvanceUntil([&] { return w.Panel_QuoteServer->Colour() == ui::kPanelOffColour; }));
  EXPECT_EQ(w.Panel_QuoteServer->Hint(), QStringLiteral("Not Connected"));
  EXPECT_EQ(w.Panel_OrderServer->Colour(), ui::kPanelOnColour);
}

TEST_F(MainWindowTest, OrderPanelCarriesTheTimeOfTheLastHostCall) {
  Make();
  Handle(server::kMsgRefreshStatus);
  EXPECT_EQ(main().Panel_VXOrder->text(), QStringLiteral("Order"));
  controller_->modules().controller.StampHostActivity();  // the host calls at 09:30:05
  Handle(server::kMsgRefreshStatus);
  // The caption gains the host call time in parentheses only at the next status refresh.
  EXPECT_EQ(main().Panel_VXOrder->text(), QStringLiteral("Order (09:30:05)"));
  EXPECT_EQ(main().Panel_VXOrder->Colour(), ui::kPanelOffColour);  // no order processing
  // Starting order processing turns the panel to the on colour at the next refresh, with no new
  // host call needed.
  controller_->modules().order_processing.StartOrderProcessing();
  Handle(server::kMsgRefreshStatus);
  EXPECT_EQ(main().Panel_VXOrder->Colour(), ui::kPanelOnColour);
}

// A view whose status refresh lets a second refresh request in while it runs.
class ReentrantView final : public ui::QtView {
 public:
  using QtView::QtView;
  // Counts each entry, then runs inner before the base refresh, so a request handled from inside
  // arrives while the first refresh is still in progress.
  void RefreshStatus(const controller::StatusSnapshot& status) override {
    ++refreshes;
    if (inner) inner();
    QtView::RefreshStatus(status);
  }
  int refreshes = 0;
  std::function<void()> inner;
};

class StatusRefreshTest : public UiTest {
 protected:
  std::unique_ptr<ui::QtView> MakeView() override {
    // The lambda counts closes in the fixture's closed_; the raw pointer is kept so the test can
    // reach the derived members after ownership passes to the fixture.
    auto view = std::make_unique<ReentrantView>([this] { ++closed_; });
    reentrant_ = view.get();
    return view;
  }
  ReentrantView* reentrant_ = nullptr;
};

TEST_F(StatusRefreshTest, ARefreshArrivingWhileOneRunsIsDropped) {
  Make();
  // Cleared first so that, should the nested request get through, it cannot nest again; the count
  // would then read 2 instead of 1.
  reentrant_->inner = [this] {
    reentrant_->inner = nullptr;
    Handle(server::kMsgRefreshStatus);
  };
  Handle(server::kMsgRefreshStatus);
  EXPECT_EQ(reentrant_->refreshes, 1);
  Handle(server::kMsgRefreshStatus);  // the next change is shown again
  EXPECT_EQ(reentrant_->refreshes, 2);
}

// The Orders grid reads the book newest first, the Positions grid in book
// order; both only after their row-count messages (4036, 4037), and the
// counters follow the books.
TEST_F(MainWindowTest, GridsShowTheBooksAfterTheirRefreshMessages) {
  WriteSettings(kDemoLogin);
  Make();
  ui::MainWindow& w = main();
  // Grid_Name holds the Orders grid; its model must carry the 12 headings below in this order.
  QAbstractItemModel& orders = *w.Grid_Name->model();
  const char* headings[] = {"#",      "Account",    "Symbol",      "Action",       "Size",
                            "Price",  "Time Frame", "Filled Size", "Filled Price", "Status",
                            "Update", "Received"};
  ASSERT_EQ(orders.columnCount(), 12);
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(orders.headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(headings[c]));
  }
  LogIn();
  const com::Variant none;
  // Two identical orders with references 11 and 12; newest first puts 12 in row 0 and 11 in row 1.
  for (int ref : {11, 12}) {
    // A market buy of 100 IBM shares for the day.
    controller_->modules().orders.NewOrder(com::Variant("IBM"), none, orders::kSymTypeStock, none,
                                           0, orders::kTimeFrameDay, orders::kModifierMarket, 100,
                                           0, ref, none);
  }
  EXPECT_TRUE(AdvanceUntil([&] { return orders.rowCount() == 2; }));
  EXPECT_EQ(Cell(orders, 0, 0), QStringLiteral("12"));
  EXPECT_EQ(Cell(orders, 1, 0), QStringLiteral("11"));
  EXPECT_TRUE(Cell(orders, 0, 2).startsWith(QStringLiteral("IBM")));

  QAbstractItemModel& positions = *w.Grid_Positions->model();
  // Both buys land in one position, so a single row shows Long with 2 × 100 = 200.
  EXPECT_TRUE(AdvanceUntil([&] { return positions.rowCount() >= 1; }));
  EXPECT_EQ(positions.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Position"));
  EXPECT_EQ(Cell(positions, 0, 0), QStringLiteral("1"));
  EXPECT_EQ(Cell(positions, 0, 1), QStringLiteral("DEMO1"));
  EXPECT_EQ(Cell(positions, 0, 2), QStringLiteral("IBM"));
  EXPECT_EQ(Cell(positions, 0, 3), QStringLiteral("Long"));
  EXPECT_EQ(Cell(positions, 0, 4), QStringLiteral("200"));

  Handle(server::kMsgRefreshStatus);
  // Two orders received and two processed, in the order given by the panel's hint.
  EXPECT_EQ(w.ST_Orders->text(), QStringLiteral("2 / 2"));
  EXPECT_EQ(w.ST_Positions->text(), QStringLiteral("1"));
}

// The hidden Debug page subscribes the trimmed symbol of its box and starts
// and stops the stream.
TEST_F(MainWindowTest, DebugPageButtonsSubscribeAndStream) {
  WriteSettings(kDemoLogin);
  Make();
  ui::MainWindow& w = main();
  // Clicks the Debug page button with this caption and returns false when none matches, so a
  // renamed button fails the ASSERT instead of silently doing nothing.
  const auto click = [&](const char* caption) {
    for (auto* button : w.DebugPage->findChildren<QPushButton*>()) {
      if (button->text() == QLatin1String(caption)) return button->click(), true;
    }
    return false;
  };
  // Copies the subscribed symbols while holding the table's SymbolLock.
  const auto symbols = [&] {
    marketdata::StreamSymbolTable& table = controller_->modules().market_data.stream();
    base::MutexLock lock(table.SymbolLock);
    return table.CopySymbols();
  };
  LogIn();
  Handle(server::kMsgInitialize);
  // Padded lower case; the subscription must come out trimmed and upper-cased as IBM.
  w.Edit_AddSymbol->setText(QStringLiteral("  ibm "));
  ASSERT_TRUE(click("Add Sym"));
  EXPECT_EQ(symbols(), std::vector<std::string>{"IBM"});
  ASSERT_TRUE(click("Start Stream"));
  EXPECT_TRUE(controller_->Status().Streaming);
  ASSERT_TRUE(click("Del Sym"));
  EXPECT_TRUE(symbols().empty());
  ASSERT_TRUE(click("Stop Stream"));
  EXPECT_FALSE(controller_->Status().Streaming);
}

TEST_F(MainWindowTest, TheLogGridShowsAHundredThousandLinesWithoutCopyingThem) {
  Make();
  server::ActivityLog& log = controller_->log();
  const std::size_t before = log.LineCount();
  // The lines go straight into the log; the grid learns of them only when the next log message is
  // processed.
  for (int i = 0; i < 100000; ++i) log.Append("line " + std::to_string(i));
  ui::MainWindow& w = main();
  QAbstractItemModel& model = *w.Memo_Log->model();
  controller_->AddLogLine("last");  // posts 4041
  // Delivers the posted message, so the model picks up the new count: the lines already present,
  // plus 100000, plus "last", which gives before + 100001 rows.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(model.rowCount(), static_cast<int>(before + 100001));
  EXPECT_EQ(model.columnCount(), 1);
  EXPECT_EQ(Cell(model, static_cast<int>(before), 0), QStringLiteral("line 0"));
  EXPECT_EQ(Cell(model, static_cast<int>(before) + 99999, 0), QStringLiteral("line 99999"));
  EXPECT_EQ(Cell(model, model.rowCount() - 1, 0), QStringLiteral("last"));
  EXPECT_EQ(Cell(model, model.rowCount(), 0), QString());  // beyond the log: empty

  // Scrolled to the end, the view shows the newest lines.
  w.Pages->setCurrentWidget(w.Memo_Log);
  w.show();
  w.Memo_Log->scrollToBottom();
  // The row under a point 2 px inside the viewport's bottom-left corner must be the last one;
  // polled because scrolling and layout settle through events.
  EXPECT_TRUE(Until([&] {
    return w.Memo_Log->indexAt(QPoint(2, w.Memo_Log->viewport()->height() - 2)).row() ==
           model.rowCount() - 1;
  }));
  EXPECT_EQ(w.Memo_Log->columnWidth(0), ui::kLogColumnWidth);
  EXPECT_TRUE(w.Memo_Log->horizontalHeader()->isHidden());
  EXPECT_FALSE(w.Memo_Log->showGrid());
}

// Right button: the menu at the mouse; double click: the window restored;
// a single click: nothing.
TEST_F(MainWindowTest, TheNotificationIconAnswersItsMouseEvents) {
  Make();
  ui::MainWindow& w = main();
  ui::PopupMenu& menu = *view_->popup_menu();
  QSystemTrayIcon& icon = view_->tray().icon();

  // Emitting the signal stands in for a mouse event on the icon; Trigger is the single click, and
  // Advance gives any delayed reaction time to show before asserting that nothing opened.
  emit icon.activated(QSystemTrayIcon::Trigger);
  Advance(100);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_FALSE(w.isVisible());

  emit icon.activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(Until([&] { return menu.isVisible(); }));
  menu.hide();

  emit icon.activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(Until([&] { return w.isVisible() && !w.isMinimized(); }));
  // The first show makes the Settings page active.
  EXPECT_EQ(w.Pages->currentWidget(), w.SettingsPage);
  // The Debug page exists, but its tab stays hidden.
  EXPECT_FALSE(w.Pages->isTabVisible(w.Pages->indexOf(w.DebugPage)));
}

TEST_F(MainWindowTest, MenuItemsFollowTheirEnablingRules) {
  // AcceptOrders=0 and AutoConnect=1 set the initial checks of the two menu items.
  WriteSettings("Username=DEMOUSER\r\nPassword=demo\r\nAcceptOrders=0\r\nAutoConnect=1\r\n");
  Make();
  ui::MainWindow& w = main();
  ui::PopupMenu& menu = *view_->popup_menu();
  QStringList captions;
  for (QAction* action : menu.actions()) {
    if (!action->isSeparator()) captions << action->text();
  }
  EXPECT_EQ(captions,
            QStringList({"Connect", "Disconnect", "Auto Connect", "Accept Orders", "MB Navigator",
                         "Account", "MB Symbol Lookup", "Test Create L2 Form", "Show", "Exit"}));
  // Disconnect and the test form item are in the menu but not visible.
  EXPECT_FALSE(menu.Disconnect1->isVisible());
  EXPECT_FALSE(menu.PI_TestCreateForm->isVisible());

  // Enabling and checks are only examined after UpdateItems, which reads the current state each
  // time it is called.
  menu.UpdateItems();
  EXPECT_FALSE(menu.Show1->isEnabled()) << "before the server is initialised";
  EXPECT_TRUE(menu.Connect1->isEnabled());
  EXPECT_FALSE(menu.Disconnect1->isEnabled());
  EXPECT_TRUE(menu.AutoConnect1->isChecked());
  EXPECT_FALSE(menu.AcceptOrders1->isChecked());
  EXPECT_FALSE(menu.PI_MBNavigator->isChecked());

  // Show is enabled only once the server is initialised and the window is hidden or minimised.
  Handle(server::kMsgInitialize);
  menu.UpdateItems();
  EXPECT_TRUE(menu.Show1->isEnabled()) << "initialised, window hidden";
  view_->Activate();
  menu.UpdateItems();
  EXPECT_FALSE(menu.Show1->isEnabled()) << "window shown";
  w.showMinimized();
  menu.UpdateItems();
  EXPECT_TRUE(menu.Show1->isEnabled()) << "window minimised";

  // The check items work through the boxes at the top of the window.
  menu.AcceptOrders1->trigger();
  EXPECT_TRUE(w.CB_AcceptOrders->isChecked());
  EXPECT_TRUE(controller_->Settings().AcceptOrders);
  // AutoConnect starts checked, so triggering it clears both the box and the setting.
  menu.AutoConnect1->trigger();
  EXPECT_FALSE(w.CB_AutoConnect->isChecked());
  EXPECT_FALSE(controller_->Settings().AutoConnect);

  LogIn();
  menu.UpdateItems();
  EXPECT_FALSE(menu.Connect1->isEnabled());
  EXPECT_TRUE(view_->broker_views()->isVisible()) << "shown after the login by the setting";
  EXPECT_TRUE(menu.PI_MBNavigator->isChecked());
  menu.PI_MBNavigator->trigger();  // checked: hides the broker views
  EXPECT_FALSE(view_->broker_views()->isVisible());
  menu.UpdateItems();
  menu.PI_MBNavigator->trigger();  // unchecked: shows them through 5035
  // Polled because the show goes through message 5035 instead of happening directly.
  EXPECT_TRUE(AdvanceUntil([&] { return view_->broker_views()->isVisible(); }));
}

TEST_F(MainWindowTest, SymbolLookupOpensTheLocalPage) {
  Make();
  UrlCatcher catcher;
  // Routes file URLs to the catcher so the menu item records the page instead of opening it; unset
  // before the asserts so a failure does not leave the handler installed.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
  view_->popup_menu()->PI_MBSymbolLookup->trigger();
  EXPECT_TRUE(catcher.urls.isEmpty()) << "no page written yet";
  const std::filesystem::path page = folder_ / "lookupcompany.html";
  // Writes the lookup page with one symbol; the menu item then finds it and opens it as a local
  // file URL.
  ASSERT_TRUE(
      controller_->modules().market_data.PublishSymbolLookupPage(page, {{"IBM", "IBM"}}).ok());
  view_->popup_menu()->PI_MBSymbolLookup->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

// A close answered No changes nothing; answered Yes it saves the settings,
// hides the broker views and, after the final notices, closes for good.
TEST_F(MainWindowTest, ExitAsksAndOnlyYesCloses) {
  WriteSettings(kDemoLogin);
  Make();
  LogIn();
  ui::PopupMenu& menu = *view_->popup_menu();
  // Armed before the trigger, whose call returns only once the question is answered.
  AnswerNextQuestion(QMessageBox::No);
  menu.Exit1->trigger();
  EXPECT_FALSE(controller_->flags().Closing);
  // Even given time, nothing closes after No: closed_ stays 0.
  Advance(100);
  EXPECT_EQ(closed_, 0);

  // setText does not emit textEdited, so the signal is emitted by hand to look like user input;
  // the Yes close must then save Route=NSDQ.
  main().SettingsPage->Edit_Route->setText(QStringLiteral("NSDQ"));
  emit main().SettingsPage->Edit_Route->textEdited(QStringLiteral("NSDQ"));
  AnswerNextQuestion(QMessageBox::Yes);
  menu.Exit1->trigger();
  EXPECT_TRUE(controller_->flags().Closing);
  EXPECT_FALSE(view_->broker_views()->isVisible());
  EXPECT_NE(ReadSettings().find("Route=NSDQ"), std::string::npos);
  // The final close comes later through events; closed_ reaches 1 and the tray icon is gone.
  EXPECT_TRUE(AdvanceUntil([&] { return closed_ == 1; }));
  EXPECT_FALSE(view_->tray().created());
}

}  // namespace
}  // namespace uitest

#include "main_window_test.moc"
