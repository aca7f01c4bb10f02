// The listing grid as a table model over a window of its rows: only the rows
// on screen are model rows, so that the view's own bookkeeping (its row
// header keeps a few bytes per row and lays them all out again whenever the
// count changes) costs nothing per listing row. Grid row 0 is the header row
// and shows as the view's column header; listing row i (0-based) is grid row
// i + 1, and model row r is listing row First() + r. Cells are read on demand.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <functional>
#include <string>

class TDasmGrid;

class TDasmModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDasmModel(const TDasmGrid& grid, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The name of the function a grid row starts, "" for none: such a row is
  // bold, and its Offset cell's tooltip names the function.
  std::function<std::string(int gridRow)> FunctionStart;
  QFont Bold;  // the listing's font, bold

  // The listing rows the view shows (its scroll range), and the text of one
  // of them, on screen or not, as the view would show it.
  int Rows() const { return rows_; }
  QVariant Text(int listingRow, int col) const;
  // The window: the first listing row it holds and how many it may hold.
  int First() const { return first_; }
  void SetWindow(int first, int capacity);

  // Whether a listing row was patched since the Open: it shows in red.
  std::function<bool(int listingRow)> Patched;

  // The grid's row count changed.
  void RowCountChanged();
  // Grid rows first..last (inclusive) got new texts.
  void RowsChanged(int firstGridRow, int lastGridRow);

 private:
  static constexpr int kEagerRows = 65536;
  void ShowRowsUpTo(int rows);
  // New listing rows, first row and capacity, with the model rows that come
  // and go announced; the rows that stay keep their texts.
  void Reshape(int rows, int first, int capacity);

  const TDasmGrid& grid_;
  int rows_ = 0;     // the listing rows the view knows of
  int target_ = 0;   // the grid's data rows
  int written_ = 0;  // the listing rows whose grid texts belong to the listing shown
  int first_ = 0;
  int capacity_ = 0;
};
