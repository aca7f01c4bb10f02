// Catches a command that changes listing cells without telling the window:
// the grid's texts are taken at the start, and afterwards every cell that
// differs must lie in a range the window was given since. A row the grid did
// not have before needs only the new row count.
#pragma once

#include <string>
#include <vector>

#include "listing/Grid.h"
#include "tests/support/FakeWindow.h"

class GridWatch {
 public:
  GridWatch(const TDasmGrid& grid, const FakeWindow& win)
      : grid_(grid),
        win_(win),
        rows_(grid.RowCount()),
        ranges_(win.RowsAnnounced.size()),
        countChanges_(win.RowCountAnnouncements) {
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < TDasmGrid::ColCount; ++c) texts_.push_back(grid.Cell(c, r));
  }

  // "col,row" of every changed cell the window was not told of.
  std::vector<std::string> Unannounced() const {
    std::vector<std::string> out;
    for (int r = 0; r < grid_.RowCount(); ++r) {
      if (Announced(r)) continue;
      for (int c = 0; c < TDasmGrid::ColCount; ++c)
        if (r >= rows_ || grid_.Cell(c, r) != texts_[static_cast<std::size_t>(r * TDasmGrid::ColCount + c)])
          out.push_back(std::to_string(c) + "," + std::to_string(r));
    }
    return out;
  }

 private:
  bool Announced(int row) const {
    if (row >= rows_ && win_.RowCountAnnouncements > countChanges_) return true;
    for (std::size_t i = ranges_; i < win_.RowsAnnounced.size(); ++i)
      if (row >= win_.RowsAnnounced[i].first && row <= win_.RowsAnnounced[i].second) return true;
    return false;
  }

  const TDasmGrid& grid_;
  const FakeWindow& win_;
  int rows_;
  std::size_t ranges_;
  int countChanges_;
  std::vector<std::string> texts_;
};
