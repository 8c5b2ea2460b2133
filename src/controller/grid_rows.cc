/*
 * Adapts the orders module, the positions module and the activity log to the grids' zero-based
 * rows and columns, asking the module for each count, heading and cell on every call.
 */
#include "controller/grid_rows.h"

#include <cstddef>

namespace controller {

int OrderGridRows::ColumnCount() const { return orders::kOrderGridColumns; }

std::string OrderGridRows::Heading(int column) const {
  // The orders module numbers columns and rows from one, so grid column 0 asks for heading 1 and
  // cell (0, 0) for order row 1, column 1.
  return std::string(orders::OrderGridHeading(column + 1));
}

int OrderGridRows::RowCount() { return orders_.BookCount(); }

std::string OrderGridRows::Cell(int row, int column) {
  return orders_.OrdersGridText(row + 1, column + 1);
}

int PositionGridRows::ColumnCount() const { return positions::kPositionsGridColumns; }

std::string PositionGridRows::Heading(int column) const {
  return positions::PositionsGridHeading(column);
}

int PositionGridRows::RowCount() { return positions_.PositionsGridRowCount(); }

std::string PositionGridRows::Cell(int row, int column) {
  // Positions take their rows from one but their columns from zero, so only the row is shifted.
  return positions_.PositionsGridText(row + 1, column);
}

int LogGridRows::RowCount() { return static_cast<int>(log_.LineCount()); }

std::string LogGridRows::Cell(int row, int column) {
  // A negative row or any column but 0 gives an empty cell rather than reaching the log.
  if (row < 0 || column != 0) return std::string();
  return log_.Line(static_cast<std::size_t>(row));
}

}  // namespace controller
