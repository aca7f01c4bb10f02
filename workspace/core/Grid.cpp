/*
 * Stores the listing's cells compactly and rebuilds their text on reading. Flags in each row say
 * where a cell lives: addresses and code words as numbers in the row, disassembly in a shared
 * arena, and whatever does not fit those forms in a sparse map keyed by column and row. Writers
 * drop a cell's old map entry before they set a new form, so flags and map stay in step. Row 0 is
 * the header, and its text stays in the map.
 */
#include "workspace/core/Grid.h"

#include <algorithm>

#include "disassembler/TextConv.h"

TDasmGrid::TDasmGrid() = default;

void TDasmGrid::SetRowCount(int count) {
  if (count < 1) count = 1;
  // The fill writes every row next: one allocation instead of a doubling
  // series, and no growth per row. The new rows are empty.
  if (static_cast<std::size_t>(count) > rows_.size()) rows_.resize(static_cast<std::size_t>(count));
  // Lowering the count keeps the stored rows and their text; only the current row is pulled back
  // into range.
  rowCount_ = count;
  if (row_ > rowCount_ - 1) row_ = rowCount_ - 1;
}

void TDasmGrid::SetRow(int row) { row_ = std::clamp(row, 0, rowCount_ - 1); }

TDasmGrid::RowData& TDasmGrid::Ensure(int row) {
  if (static_cast<std::size_t>(row) >= rows_.size()) rows_.resize(static_cast<std::size_t>(row) + 1);
  return rows_[static_cast<std::size_t>(row)];
}

// The view points into buf, the arena or the map, so it holds only until that storage changes. buf
// needs room for 9 characters.
std::string_view TDasmGrid::CellTo(int col, int row, char* buf) const {
  if (row < 0 || col < 0 || col >= ColCount || static_cast<std::size_t>(row) >= rows_.size()) return {};
  const RowData& d = rows_[static_cast<std::size_t>(row)];
  if (d.flags & (kSparse0 << col)) {
    auto it = sparse_.find(Key(col, row));
    return it == sparse_.end() ? std::string_view{} : std::string_view(it->second);
  }
  switch (col) {
    case 0:
      if (!(d.flags & kAddrPacked)) return {};
      if (d.flags & kAddrHigh) {
        // Only the low 32 bits are stored; the flag brings bit 32 back, so addr 0x8000 reads as
        // 100008000.
        conv::PutHex(buf, (std::uint64_t{1} << 32) | d.addr, 9);
        return {buf, 9};
      }
      conv::PutHex(buf, d.addr, 8);
      return {buf, 8};
    case 1:
      if (!(d.flags & kCodePacked)) return {};
      conv::PutHex(buf, d.code, 8);
      return {buf, 8};
    case 2:
      if (!(d.flags & kTextArena)) return {};
      return {arena_.data() + d.textOff, d.textLen};
    default:
      return {};
  }
}

std::string TDasmGrid::Cell(int col, int row) const {
  char buf[kPackedTextMax];
  return std::string(CellTo(col, row, buf));
}

void TDasmGrid::ClearCell(RowData& d, int col, int row) {
  if (d.flags & (kSparse0 << col)) {
    sparse_.erase(Key(col, row));
    d.flags &= static_cast<std::uint8_t>(~(kSparse0 << col));
  }
  if (col == 0) d.flags &= static_cast<std::uint8_t>(~(kAddrPacked | kAddrHigh));
  if (col == 1) d.flags &= static_cast<std::uint8_t>(~kCodePacked);
  if (col == 2) d.flags &= static_cast<std::uint8_t>(~kTextArena);  // arena room stays for reuse
}

void TDasmGrid::PutText(RowData& d, std::string_view text) {
  // Reuse the row's arena room when the new text fits, so refilling a listing
  // does not grow the arena.
  std::size_t room = d.textLen + std::size_t{d.textCap};
  // Room is the text's length plus what was left over: a 20-character text replaced by one of 12
  // leaves 8, and 20 fit again later. Leftover room above 255 is forgotten.
  if (d.textOff + room <= arena_.size() && room >= text.size() && (d.textLen | d.textCap)) {
    std::copy(text.begin(), text.end(), arena_.begin() + d.textOff);
    d.textCap = static_cast<std::uint8_t>(std::min<std::size_t>(room - text.size(), 255));
  } else {
    d.textOff = static_cast<std::uint32_t>(arena_.size());
    arena_.append(text);
    d.textCap = 0;
  }
  d.textLen = static_cast<std::uint16_t>(text.size());
  d.flags |= kTextArena;
}

