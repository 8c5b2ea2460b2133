/*
 * Builds the contents of the broker window's tabs. A table tab owns a QTableWidget and a rows
 * function. The free row functions either read an order client collection through ReadAll or
 * format records kept in a BrokerQuoteCache. On Refresh a tab pulls fresh rows and hands them to
 * Fill, which reuses cell items and rewrites only changed texts, so frequent repaints cost little
 * when nothing has moved. The Level II and quick quote tabs read the cache directly for their one
 * symbol. A null client gives no rows, and a symbol with no data yet gives a row holding only its
 * name.
 */
#include "ui/broker_tab_views.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"
#include "runtime/datetime.h"

namespace ui {

namespace {

// Zero means "no value" here, so a real zero price also shows as "-". Price(12.3456) gives
// "12.35", and Price(1.08512, 5) gives "1.08512".
QString Price(double value, int decimals = 2) {
  return value == 0 ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Known side codes get a name, and any other code shows as its number rather than a blank;
// OrderTypeText and TifText below follow the same rule.
QString SideText(std::int32_t side) {
  switch (side) {
    case brokersdk::kSideBuy:
      return QStringLiteral("Buy");
    case brokersdk::kSideSell:
      return QStringLiteral("Sell");
    case brokersdk::kSideSellShort:
      return QStringLiteral("Short");
    default:
      return QString::number(side);
  }
}

QString OrderTypeText(std::int32_t type) {
  switch (type) {
    case brokersdk::kOrderTypeLimit:
      return QStringLiteral("Limit");
    case brokersdk::kOrderTypeMarket:
      return QStringLiteral("Market");
    case brokersdk::kOrderTypeStop:
      return QStringLiteral("Stop");
    case brokersdk::kOrderTypeStopLimit:
      return QStringLiteral("Stop Limit");
    default:
      return QString::number(type);
  }
}

QString TifText(std::int32_t tif) {
  switch (tif) {
    case brokersdk::kTifDay:
      return QStringLiteral("Day");
    case brokersdk::kTifGoodTillCancel:
      return QStringLiteral("GTC");
    default:
      return QString::number(tif);
  }
}

// Only the time of day is shown, as zero-padded HH:MM:SS: parts 9, 5, 7 give "09:05:07". The
// 16-byte buffer holds those eight characters and the terminator.
QString TimeText(runtime::TDateTime time) {
  const runtime::DateTimeParts t = runtime::DecodeDateTime(time);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return QString::fromLatin1(text);
}

// A record with no account gets an empty cell instead of failing.
QString AccountName(const std::shared_ptr<brokersdk::IMbtAccount>& account) {
  return account ? Text(account->Account()) : QString();
}

// Tables start with no rows, and Fill sets the count. Cells are read-only, a click selects the
// whole row, row numbers are hidden, and each row is one text line plus four pixels high.
QTableWidget* MakeTable(const QStringList& headings, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headings.size()), parent);
  table->setHorizontalHeaderLabels(headings);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
  return table;
}

void Fill(QTableWidget* table, const std::vector<QStringList>& rows) {
  // Taken before setRowCount, because afterwards the two counts always match.
  const bool resized = table->rowCount() != static_cast<int>(rows.size());
  table->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const QStringList& row = rows[static_cast<std::size_t>(r)];
    // Only cells that both the table and the row have are written. A row shorter than the
    // headings, such as a watch row holding only its symbol, leaves the later cells of that line
    // with whatever text they already held.
    for (int c = 0; c < table->columnCount() && c < row.size(); ++c) {
      QTableWidgetItem* item = table->item(r, c);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setItem(r, c, item);
      }
      // Items whose text is unchanged are not touched, so a refresh with no new data makes no item
      // updates.
      if (item->text() != row[c]) item->setText(row[c]);
    }
  }
  // Columns fit their texts when rows come or go, not on every repaint.
  if (resized) table->resizeColumnsToContents();
}

