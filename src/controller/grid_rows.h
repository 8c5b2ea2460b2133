// The main window's three grids as row sources over the modules that keep
// their data: the order book (newest order first, 12 columns with
// headings), the position book (6 columns) and the activity log (one column,
// no heading). Each reads a cell from its module when asked, under the
// module's own lock; none keeps a copy.
//
// Any thread may read them (the modules lock); the windows read them on the
// GUI thread. REQUIRES: the module outlives its rows.
#pragma once

#include <string>

#include "controller/window_model.h"
#include "orders/orders.h"
#include "positions/positions.h"
#include "server/activity_log.h"

namespace controller {

class OrderGridRows final : public GridRows {
 public:
  explicit OrderGridRows(orders::Orders& orders) : orders_(orders) {}
  int ColumnCount() const override;
  std::string Heading(int column) const override;
  int RowCount() override;
  std::string Cell(int row, int column) override;

 private:
  orders::Orders& orders_;
};

class PositionGridRows final : public GridRows {
 public:
  explicit PositionGridRows(positions::Positions& positions) : positions_(positions) {}
  int ColumnCount() const override;
  std::string Heading(int column) const override;
  int RowCount() override;
  std::string Cell(int row, int column) override;

 private:
  positions::Positions& positions_;
};

class LogGridRows final : public GridRows {
 public:
  explicit LogGridRows(server::ActivityLog& log) : log_(log) {}
  int ColumnCount() const override { return 1; }
  std::string Heading(int) const override { return std::string(); }
  int RowCount() override;
  std::string Cell(int row, int column) override;

 private:
  server::ActivityLog& log_;
};

}  // namespace controller
