// The broker views window over the simulated brokerage.
#include <QTableWidget>

#include "ui_fixture.h"

namespace uitest {
namespace {

QStringList Column(QTableWidget& table, int column) {
  QStringList texts;
  for (int r = 0; r < table.rowCount(); ++r) {
    texts << (table.item(r, column) ? table.item(r, column)->text() : QString());
  }
  return texts;
}

QTableWidget& TableOf(ui::BrokerViewsWindow& window, int tab) {
  return *window.tabs()->widget(tab)->findChild<QTableWidget*>();
}

using BrokerViewsTest = UiTest;

// Message 5035 shows the window only while logged in; the first show makes
// "Positions" active and applies the saved placement; from then on the
// placement is kept for the settings file; closing only hides.
TEST_F(BrokerViewsTest, FirstShowAppliesTheSavedPlacementAndCloseHides) {
  WriteSettings(std::string(kDemoLogin) +
                "ShowNavigator=0\r\nMBHostTop=50\r\nMBHostLeft=40\r\nMBHostWidth=700\r\n"
                "MBHostHeight=420\r\n");
  Make();
  ui::BrokerViewsWindow& window = *view_->broker_views();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("MB Navigator"));
  EXPECT_EQ(window.size(), QSize(ui::kBrokerViewsWidth, ui::kBrokerViewsHeight));
  EXPECT_EQ(window.minimumHeight(), ui::kBrokerViewsMinHeight);
  QStringList tabs;
  for (int i = 0; i < window.tabs()->count(); ++i) tabs << window.tabs()->tabText(i);
  EXPECT_EQ(tabs,
            QStringList({"Positions", "Open Orders", "Order Book", "Watch List", "Level II",
                         "Alerts", "Quick Quote", "Option Chain", "FX Board", "Acct Balance"}));

  Handle(server::kMsgShowBrokerViews);
  EXPECT_FALSE(window.isVisible()) << "not logged in";
  LogIn();
  EXPECT_FALSE(window.isVisible()) << "not asked for at the login";
  window.tabs()->setCurrentIndex(3);
  Handle(server::kMsgShowBrokerViews);
  ASSERT_TRUE(window.isVisible());
  EXPECT_FALSE(window.first_show());
  EXPECT_EQ(window.tabs()->currentIndex(), 0);
  EXPECT_TRUE(Until([&] { return window.pos() == QPoint(40, 50); }));
  EXPECT_EQ(window.size(), QSize(700, 420));

  window.move(70, 80);
  EXPECT_TRUE(Until([&] { return controller_->Settings().MBHostLeft == 70; }));
  EXPECT_EQ(controller_->Settings().MBHostTop, 80);
  EXPECT_EQ(controller_->Settings().MBHostWidth, 700);

  window.close();
  EXPECT_FALSE(window.isVisible());
  Handle(server::kMsgShowBrokerViews);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.pos(), QPoint(70, 80)) << "the saved placement is applied only once";
}

// A window that was never shown leaves the saved placement as it was.
TEST_F(BrokerViewsTest, ANeverShownWindowKeepsTheSavedPlacement) {
  WriteSettings(std::string(kDemoLogin) + "MBHostTop=50\r\nMBHostLeft=40\r\n");
  Make();
  view_->broker_views()->move(300, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(controller_->Settings().MBHostLeft, 40);
  EXPECT_EQ(controller_->Settings().MBHostTop, 50);
}

// The tabs show the broker's own state: accounts and balances, quotes of the
// watch list, and the default account handed to the Level II view each time
// its tab is shown.
TEST_F(BrokerViewsTest, TabsShowTheBrokersStateAndLevelTwoGetsTheAccount) {
  WriteSettings(kDemoLogin);
  Make();
  LogIn();
  ui::BrokerViewsWindow& window = *view_->broker_views();
  ASSERT_TRUE(window.isVisible()) << "shown after the login (ShowNavigator)";

  window.tabs()->setCurrentIndex(9);  // Acct Balance
  EXPECT_EQ(Column(TableOf(window, 9), 0), QStringList({"DEMO1", "DEMO2"}));

  window.tabs()->setCurrentIndex(3);  // Watch List
  EXPECT_TRUE(AdvanceUntil([&] {
    window.RefreshCurrentTab();
    QTableWidget& table = TableOf(window, 3);
    return table.rowCount() > 0 && table.item(0, 1) != nullptr &&
           table.item(0, 1)->text() != QStringLiteral("-");
  }));
  EXPECT_EQ(Column(TableOf(window, 3), 0).value(0), QStringLiteral("IBM"));

  EXPECT_EQ(window.level_two()->account(), nullptr);
  window.tabs()->setCurrentWidget(window.level_two());
  ASSERT_NE(window.level_two()->account(), nullptr);
  EXPECT_EQ(window.level_two()->account()->Account(), "DEMO1");
}

}  // namespace
}  // namespace uitest