// Reads a collection inside its read bracket; a failing read leaves the rows
// read so far.
template <class Collection, class Row>
std::vector<QStringList> ReadAll(const std::shared_ptr<Collection>& collection, Row row,
                                 const char* place) {
  std::vector<QStringList> rows;
  if (collection == nullptr) return rows;
  try {
    // The bracket is held for the whole loop and released when the try block is left, also when
    // Count or Item throws. Count is asked again on each pass, and null items are skipped, so
    // there can be fewer rows than Count.
    brokersdk::ItemsBracket bracket(*collection);
    for (std::int32_t i = 0; i < collection->Count(); ++i) {
      if (auto item = collection->Item(i)) rows.push_back(row(*item));
    }
  } catch (...) {
    base::RecordSwallowedFailure(place);
  }
  return rows;
}

}  // namespace

BrokerTableTab::BrokerTableTab(const QStringList& headings, RowsFunction rows, QWidget* parent)
    : BrokerTab(parent), table_(MakeTable(headings, this)), rows_(std::move(rows)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
}

void BrokerTableTab::Refresh() {
  // A tab built without a rows function stays empty.
  if (rows_) Fill(table_, rows_());
}

LevelTwoTab::LevelTwoTab(const BrokerQuoteCache& cache, std::string symbol, QWidget* parent)
    : BrokerTab(parent), cache_(cache), symbol_(std::move(symbol)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  heading_ = new QLabel(this);
  layout->addWidget(heading_);
  auto* sides = new QHBoxLayout;
  const QStringList headings = {QStringLiteral("MMID"), QStringLiteral("Price"),
                                QStringLiteral("Size"), QStringLiteral("Time")};
  bids_ = MakeTable(headings, this);
  asks_ = MakeTable(headings, this);
  sides->addWidget(bids_);
  sides->addWidget(asks_);
  layout->addLayout(sides);
  // Writes the heading with no account part; an account appears only once SetAccount is called
  // again with one.
  SetAccount(nullptr);
}

void LevelTwoTab::SetAccount(std::shared_ptr<brokersdk::IMbtAccount> account) {
  account_ = std::move(account);
  // For symbol IBM and an account named A1 the heading reads "Level II  IBM  (bids | asks)
  // account A1".
  QString text = QStringLiteral("Level II  %1  (bids | asks)").arg(Text(symbol_));
  if (account_) text += QStringLiteral("    account %1").arg(AccountName(account_));
  heading_->setText(text);
}

void LevelTwoTab::Refresh() {
  // Each side asks the cache for its own copy of the depth, best price first. The market maker id
  // is shown, or the market maker text when the id is empty.
  auto rows = [this](bool bids) {
    std::vector<QStringList> out;
    for (const auto& level : cache_.Depth(symbol_, bids)) {
      out.push_back(
          {Text(level.market_maker_id.empty() ? level.market_maker : level.market_maker_id),
           Price(level.price), QString::number(level.size), TimeText(level.utc_time)});
    }
    return out;
  };
  Fill(bids_, rows(true));
  Fill(asks_, rows(false));
}

QuickQuoteTab::QuickQuoteTab(const BrokerQuoteCache& cache, std::string symbol, QWidget* parent)
    : BrokerTab(parent), cache_(cache), symbol_(std::move(symbol)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fields_ = MakeTable({QStringLiteral("Field"), QStringLiteral("Value")}, this);
  layout->addWidget(fields_);
}

