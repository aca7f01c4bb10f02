// The listing search: direction, range ends, columns, case folding and the
// miss message, and the two commands of the main window.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "listing/Grid.h"
#include "tests/support/FakeWindow.h"
#include "workspace/MainForm.h"
#include "workspace/SearchForm.h"

namespace {

// A hand-written listing: the search reads cells only.
struct SearchFixture {
  // Members are built in this order: Frm takes Win, and Search takes the grid inside Frm, so
  // moving Search above either would hand it an object that is not yet built.
  FakeWindow Win;
  TfrmMain Frm{Win};
  TfrmSearch Search{Frm.Doc().Grid(), Win};

  // The commands run through Frm, so it must be told of Search here; the table-driven cases call
  // Search directly.
  SearchFixture() {
    Frm.FormCreate();
    Frm.AttachDialogs(nullptr, nullptr, &Search);
    const char* rows[][4] = {
        {"00011000", "0EF0A0E1", "MOV PC, LR", ""},
        {"00011004", "00000000", "mov r0, r1", ""},
        {"00011008", "01000000", "ADD R0, R0, R1", "a comment"},
        {"0001100C", "02000000", "???", "Mov here"},
        {"00011010", "03000000", "MOV R1, R2", ""},
        {"00011014", "04000000", "???", "caf\xC3\xA9"},  // café in UTF-8
        {"00011018", "05000000", "B 00011000", ""},
        {"0001101C", "06000000", "MOV R3, R4", ""},
    };
    // Row 0 is the header, which the loop leaves as it is although several cases search it. Rows 1
    // to 8 take the table, so grid row r comes from rows[r - 1].
    Frm.Doc().Grid().SetRowCount(9);
    for (int r = 1; r <= 8; ++r)
      for (int c = 0; c < 4; ++c) Frm.Doc().Grid().SetCell(c, r, rows[r - 1][c]);
  }
};

// The defaults, written {} in the table, search all four columns forward and ignore case.
struct Options {
  bool Offsets = true, ByteCode = true, Dis = true, Comments = true, Case = false, Back = false;
};

// On a miss the current row must not move, so To then equals From.
struct SearchCase {
  const char* Name;
  int From;
  const char* Text;
  Options Opt;
  int To;               // the current row afterwards
  const char* Missing;  // the miss message, "" on a hit
};

}  // namespace

