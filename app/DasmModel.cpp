/*
 * Serves grid cells to a table view through a movable window of rows. After construction Reshape()
 * alone sets the three fields rowCount() is worked out from, and data() turns a window row back
 * into a listing row before it reads the grid. SetWindow(), RowCountChanged() and RowsChanged()
 * take in changes and signal them to the view. Cell texts from listing row written_ on read as
 * empty.
 */
#include "app/DasmModel.h"

#include <QColor>
#include <algorithm>

#include "app/QtText.h"
#include "listing/Grid.h"

TDasmModel::TDasmModel(const TDasmGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
  // An empty grid gives 0 here, not -1. capacity_ is still 0, so the view gets no rows until
  // SetWindow() is called.
  rows_ = target_ = written_ = std::max(grid_.RowCount() - 1, 0);
}

int TDasmModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::clamp(rows_ - first_, 0, capacity_);
}

int TDasmModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : TDasmGrid::ColCount; }

QVariant TDasmModel::Text(int listingRow, int col) const {
  if (listingRow < 0 || listingRow >= written_ || col < 0 || col >= TDasmGrid::ColCount) return {};
  char buf[TDasmGrid::kPackedTextMax];
  const std::string_view text = grid_.CellTo(col, listingRow + 1, buf);
  return qtext::WindowText(text);
}

QVariant TDasmModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return Text(first_ + index.row(), index.column());
  if (role == Qt::ForegroundRole)
    return Patched && Patched(first_ + index.row()) ? QVariant(QColor(0xCC, 0x00, 0x00)) : QVariant();
  if ((role != Qt::FontRole && role != Qt::ToolTipRole) || !FunctionStart) return {};
  const int listingRow = first_ + index.row();
  // The grid may still hold an earlier listing's row here, so it gets neither bold nor tooltip.
  if (listingRow >= written_) return {};
  const std::string name = FunctionStart(listingRow + 1);
  if (name.empty()) return {};
  if (role == Qt::ToolTipRole)
    return index.column() == 0 ? QStringLiteral("Function %1").arg(qtext::WindowText(name)) : QVariant();
  return Bold;
}

QVariant TDasmModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= TDasmGrid::ColCount)
    return {};
  char buf[TDasmGrid::kPackedTextMax];
  const std::string_view text = grid_.CellTo(section, 0, buf);
  return qtext::WindowText(text);
}

Qt::ItemFlags TDasmModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// The fields change between the begin and end calls because rowCount() reads them. Rows come and
// go at the window's end: with 100 rows and capacity 30, moving first from 60 to 80 removes model
// rows 20 to 29. A negative capacity would break the clamp.
void TDasmModel::Reshape(int rows, int first, int capacity) {
  const int before = rowCount();
  const int after = std::clamp(rows - first, 0, capacity);
  if (after < before) {
    beginRemoveRows(QModelIndex(), after, before - 1);
    rows_ = rows, first_ = first, capacity_ = capacity;
    endRemoveRows();
  } else if (after > before) {
    beginInsertRows(QModelIndex(), before, after - 1);
    rows_ = rows, first_ = first, capacity_ = capacity;
    endInsertRows();
  } else {
    rows_ = rows, first_ = first, capacity_ = capacity;
  }
}

void TDasmModel::SetWindow(int first, int capacity) {
  first = std::max(first, 0);
  capacity = std::max(capacity, 0);
  const bool moved = first != first_;
  Reshape(rows_, first, capacity);
  const int shown = rowCount();
  // The model rows that stay now stand for other listing rows, and Reshape() announces only a
  // change of count.
  if (moved && shown > 0) emit dataChanged(index(0, 0), index(shown - 1, TDasmGrid::ColCount - 1), {Qt::DisplayRole});
}

void TDasmModel::RowCountChanged() {
  target_ = std::max(grid_.RowCount() - 1, 0);
  if (target_ < rows_) {
    written_ = std::min(written_, target_);
    Reshape(target_, first_, capacity_);
  } else if (target_ - rows_ > kEagerRows) {
    // A listing about to be filled: the view learns its final row count at
    // once. Rows not yet written read as empty, whatever the grid still holds
    // from before.
    written_ = rows_;
    // Going from 10 written rows to 100000 leaves written_ at 10; growth of 65536 or less counts
    // as written at once.
    Reshape(target_, first_, capacity_);
  } else {
    ShowRowsUpTo(target_);
  }
}

void TDasmModel::ShowRowsUpTo(int rows) {
  rows = std::min(rows, target_);
  if (rows <= rows_) return;
  written_ = rows;
  Reshape(rows, first_, capacity_);
}

void TDasmModel::RowsChanged(int firstGridRow, int lastGridRow) {
  if (firstGridRow <= 0) {
    emit headerDataChanged(Qt::Horizontal, 0, TDasmGrid::ColCount - 1);
    firstGridRow = 1;
  }
  ShowRowsUpTo(lastGridRow);
  // A grid row's number equals the count of listing rows up to it, so all rows above lastGridRow
  // count as written too.
  written_ = std::max(written_, std::min(lastGridRow, rows_));
  // Listing rows first..last, as model rows of the window.
  const int first = std::max(firstGridRow - 1, first_) - first_;
  // With first_ 50 and 30 rows in the window, grid rows 61 to 200 become model rows 10 to 29. A
  // range wholly outside gives first > last and no signal.
  const int last = std::min(lastGridRow - 1, first_ + rowCount() - 1) - first_;
  if (first > last) return;
  emit dataChanged(index(first, 0), index(last, TDasmGrid::ColCount - 1), {Qt::DisplayRole});
}
