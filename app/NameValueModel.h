// A header view's name/value rows as a two-column table model.
#pragma once

#include <QAbstractTableModel>

#include "listing/HeaderRows.h"

class TNameValueModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TNameValueModel(const TNameValueRows& rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The rows changed: show them again.
  void Reload();

 private:
  const TNameValueRows& rows_;
  int count_ = 0;
};
