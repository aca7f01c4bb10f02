// The listing grid keeps every text as written, whatever form it is held in.
#include <gtest/gtest.h>

#include "listing/Grid.h"

// Checks that the listing grid gives back each text exactly, through cell writes, row count
// changes and whole-row writes. SetListingRow fills columns 0 to 2 (address, code bytes,
// instruction) in one call and must leave the comment in column 3 alone. The last test bounds the
// storage that repeated refills may take.
TEST(Grid, TextsLiveIndependentlyOfTheRowCount) {
  TDasmGrid g;
  EXPECT_EQ(g.RowCount(), 2);
  EXPECT_EQ(g.Row(), 1);
  g.SetRowCount(100);
  g.SetCell(3, 50, "note");
  g.SetCell(1, 99, "0EF0A0E1");
  g.SetRow(99);
  // Rows 0 to 9 remain, so the current row drops from 99 to 9, while the texts in rows 50 and 99
  // must survive until the count rises again.
  g.SetRowCount(10);
  EXPECT_EQ(g.Row(), 9) << "lowering the count below the current row moves it to the new last row";
  g.SetRowCount(100);
  EXPECT_EQ(g.Cell(3, 50), "note");
  EXPECT_EQ(g.Cell(1, 99), "0EF0A0E1");
  g.SetRow(1000);
  EXPECT_EQ(g.Row(), 99);
  g.SetRow(0);
  EXPECT_EQ(g.Row(), 0) << "the header row can be current";
}

TEST(Grid, EveryCellReadsBackExactly) {
  // Several entries nearly match eight upper-case hex digits: lower case, seven or nine digits, a
  // letter past F. Storing them as numbers must not change how they read back.
  const char* texts[] = {"",
                         "00011000",
                         "100000000",
                         "0EF0A0E1",
                         "0ef0a0e1",
                         "FFFFFFFF",
                         "1234567",
                         "200000000",
                         "ABCDEFGHI",
                         "MOV   R0, #1",
                         "STRNE  R0, [R1, #04]",
                         "mov r1, #1F",
                         "\t<b>&</b>",
                         "00000000",
                         "x"};
  TDasmGrid g;
  g.SetRowCount(3);
  for (int col = 0; col < 4; ++col)
    for (int row : {0, 1, 2})
      for (const char* t : texts) {
        g.SetCell(col, row, t);
        ASSERT_EQ(g.Cell(col, row), t) << col << "," << row;
      }
  // Rewrites, longer and shorter, keep the neighbours.
  g.SetCell(2, 1, "SHORT");
  g.SetCell(2, 2, "neighbour");
  g.SetCell(2, 1, "A MUCH LONGER DISASSEMBLY TEXT");
  g.SetCell(2, 1, "S");
  EXPECT_EQ(g.Cell(2, 1), "S");
  EXPECT_EQ(g.Cell(2, 2), "neighbour");
}

TEST(Grid, ListingRowsMatchCellWrites) {
  TDasmGrid a, b;
  // Bytes are shown in memory order, so the cell reads 0EF0A0E1 and not the little-endian word
  // E1A0F00E.
  const std::uint8_t bytes[4] = {0x0E, 0xF0, 0xA0, 0xE1};
  struct Row {
    std::uint64_t address;
    const char* text;
  } rows[] = {{0x11000, "RET"}, {0xFFFFFFFC, "???"}, {0x100000000ull, "B     loc_00008"}};
  int r = 1;
  for (const auto& row : rows) {
    a.SetCell(3, r, "comment");
    a.SetListingRow(r, row.address, bytes, row.text);
    char off[16];
    // The width of 8 is a minimum: 0x11000 gives 00011000, but 0x100000000 gives nine digits.
    std::snprintf(off, sizeof off, "%08llX", static_cast<unsigned long long>(row.address));
    b.SetCell(0, r, off);
    b.SetCell(1, r, "0EF0A0E1");
    b.SetCell(2, r, row.text);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a.Cell(c, r), b.Cell(c, r)) << r << "," << c;
    EXPECT_EQ(a.Cell(3, r), "comment");
    ++r;
  }
  // A listing row written over a cell that held free text.
  a.SetCell(1, 1, "patched by hand");
  a.SetListingRow(1, 0x11000, bytes, "RET");
  EXPECT_EQ(a.Cell(1, 1), "0EF0A0E1");
}

TEST(Grid, RefillingDoesNotGrowTheStorage) {
  TDasmGrid g;
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  auto fill = [&] {
    // The row count stays at its initial 2, as texts can be written past it.
    for (int r = 1; r <= 10000; ++r) g.SetListingRow(r, 0x11000 + 4 * r, bytes, "LDRSH R2, [R1, #06]");
  };
  fill();
  std::size_t once = g.StorageBytes();
  fill();
  fill();
  EXPECT_EQ(g.StorageBytes(), once);
  // The limit is 64 bytes a row, 640,000 in all.
  EXPECT_LT(once, 10000u * 64);
}
