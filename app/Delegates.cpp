/*
 * Both delegates paint from a copy of the option, since the one passed in is const.
 */
#include "app/Delegates.h"

#include <QPainter>

#include "app/Colours.h"

void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  opt.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, opt, index);
  // Drawn last, over the cell's background: a cell spanning x 0 to 99 gets its line at 98 and 99.
  painter->fillRect(QRect(opt.rect.right() - 1, opt.rect.top(), 2, opt.rect.height()), colours::kGridLine);
}

void TPlainDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  opt.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, opt, index);
}