void QuickQuoteTab::Refresh() {
  const brokersdk::QuoteRecord* q = cache_.Quote(symbol_);
  // Before the first quote the table has two rows. When the thirteen quote rows arrive the count
  // changes, so Fill resizes the columns again.
  if (q == nullptr) {
    Fill(fields_, {{QStringLiteral("Symbol"), Text(symbol_)},
                   {QStringLiteral("Status"), QStringLiteral("waiting for the first quote")}});
    return;
  }
  Fill(fields_, {{QStringLiteral("Symbol"), Text(q->symbol)},
                 {QStringLiteral("Name"), Text(q->description)},
                 {QStringLiteral("Last"), Price(q->last)},
                 {QStringLiteral("Bid"), Price(q->bid)},
                 {QStringLiteral("Ask"), Price(q->ask)},
                 {QStringLiteral("Bid Size"), QString::number(q->bid_size)},
                 {QStringLiteral("Ask Size"), QString::number(q->ask_size)},
                 {QStringLiteral("Open"), Price(q->open)},
                 {QStringLiteral("High"), Price(q->high)},
                 {QStringLiteral("Low"), Price(q->low)},
                 {QStringLiteral("Previous Close"), Price(q->previous_close)},
                 {QStringLiteral("Volume"), QString::number(q->volume)},
                 {QStringLiteral("Time"), TimeText(q->utc_time)}});
}

PlaceholderTab::PlaceholderTab(const QString& text, QWidget* parent) : BrokerTab(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(text, this);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
}

std::vector<QStringList> PositionRows(brokersdk::IMbtOrderClient* client) {
  if (client == nullptr) return {};
  return ReadAll(
      client->GetPositions(),
      [](brokersdk::IMbtPosition& p) {
        // Net is overnight plus intraday: 100 overnight and -40 intraday give 60. The price column
        // uses the intraday price whenever there is intraday quantity, otherwise the overnight
        // price.
        const std::int32_t net = p.OvernightQuantity() + p.IntradayQuantity();
        return QStringList{
            AccountName(p.Account()),
            Text(p.Symbol()),
            QString::number(p.OvernightQuantity()),
            QString::number(p.IntradayQuantity()),
            QString::number(net),
            Price(p.IntradayQuantity() != 0 ? p.IntradayPrice() : p.OvernightPrice()),
            QString::number(p.RealizedPnl(), 'f', 2)};
      },
      "reading the broker's positions");
}

std::vector<QStringList> OpenOrderRows(brokersdk::IMbtOrderClient* client) {
  if (client == nullptr) return {};
  return ReadAll(
      client->GetOpenOrders(),
      [](brokersdk::IMbtOpenOrder& o) {
        // Price and stop both go through Price, so a stop price of 0 shows as "-".
        return QStringList{Text(o.OrderNumber()),
                           AccountName(o.Account()),
                           Text(o.Symbol()),
                           SideText(o.BuySell()),
                           QString::number(o.Quantity()),
                           OrderTypeText(o.OrderType()),
                           Price(o.Price()),
                           Price(o.StopPrice()),
                           TifText(o.TimeInForce()),
                           Text(o.Route()),
                           QString::number(o.SharesFilled())};
      },
      "reading the broker's open orders");
}

std::vector<QStringList> OrderEventRows(brokersdk::IMbtOrderClient* client) {
  if (client == nullptr) return {};
  // Rows come out in the collection's order and are then reversed.
  std::vector<QStringList> rows = ReadAll(
      client->GetOrderHistories(),
      [](brokersdk::IMbtOrderHistory& h) {
        return QStringList{
            TimeText(h.UtcTime()), Text(h.OrderNumber()), AccountName(h.Account()),
            Text(h.Symbol()),      SideText(h.BuySell()), QString::number(h.Quantity()),
            Price(h.Price()),      Text(h.Event()),       Text(h.Message())};
      },
      "reading the broker's order book");
  // Newest event first.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<QStringList> BalanceRows(brokersdk::IMbtOrderClient* client) {
  if (client == nullptr) return {};
  return ReadAll(
      client->GetAccounts(),
      [](brokersdk::IMbtAccount& a) {
        return QStringList{Text(a.Account()),
                           Text(a.Title()),
                           QString::number(a.CurrentBuyingPower(), 'f', 2),
                           QString::number(a.CurrentEquity(), 'f', 2),
                           QString::number(a.CurrentExcess(), 'f', 2),
                           QString::number(a.RealizedPnlToday(), 'f', 2),
                           QString::number(a.TradesToday(brokersdk::kAllSides)),
                           QString::number(a.SharesToday(brokersdk::kAllSides))};
      },
      "reading the broker's accounts");
}