TEST(Search, EdgeCases) {
  Options caseSens;
  caseSens.Case = true;
  Options back;
  back.Back = true;
  // Clearing all four columns gives a base on which the variants below switch on just the column
  // they test.
  Options none;
  none.Offsets = none.ByteCode = none.Dis = none.Comments = false;
  Options offsetsOnly = none;
  offsetsOnly.Offsets = true;
  Options noOffsets;
  noOffsets.Offsets = false;
  Options commentsOnly = none;
  commentsOnly.Comments = true;
  Options commentsBack = commentsOnly;
  commentsBack.Back = true;
  Options disBack = none;
  disBack.Dis = disBack.Back = true;

  // Many starting rows match the needle themselves, to show that the search begins at the
  // neighbouring row. "MOV R" from row 5 passes over that row's own "MOV R1, R2" and ends at 8.
  // Going back from 2 for "a", row 1 holds "MOV PC, LR" without an A, so only the header can give
  // 0. Miss messages show the needle in capitals unless case counts.
  const SearchCase cases[] = {
      {"folded: MOV, mov and Mov all match", 1, "mov", {}, 2, ""},
      {"folded from a hit", 2, "mov", {}, 4, ""},
      {"comment text Mov", 3, "mov", {}, 4, ""},
      {"exact: mov matches only mov", 2, "mov", caseSens, 2, "'mov' was not found."},
      {"exact from the top", 0, "mov", caseSens, 2, ""},
      {"exact upper", 2, "MOV", caseSens, 5, ""},
      {"current row never examined, forward", 5, "MOV R", {}, 8, ""},
      {"current row never examined, backward", 5, "MOV", back, 4, ""},
      {"miss quotes the folded needle", 1, "mov x", {}, 1, "'MOV X' was not found."},
      {"no column checked", 0, "MOV", none, 0, "'MOV' was not found."},
      {"offset column only", 1, "00011004", offsetsOnly, 2, ""},
      {"offset column unchecked", 1, "00011004", noOffsets, 1, "'00011004' was not found."},
      {"byte code column", 1, "0300", {}, 5, ""},
      {"empty needle never hits", 1, "", {}, 1, "'' was not found."},
      {"backward to the header row", 2, "comment", commentsBack, 0, ""},
      {"forward from the header row starts at row 1", 0, "offset", {}, 0, "'OFFSET' was not found."},
      {"header row reached backwards", 3, "bytecode", back, 0, ""},
      {"header row reached backwards from the first row", 1, "offset", back, 0, ""},
      {"header row reached through the rows' texts", 2, "a", disBack, 0, ""},  // 'A' is in row texts too
      {"forward from the last row", 8, "MOV", {}, 8, "'MOV' was not found."},
      {"backward from row 0", 0, "MOV", back, 0, "'MOV' was not found."},
      {"needle not trimmed", 0, "PC, LR ", {}, 0, "'PC, LR ' was not found."},
      {"needle with blanks misses", 1, "MOV  R1", {}, 1, "'MOV  R1' was not found."},
      {"non-ASCII letters are not folded", 1, "CAF\xC3\x89", {}, 1, "'CAF\xC3\x89' was not found."},
      {"the same bytes match", 1, "caf\xC3\xA9", commentsOnly, 6, ""},
      {"longer than every cell", 1, "ADD R0, R0, R1 and more", {}, 1, "'ADD R0, R0, R1 AND MORE' was not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new fixture for each case keeps messages and the current row of one case out of the next.
    SearchFixture t;
    TfrmSearch& s = t.Search;
    s.edtSearch = c.Text;
    s.cbSearchOffsets = c.Opt.Offsets;
    s.cbSearchByteCode = c.Opt.ByteCode;
    s.cbSearchDis = c.Opt.Dis;
    s.cbSearchComments = c.Opt.Comments;
    s.cbCaseSens = c.Opt.Case;
    s.cbBackwards = c.Opt.Back;
    // The current row is the starting point of the search, so it has to be set before the click.
    t.Frm.Doc().Grid().SetRow(c.From);
    s.btnSearchClick();
    EXPECT_EQ(t.Frm.Doc().Grid().Row(), c.To);
    if (*c.Missing) {
      // This has to stop the test on failure, because the next lines index Messages[0].
      ASSERT_EQ(t.Win.Messages.size(), 1u);
      EXPECT_EQ(t.Win.Messages[0].Kind, "info");
      EXPECT_EQ(t.Win.Messages[0].Text, c.Missing);
    } else {
      EXPECT_TRUE(t.Win.Messages.empty());
    }
  }
}

TEST(Search, LongCommentsAreSearchedFolded) {
  SearchFixture t;
  // The needle spans the join between the last x and "Needle", so a hit needs the text to be
  // searched beyond its first 1000 characters.
  std::string longText(1000, 'x');
  longText += "Needle";
  t.Frm.Doc().Grid().SetCell(3, 7, longText);
  t.Search.edtSearch = "xneedle";
  t.Frm.Doc().Grid().SetRow(1);
  t.Search.btnSearchClick();
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 7);
  t.Search.cbCaseSens = true;
  // Back to row 1, since a search starting on row 7 would not examine that row and the miss would
  // prove nothing.
  t.Frm.Doc().Grid().SetRow(1);
  t.Search.btnSearchClick();
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 1);
  // No SetRow is needed before this search: the miss above left the grid on row 1.
  t.Search.edtSearch = "xNeedle";
  t.Search.btnSearchClick();
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 7);
}

TEST(Search, SearchNextGoesOnFromEachHitAndStopsAtTheLast) {
  SearchFixture t;
  t.Frm.Doc().Grid().SetRow(1);
  t.Search.edtSearch = "mov r";
  std::vector<int> hits;
  // Each round starts from the row the last one reached. Row 4 is passed over because its comment
  // "Mov here" has no R after the blank.
  for (int i = 0; i < 3; ++i) {
    t.Frm.Execute(actSearchNext);
    hits.push_back(t.Frm.Doc().Grid().Row());
  }
  EXPECT_EQ(hits, (std::vector<int>{2, 5, 8}));
  EXPECT_TRUE(t.Win.Messages.empty());
  EXPECT_FALSE(t.Win.SearchDialogShown) << "Search Next does not show the dialog";
  t.Frm.Execute(actSearchNext);
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 8);
  EXPECT_EQ(t.Win.Texts(), std::vector<std::string>{"'MOV R' was not found."});
  // The message shows the needle in capitals while the box keeps what was typed, so folding must
  // not write back to edtSearch.
  EXPECT_EQ(t.Search.edtSearch, "mov r") << "the dialog keeps its text";
}

