/*
 * Paints the view buttons' icons on demand through a QIcon engine. Qt enters by paint or by
 * pixmap, which hands paint a transparent surface; paint sets up the coordinates and Draw picks
 * the shapes for the panel. The panel is the engine's whole state, so a clone needs nothing else.
 */
#include "app/ViewIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include "app/Colours.h"

namespace {

// Drawn from shapes on a 20 by 20 grid at whatever size the tool bar asks
// for (a scale-2 screen too), so the icon is never a blown-up bitmap.
class TViewIconEngine : public QIconEngine {
 public:
  explicit TViewIconEngine(TPanel panel) : panel_(panel) {}

  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // The grid is fitted to the shorter side and centred: in a 32 by 24 rectangle side is 24, the
    // origin moves 4 to the right and one grid unit is 1.2 pixels.
    const double side = std::min(rect.width(), rect.height());
    p->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
    p->scale(side / 20.0, side / 20.0);
    if (mode == QIcon::Disabled) p->setOpacity(0.4);
    Draw(*p);
    p->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    // A new pixmap's content is undefined, so it must be cleared before shapes that leave the
    // corners uncovered are drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }

  QIconEngine* clone() const override { return new TViewIconEngine(panel_); }

 private:
  void Draw(QPainter& p) const {
    const QPen outline(QColor(0x40, 0x40, 0x40), 1.0);
    switch (panel_) {
      case TPanel::Debugger: {  // a listing: address column and code lines
        p.setPen(outline);
        p.setBrush(colours::kCream);
        // A pen one unit wide is centred on the edge, so an edge at 2.5 covers 2 to 3 and the
        // fills inside start at 3.
        p.drawRect(QRectF(2.5, 2.5, 15, 15));
        p.fillRect(QRectF(3, 3, 14, 3), colours::kSilver);
        for (int y = 8; y <= 15; y += 2) {
          p.fillRect(QRectF(4, y, 4, 1), colours::kNavy);
          p.fillRect(QRectF(10, y, 2 + (y * 3) % 6, 1), Qt::black);
        }
        // Drawn after the code lines, so that it covers the one at y = 12.
        p.fillRect(QRectF(3, 11, 14, 2), QColor(0x33, 0x66, 0xCC));
        break;
      }
      case TPanel::Headers: {  // a page with a header block on top
        p.setPen(outline);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 11, 17));
        p.fillRect(QRectF(5, 2, 10.5, 5), QColor(0x30, 0x80, 0x30));
        QFont f = p.font();
        // The size is in grid units, because the painter is already scaled: on a 40 pixel icon the
        // font is 8 pixels high.
        f.setPixelSize(4);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(5, 2, 10.5, 5), Qt::AlignCenter, QStringLiteral("PE"));
        for (int y = 9; y <= 16; y += 2) p.fillRect(QRectF(6, y, 8, 1), colours::kNavy);
        break;
      }
      case TPanel::Hex: {  // rows of digits
        p.setPen(Qt::NoPen);
        for (int y = 3; y <= 15; y += 4)
          for (int x = 2; x <= 14; x += 4) p.fillRect(QRectF(x, y, 3, 2), colours::kNavy);
        break;
      }
      case TPanel::Sections: {  // stacked section blocks
        const QColor fill[] = {QColor(0xCC, 0x55, 0x33), QColor(0xDD, 0xAA, 0x22), QColor(0x33, 0x88, 0xCC)};
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.0));
        for (int k = 0; k < 3; ++k) {
          p.setBrush(fill[k]);
          // Each block starts where the one above ends, at 2.5, 7.5 and 12.5. The last one's right
          // edge is at 19.5, so with its outline it just reaches the edge of the grid.
          p.drawRect(QRectF(2.5 + k * 2, 2.5 + k * 5, 13, 5));
        }
        break;
      }
    }
  }

  TPanel panel_;
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon ViewIcon(TPanel panel) { return QIcon(new TViewIconEngine(panel)); }
