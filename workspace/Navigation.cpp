#include <algorithm>

#include "base/TextConv.h"
#include "document/Patch.h"
#include "workspace/MainForm.h"

void TfrmMain::RecordJump(int from, int to) {
  if (from != to) History.Record(from);
}

void TfrmMain::JumpTo(int row) {
  RecordJump(lsvDasm.Row(), row);
  lsvDasm.SetRow(row);
  Win.GridJumpedTo();
}

void TfrmMain::actFollowExecute() {
  std::uint64_t address = 0;
  std::uint32_t word = 0;
  const int row = lsvDasm.Row();
  if (!RowAddress(row, address)) return;
  if (!FileWord(address, word)) {
    // The word's page is no longer backed by the file: another program cut it.
    if (Image().ViewLost()) Win.ShowError(kMsgFileChanged);
    return;
  }
  const disasm::TDecoded d = DecodeWord(word, address, nullptr);
  if (!d.HasTarget) return;
  int target = 0;
  if (AddressToRow(d.Target, CodeRange(), lsvDasm.RowCount() - 1, target) != TAddressCheck::Ok) {
    Win.ShowError(kMsgAddressOutOfRange);
    return;
  }
  JumpTo(target);
}

void TfrmMain::actBackExecute() {
  const int row = History.Back(lsvDasm.Row());
  if (row < 0) return;
  lsvDasm.SetRow(row);
  Win.GridJumpedTo();
}

void TfrmMain::actForwardExecute() {
  const int row = History.Forward(lsvDasm.Row());
  if (row < 0) return;
  lsvDasm.SetRow(row);
  Win.GridJumpedTo();
}

std::vector<int> TfrmMain::RowsReferring(int row) const {
  std::uint64_t address = 0;
  if (!RowAddress(row, address)) return {};
  return Targets.RowsTargeting(address, ImageCodeLayout(*CurrentImage).RowBytes);
}

void TfrmMain::actReferencesExecute() {
  ReferencesRow = lsvDasm.Row();
  ReferencesTarget.clear();
  ReferenceRows = RowsReferring(ReferencesRow);
  Win.ShowReferences();
}

void TfrmMain::ReferenceChosen(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= ReferenceRows.size()) return;
  const int row = ReferenceRows[static_cast<std::size_t>(index)];
  if (row >= lsvDasm.RowCount()) return;
  JumpTo(row);
}

// One wheel notch: half a page away from the ends, then the listing's own
// one-row step. The jump never goes negative, so a listing that shows a
// single row still moves.
void TfrmMain::lsvDasmMouseWheelDown() {
  const int v = Win.GridVisibleRows();
  const int before = lsvDasm.Row();
  int row = before;
  if (row + v < lsvDasm.RowCount()) row += std::max(v / 2 - 1, 0);
  if (row < lsvDasm.RowCount() - 1) ++row;
  if (row == before) return;
  lsvDasm.SetRow(row);
  Win.GridCurrentRowChanged();
}

void TfrmMain::lsvDasmMouseWheelUp() {
  const int v = Win.GridVisibleRows();
  const int before = lsvDasm.Row();
  int row = before;
  if (row - v > 0) row -= std::max(v / 2 - 1, 0);
  if (row > 1) --row;  // the header row is not reached by the wheel
  if (row == before) return;
  lsvDasm.SetRow(row);
  Win.GridCurrentRowChanged();
}

void TfrmMain::actAddCommentExecute() {
  // Row 0 holds the column titles: a listing without a word has no row to comment.
  if (lsvDasm.Row() < 1) return;
  // A cancelled prompt gives the empty default: it clears the comment.
  const std::string text = InputBox(Win, "Add Comment...", "Please enter the comment you would like to add", "");
  SetComment(lsvDasm.Row(), text);
}

void TfrmMain::CopyValue(TListView list, bool asDecimal) {
  const TNameValueRows& rows = list == TListView::Headers ? lsvHeaders : lsvSections;
  const int sel = Win.ListSelectedRow(list);
  if (sel < 0 || static_cast<std::size_t>(sel) >= rows.size()) return;
  const std::string& value = rows[static_cast<std::size_t>(sel)].Value;
  // Headings ("------------>") and names without digits are not values.
  if (value.empty() || !conv::HasDecimalDigit(value)) return;
  if (asDecimal)
    Win.SetClipboardText(std::to_string(conv::HexToUInt32(value)));
  else
    Win.SetClipboardText(value);
}

void TfrmMain::CopyValue1Click() { CopyValue(TListView::Headers, false); }
void TfrmMain::CopyValueasDecimal1Click() { CopyValue(TListView::Headers, true); }
void TfrmMain::mnuSectionCopyClick() { CopyValue(TListView::Sections, false); }
void TfrmMain::CopyValueasDecimal2Click() { CopyValue(TListView::Sections, true); }
