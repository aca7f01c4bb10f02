#include "app/DasmListing.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>
#include <algorithm>

#include "app/DasmModel.h"
#include "listing/Grid.h"

// The table view of the window's rows. It never scrolls vertically itself:
// its own scroll range stays empty, and what would scroll it scrolls the
// listing. Typing does not search it: a search over millions of rows that
// finds nothing would freeze the window.
class TDasmView : public QTableView {
 public:
  explicit TDasmView(TDasmListing& listing) : listing_(listing) {}
  void keyboardSearch(const QString&) override {}
  void scrollTo(const QModelIndex& index, ScrollHint hint) override {
    if (!index.isValid()) return;
    // The listing's own moves of the selection never scroll it.
    if (!listing_.syncing_) listing_.ScrollTo(listing_.model_->First() + index.row() + 1);
    QTableView::scrollTo(index, hint);  // the columns
  }

 protected:
  void updateGeometries() override {
    QTableView::updateGeometries();
    verticalScrollBar()->setRange(0, 0);
    verticalHeader()->setOffset(listing_.offset_);
  }
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    listing_.Relayout();
    listing_.FillWidth();
  }
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    if (!listing_.syncing_ && current.isValid()) listing_.UserChose(current);
    QTableView::currentChanged(current, previous);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (listing_.MoveKey(event->key(), event->modifiers())) {
      event->accept();
      return;
    }
    QTableView::keyPressEvent(event);
  }
  // The view selects one row itself; the listing selects from the anchor.
  void mousePressEvent(QMouseEvent* event) override {
    // A right-click inside the selection keeps it for the pop-up menu's copy.
    if (event->button() == Qt::RightButton) {
      const QModelIndex index = indexAt(event->position().toPoint());
      int first = 0, last = 0;
      listing_.SelectedRows(first, last);
      const int row = index.isValid() ? listing_.model_->First() + index.row() + 1 : -1;
      if (first != last && row >= first && row <= last) {
        event->accept();
        return;
      }
    }
    listing_.extend_ = event->modifiers() & Qt::ShiftModifier;
    QTableView::mousePressEvent(event);
    listing_.extend_ = false;
    listing_.SyncSelection();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (event->buttons() & Qt::LeftButton) {
      const QModelIndex index = indexAt(event->position().toPoint());
      if (index.isValid()) listing_.Choose(listing_.model_->First() + index.row() + 1, true);
      event->accept();
      return;
    }
    QTableView::mouseMoveEvent(event);
  }
  // A cell cut short shows its whole text as a tooltip.
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      const QString text = listing_.TooltipAt(help->pos());
      if (!text.isEmpty())
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
      else
        QToolTip::hideText();
      return true;
    }
    return QTableView::viewportEvent(event);
  }

 private:
  TDasmListing& listing_;
};

TDasmListing::TDasmListing(const TDasmGrid& grid, QWidget* parent) : QWidget(parent), grid_(grid) {
  view_ = new TDasmView(*this);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar_ = new QScrollBar(Qt::Vertical, this);
  bar_->setObjectName(QStringLiteral("lsvDasmScrollBar"));
  bar_->setRange(0, 0);
  bar_->setSingleStep(1);
  model_ = new TDasmModel(grid_, view_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(bar_);
  setFocusProxy(view_);
  connect(bar_, &QScrollBar::valueChanged, this, [this](int value) { SetTop(value, false); });
  // The other columns' new widths give the Disassembly column its room; its
  // own new width is the user's until the listing is resized.
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
    if (column != 2 && !filling_) FillWidth();
  });
  // The grid row under a double-click, taken before anything can move the window.
  connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) emit RowDoubleClicked(model_->First() + index.row() + 1);
  });
}

QTableView* TDasmListing::View() const { return view_; }

int TDasmListing::RowHeight() const { return std::max(view_->verticalHeader()->defaultSectionSize(), 1); }

int TDasmListing::PageRows() const { return std::max(view_->viewport()->height() / RowHeight(), 1); }

int TDasmListing::TopGridRow() const { return model_->First() + 1 + (offset_ > 0 ? 1 : 0); }

