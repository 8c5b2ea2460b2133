/*
 * Builds and runs the broker views window. The constructor registers every quote symbol with the
 * window's own BrokerQuoteCache, creates the tabs in their fixed order around row functions and
 * that cache, and sets up the refresh timer without starting it. Showing the window subscribes the
 * cache, repaints the current tab and starts the timer; hiding stops both, and closing only hides.
 * Placement is applied once, from a queued event after the first show. Only after that do moves
 * and resizes write the geometry back into the settings.
 */
#include "ui/broker_views_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"

namespace ui {

namespace {

// A custom event type that the window posts to itself on the first show and handles in event().
const QEvent::Type kPlacementEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// What the quote views watch on the simulated brokerage.
const std::vector<std::string> kWatchSymbols = {"IBM", "MSFT", "AAPL", "INTC",  "GE",
                                                "XOM", "SPY",  "$SPX", "$INDU", "/ESH27"};
const std::vector<std::string> kOptionSymbols = {"+IBM270115C140", "+MSFT270115P300"};
const std::vector<std::string> kForexPairs = {"EUR/USD", "GBP/USD", "USD/JPY", "AUD/USD"};
const char* const kLevelTwoSymbol = "IBM";

}  // namespace

BrokerViewsWindow::BrokerViewsWindow(server::BrokerObjects& broker,
                                     server::ControllerSettings& settings, QWidget* main_window)
    : QWidget(nullptr, Qt::Window),
      broker_(broker),
      settings_(settings),
      quotes_([&broker] { return broker.Quotes; }) {
  setWindowTitle(QStringLiteral("MB Navigator"));
  setMinimumHeight(kBrokerViewsMinHeight);
  // Every watch is registered here, before any Subscribe. Each symbol gets level-one advice,
  // except the Level II symbol, which gets depth advice.
  for (const auto& symbol : kWatchSymbols) quotes_.Watch(symbol, brokersdk::kAdviseLevelOne);
  quotes_.Watch(kLevelTwoSymbol, brokersdk::kAdviseDepth);
  for (const auto& symbol : kOptionSymbols) quotes_.Watch(symbol, brokersdk::kAdviseLevelOne);
  for (const auto& pair : kForexPairs) quotes_.Watch(pair, brokersdk::kAdviseLevelOne);

  // The row functions call this on every refresh, so they read whatever order client the broker
  // holds at that moment, null included.
  auto client = [this] { return broker_.OrderClient.get(); };
  tabs_ = new QTabWidget(this);
  tabs_->addTab(new BrokerTableTab({"Account", "Symbol", "Overnight", "Intraday", "Net",
                                    "Avg Price", "Realized P&L"},
                                   [client] { return PositionRows(client()); }),
                QStringLiteral("Positions"));
  tabs_->addTab(new BrokerTableTab({"Order #", "Account", "Symbol", "Side", "Qty", "Type", "Price",
                                    "Stop", "TIF", "Route", "Filled"},
                                   [client] { return OpenOrderRows(client()); }),
                QStringLiteral("Open Orders"));
  tabs_->addTab(new BrokerTableTab({"Time", "Order #", "Account", "Symbol", "Side", "Qty", "Price",
                                    "Event", "Message"},
                                   [client] { return OrderEventRows(client()); }),
                QStringLiteral("Order Book"));
  tabs_->addTab(new BrokerTableTab({"Symbol", "Bid", "Ask", "Last", "Change", "Bid Size",
                                    "Ask Size", "Volume", "High", "Low"},
                                   [this] { return WatchRows(quotes_, kWatchSymbols); }),
                QStringLiteral("Watch List"));
  // Kept so OnTabShown can recognise the Level II tab and hand it an account.
  level_two_ = new LevelTwoTab(quotes_, kLevelTwoSymbol);
  tabs_->addTab(level_two_, QStringLiteral("Level II"));
  tabs_->addTab(new PlaceholderTab(QStringLiteral(
                    "Alerts\n\nThe brokerage raises no price or news alerts in this session; "
                    "alerts it sends would be listed here.")),
                QStringLiteral("Alerts"));
  tabs_->addTab(new QuickQuoteTab(quotes_, "IBM"), QStringLiteral("Quick Quote"));
  tabs_->addTab(new BrokerTableTab({"Symbol", "Underlying", "Strike", "Type", "Expiry", "Bid",
                                    "Ask", "Last", "IV", "Open Int", "Volume"},
                                   [this] { return OptionRows(quotes_, kOptionSymbols); }),
                QStringLiteral("Option Chain"));
  tabs_->addTab(new BrokerTableTab({"Pair", "Bid", "Ask", "Spread (pips)", "High", "Low", "Time"},
                                   [this] { return ForexRows(quotes_, kForexPairs); }),
                QStringLiteral("FX Board"));
  tabs_->addTab(new BrokerTableTab({"Account", "Title", "Buying Power", "Equity", "Excess",
                                    "Realized P&L", "Trades", "Shares"},
                                   [client] { return BalanceRows(client()); }),
                QStringLiteral("Acct Balance"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(tabs_);
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { OnTabShown(index); });

  resize(kBrokerViewsWidth, kBrokerViewsHeight);
  if (main_window != nullptr) {
    // Centres the default-sized window on the main window; ApplyPlacement may move it later.
    move(main_window->geometry().center() - QPoint(kBrokerViewsWidth / 2, kBrokerViewsHeight / 2));
  }
  // The timer is only started by showEvent.
  refresh_.setInterval(kBrokerViewsRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, [this] { RefreshCurrentTab(); });
}

// The destructor body runs before the quotes_ member is destroyed, so every advice is withdrawn
// while its sink still exists.
BrokerViewsWindow::~BrokerViewsWindow() { quotes_.Unsubscribe(); }

std::shared_ptr<brokersdk::IMbtAccounts> BrokerViewsWindow::Accounts() {
  if (broker_.OrderClient == nullptr) return nullptr;
  try {
    return broker_.OrderClient->GetAccounts();
  } catch (...) {
    base::RecordSwallowedFailure("asking the broker for its accounts");
    return nullptr;
  }
}

void BrokerViewsWindow::RefreshCurrentTab() {
  // Subscribing on every refresh picks up a quote object that appears after the window was shown.
  // While there is none it returns false, and it advises only once per quote object.
  quotes_.Subscribe();
  // Widgets that are not BrokerTabs are skipped.
  if (auto* tab = dynamic_cast<BrokerTab*>(tabs_->currentWidget())) tab->Refresh();
}

void BrokerViewsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (first_show_) {
    first_show_ = false;
    tabs_->setCurrentIndex(0);
    // The answer is not used: the question wakes the broker's account list.
    if (auto accounts = Accounts()) {
      try {
        accounts->Count();
      } catch (...) {
        base::RecordSwallowedFailure("counting the broker's accounts");
      }
    }
    // Queued rather than applied now, so the saved placement is set after this show has been
    // handled.
    QCoreApplication::postEvent(this, new QEvent(kPlacementEvent));
  }
  quotes_.Subscribe();
  RefreshCurrentTab();
  refresh_.start();
}

void BrokerViewsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The timer stops together with the unsubscribe, because every timer refresh would subscribe
  // again.
  refresh_.stop();
  quotes_.Unsubscribe();
}

