/*
 * Turns the dialog's options into one scan of the grid and moves the current row to the hit.
 * FindRow only looks; btnSearchClick reports a miss or makes the jump, and the window is told
 * last, once the grid holds the new row.
 */
#include "workspace/SearchForm.h"

#include "base/TextConv.h"
#include "listing/Grid.h"
#include "workspace/Messages.h"
#include "workspace/Window.h"

TfrmSearch::TfrmSearch(TDasmGrid& grid, IMainWindow& win) : grid_(grid), win_(win) {}

std::string TfrmSearch::Needle() const { return cbCaseSens ? edtSearch : conv::UpperAscii(edtSearch); }

int TfrmSearch::FindRow() const {
  const std::string needle = Needle();
  // An empty needle is contained in nothing.
  if (needle.empty()) return -1;
  const bool cols[TDasmGrid::ColCount] = {cbSearchOffsets, cbSearchByteCode, cbSearchDis, cbSearchComments};
  if (!cbSearchOffsets && !cbSearchByteCode && !cbSearchDis && !cbSearchComments) return -1;
  // The current row itself is left out, so a repeat moves on: at row 5 of 20, forward scans 6 to
  // 19.
  const int current = grid_.Row();
  // Backwards down to the header row, which is examined like any other.
  if (cbBackwards) return current - 1 >= 0 ? grid_.FindRow(needle, !cbCaseSens, cols, current - 1, 0) : -1;
  const int end = grid_.RowCount() - 1;
  return current + 1 <= end ? grid_.FindRow(needle, !cbCaseSens, cols, current + 1, end) : -1;
}

void TfrmSearch::btnSearchClick() {
  const int hit = FindRow();
  if (hit < 0) {
    win_.ShowInfo(MsgNotFound(Needle()));
    return;
  }
  // Called first, while Row() still gives the row being left.
  if (OnJump) OnJump(grid_.Row(), hit);
  grid_.SetRow(hit);
  win_.CurrentRowJumped();
}

void TfrmSearch::Button1Click() { win_.HideDialog(TDialog::Search); }
