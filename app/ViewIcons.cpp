#include "app/ViewIcons.h"

#include <QPainter>
#include <QPixmap>

#include "app/Colours.h"

QIcon ViewIcon(TPanel panel) {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  switch (panel) {
    case TPanel::Debugger: {  // a listing: address column and code lines
      p.fillRect(2, 2, 16, 16, colours::kCream);
      p.setPen(QColor(0x40, 0x40, 0x40));
      p.drawRect(2, 2, 15, 15);
      p.fillRect(3, 3, 14, 3, colours::kSilver);
      for (int y = 8; y <= 15; y += 2) {
        p.fillRect(4, y, 4, 1, colours::kNavy);
        p.fillRect(10, y, 2 + (y * 3) % 6, 1, Qt::black);
      }
      p.fillRect(3, 11, 14, 2, QColor(0x33, 0x66, 0xCC));
      break;
    }
    case TPanel::Headers: {  // a page with a header block on top
      p.setPen(QColor(0x40, 0x40, 0x40));
      p.setBrush(Qt::white);
      p.drawRect(4, 1, 12, 17);
      p.fillRect(5, 2, 11, 5, QColor(0x30, 0x80, 0x30));
      p.setPen(Qt::white);
      p.drawText(QRect(5, 1, 11, 7), Qt::AlignCenter, QStringLiteral("PE"));
      for (int y = 9; y <= 16; y += 2) p.fillRect(6, y, 8, 1, colours::kNavy);
      break;
    }
    case TPanel::Sections: {  // stacked section blocks
      const QColor colours[] = {QColor(0xCC, 0x55, 0x33), QColor(0xDD, 0xAA, 0x22), QColor(0x33, 0x88, 0xCC)};
      p.setPen(QColor(0x30, 0x30, 0x30));
      for (int k = 0; k < 3; ++k) {
        p.setBrush(colours[k]);
        p.drawRect(2 + k * 2, 2 + k * 5, 13, 5);
      }
      break;
    }
  }
  return QIcon(pm);
}
