// The main window's three virtual grids as table models. None holds a copy of
// the data: each keeps only the row count it was last told and reads a cell
// from the book or the log, under the owner's lock, when the view paints it,
// so a log of a million lines costs nothing until a few rows are looked at.
//
// OrdersGridModel: the order book, newest order in row 1 (row r shows the
// record at index Count - r), 12 columns with their headings.
// PositionsGridModel: the position book in book order, 6 columns.
// LogGridModel: the activity log, oldest line first, one column, no heading.
//
// The row count changes only through SetRowCount (messages 4036, 4037,
// 4041); a cell beyond what the book or log holds now reads empty.
//
// GUI thread only. REQUIRES: the book, positions module or log outlives the
// model.
#pragma once

#include <QAbstractTableModel>

#include "orders/order_book.h"
#include "positions/positions.h"
#include "server/activity_log.h"

namespace ui {

// The row-count bookkeeping shared by the three grids.
class VirtualGridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Sets the number of rows and repaints what is visible. Growth inserts
  // rows at the end; anything else (the log dropping its oldest lines, rows
  // whose records moved down) resets the view.
  void SetRowCount(int rows);
  // Repaints every visible cell without changing the count.
  void Repaint();

 private:
  int rows_ = 0;
};

class OrdersGridModel final : public VirtualGridModel {
 public:
  explicit OrdersGridModel(orders::OrderBook& book, QObject* parent = nullptr)
      : VirtualGridModel(parent), book_(book) {}

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The order book's count, read under its lock.
  int BookCount() const;

 private:
  orders::OrderBook& book_;
};

class PositionsGridModel final : public VirtualGridModel {
 public:
  explicit PositionsGridModel(positions::Positions& positions, QObject* parent = nullptr)
      : VirtualGridModel(parent), positions_(positions) {}

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  positions::Positions& positions_;
};

class LogGridModel final : public VirtualGridModel {
 public:
  explicit LogGridModel(server::ActivityLog& log, QObject* parent = nullptr)
      : VirtualGridModel(parent), log_(log) {}

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  server::ActivityLog& log_;
};

}  // namespace ui