TEST(Search, SearchNextWithoutTextShowsTheDialog) {
  SearchFixture t;
  t.Frm.Doc().Grid().SetRow(3);
  // With an empty needle the command opens the dialog, whereas the dialog's own button reports
  // that '' was not found.
  t.Frm.Execute(actSearchNext);
  EXPECT_TRUE(t.Win.SearchDialogShown);
  EXPECT_TRUE(t.Win.Messages.empty());
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 3);
}

TEST(Search, DialogShowsAndHidesKeepingItsState) {
  SearchFixture t;
  TfrmSearch& s = t.Search;
  EXPECT_EQ(s.edtSearch, "");
  EXPECT_TRUE(s.cbSearchOffsets && s.cbSearchByteCode && s.cbSearchDis && s.cbSearchComments);
  EXPECT_FALSE(s.cbCaseSens || s.cbBackwards);
  t.Frm.Execute(actSearch);
  EXPECT_TRUE(t.Win.SearchDialogShown);
  s.edtSearch = "add";
  s.cbBackwards = true;
  s.Button1Click();
  EXPECT_FALSE(t.Win.SearchDialogShown);
  // Row 3 is the only one with "add", so from the last row it can be reached only if cbBackwards
  // survived the hiding.
  t.Frm.Doc().Grid().SetRow(8);
  t.Frm.Execute(actSearchNext);  // hidden: runs with the kept options
  EXPECT_EQ(t.Frm.Doc().Grid().Row(), 3);
  EXPECT_FALSE(t.Win.SearchDialogShown);
}

// The grid's scan gives the answer of testing every cell's text: packed
// addresses (9 digits too) and byte codes, rewritten arena texts whose old
// bytes stay behind, texts held apart (lowercase hex, long comments), any
// columns, both cases and directions, needles cut from cells and misses.
TEST(Search, GridScanAgreesWithTheCellTexts) {
  // A fixed seed repeats the same number sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(99);
  TDasmGrid g;
  const int rows = 600;
  g.SetRowCount(rows + 1);
  for (int c = 0; c < 4; ++c) g.SetCell(c, 0, std::string("Head") + char('A' + c));
  const char* texts[] = {"MOV   R0, #1", "LDR   R3, [R15, #10]", "BL    loc_11234", "???", "mov r1, r2", "E1A0F00E"};
  for (int r = 1; r <= rows; ++r) {
    const std::uint8_t b[4] = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    // Every third row starts near the 32-bit limit and crosses it from row 66 on: 0xFFFFFF00 + 4 *
    // 66 is 0x100000008, nine digits.
    const std::uint64_t address = (r % 3 == 0 ? 0xFFFFFF00ull : 0x11000ull) + 4ull * r;
    g.SetListingRow(r, address, b, texts[rng() % 6]);
    if (r % 7 == 0) g.SetCell(2, r, "ADD   R0, R1");  // rewritten: the old text stays in the arena
    if (r % 11 == 0) g.SetCell(1, r, "0ef0a0e1");     // not packed
    if (r % 13 == 0) {
      std::string comment(300, 'x');  // appended in steps: GCC 12 warns falsely on one long sum
      comment += "Push ";
      comment += std::to_string(r);
      g.SetCell(3, r, comment);
    }
  }
  std::vector<std::string> needles = {"push", "PUSH",   "STR",  "E1",  "e1", "0ef",   "100",  "1FFFFFF",   "FFFFFF0",
                                      "loc_", "R15, #", "Head", "ldr", "zz", "11234", "F00E", "123456789A"};
  for (int i = 0; i < 40; ++i) {
    char buf[TDasmGrid::kPackedTextMax];
    const std::string cell(g.CellTo(static_cast<int>(rng() % 4), static_cast<int>(rng() % (rows + 1)), buf));
    // Most comment cells are empty, and the modulo by cell.size() below would then divide by zero.
    if (cell.empty()) continue;
    const std::size_t at = rng() % cell.size();
    // The length is 1 to 6 but stops at the cell's end: for 8 characters and a start at 5 it is 1
    // to 3.
    needles.push_back(cell.substr(at, 1 + rng() % std::min<std::size_t>(6, cell.size() - at)));
  }
  auto fold = [](std::string s) {
    for (char& ch : s)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
  };
  int hits = 0;
  for (const std::string& raw : needles)
    for (bool folded : {false, true})
      for (int mask = 1; mask < 16; ++mask) {
        const bool cols[4] = {bool(mask & 1), bool(mask & 2), bool(mask & 4), bool(mask & 8)};
        // FindRow is given a needle already in capitals when folded is set; the second grid test
        // relies on this too.
        const std::string needle = folded ? fold(raw) : raw;
        // The reference answer looks at one cell at a time, so a needle never matches across two
        // columns.
        auto hitsAt = [&](int r) {
          char buf[TDasmGrid::kPackedTextMax];
          for (int c = 0; c < 4; ++c) {
            if (!cols[c]) continue;
            const std::string text(g.CellTo(c, r, buf));
            if ((folded ? fold(text) : text).find(needle) != std::string::npos) return true;
          }
          return false;
        };
        for (auto [from, to] : {std::pair{1, rows}, {rows, 0}, {250, 400}}) {
          int want = -1;
          // Both ends belong to the range, so the loop stops one step past to. From 600 to 0 it
          // also tests the header, which makes 0 a valid hit and -1 the mark of a miss.
          for (int r = from; r != to + (from <= to ? 1 : -1); r += from <= to ? 1 : -1)
            if (hitsAt(r)) {
              want = r;
              break;
            }
          ASSERT_EQ(g.FindRow(needle, folded, cols, from, to), want)
              << "'" << needle << "' folded " << folded << " columns " << mask << " from " << from << " to " << to;
          if (want >= 0) ++hits;
        }
      }
  // Guards against a comparison that passes only because nearly everything misses on both sides.
  EXPECT_GT(hits, 100);
}

