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

// What a view shows that reads the grid's cells only when told: every row at
// a new row count, the announced rows otherwise. A cell that differs from the
// grid is one the window still shows with its old text. Unlike GridWatch it
// knows the order: a change announced before it happened stays stale.
class ShownGrid {
 public:
  ShownGrid(const TDasmGrid& grid, FakeWindow& win) : grid_(grid), win_(win) {
    Take(0, grid.RowCount() - 1);
    win.OnGridAnnounced = [this](int first, int last) {
      if (first < 0) {
        shown_.clear();
        Take(0, grid_.RowCount() - 1);
      } else {
        Take(first, last);
      }
    };
  }
  ~ShownGrid() { win_.OnGridAnnounced = nullptr; }
  ShownGrid(const ShownGrid&) = delete;
  ShownGrid& operator=(const ShownGrid&) = delete;

  // "col,row: shown | held" of every cell shown with another text than the grid's.
  std::vector<std::string> Stale() const {
    std::vector<std::string> out;
    for (int r = 0; r < grid_.RowCount(); ++r)
      for (int c = 0; c < TDasmGrid::ColCount; ++c) {
        const std::size_t i = static_cast<std::size_t>(r * TDasmGrid::ColCount + c);
        const std::string shown = i < shown_.size() ? shown_[i] : std::string();
        if (shown != grid_.Cell(c, r))
          out.push_back(std::to_string(c) + "," + std::to_string(r) + ": " + shown + " | " + grid_.Cell(c, r));
      }
    return out;
  }

 private:
  void Take(int first, int last) {
    if (last >= grid_.RowCount()) last = grid_.RowCount() - 1;
    const std::size_t need = static_cast<std::size_t>(grid_.RowCount() * TDasmGrid::ColCount);
    if (shown_.size() < need) shown_.resize(need);
    for (int r = first < 0 ? 0 : first; r <= last; ++r)
      for (int c = 0; c < TDasmGrid::ColCount; ++c)
        shown_[static_cast<std::size_t>(r * TDasmGrid::ColCount + c)] = grid_.Cell(c, r);
  }

  const TDasmGrid& grid_;
  FakeWindow& win_;
  std::vector<std::string> shown_;
};
