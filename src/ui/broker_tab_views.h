// The views on the broker views window's ten tabs: our own pictures of the
// broker's state, read through the broker SDK's interfaces when a tab is
// repainted (positions, open orders, the order book of today's order
// events, account balances) or from the window's quote subscription (watch
// list, Level II depth, quick quote, option chain, FX board). A tab without
// a natural view here (alerts: the broker raises none) says so plainly.
//
// GUI thread only. REQUIRES: what a view reads from outlives it.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "brokersdk/order_client.h"
#include "ui/broker_quote_cache.h"

namespace ui {

// One tab: Refresh() reads the broker again.
class BrokerTab : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void Refresh() = 0;
};

// A table whose rows a function reads.
class BrokerTableTab final : public BrokerTab {
 public:
  using RowsFunction = std::function<std::vector<QStringList>()>;
  BrokerTableTab(const QStringList& headings, RowsFunction rows, QWidget* parent = nullptr);
  void Refresh() override;
  QTableWidget* table() { return table_; }

 private:
  QTableWidget* table_;
  RowsFunction rows_;
};

// Level II: the bid and the ask side of one symbol's depth, and the account
// the view works for (handed over each time the tab is shown).
class LevelTwoTab final : public BrokerTab {
 public:
  LevelTwoTab(const BrokerQuoteCache& cache, std::string symbol, QWidget* parent = nullptr);
  void Refresh() override;
  void SetAccount(std::shared_ptr<brokersdk::IMbtAccount> account);
  const std::shared_ptr<brokersdk::IMbtAccount>& account() const { return account_; }

 private:
  const BrokerQuoteCache& cache_;
  std::string symbol_;
  std::shared_ptr<brokersdk::IMbtAccount> account_;
  QLabel* heading_;
  QTableWidget* bids_;
  QTableWidget* asks_;
};

// Quick quote: every level-one field of one symbol.
class QuickQuoteTab final : public BrokerTab {
 public:
  QuickQuoteTab(const BrokerQuoteCache& cache, std::string symbol, QWidget* parent = nullptr);
  void Refresh() override;

 private:
  const BrokerQuoteCache& cache_;
  std::string symbol_;
  QTableWidget* fields_;
};

// A tab with nothing of the broker's to show, and why.
class PlaceholderTab final : public BrokerTab {
 public:
  PlaceholderTab(const QString& text, QWidget* parent = nullptr);
  void Refresh() override {}
};

// The rows of the tabs that read the order client (null: no rows).
std::vector<QStringList> PositionRows(brokersdk::IMbtOrderClient* client);
std::vector<QStringList> OpenOrderRows(brokersdk::IMbtOrderClient* client);
std::vector<QStringList> OrderEventRows(brokersdk::IMbtOrderClient* client);
std::vector<QStringList> BalanceRows(brokersdk::IMbtOrderClient* client);
// The rows of the tabs that read the quote subscription.
std::vector<QStringList> WatchRows(const BrokerQuoteCache& cache,
                                   const std::vector<std::string>& symbols);
std::vector<QStringList> OptionRows(const BrokerQuoteCache& cache,
                                    const std::vector<std::string>& symbols);
std::vector<QStringList> ForexRows(const BrokerQuoteCache& cache,
                                   const std::vector<std::string>& pairs);

}  // namespace ui
