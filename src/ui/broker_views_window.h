// BrokerViewsWindow: "MB Navigator", the broker's picture of the session on
// ten tabs in a fixed order — Positions, Open Orders, Order Book, Watch
// List, Level II, Alerts, Quick Quote, Option Chain, FX Board, Acct Balance —
// each one of our own views of the broker read through its SDK interfaces.
//
// Created hidden at start, 685 x 383 centred on the main window, at least
// 380 high. The first time it is shown it makes "Positions" the active tab,
// asks the order client for its accounts and posts itself the placement
// message (3624), which applies the saved placement: left and top, and
// width and height each when not 0. From then on the window's placement is
// kept in the settings for the settings file. Each time the Level II tab is
// shown, the broker's default account is handed to it (when the broker has
// any account). Closing the window only hides it. While visible it repaints
// the current tab twice a second and holds its own quote subscription.
//
// GUI thread only. REQUIRES: the broker objects and the settings outlive the
// window.
#pragma once

#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "server/broker_objects.h"
#include "server/settings.h"
#include "ui/broker_quote_cache.h"
#include "ui/broker_tab_views.h"

namespace ui {

inline constexpr int kBrokerViewsWidth = 685;
inline constexpr int kBrokerViewsHeight = 383;
inline constexpr int kBrokerViewsMinHeight = 380;
inline constexpr int kBrokerViewsPlacementMessage = 3624;
inline constexpr int kBrokerViewsRefreshMs = 500;

class BrokerViewsWindow final : public QWidget {
 public:
  BrokerViewsWindow(server::BrokerObjects& broker, server::ControllerSettings& settings,
                    QWidget* main_window);
  ~BrokerViewsWindow() override;

  // Repaints the current tab.
  void RefreshCurrentTab();
  // Every tab, in order.
  QTabWidget* tabs() { return tabs_; }
  LevelTwoTab* level_two() { return level_two_; }
  bool first_show() const { return first_show_; }
  BrokerQuoteCache& quotes() { return quotes_; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyPlacement();
  void StorePlacement();
  void OnTabShown(int index);
  std::shared_ptr<brokersdk::IMbtAccounts> Accounts();

  server::BrokerObjects& broker_;
  server::ControllerSettings& settings_;
  BrokerQuoteCache quotes_;
  QTabWidget* tabs_;
  LevelTwoTab* level_two_ = nullptr;
  QTimer refresh_;
  bool first_show_ = true;
  bool placed_ = false;  // the saved placement was applied; moves are kept from now on
};

}  // namespace ui