std::vector<QStringList> WatchRows(const BrokerQuoteCache& cache,
                                   const std::vector<std::string>& symbols) {
  std::vector<QStringList> rows;
  // Rows follow the order of `symbols`, one per symbol. A symbol with no quote yet gets a one-cell
  // row.
  for (const std::string& symbol : symbols) {
    const brokersdk::QuoteRecord* q = cache.Quote(symbol);
    if (q == nullptr) {
      rows.push_back({Text(symbol)});
      continue;
    }
    // Change stays 0 unless both previous close and last are nonzero, and it prints as a number,
    // not a dash. Last 101.5 with previous close 100 gives "1.50"; a missing last gives "0.00".
    const double change = q->previous_close != 0 && q->last != 0 ? q->last - q->previous_close : 0;
    rows.push_back({Text(symbol), Price(q->bid), Price(q->ask), Price(q->last),
                    QString::number(change, 'f', 2), QString::number(q->bid_size),
                    QString::number(q->ask_size), QString::number(q->volume), Price(q->high),
                    Price(q->low)});
  }
  return rows;
}

std::vector<QStringList> OptionRows(const BrokerQuoteCache& cache,
                                    const std::vector<std::string>& symbols) {
  std::vector<QStringList> rows;
  for (const std::string& symbol : symbols) {
    const brokersdk::OptionsRecord* o = cache.Option(symbol);
    if (o == nullptr) {
      rows.push_back({Text(symbol)});
      continue;
    }
    // Expiry prints as year-month-day, for example "2030-06-21". Implied volatility is scaled to
    // percent with one decimal, so 0.25 gives "25.0%".
    const runtime::DateTimeParts e = runtime::DecodeDateTime(o->expiry);
    char expiry[16];
    std::snprintf(expiry, sizeof expiry, "%04d-%02d-%02d", e.year, e.month, e.day);
    rows.push_back({Text(symbol), Text(o->underlying), Price(o->strike),
                    o->is_call ? QStringLiteral("Call") : QStringLiteral("Put"),
                    QString::fromLatin1(expiry), Price(o->bid), Price(o->ask), Price(o->last),
                    QString::number(o->implied_volatility * 100, 'f', 1) + "%",
                    QString::number(o->open_interest), QString::number(o->volume)});
  }
  return rows;
}

std::vector<QStringList> ForexRows(const BrokerQuoteCache& cache,
                                   const std::vector<std::string>& pairs) {
  std::vector<QStringList> rows;
  for (const std::string& pair : pairs) {
    const brokersdk::QuoteRecord* q = cache.Quote(pair);
    if (q == nullptr) {
      rows.push_back({Text(pair)});
      continue;
    }
    // The decimals follow the size of the bid. A bid above 20 gets 3 decimals and a pip of 0.01;
    // anything else, including a zero bid, gets 5 decimals and a pip of 0.0001. Bid 1.08500 and
    // ask 1.08520 give a spread of 2.0 pips, and bid 150.120 and ask 150.150 give 3.0 pips. The
    // spread is "-" unless both sides are nonzero.
    const int decimals = q->bid > 20 ? 3 : 5;
    const double pip = decimals == 3 ? 0.01 : 0.0001;
    rows.push_back({Text(pair), Price(q->bid, decimals), Price(q->ask, decimals),
                    q->bid != 0 && q->ask != 0 ? QString::number((q->ask - q->bid) / pip, 'f', 1)
                                               : QStringLiteral("-"),
                    Price(q->high, decimals), Price(q->low, decimals), TimeText(q->utc_time)});
  }
  return rows;
}

}  // namespace ui
