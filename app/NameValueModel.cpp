/*
 * Serves name/value rows to Qt views straight from a list owned elsewhere: rows_ is a reference,
 * so that list must outlive the model. count_ is a snapshot of its size, and Reload must run after
 * the list changes for views to learn the new count.
 */
#include "app/NameValueModel.h"

#include "app/QtText.h"

TNameValueModel::TNameValueModel(const TNameValueRows& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), count_(static_cast<int>(rows.size())) {}

int TNameValueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int TNameValueModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

// The row is tested against both the snapshot and the live list: if the list shrinks from 5 rows
// to 3 before Reload, rows 3 and 4 give empty cells instead of a read past the end.
QVariant TNameValueModel::data(const QModelIndex& index, int role) const {
  // The tool tip shows the whole text, should the user narrow the column.
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || index.row() >= count_ ||
      static_cast<std::size_t>(index.row()) >= rows_.size())
    return {};
  const TNameValue& row = rows_[static_cast<std::size_t>(index.row())];
  const std::string& text = index.column() == 0 ? row.Name : row.Value;
  return qtext::WindowText(text);
}

QVariant TNameValueModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return QStringLiteral("Name");
  if (section == 1) return QStringLiteral("Value");
  return {};
}

Qt::ItemFlags TNameValueModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TNameValueModel::Reload() {
  beginResetModel();
  // The count changes only inside the reset, when views have been told to drop their old indexes.
  count_ = static_cast<int>(rows_.size());
  endResetModel();
}