// Rows far apart keep their texts in different blocks of storage: the scan
// crosses the blocks in both directions, passes over blocks without the
// needle and stops at the first hit, as testing the cells in order would.
TEST(Search, GridScanCrossesTheBlocksOfItsTexts) {
  TDasmGrid g;
  std::vector<int> written;
  // The second and third groups straddle rows 65536 and 131072, and wide gaps of unwritten rows
  // lie between the groups.
  for (int base : {1, 65530, 131066, 300000})
    for (int r = base; r < base + 12; ++r) written.push_back(r);
  g.SetRowCount(written.back() + 1);
  int n = 0;
  for (int r : written) {
    const std::uint8_t b[4] = {std::uint8_t(r), std::uint8_t(r >> 8), std::uint8_t(r >> 16), 0x5A};
    g.SetListingRow(r, 0x20000 + 4ull * r, b, n % 5 == 0 ? "SWI   0x00ABCD" : "MOV   R0, R1");
    // The notes fall on rows 5, 65531, 65540, 131073 and 300004, so "NOTE 3" can be found only in
    // the last group.
    if (n % 9 == 4) g.SetCell(3, r, "note " + std::to_string(r));
    ++n;
  }
  const bool all[4] = {true, true, true, true};
  for (const char* needle : {"SWI", "ABCD", "NOTE 3", "5A", "0004", "R0, R1", "ZZ", "00ABCDX"})
    for (auto [from, to] : {std::pair{1, 400000}, {400000, 0}, {65535, 131070}, {131070, 65535}, {200000, 1}}) {
      int want = -1;
      const int step = from <= to ? 1 : -1;
      // Only the written rows are tested, in scan order; the others, row 0 included, are taken to
      // match no needle. For "SWI" from 200000 back to 1, the group at 300000 is skipped and row
      // 131077 is the first tested and a hit.
      for (std::size_t i = 0; i < written.size(); ++i) {
        const int r = written[step > 0 ? i : written.size() - 1 - i];
        if (step > 0 ? (r < from || r > to) : (r > from || r < to)) continue;
        bool hit = false;
        for (int c = 0; c < 4; ++c) {
          std::string text = g.Cell(c, r);
          for (char& ch : text)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
          hit = hit || text.find(needle) != std::string::npos;
        }
        if (hit) {
          want = r;
          break;
        }
      }
      EXPECT_EQ(g.FindRow(needle, true, all, from, to), want) << needle << " " << from << ".." << to;
    }
}