void TDasmGrid::SetCell(int col, int row, std::string_view text) {
  if (row < 0 || col < 0 || col >= ColCount) return;
  RowData& d = Ensure(row);
  ClearCell(d, col, row);
  if (text.empty()) return;
  if (row > 0) {
    // Packed only if reading gives back the same text: upper-case hex, 8 digits, or 9 starting
    // with 1. Lower-case or shorter text goes to the map.
    if (col == 0 && (text.size() == 8 || text.size() == 9) && text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos &&
        (text.size() == 8 || text[0] == '1')) {
      std::uint64_t v = 0;
      for (char c : text) v = v * 16 + static_cast<unsigned>(conv::HexValue(c));
      d.addr = static_cast<std::uint32_t>(v);
      d.flags |= kAddrPacked | (text.size() == 9 ? kAddrHigh : 0);
      return;
    }
    if (col == 1 && text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos) {
      std::uint32_t v = 0;
      for (char c : text) v = v * 16 + static_cast<unsigned>(conv::HexValue(c));
      d.code = v;
      d.flags |= kCodePacked;
      return;
    }
    if (col == 2 && text.size() <= 0xFFFF && arena_.size() + text.size() <= 0xFFFFFFFFu) {
      PutText(d, text);
      return;
    }
  }
  sparse_[Key(col, row)] = std::string(text);
  d.flags |= static_cast<std::uint8_t>(kSparse0 << col);
}

void TDasmGrid::ClearColumn(int col) {
  if (col < 0 || col >= ColCount) return;
  // Starts at 1 to keep the heading, and covers stored rows beyond the row count too.
  for (std::size_t r = 1; r < rows_.size(); ++r) ClearCell(rows_[r], col, static_cast<int>(r));
}

void TDasmGrid::SetListingRow(int row, std::uint64_t address, const std::uint8_t bytes[4], std::string_view disasm) {
  // Address bits above bit 32 have no place in the packed form, and row 0 is not packed; SetCell
  // then chooses each cell's form.
  if (row <= 0 || address >= (std::uint64_t{1} << 33) || disasm.empty() || disasm.size() > 0xFFFF ||
      arena_.size() + disasm.size() > 0xFFFFFFFFu) {
    char buf[kPackedTextMax];
    std::string off = conv::IntToHex(address, 8);
    conv::PutHex(buf, (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3], 8);
    SetCell(0, row, off);
    SetCell(1, row, std::string_view(buf, 8));
    SetCell(2, row, disasm);
    return;
  }
  RowData& d = Ensure(row);
  // Map entries must go while their flags are still set; the assignment to flags below would leave
  // them orphaned.
  if (d.flags & (kSparse0 | (kSparse0 << 1) | (kSparse0 << 2))) {
    ClearCell(d, 0, row);
    ClearCell(d, 1, row);
    ClearCell(d, 2, row);
  }
  d.addr = static_cast<std::uint32_t>(address);
  d.code = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  // Only the sparse bit of column 3 is kept, so its text survives a refill. kTextArena is dropped,
  // but the arena offset and lengths stay, so PutText can reuse that room and sets the flag again.
  d.flags = static_cast<std::uint8_t>((d.flags & (kSparse0 << 3)) | kAddrPacked | kCodePacked |
                                      ((address >> 32) ? kAddrHigh : 0));
  PutText(d, disasm);
}

void TDasmGrid::ReserveText(std::size_t bytes) {
  if (arena_.capacity() < bytes) arena_.reserve(bytes);
}

std::size_t TDasmGrid::StorageBytes() const {
  std::size_t sparse = 0;
  for (const auto& [k, v] : sparse_) sparse += v.capacity() + 48;
  return rows_.capacity() * sizeof(RowData) + arena_.capacity() + sparse;
}
