/*
 * Builds two list windows and refills them from the logic object. Each Refresh clears the tree and
 * adds one item per logic entry in the same order, so an item's position is the link back to its
 * entry: the handlers send that index to the logic. Sorting or filtering the items here would make
 * an index name a different entry. Refresh has to be called again when the logic's rows change, as
 * the windows do not watch for it.
 */
#include "app/ListWindows.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/QtText.h"
#include "base/TextConv.h"
#include "workspace/ErrorHandler.h"
#include "workspace/MainForm.h"

namespace {

// Shared set-up for the two trees. Without root decoration they look like flat tables, and uniform
// row heights let Qt skip measuring every row of a long list. Sorting is left off, as the callers
// rely on insertion order.
QTreeWidget* MakeList(QWidget* parent, const char* name, const QStringList& headers) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setHeaderLabels(headers);
  list->header()->setStretchLastSection(true);
  // The listing's texts line up in its fixed-width font; so do they here.
  list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return list;
}

void Frame(QDialog* w, const char* name) {
  w->setObjectName(name);
  // CustomizeWindowHint drops the default title bar buttons, so only the hints named after it
  // apply.
  w->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  w->setModal(false);
}

}  // namespace

TReferencesWindow::TReferencesWindow(QWidget* parent, TfrmMain& frm) : QDialog(parent), frm_(frm) {
  Frame(this, "frmReferences");
  list_ = MakeList(this, "lsvReferences", {QStringLiteral("Offset"), QStringLiteral("Disassembly")});
  // A double-click or Enter on an entry selects its row in the listing.
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const int index = list_->indexOfTopLevelItem(item);
    RunCommand(frm_.Window(), [&] { frm_.ReferenceChosen(index); });
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  resize(420, 260);
  Refresh();
}

void TReferencesWindow::Refresh() {
  list_->clear();
  // Row 0 holds the column titles: no row asked about yet (or a new file).
  const std::string target = !frm_.ReferencesTarget().empty() ? frm_.ReferencesTarget()
                             : frm_.ReferencesRow() > 0       ? frm_.Doc().Grid().Cell(0, frm_.ReferencesRow())
                                                              : std::string();
  // The logic's own target text comes first, then the offset cell of the row asked about; with
  // neither, the title shows "-".
  setWindowTitle(QStringLiteral("References to %1 (%2)")
                     .arg(target.empty() ? QStringLiteral("-") : qtext::WindowText(target))
                     .arg(frm_.ReferenceRows().size()));
  QList<QTreeWidgetItem*> items;
  for (int row : frm_.ReferenceRows())
    items << new QTreeWidgetItem(
        {qtext::WindowText(frm_.Doc().Grid().Cell(0, row)), qtext::WindowText(frm_.Doc().Grid().Cell(2, row))});
  list_->addTopLevelItems(items);
  list_->resizeColumnToContents(0);
}

TPatchesWindow::TPatchesWindow(QWidget* parent, TfrmMain& frm) : QDialog(parent), frm_(frm) {
  Frame(this, "frmPatches");
  setWindowTitle(QStringLiteral("Patches"));
  list_ = MakeList(this, "lsvPatches",
                   {QStringLiteral("Time"), QStringLiteral("Offset"), QStringLiteral("Before"), QStringLiteral("After"),
                    QStringLiteral("Kind"), QStringLiteral("Line")});
  revert_ = new QPushButton(QStringLiteral("&Revert"), this);
  revert_->setObjectName("btnRevertPatch");
  revert_->setToolTip(QStringLiteral("Write the entry's \"before\" bytes back into the file"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName("btnClosePatches");
  // hide sends no rejected signal, unlike Esc or the title bar's close button, so a slot on
  // rejected does not run for this button.
  connect(close, &QPushButton::clicked, this, &QDialog::hide);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
  // A double-click or Enter on an entry selects its row in the listing.
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const int index = list_->indexOfTopLevelItem(item);
    RunCommand(frm_.Window(), [&] { frm_.PatchChosen(index); });
  });
  connect(revert_, &QPushButton::clicked, this, [this] {
    const int index = list_->indexOfTopLevelItem(list_->currentItem());
    RunCommand(frm_.Window(), [&] { frm_.RevertPatch(index); });
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(revert_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  resize(640, 280);
  // Comes last, since it ends in SelectionChanged, which uses revert_.
  Refresh();
}

void TPatchesWindow::Refresh() {
  // Taken before clear, which drops the current item. The position is kept, not the entry: with
  // index 3 current and three rows left, no row is selected again. With no current item the index
  // is -1.
  const int current = list_->indexOfTopLevelItem(list_->currentItem());
  list_->clear();
  QList<QTreeWidgetItem*> items;
  for (const TPatchEntry& p : frm_.Doc().Notes().Patches())
    items << new QTreeWidgetItem({qtext::WindowText(p.Time), qtext::WindowText(conv::IntToHex(p.Address, 8)),
                                  qtext::WindowText(p.Before), qtext::WindowText(p.After), qtext::WindowText(p.Kind),
                                  qtext::WindowText(p.Line)});
  list_->addTopLevelItems(items);
  // The sixth column, Line, is left out: it stretches to the window's edge.
  for (int c = 0; c < 5; ++c) list_->resizeColumnToContents(c);
  if (current >= 0 && current < list_->topLevelItemCount()) list_->setCurrentItem(list_->topLevelItem(current));
  // Called directly, so the button is right even when refilling the list sends no selection
  // signal.
  SelectionChanged();
}

void TPatchesWindow::SelectionChanged() {
  const int index = list_->indexOfTopLevelItem(list_->currentItem());
  // The index test keeps -1, meaning no current row, away from PatchRevertable.
  revert_->setEnabled(index >= 0 && frm_.Doc().PatchRevertable(index));
}