QString TDasmListing::CellText(int gridRow, int col) const { return model_->Text(gridRow - 1, col).toString(); }

QModelIndex TDasmListing::IndexOf(int gridRow, int col) const {
  const int r = gridRow - 1 - model_->First();
  if (r < 0 || r >= model_->rowCount()) return {};
  return model_->index(r, col);
}

QRect TDasmListing::RowRect(int gridRow) const {
  const int h = RowHeight();
  return {0, (gridRow - 1 - model_->First()) * h - offset_, view_->viewport()->width(), h};
}

int TDasmListing::CurrentGridRow() const {
  const QModelIndex current = view_->selectionModel()->currentIndex();
  return current.isValid() ? model_->First() + current.row() + 1 : -1;
}

// The scroll range as a table view's that scrolls by rows.
void TDasmListing::Relayout() {
  const int page = PageRows();
  const int max = std::max(model_->Rows() - page, 0);
  bar_->setPageStep(page);
  bar_->setRange(0, max);     // clamps the value, which moves the window
  bar_->setVisible(max > 0);  // as a view's own bar, only when needed
  SetTop(bar_->value(), true);
}

// The window as tall as the viewport, the last row in part. At the end of the
// range the last row ends at the bottom and the top row shows in part, as in
// a table view scrolled to its end.
void TDasmListing::SetTop(int listingRow, bool always) {
  const int h = RowHeight();
  const int height = view_->viewport()->height();
  const int capacity = (height + h - 1) / h;
  int first = listingRow, offset = 0;
  if (bar_->maximum() > 0 && listingRow == bar_->maximum() && capacity * h > height) {
    first = std::max(model_->Rows() - capacity, 0);
    offset = first < listingRow ? capacity * h - height : 0;
  }
  if (!always && first == model_->First() && offset == offset_) return;
  syncing_ = true;
  const bool shifted = offset != offset_;
  offset_ = offset;
  model_->SetWindow(first, capacity);
  view_->verticalHeader()->setOffset(offset_);
  if (shifted) view_->viewport()->update();  // every row moved by the offset
  syncing_ = false;
  SyncSelection();
}

void TDasmListing::SyncSelection() {
  QItemSelectionModel* sel = view_->selectionModel();
  const QModelIndex current = sel->currentIndex();
  if (current.isValid()) column_ = current.column();
  const QModelIndex want = IndexOf(grid_.Row(), column_);
  syncing_ = true;
  int first = 0, last = 0;
  SelectedRows(first, last);
  if (first != last) {
    // The part of the range in the window, and the current cell if it is there.
    const int top = std::max(first - 1 - model_->First(), 0);
    const int bottom = std::min(last - 1 - model_->First(), model_->rowCount() - 1);
    QItemSelection range;
    if (top <= bottom) range.select(model_->index(top, 0), model_->index(bottom, model_->columnCount() - 1));
    if (want.isValid())
      sel->setCurrentIndex(want, QItemSelectionModel::NoUpdate);
    else if (current.isValid())
      sel->clearCurrentIndex();
    sel->select(range, QItemSelectionModel::ClearAndSelect);
  } else if (!want.isValid()) {
    if (current.isValid() || sel->hasSelection()) sel->clear();
  } else if (current != want || sel->selectedIndexes().size() != model_->columnCount() ||
             !sel->isRowSelected(want.row(), QModelIndex())) {
    sel->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  syncing_ = false;
}

void TDasmListing::RowCountChanged() {
  anchor_ = -1;
  syncing_ = true;
  model_->RowCountChanged();
  syncing_ = false;
  Relayout();
}

void TDasmListing::RowsChanged(int firstGridRow, int lastGridRow) {
  const int before = model_->Rows();
  syncing_ = true;
  model_->RowsChanged(firstGridRow, lastGridRow);
  syncing_ = false;
  if (model_->Rows() != before) Relayout();
}

void TDasmListing::ShowCurrent(bool scroll) {
  const int row = grid_.Row();
  if (scroll) {
    // The header row (after a search backwards past the first row) is not a
    // listing row: nothing is selected, the listing shows its top.
    if (row < 1 || row > model_->Rows())
      bar_->setValue(0);
    else
      ScrollTo(row);
  }
  SyncSelection();
}

void TDasmListing::ScrollTo(int gridRow) {
  const int row = gridRow - 1;
  const int top = bar_->value();  // the top row wholly on screen
  const int page = PageRows();
  if (row < top)
    bar_->setValue(row);
  else if (row > top + page - 1)
    bar_->setValue(row - page + 1);
}

void TDasmListing::UserChose(const QModelIndex& index) {
  column_ = index.column();
  const bool extend = extend_ || (QApplication::keyboardModifiers() & Qt::ShiftModifier);
  Choose(model_->First() + index.row() + 1, extend);
}

void TDasmListing::Choose(int gridRow, bool extend) {
  if (!extend)
    anchor_ = -1;
  else if (anchor_ < 0)
    anchor_ = grid_.Row();
  if (gridRow != grid_.Row()) emit RowChosen(gridRow);
  SyncSelection();
}

QString TDasmListing::TooltipAt(const QPoint& viewportPos) const {
  const QModelIndex index = view_->indexAt(viewportPos);
  const QString text = index.isValid() ? index.data().toString() : QString();
  // The delegate's margins on both sides of the text.
  const int margin = 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) + 2;
  if (text.isEmpty() || view_->fontMetrics().horizontalAdvance(text) <= view_->visualRect(index).width() - margin)
    return {};
  return text;
}

