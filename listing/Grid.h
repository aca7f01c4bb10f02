// The listing grid: a table of texts addressed by (column, row), without any
// toolkit. Texts live independently of the row count. Cells whose text has the
// listing's own shape (an address, a byte code) are held as numbers, the
// disassembly texts in one arena per block of rows, everything else in a
// sparse map, so millions of rows stay small while every cell reads back
// exactly what was written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "listing/RowModel.h"

class TDasmGrid {
 public:
  static constexpr int ColCount = 4;
  // Room a cell text needs in CellTo's buffer for the packed forms.
  static constexpr std::size_t kPackedTextMax = 16;

  TDasmGrid();

  int RowCount() const { return rowCount_; }
  // Lowering the row count below the current row moves the current row to the
  // new last row; no text is erased.
  void SetRowCount(int count);
  int Row() const { return row_; }
  // Sets the current row, kept inside 0 .. RowCount - 1.
  void SetRow(int row);

  std::string Cell(int col, int row) const;
  // The text of a cell without allocating: either a view into the grid's own
  // storage or into buf (kPackedTextMax bytes). Valid until the next write.
  std::string_view CellTo(int col, int row, char* buf) const;
  void SetCell(int col, int row, std::string_view text);
  // Empties one column in every data row, hidden rows included.
  void ClearColumn(int col);

  // The fill's fast path: the three listing cells of one row at once. Gives
  // the same cells as SetCell with the offset text of address, the code text
  // of the row's bytes and the disassembly text.
  void SetListingRow(int row, std::uint64_t address, const TRowCode& code, std::string_view disasm);
  void SetListingRow(int row, std::uint64_t address, const std::uint8_t bytes[4], std::string_view disasm) {
    SetListingRow(row, address, TRowCode(bytes, 4), disasm);
  }

  // Room for this many rows, made at once (rows get room as they are written
  // otherwise); a row count alone takes none.
  void ReserveRows(std::size_t rows);
  // Room for about this many bytes of disassembly texts, shared out over the
  // blocks of the reserved rows (a block grows past its share when needed);
  // untouched room costs no memory.
  void ReserveText(std::size_t bytes);

  // The first row from `from` to `to` (backwards when from > to) with a cell
  // of the chosen columns that contains needle; -1 for none. folded: needle
  // is uppercase, and cells count with their ASCII letters uppercased. The
  // same answer as testing every cell's text, without writing the texts.
  int FindRow(std::string_view needle, bool folded, const bool (&cols)[ColCount], int from, int to) const;

  // Bytes of storage held, for the memory benchmark.
  std::size_t StorageBytes() const;

 private:
  struct RowData {
    std::uint32_t addr = 0;
    std::uint32_t code = 0;     // up to four bytes in file order, first byte highest
    std::uint32_t textOff = 0;  // in the arena of the row's block
    std::uint16_t textLen = 0;
    std::uint8_t flags = 0;
    std::uint8_t extra = 0;  // kCapMask: spare arena bytes after the text; above: code bytes - 1
  };
  static constexpr std::uint8_t kCapMask = 63;
  static constexpr int kCodeSizeShift = 6;
  // Rows per text arena: a block's offsets stay 32-bit whatever the listing's size.
  static constexpr int kBlockShift = 16;
  static constexpr std::size_t kArenaMax = 0xFFFFFFFFu;
  enum : std::uint8_t {
    kAddrPacked = 1,
    kAddrHigh = 2,  // bit 32 of the address
    kCodePacked = 4,
    kTextArena = 8,
    kSparse0 = 16,  // kSparse0 << col: the cell lives in sparse_
  };

  RowData& Ensure(int row);
  void ClearCell(RowData& d, int col, int row);
  std::string& ArenaOf(int row) {
    const std::size_t block = static_cast<std::size_t>(row) >> kBlockShift;
    return block < arenas_.size() ? arenas_[block] : NewArena(block);
  }
  std::string& NewArena(std::size_t block);
  const std::string* ArenaAt(std::size_t block) const { return block < arenas_.size() ? &arenas_[block] : nullptr; }
  void PutText(RowData& d, std::string& arena, std::string_view text);
  std::string_view TextOf(const RowData& d, int row) const {
    return {arenas_[static_cast<std::size_t>(row) >> kBlockShift].data() + d.textOff, d.textLen};
  }
  // How often each byte stands in a sample of the arenas.
  void CountSample(std::size_t (&counts)[256]) const;
  static std::uint64_t Key(int col, int row) { return (std::uint64_t(std::uint32_t(row)) << 2) | std::uint32_t(col); }

  std::vector<RowData> rows_;
  std::vector<std::string> arenas_;
  std::size_t blockReserve_ = 0;  // room each new arena gets
  std::unordered_map<std::uint64_t, std::string> sparse_;
  int rowCount_ = 2;
  int row_ = 1;
};
