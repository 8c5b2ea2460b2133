/*
 * Presents a flat table to Qt views, reading each cell on demand from a source object while the
 * model keeps its own row count. SetRowCount and Repaint tell the attached views what changed.
 */
#include "ui/grid_models.h"

#include <QBrush>
#include <string>

namespace ui {

int VirtualGridModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would be a child of a cell, and this table has none.
  return parent.isValid() ? 0 : rows_;
}

int VirtualGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : source_.ColumnCount();
}

QVariant VirtualGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  // When white_cells_ is set, every valid cell gets a white background.
  if (role == Qt::BackgroundRole && white_cells_) return QBrush(Qt::white);
  if (role != Qt::DisplayRole) return QVariant();
  return QString::fromStdString(source_.Cell(index.row(), index.column()));
}

QVariant VirtualGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  return QString::fromStdString(source_.Heading(section));
}

void VirtualGridModel::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  // Growing announces only the appended rows and then repaints every cell. Shrinking resets the
  // whole model, which already redraws, so it returns early. An unchanged count only repaints.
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
  // An empty table has no valid corner index to report.
  if (rows_ == 0 || columnCount() == 0) return;
  emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
}

}  // namespace ui