void TDasmListing::ResetAnchor() {
  anchor_ = -1;
  SyncSelection();
}

void TDasmListing::SelectedRows(int& first, int& last) const {
  first = last = grid_.Row();
  if (anchor_ >= 0) {
    first = std::min(anchor_, grid_.Row());
    last = std::max(anchor_, grid_.Row());
  }
}

void TDasmListing::ShowJumpTarget() {
  const int row = grid_.Row() - 1;
  if (row < 0 || row >= model_->Rows()) {
    ShowCurrent(true);
    return;
  }
  const int page = PageRows();
  const int context = page / 3;
  const int top = bar_->value();
  const int at = row - top;
  // Already on screen with as much context above and below: it stays.
  if (at < context || at >= page - context) bar_->setValue(std::max(row - context, 0));
  SyncSelection();
}

void TDasmListing::FillWidth() {
  QHeaderView* h = view_->horizontalHeader();
  if (h->count() < 3 || filling_) return;
  int others = 0;
  for (int c = 0; c < h->count(); ++c)
    if (c != 2) others += h->sectionSize(c);
  const int want = std::max(view_->viewport()->width() - others, h->minimumSectionSize() * 8);
  if (h->sectionSize(2) == want) return;
  filling_ = true;
  h->resizeSection(2, want);
  filling_ = false;
}

bool TDasmListing::MoveKey(int key, Qt::KeyboardModifiers mods) {
  const int rows = model_->Rows();
  if (rows <= 0) return false;
  const bool ctrl = mods & Qt::ControlModifier;
  const int current = grid_.Row() - 1;
  const int page = view_->viewport()->height() / RowHeight();
  int target;
  switch (key) {
    case Qt::Key_Up:
      target = current - 1;
      break;
    case Qt::Key_Down:
      target = current + 1;
      break;
    case Qt::Key_PageUp:
      target = current - page;
      break;
    case Qt::Key_PageDown:
      target = current + page;
      break;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (!ctrl) {
        // The column changes, on the current row: on screen first.
        if (current >= 0 && current < rows) ShowCurrent(true);
        return false;
      }
      target = key == Qt::Key_Home ? 0 : rows - 1;
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (current >= 0 && current < rows) ShowCurrent(true);
      return false;
    default:
      return false;
  }
  // With no current row, any move goes to the first.
  if (current < 0 || current >= rows)
    target = 0;
  else if (key == Qt::Key_Up || key == Qt::Key_Down)
    target = target < 0 || target >= rows ? current : target;
  else
    target = std::clamp(target, 0, rows - 1);
  Choose(target + 1, mods & Qt::ShiftModifier);
  ShowCurrent(true);
  return true;
}
