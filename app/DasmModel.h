// The listing grid as a table model. Grid row 0 is the header row and shows
// as the view's column header; model row i is grid row i + 1. Cells are read
// on demand, so only the rows on screen cost anything.
#pragma once

#include <QAbstractTableModel>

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

  // The grid's row count changed.
  void RowCountChanged();
  // Grid rows first..last (inclusive) got new texts.
  void RowsChanged(int firstGridRow, int lastGridRow);

 private:
  static constexpr int kEagerRows = 65536;
  void ShowRowsUpTo(int rows);

  const TDasmGrid& grid_;
  int rows_ = 0;    // the model rows the view knows of
  int target_ = 0;  // the grid's data rows
  int written_ = 0;  // the model rows whose grid texts belong to the listing shown
};
