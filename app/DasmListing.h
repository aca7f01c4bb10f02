// The listing: a table view over a window of the grid's rows (TDasmModel)
// and a scroll bar of its own over all of them. The window holds the rows
// that fit on screen; scrolling moves the window, not the view. The current
// row is the grid's: the listing shows it, and tells of the user's choice.
#pragma once

#include <QWidget>

class QScrollBar;
class QTableView;
class TDasmGrid;
class TDasmModel;
class TDasmView;

class TDasmListing : public QWidget {
  Q_OBJECT
 public:
  explicit TDasmListing(const TDasmGrid& grid, QWidget* parent = nullptr);

  QTableView* View() const;
  QScrollBar* ScrollBar() const { return bar_; }
  TDasmModel* Model() const { return model_; }
  int RowHeight() const;
  // Rows wholly on screen.
  int PageRows() const;
  // The top grid row wholly on screen.
  int TopGridRow() const;

  // A grid row as the view shows it: its cell's text, whether on screen or
  // not; its model index (invalid off screen); its rectangle in the viewport
  // (outside it off screen).
  QString CellText(int gridRow, int col) const;
  QModelIndex IndexOf(int gridRow, int col) const;
  QRect RowRect(int gridRow) const;
  // The grid row of the view's current cell; -1 when it has none.
  int CurrentGridRow() const;
  // The whole text of the cell at a point of the viewport when the cell
  // cuts it short; "" otherwise.
  QString TooltipAt(const QPoint& viewportPos) const;

  // The grid's row count or texts changed.
  void RowCountChanged();
  void RowsChanged(int firstGridRow, int lastGridRow);
  // Selects the grid's current row; with scroll, brings it on screen.
  void ShowCurrent(bool scroll);
  void ScrollTo(int gridRow);
  // A jump's target: on screen with a third of the page above it, unless it
  // is on screen with that much context above and below already.
  void ShowJumpTarget();

  // The selected grid rows: from the anchor (where a Shift-less choice or
  // the logic put the current row) to the current row, in order.
  void SelectedRows(int& first, int& last) const;
  // The current row alone is selected from now on.
  void ResetAnchor();

  // The Disassembly column takes the room the other columns leave.
  void FillWidth();

 signals:
  // The user chose a grid row (click, keys).
  void RowChosen(int gridRow);
  void RowDoubleClicked(int gridRow);

 private:
  friend class TDasmView;
  void Relayout();
  void SetTop(int listingRow, bool always);
  void SyncSelection();
  void UserChose(const QModelIndex& index);
  // A key that moves the current row, handled over all rows; false if the key is none.
  bool MoveKey(int key, Qt::KeyboardModifiers mods);
  // The user chose a grid row; with extend, the anchor stays.
  void Choose(int gridRow, bool extend);

  const TDasmGrid& grid_;
  TDasmView* view_ = nullptr;
  QScrollBar* bar_ = nullptr;
  TDasmModel* model_ = nullptr;
  bool syncing_ = false;  // the listing moves the selection, not the user
  int column_ = 0;        // the current cell's column, while its row is off screen
  int offset_ = 0;        // pixels of the window's top row above the screen
  int anchor_ = -1;       // the other end of the selection; -1: the current row
  bool filling_ = false;  // FillWidth resizes a column itself
  bool extend_ = false;   // a Shift+click is choosing a row
};
