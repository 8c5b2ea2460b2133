#include "ui/grid_models.h"

#include <QBrush>

namespace ui {

int VirtualGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

void VirtualGridModel::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  if (rows > rows_) {
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
    return;
  }
  Repaint();
}

void VirtualGridModel::Repaint() {
  if (rows_ == 0 || columnCount() == 0) return;
  emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
}

int OrdersGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : orders::kOrderGridColumns;
}

int OrdersGridModel::BookCount() const {
  base::MutexLock lock(book_.OrderBookLock);
  return book_.Count();
}

QVariant OrdersGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::BackgroundRole) return QBrush(Qt::white);
  if (role != Qt::DisplayRole) return QVariant();
  base::MutexLock lock(book_.OrderBookLock);
  // Newest first: row r (1-based) shows the record at Count - r.
  const orders::TVXOrderServerItem* record = book_.ItemAt(book_.Count() - (index.row() + 1));
  if (record == nullptr) return QString();
  return QString::fromStdString(orders::OrderGridCellText(*record, index.column() + 1));
}

QVariant OrdersGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  const std::string_view heading = orders::OrderGridHeading(section + 1);
  return QString::fromUtf8(heading.data(), static_cast<qsizetype>(heading.size()));
}

int PositionsGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : positions::kPositionsGridColumns;
}

QVariant PositionsGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::BackgroundRole) return QBrush(Qt::white);
  if (role != Qt::DisplayRole) return QVariant();
  return QString::fromStdString(positions_.PositionsGridText(index.row() + 1, index.column()));
}

QVariant PositionsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  return QString::fromStdString(positions::PositionsGridHeading(section));
}

int LogGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant LogGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
  // Line() answers "" for a row beyond what the log holds now.
  return QString::fromStdString(log_.Line(static_cast<std::size_t>(index.row())));
}

}  // namespace ui
