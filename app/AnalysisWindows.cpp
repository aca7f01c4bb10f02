/*
 * Shows one of three lists in a tool window with a filter line, a table and buttons, while the
 * main form supplies the rows. A changed filter or a click on a column header ends in Refresh,
 * which asks for the filtered and sorted rows and rebuilds the table. Table row r and items_[r]
 * belong together: CurrentItem uses this to turn the selected row into the item number that is
 * handed back when the user chooses an entry or asks for its references.
 */
#include "app/AnalysisWindows.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/QtText.h"
#include "workspace/ErrorHandler.h"
#include "workspace/MainForm.h"

namespace {
// Also the stem of the object names: for the strings the window is frmStrings and its list
// lsvStrings. Renaming a title therefore renames the widgets.
const char* Title(TAnalysisList list) {
  switch (list) {
    case TAnalysisList::Functions:
      return "Functions";
    case TAnalysisList::Strings:
      return "Strings";
    case TAnalysisList::Imports:
      return "Imports";
  }
  return "";
}
}  // namespace

TAnalysisWindow::TAnalysisWindow(QWidget* parent, TfrmMain& frm, TAnalysisList list)
    : QDialog(parent), frm_(frm), kind_(list) {
  setObjectName(QStringLiteral("frm") + QLatin1String(Title(list)));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("edtFilter"));
  filter_->setPlaceholderText(QStringLiteral("Filter: a part of any column"));
  filter_->setClearButtonEnabled(true);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("lsv") + QLatin1String(Title(list)));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->header()->setStretchLastSection(true);
  list_->header()->setSectionsClickable(true);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  references_ = new QPushButton(QStringLiteral("&References"), this);
  references_->setObjectName(QStringLiteral("btnReferences"));
  references_->setToolTip(QStringLiteral("List the rows that reach the entry (Ctrl+R)"));
  // Push buttons in a QDialog are auto-default, so Return in the filter would press one as well as
  // choose the entry.
  references_->setAutoDefault(false);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAutoDefault(false);
  // Hiding keeps the filter, the sort order and the rows for the next time the window is shown.
  connect(close, &QPushButton::clicked, this, &QDialog::hide);

  connect(filter_, &QLineEdit::textChanged, this, [this] { Refresh(); });
  // Return in the filter goes to the list's current entry.
  connect(filter_, &QLineEdit::returnPressed, this, [this] {
    // Read before the command runs, so that a Refresh on the way cannot change which entry is
    // meant; it is -1 when there is none.
    const int item = CurrentItem();
    RunCommand(frm_.Window(), [&] { frm_.AnalysisItemChosen(kind_, item); });
  });
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem*) {
    const int item = CurrentItem();
    RunCommand(frm_.Window(), [&] { frm_.AnalysisItemChosen(kind_, item); });
  });
  const auto references = [this] {
    const int item = CurrentItem();
    RunCommand(frm_.Window(), [&] { frm_.AnalysisItemReferences(kind_, item); });
  };
  connect(references_, &QPushButton::clicked, this, references);
  auto* refKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
  connect(refKey, &QShortcut::activated, this, references);
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // Compared with the old sort column, so this must come before the assignment. From -1, a click
    // on column 2 sorts ascending, a second one descending, and a click on column 0 ascending
    // again.
    descending_ = column == sortColumn_ ? !descending_ : false;
    sortColumn_ = column;
    Refresh();
  });

  auto* top = new QHBoxLayout;
  top->addWidget(filter_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(references_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  resize(list == TAnalysisList::Strings ? 720 : 560, 360);
}

int TAnalysisWindow::CurrentItem() const {
  // With no current item the index is -1, and so is the result.
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  return row >= 0 && static_cast<std::size_t>(row) < items_.size() ? items_[static_cast<std::size_t>(row)] : -1;
}

void TAnalysisWindow::Refresh() {
  if (!frm_.Image().IsOpen) {
    list_->clear();
    items_.clear();
    setWindowTitle(QLatin1String(Title(kind_)));
    return;
  }
  // Must be read before the list is cleared, which drops the current item.
  const int keep = CurrentItem();
  std::string filter;
  qtext::FromWindowText(filter_->text(), filter);
  TListRows rows;
  RunCommand(frm_.Window(), [&] { rows = frm_.AnalysisRows(kind_, filter, sortColumn_, descending_); });
  list_->setUpdatesEnabled(false);
  list_->clear();
  QStringList headers;
  for (const std::string& h : rows.Headers) headers << qtext::WindowText(h);
  list_->setHeaderLabels(headers);
  list_->header()->setSortIndicatorShown(sortColumn_ >= 0);
  if (sortColumn_ >= 0)
    list_->header()->setSortIndicator(sortColumn_, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.Cells.size()));
  QTreeWidgetItem* current = nullptr;
  for (std::size_t r = 0; r < rows.Cells.size(); ++r) {
    QStringList cells;
    for (const std::string& c : rows.Cells[r]) cells << qtext::WindowText(c);
    auto* item = new QTreeWidgetItem(cells);
    // keep is an item number, not a row, so the entry stays selected when a new order moves it
    // from row 5 to row 0. If the filter has removed it, the first row is selected below.
    if (rows.Items[r] == keep) current = item;
    items << item;
  }
  list_->addTopLevelItems(items);
  // Moved only after the loop, which still reads rows.Items, and before a current item is set, so
  // that rows and numbers match again by then.
  items_ = std::move(rows.Items);
  // The last column is left out because it stretches: of 4 columns, 0 to 2 are fitted.
  for (int c = 0; c + 1 < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
  if (current)
    list_->setCurrentItem(current);
  else if (!items.isEmpty())
    list_->setCurrentItem(items.front());
  list_->setUpdatesEnabled(true);
  // Counts the rows that passed the filter, as in "Strings (12)".
  setWindowTitle(QStringLiteral("%1 (%2)").arg(QLatin1String(Title(kind_))).arg(items.size()));
}
