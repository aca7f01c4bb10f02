#include "app/DasmModel.h"

#include <algorithm>

#include "app/QtText.h"
#include "workspace/core/Grid.h"

TDasmModel::TDasmModel(const TDasmGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
  rows_ = target_ = written_ = std::max(grid_.RowCount() - 1, 0);
}

int TDasmModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TDasmModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : TDasmGrid::ColCount; }

QVariant TDasmModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= written_) return {};
  char buf[TDasmGrid::kPackedTextMax];
  const std::string_view text = grid_.CellTo(index.column(), index.row() + 1, buf);
  return qtext::WindowText(text);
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

void TDasmModel::RowCountChanged() {
  target_ = std::max(grid_.RowCount() - 1, 0);
  if (target_ < rows_) {
    beginRemoveRows(QModelIndex(), target_, rows_ - 1);
    rows_ = target_;
    written_ = std::min(written_, rows_);
    endRemoveRows();
  } else if (target_ - rows_ > kEagerRows) {
    // A listing about to be filled: the view learns its final row count once,
    // afresh, which costs it less than millions of inserted rows; told of them
    // pass by pass, it laid out all the rows so far on every pass. Rows not
    // yet written read as empty, whatever the grid still holds from before.
    written_ = rows_;
    beginResetModel();
    rows_ = target_;
    endResetModel();
  } else {
    ShowRowsUpTo(target_);
  }
}

void TDasmModel::ShowRowsUpTo(int rows) {
  rows = std::min(rows, target_);
  if (rows <= rows_) return;
  beginInsertRows(QModelIndex(), rows_, rows - 1);
  rows_ = written_ = rows;
  endInsertRows();
}

void TDasmModel::RowsChanged(int firstGridRow, int lastGridRow) {
  if (firstGridRow <= 0) {
    emit headerDataChanged(Qt::Horizontal, 0, TDasmGrid::ColCount - 1);
    firstGridRow = 1;
  }
  ShowRowsUpTo(lastGridRow);
  written_ = std::max(written_, std::min(lastGridRow, rows_));
  const int first = firstGridRow - 1;
  const int last = std::min(lastGridRow - 1, rows_ - 1);
  if (first > last) return;
  emit dataChanged(index(first, 0), index(last, TDasmGrid::ColCount - 1), {Qt::DisplayRole});
}
