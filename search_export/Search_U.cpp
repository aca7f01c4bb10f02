/*
 * Finds the next grid row whose ticked columns contain the search text and moves the grid there.
 * btnSearchClick calls FindRow, which walks up or down from the current row and tests each with
 * RowHits. Without case sensitivity both sides are folded to ASCII capitals: the needle once in
 * Needle, the cells as they are compared.
 */
#include "search_export/Search_U.h"

#include <cstring>

#include "disassembler/TextConv.h"
#include "workspace/core/Grid.h"
#include "workspace/core/Window.h"

TfrmSearch::TfrmSearch(TDasmGrid& grid, IMainWindow& win) : grid_(grid), win_(win) {}

std::string TfrmSearch::Needle() const { return cbCaseSens ? edtSearch : conv::UpperAscii(edtSearch); }

namespace {
// Bytes outside a to z pass unchanged, so accented letters still have to match exactly.
inline char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// needle is already folded. Short cells are folded into a stack buffer and
// searched there; longer ones are compared folding byte by byte.
bool ContainsFolded(std::string_view hay, std::string_view needle) {
  // Also keeps the needle within the stack buffer's length on the short path.
  if (needle.size() > hay.size()) return false;
  constexpr std::size_t kBuf = 256;
  if (hay.size() <= kBuf) {
    char buf[kBuf];
    for (std::size_t i = 0; i < hay.size(); ++i) buf[i] = FoldAscii(hay[i]);
    return std::string_view(buf, hay.size()).find(needle) != std::string_view::npos;
  }
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && FoldAscii(hay[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}
}  // namespace

bool TfrmSearch::RowHits(int row, std::string_view needle) const {
  // The flags stand in the grid's column order, because c indexes both cols and the cells.
  const bool cols[TDasmGrid::ColCount] = {cbSearchOffsets, cbSearchByteCode, cbSearchDis, cbSearchComments};
  char buf[TDasmGrid::kPackedTextMax];
  for (int c = 0; c < TDasmGrid::ColCount; ++c) {
    if (!cols[c]) continue;
    std::string_view cell = grid_.CellTo(c, row, buf);
    if (cell.size() < needle.size()) continue;
    bool hit = cbCaseSens ? cell.find(needle) != std::string_view::npos : ContainsFolded(cell, needle);
    if (hit) return true;
  }
  return false;
}

int TfrmSearch::FindRow() const {
  const std::string needle = Needle();
  // An empty needle is contained in nothing.
  if (needle.empty()) return -1;
  if (!cbSearchOffsets && !cbSearchByteCode && !cbSearchDis && !cbSearchComments) return -1;
  // The search starts beside the current row and does not wrap, so repeated clicks step from hit
  // to hit and the current row itself is not tested.
  const int current = grid_.Row();
  if (cbBackwards) {
    // Down to the header row, which is examined like any other.
    for (int r = current - 1; r >= 0; --r)
      if (RowHits(r, needle)) return r;
  } else {
    const int end = grid_.RowCount() - 1;
    for (int r = current + 1; r <= end; ++r)
      if (RowHits(r, needle)) return r;
  }
  return -1;
}

void TfrmSearch::btnSearchClick() {
  const int hit = FindRow();
  if (hit < 0) {
    win_.ShowInfo("'" + Needle() + "' was not found.");
    return;
  }
  // Runs before SetRow, while grid_.Row() still gives the row being left.
  if (OnJump) OnJump(grid_.Row(), hit);
  grid_.SetRow(hit);
  win_.GridCurrentRowChanged();
}

void TfrmSearch::Button1Click() { win_.HideSearchDialog(); }
