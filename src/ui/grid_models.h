// VirtualGridModel: one of the main window's grids (Orders, Positions, Log)
// as a table model over the controller's row source for it. It holds no copy
// of the data: it keeps only the row count it was last told and reads a
// cell from its source when the view paints it, so a log of a million lines
// costs nothing until a few rows are looked at.
//
// The row count changes only through SetRowCount or Refresh (messages 4036,
// 4037, 4041); a cell beyond what the source holds now reads empty.
//
// GUI thread only. REQUIRES: the row source outlives the model.
#pragma once

#include <QAbstractTableModel>

#include "controller/window_model.h"

namespace ui {

class VirtualGridModel final : public QAbstractTableModel {
 public:
  // `white_cells`: cells are painted on white (the Orders and Positions
  // grids); otherwise the view's own background shows.
  VirtualGridModel(controller::GridRows& rows, bool white_cells, QObject* parent = nullptr)
      : QAbstractTableModel(parent), source_(rows), white_cells_(white_cells) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Sets the number of rows and repaints what is visible. Growth inserts
  // rows at the end; anything else (the log dropping its oldest lines, rows
  // whose records moved down) resets the view.
  void SetRowCount(int rows);
  // Shows as many rows as the source holds now.
  void Refresh() { SetRowCount(source_.RowCount()); }
  // Repaints every visible cell without changing the count.
  void Repaint();

 private:
  controller::GridRows& source_;
  const bool white_cells_;
  int rows_ = 0;
};

}  // namespace ui
