#include <algorithm>

#include "base/TextConv.h"
#include "pe/Messages.h"
#include "workspace/MainForm.h"

void TfrmMain::actFollowExecute() {
  switch (doc_.Follow()) {
    case TFollowResult::FileLost:
      win_.ShowError(kMsgFileChanged);
      break;
    case TFollowResult::OutOfRange:
      win_.ShowError(kMsgAddressOutOfRange);
      break;
    case TFollowResult::NoTarget:
    case TFollowResult::Jumped:
      break;
  }
}

void TfrmMain::actBackExecute() { doc_.Back(); }

void TfrmMain::actForwardExecute() { doc_.Forward(); }

void TfrmMain::actReferencesExecute() {
  referencesRow_ = doc_.Grid().Row();
  referencesTarget_.clear();
  referenceRows_ = doc_.RowsReferring(referencesRow_);
  win_.ShowDialog(TDialog::References);
}

void TfrmMain::ReferenceChosen(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= referenceRows_.size()) return;
  const int row = referenceRows_[static_cast<std::size_t>(index)];
  if (row >= doc_.Grid().RowCount()) return;
  doc_.JumpTo(row);
}

// One wheel notch: half a page away from the ends, then the listing's own
// one-row step. The jump never goes negative, so a listing that shows a
// single row still moves.
void TfrmMain::lsvDasmMouseWheelDown() {
  const int v = win_.VisibleRowCount();
  const TDasmGrid& grid = doc_.Grid();
  const int before = grid.Row();
  int row = before;
  if (row + v < grid.RowCount()) row += std::max(v / 2 - 1, 0);
  if (row < grid.RowCount() - 1) ++row;
  if (row == before) return;
  doc_.MoveTo(row);
}

void TfrmMain::lsvDasmMouseWheelUp() {
  const int v = win_.VisibleRowCount();
  const int before = doc_.Grid().Row();
  int row = before;
  if (row - v > 0) row -= std::max(v / 2 - 1, 0);
  if (row > 1) --row;  // the header row is not reached by the wheel
  if (row == before) return;
  doc_.MoveTo(row);
}

void TfrmMain::actAddCommentExecute() {
  // Row 0 holds the column titles: a listing without a word has no row to comment.
  if (doc_.Grid().Row() < 1) return;
  // The prompt shows the row's comment to edit; a cancelled one keeps it, an
  // emptied one removes it.
  std::string text = doc_.Grid().Cell(3, doc_.Grid().Row());
  if (!win_.AskText("Add Comment...", "Please enter the comment you would like to add", text)) return;
  doc_.SetComment(doc_.Grid().Row(), text);
}

void TfrmMain::CopyValue(TListView list, bool asDecimal) {
  const TNameValueRows& rows = list == TListView::Headers ? doc_.HeaderRows() : doc_.SectionRows();
  const int sel = win_.SelectedRow(list);
  if (sel < 0 || static_cast<std::size_t>(sel) >= rows.size()) return;
  const std::string& value = rows[static_cast<std::size_t>(sel)].Value;
  // Headings ("------------>") and names without digits are not values.
  if (value.empty() || !conv::HasDecimalDigit(value)) return;
  if (asDecimal)
    win_.SetClipboardText(std::to_string(conv::HexToUInt32(value)));
  else
    win_.SetClipboardText(value);
}

void TfrmMain::CopyValue1Click() { CopyValue(TListView::Headers, false); }
void TfrmMain::CopyValueasDecimal1Click() { CopyValue(TListView::Headers, true); }
void TfrmMain::mnuSectionCopyClick() { CopyValue(TListView::Sections, false); }
void TfrmMain::CopyValueasDecimal2Click() { CopyValue(TListView::Sections, true); }
