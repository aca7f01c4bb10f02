// The window's colours, for painting and for the style sheets alike.
#pragma once

#include <QColor>
#include <QString>

namespace colours {

inline const QColor kCream(0xFF, 0xFB, 0xF0);
inline const QColor kSilver(0xC0, 0xC0, 0xC0);
inline const QColor kNavy(0x00, 0x00, 0x80);
inline const QColor kGridLine(0x90, 0x90, 0x90);
inline const QColor kHover(0xE8, 0xE0, 0xC8);

// "#RRGGBB", as a style sheet writes it.
inline QString Css(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

}  // namespace colours