void BrokerViewsWindow::closeEvent(QCloseEvent* event) {
  // Closing only hides the window.
  event->ignore();
  hide();
}

bool BrokerViewsWindow::event(QEvent* event) {
  if (event->type() == kPlacementEvent) {
    ApplyPlacement();
    return true;
  }
  return QWidget::event(event);
}

void BrokerViewsWindow::ApplyPlacement() {
  // Nothing saved yet (all four 0): the window stays centred where it was
  // made instead of jumping to the corner of the screen.
  const bool saved = settings_.MBHostLeft != 0 || settings_.MBHostTop != 0 ||
                     settings_.MBHostWidth != 0 || settings_.MBHostHeight != 0;
  if (saved) {
    move(settings_.MBHostLeft, settings_.MBHostTop);
    resize(settings_.MBHostWidth != 0 ? settings_.MBHostWidth : width(),
           settings_.MBHostHeight != 0 ? settings_.MBHostHeight : height());
  }
  // placed_ is set before StorePlacement so the final geometry is written back. Saved values 100,
  // 50, 0, 0 move the window to (100, 50), keep its current size and store that size. Until now,
  // moveEvent and resizeEvent from construction and the first show stored nothing.
  placed_ = true;
  StorePlacement();
}

void BrokerViewsWindow::StorePlacement() {
  if (!placed_) return;
  settings_.MBHostLeft = x();
  settings_.MBHostTop = y();
  settings_.MBHostWidth = width();
  settings_.MBHostHeight = height();
}

void BrokerViewsWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  StorePlacement();
}

void BrokerViewsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  StorePlacement();
}

void BrokerViewsWindow::OnTabShown(int index) {
  if (tabs_->widget(index) == level_two_) {
    std::shared_ptr<brokersdk::IMbtAccounts> accounts = Accounts();
    try {
      // Level II gets the default account only when the broker lists at least one. A failure is
      // recorded and leaves the previous account in place.
      if (accounts != nullptr && accounts->Count() >= 1) {
        level_two_->SetAccount(accounts->DefaultAccount());
      }
    } catch (...) {
      base::RecordSwallowedFailure("handing the account to the Level II view");
    }
  }
  // A tab change while the window is hidden reads nothing from the broker.
  if (isVisible()) RefreshCurrentTab();
}

}  // namespace ui
