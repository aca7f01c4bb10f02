/*
 * Draws the open file as a scrolling hex dump and turns keys and clicks into cursor moves. Neither
 * the bytes nor the cursor are kept here: both are read from the logic object when needed. Cursor
 * moves go through MoveTo, which clamps the offset, stores it in the logic and calls Refresh; that
 * sets the scroll range, brings the cursor's row into sight and asks for a repaint. The bar's
 * value is an int while rows are 64-bit, so TopRow, UpdateBar and Refresh must compute the same
 * scale.
 */
#include "app/HexView.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include "app/QtText.h"
#include "document/BytePatch.h"
#include "workspace/MainForm.h"

namespace {
// The scroll bar counts rows in an int: past that many, a step of the bar is several rows.
constexpr std::uint64_t kBarMax = 1u << 30;
constexpr int kHexColumn = 10;  // characters before the first byte
}  // namespace

THexView::THexView(TfrmMain& frm, QLabel* status, QWidget* parent)
    : QAbstractScrollArea(parent), frm_(frm), status_(status) {
  setObjectName(QStringLiteral("hexView"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  setFont(mono);
  // Measured after setFont, since painting and hit-testing both place columns by this width; at
  // least 1, because mousePressEvent divides by it.
  charWidth_ = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(1);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewport()->update(); });
  Refresh();
}

int THexView::RowHeight() const { return fontMetrics().height(); }

// Rounds up, so a short last row counts: 17 bytes give (17 + 15) / 16 = 2 rows. No mapped file
// gives 0.
std::uint64_t THexView::Rows() const {
  const TBinFile& image = frm_.Image();
  return image.MappedView ? (image.MappedSize() + 15) / 16 : 0;
}

int THexView::PageRows() const { return std::max(1, viewport()->height() / RowHeight()); }

// Undoes the scaling of UpdateBar: with 1.25 * 2^30 rows the scale rounds up to 2, and bar value 5
// means row 10.
std::uint64_t THexView::TopRow() const {
  const std::uint64_t rows = Rows();
  const std::uint64_t scale = rows > kBarMax ? (rows + kBarMax - 1) / kBarMax : 1;
  return static_cast<std::uint64_t>(verticalScrollBar()->value()) * scale;
}

void THexView::UpdateBar() {
  const std::uint64_t rows = Rows();
  const std::uint64_t scale = rows > kBarMax ? (rows + kBarMax - 1) / kBarMax : 1;
  const std::uint64_t page = static_cast<std::uint64_t>(PageRows());
  // Rounded up so the file's end can be reached: 100 rows, a page of 30 and scale 1 give 70, which
  // shows rows 70 to 99.
  const std::uint64_t last = rows > page ? (rows - page + scale - 1) / scale : 0;
  verticalScrollBar()->setRange(0, static_cast<int>(last));
  verticalScrollBar()->setPageStep(static_cast<int>(std::min<std::uint64_t>(page / scale + 1, kBarMax)));
}

void THexView::Refresh() {
  UpdateBar();
  // The cursor's row on screen.
  const std::uint64_t row = frm_.HexOffset() / 16, top = TopRow();
  const std::uint64_t page = static_cast<std::uint64_t>(PageRows());
  if (row < top || row >= top + page) {
    const std::uint64_t rows = Rows();
    const std::uint64_t scale = rows > kBarMax ? (rows + kBarMax - 1) / kBarMax : 1;
    // A cursor out of sight is placed a third of a page down: row 500 with a page of 30 puts row
    // 490 on top. UpdateBar has to run before this, because setValue clamps to the bar's range.
    const std::uint64_t want = row > page / 3 ? row - page / 3 : 0;
    verticalScrollBar()->setValue(static_cast<int>(want / scale));
  }
  if (status_) status_->setText(qtext::Latin(frm_.HexStatus()));
  viewport()->update();
}

void THexView::MoveTo(std::uint64_t offset) {
  const TBinFile& image = frm_.Image();
  // An empty file has no last byte, and size - 1 below would wrap round.
  if (!image.MappedView || image.MappedSize() == 0) return;
  frm_.SetHexOffset(std::min<std::uint64_t>(offset, image.MappedSize() - 1));
  Refresh();
}

void THexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateBar();
}

void THexView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  p.fillRect(viewport()->rect(), pal.base());
  const TBinFile& image = frm_.Image();
  if (!image.MappedView) return;
  const std::uint64_t size = image.MappedSize();
  const int h = RowHeight(), ascent = fontMetrics().ascent();
  const std::uint64_t top = TopRow();
  const QColor patched(0xCC, 0x00, 0x00);
  // One row more than PageRows, to fill the partly visible strip at the bottom.
  for (int r = 0; r <= PageRows(); ++r) {
    const std::uint64_t offset = (top + static_cast<std::uint64_t>(r)) * 16;
    if (offset >= size) break;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(16, size - offset));
    const int y = r * h;
    p.setPen(pal.color(QPalette::Text));
    p.drawText(0, y + ascent, qtext::Latin(HexDumpRow(offset, image.MappedView + offset, count).substr(0, 8)));
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint64_t at = offset + k;
      const std::uint8_t b = image.MappedView[at];
      // Byte 8 starts at character 10 + 24 + 1 = 35, after the extra gap between the halves; the
      // ASCII column starts at 60. mousePressEvent reverses this layout, so the two must change
      // together.
      const int hx = (kHexColumn + static_cast<int>(k) * 3 + (k >= 8 ? 1 : 0)) * charWidth_;
      const int ax = (kHexColumn + 16 * 3 + 2 + static_cast<int>(k)) * charWidth_;
      if (at == frm_.HexOffset()) {
        p.fillRect(hx, y, 2 * charWidth_, h, pal.highlight());
        p.fillRect(ax, y, charWidth_, h, pal.highlight());
      }
      p.setPen(at == frm_.HexOffset() ? pal.color(QPalette::HighlightedText)
               : frm_.BytePatched(at) ? patched
                                      : pal.color(QPalette::Text));
      const char hex[3] = {"0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15], 0};
      p.drawText(hx, y + ascent, QString::fromLatin1(hex));
      const QChar c = b >= 0x20 && b < 0x7F ? QChar(b) : QChar(u'.');
      p.drawText(ax, y + ascent, QString(c));
    }
  }
}

void THexView::keyPressEvent(QKeyEvent* event) {
  const std::uint64_t at = frm_.HexOffset();
  const std::uint64_t page = 16ull * static_cast<std::uint64_t>(PageRows());
  switch (event->key()) {
    case Qt::Key_Left:
      MoveTo(at ? at - 1 : 0);
      break;
    case Qt::Key_Right:
      MoveTo(at + 1);
      break;
    case Qt::Key_Up:
      MoveTo(at >= 16 ? at - 16 : at);
      break;
    case Qt::Key_Down:
      MoveTo(at + 16);
      break;
    case Qt::Key_PageUp:
      // Near the top the cursor goes to the first row but keeps its column: offset 37 gives 37 %
      // 16 = 5.
      MoveTo(at >= page ? at - page : at % 16);
      break;
    case Qt::Key_PageDown:
      MoveTo(at + page);
      break;
    case Qt::Key_Home:
      MoveTo(event->modifiers() & Qt::ControlModifier ? 0 : at - at % 16);
      break;
    case Qt::Key_End:
      MoveTo(event->modifiers() & Qt::ControlModifier ? UINT64_MAX : at - at % 16 + 15);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void THexView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int col = pos.x() / charWidth_;
  const std::uint64_t row = TopRow() + static_cast<std::uint64_t>(pos.y() / RowHeight());
  int byte = -1;
  if (col >= kHexColumn + 16 * 3 + 2 && col < kHexColumn + 16 * 3 + 2 + 16) {
    byte = col - (kHexColumn + 16 * 3 + 2);
  } else if (col >= kHexColumn) {
    const int c = col - kHexColumn;
    // Column 35 gives c = 25 and byte 8; the gap at c = 24 also counts as byte 8. Column 59, just
    // before the ASCII, gives 16 and is refused below.
    byte = c >= 8 * 3 + 1 ? 8 + (c - 8 * 3 - 1) / 3 : c / 3;
  }
  if (byte >= 0 && byte < 16) MoveTo(row * 16 + static_cast<std::uint64_t>(byte));
  setFocus();
}
