/*
 * Computes the window's outer rectangle, frame included, against the owner's frame and the
 * screen's free area, then applies it. Qt's resize takes the size without the frame and move takes
 * the frame's corner, so the margins are added for fitting and taken off for resizing.
 */
#include "app/WindowPlacement.h"

#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void PlaceBeside(QWidget* window, const QWidget* owner, int minWidth) {
  const QScreen* screen = owner->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = owner->frameGeometry();
  // Before its first show a window has no frame yet: the owner's stands for
  // it, so the window fits as it will be drawn.
  QSize margins = window->frameGeometry().size() - window->size();
  if (margins.isNull()) margins = frame.size() - owner->size();
  QSize outer = window->size() + margins;
  const int roomRight = area.right() - frame.right();
  const int roomLeft = frame.left() - area.left();
  const int room = std::max(roomRight, roomLeft);
  // With 400 pixels of room, margins of 10 and a minimum of 300, a window 500 wide outside is
  // resized to 390, which fills the room exactly.
  if (outer.width() > room && room - margins.width() >= std::max(minWidth, window->minimumWidth())) {
    window->resize(room - margins.width(), window->height());
    outer.setWidth(room);
  }
  QRect r(QPoint(0, 0), outer);
  if (roomRight >= roomLeft)
    r.moveLeft(frame.right() + 1);
  else
    r.moveRight(frame.left() - 1);
  r.moveTop(frame.top());
  // Left is corrected after right and top after bottom, so a window larger than the screen keeps
  // its top left corner visible.
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.top() < area.top()) r.moveTop(area.top());
  window->move(r.topLeft());
}
