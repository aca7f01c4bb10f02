// Files with Thumb code (machine 01C2, its function table marking 16-bit
// functions): listed with the full decoder only, on rows of the
// instructions' own sizes, and every command that names a row by its
// address finds the same row.
#include <gtest/gtest.h>

#include "document/Messages.h"
#include "tests/support/OpenFixture.h"

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint32_t> words32,
                                std::initializer_list<std::uint16_t> halves,
                                std::initializer_list<std::uint32_t> after) {
  std::vector<std::uint8_t> out;
  const auto put = [&](std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  for (std::uint32_t w : words32) put(w, 4);
  for (std::uint16_t h : halves) put(h, 2);
  for (std::uint32_t w : after) put(w, 4);
  return out;
}

// ARM at 11000 (a BLX into the Thumb function), Thumb from 11010 to 1101C by
// the function table, ARM again from 11020.
std::vector<std::uint8_t> ThumbProgram() {
  pebuild::PeBuilder b;
  b.Machine = 0x01C2;
  b.Sections.push_back({".text",
                        Bytes({0xE1A00000, 0xFA000001, 0xE12FFF1E, 0xE1A00000},
                              {0xB500, 0x2001, 0x2102, 0x1840, 0xBD00, 0x46C0}, {0xE1A00000, 0xE12FFF1E}),
                        0x1000});
  std::vector<std::uint8_t> pdata(16);
  pebuild::Put32(pdata, 0, 0x11000);
  pebuild::Put32(pdata, 4, 0x40000000u | (4u << 8) | 1u);  // 32-bit, 4 instructions
  pebuild::Put32(pdata, 8, 0x11010);
  pebuild::Put32(pdata, 12, (6u << 8) | 1u);  // 16-bit, 6 instructions
  b.Sections.push_back({".pdata", pdata, 0x2000, 0, -1, -1, 0x40000040});
  b.Directories.push_back({3, 0x2000, 16});
  return b.Build().Bytes;
}

struct ThumbFixture : MainFixture {
  std::string Path = Write("thumb.exe", ThumbProgram());
  int RowOf(const char* address) {
    int row = 0;
    AddressToRowCheck(address, Frm.Doc().CodeRange(), Frm.Doc().Grid().RowCount() - 1, row);
    return row;
  }
};

}  // namespace

TEST(ThumbListing, ClassicDecodingKeepsItsMessageAndFullDecodingListsEveryRowInItsMode) {
  ThumbFixture f;
  f.Open(f.Path);
  // The classic decoder reads ARM only: no rows, the message as for any other processor.
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 2);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(0, 1), "");
  ASSERT_FALSE(f.Win.Messages.empty());
  EXPECT_EQ(f.Win.Messages.back().Text, kMsgNotArm);

  f.Frm.Execute(actFullDecoding);
  const TDasmGrid& g = f.Frm.Doc().Grid();
  struct Row {
    const char *offset, *code, *text;
  };
  const Row rows[] = {
      {"00011000", "0000A0E1", "MOV   R0, R0"}, {"00011004", "010000FA", "BLX   sub_11010"},
      {"00011008", "1EFF2FE1", "BX    R14"},    {"0001100C", "0000A0E1", "MOV   R0, R0"},
      {"00011010", "00B5", "PUSH  {R14}"},      {"00011012", "0120", "MOVS  R0, #1"},
      {"00011014", "0221", "MOVS  R1, #2"},     {"00011016", "4018", "ADDS  R0, R0, R1"},
      {"00011018", "00BD", "POP   {R15}"},      {"0001101A", "C046", "MOV   R8, R8"},
      {"0001101C", "0000A0E1", "MOV   R0, R0"}, {"00011020", "1EFF2FE1", "BX    R14"},
  };
  ASSERT_EQ(g.RowCount() - 1, static_cast<int>(std::size(rows)));
  for (int r = 1; r < g.RowCount(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(g.Cell(0, r), rows[r - 1].offset);
    EXPECT_EQ(g.Cell(1, r), rows[r - 1].code);
    EXPECT_EQ(g.Cell(2, r).substr(0, std::string_view(rows[r - 1].text).size()), rows[r - 1].text);
  }
  // An address inside a Thumb row selects it; the BLX follows to its halfword.
  EXPECT_EQ(f.RowOf("11013"), 6);
  EXPECT_EQ(f.RowOf("1101E"), 11);
  f.Frm.Doc().MoveTo(2);
  EXPECT_EQ(f.Frm.Doc().Follow(), TFollowResult::Jumped);
  EXPECT_EQ(g.Row(), 5);

  // Switched back, the listing goes again.
  f.Frm.Execute(actFullDecoding);
  EXPECT_EQ(g.RowCount(), 2);
  EXPECT_EQ(g.Cell(0, 1), "");
}

TEST(ThumbListing, CommentsAndPatchesKeepToTheirThumbRows) {
  ThumbFixture f;
  f.Frm.SetFullDecoding(true);
  f.Open(f.Path);
  ASSERT_EQ(f.Frm.Doc().Grid().Cell(0, 6), "00011012");
  ASSERT_TRUE(f.Frm.Doc().SetComment(6, "one"));
  ASSERT_TRUE(f.Frm.Doc().SetComment(9, "back"));

  // Written through the hex view: the row reads the new halfword; the
  // journal holds the word of the file it lies in, and reverts it.
  const std::uint64_t at = f.Frm.Image().CodeOffset + 0x12;
  EXPECT_EQ(f.Frm.Doc().PatchFileBytes(at, {0x05, 0x20}, {}, "bytes"), TPatchOutcome::Patched);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 6), "0520");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 6), "MOVS  R0, #5");
  ASSERT_EQ(f.Frm.Doc().Notes().Patches().size(), 1u);
  EXPECT_EQ(f.Frm.Doc().Notes().Patches()[0].Address, 0x11010u);
  EXPECT_EQ(f.Frm.Doc().Notes().Patches()[0].After, "00B50520");
  EXPECT_TRUE(f.Frm.Doc().PatchRevertable(0));

  // Undone, then the file opened again: each comment on its halfword's row,
  // also after the decoder went to classic and back.
  EXPECT_EQ(f.Frm.Doc().Undo(), TPatchOutcome::Patched);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 6), "0120");
  ThumbFixture again;
  again.Frm.SetFullDecoding(true);
  again.Open(f.Path);
  const TDasmGrid& g = again.Frm.Doc().Grid();
  EXPECT_EQ(g.Cell(3, 6), "one");
  EXPECT_EQ(g.Cell(3, 9), "back");
  again.Frm.Execute(actFullDecoding);
  again.Frm.Execute(actFullDecoding);
  EXPECT_EQ(g.Cell(3, 6), "one");
  EXPECT_EQ(g.Cell(3, 9), "back");
  EXPECT_EQ(g.Cell(3, 5), "");
}

TEST(ThumbListing, AssembleWritesAThumbRowWithItsOwnSizeOnly) {
  ThumbFixture f;
  f.Frm.SetFullDecoding(true);
  f.Open(f.Path);
  TDocument& doc = f.Frm.Doc();
  std::string refusal;
  EXPECT_EQ(doc.Assemble(6, "MOVS  R0, #5", refusal), TPatchOutcome::Patched);
  EXPECT_EQ(doc.Grid().Cell(1, 6), "0520");
  EXPECT_EQ(doc.Grid().Cell(2, 6), "MOVS  R0, #5");
  EXPECT_EQ(doc.Grid().Cell(1, 7), "0221");  // the next row untouched
  ASSERT_EQ(doc.Notes().Patches().size(), 1u);
  const TPatchEntry& e = doc.Notes().Patches()[0];
  EXPECT_EQ(e.Address, 0x11012u);
  EXPECT_EQ(e.Before, "0120");
  EXPECT_EQ(e.After, "0520");

  // A BL pair is two halfwords: it does not go into a row of one.
  EXPECT_EQ(doc.Assemble(7, "BL    loc_11010", refusal), TPatchOutcome::InvalidInstruction);
  EXPECT_NE(refusal.find("takes 4 bytes and the row 2"), std::string::npos) << refusal;
  EXPECT_EQ(doc.Grid().Cell(1, 7), "0221");
  EXPECT_EQ(doc.Notes().Patches().size(), 1u);
  // An ARM line on a Thumb row is not taken as Thumb code of another meaning.
  EXPECT_EQ(doc.Assemble(7, "MOV   R0, R0, LSL #2", refusal), TPatchOutcome::InvalidInstruction);

  // The journal entry reverts, the ARM rows keep the ARM assembler.
  EXPECT_TRUE(doc.PatchRevertable(0));
  EXPECT_EQ(doc.RevertPatch(0), TPatchOutcome::Patched);
  EXPECT_EQ(doc.Grid().Cell(1, 6), "0120");
  EXPECT_EQ(doc.Assemble(1, "MOV   R1, R1", refusal), TPatchOutcome::Patched);
  EXPECT_EQ(doc.Grid().Cell(1, 1), "0110A0E1");

  // The notes read again hold the halfword entries as written.
  ThumbFixture again;
  again.Frm.SetFullDecoding(true);
  again.Open(f.Path);
  EXPECT_EQ(again.Frm.Doc().NotesState(), TNotesState::Kept);
  const auto& patches = again.Frm.Doc().Notes().Patches();
  ASSERT_EQ(patches.size(), 3u);
  EXPECT_EQ(patches[1].Before, "0520");
  EXPECT_EQ(patches[1].After, "0120");
  EXPECT_EQ(patches[2].After, "0110A0E1");
}

// An IT's conditions reach the rows after it in the listing, and in a row read
// again alone (after a patch) as well.
TEST(ThumbListing, ARowReadAgainKeepsTheConditionsOfTheItBeforeIt) {
  MainFixture f;
  pebuild::PeBuilder b;
  b.Machine = 0x01C4;
  b.Sections.push_back({".text", Bytes({}, {0xBF18, 0x2001, 0x4770, 0x46C0, 0x2003, 0x4770}, {}), 0x1000});
  f.Frm.SetFullDecoding(true);
  f.Open(f.Write("it.exe", b.Build().Bytes));
  TDasmGrid& g = f.Frm.Doc().Grid();
  ASSERT_EQ(g.RowCount() - 1, 6);
  EXPECT_EQ(g.Cell(2, 1), "IT    NE");
  EXPECT_EQ(g.Cell(2, 2), "MOVNE R0, #1");
  EXPECT_EQ(g.Cell(2, 5), "MOVS  R0, #3");
  // The assembler reads a line alone: the row then shows what the processor runs.
  std::string refusal;
  EXPECT_EQ(f.Frm.Doc().Assemble(2, "MOVS  R0, #2", refusal), TPatchOutcome::Patched) << refusal;
  EXPECT_EQ(g.Cell(1, 2), "0220");
  EXPECT_EQ(g.Cell(2, 2), "MOVNE R0, #2");
  EXPECT_EQ(f.Frm.Doc().Assemble(5, "MOVS  R0, #4", refusal), TPatchOutcome::Patched) << refusal;
  EXPECT_EQ(g.Cell(2, 5), "MOVS  R0, #4");
}

// The fill decodes rows of Thumb code a block at a time on several
// processors: every row reads as one decoder reading them all in order does,
// an IT's conditions across the parts' and the blocks' borders included.
TEST(ThumbListing, RowsDecodedInPartsReadAsRowsDecodedInOrder) {
  std::vector<std::uint16_t> halves(40000);
  for (std::size_t k = 0; k < halves.size(); ++k) halves[k] = static_cast<std::uint16_t>(0x2000 | (k & 0xFF));
  // ITTTT NE just before each border the parts of a block may have (rows from 1).
  for (std::size_t border : {8193u, 16385u, 24577u, 32769u}) halves[border - 3] = 0xBF1F;
  std::vector<std::uint8_t> code;
  for (std::uint16_t h : halves) {
    code.push_back(static_cast<std::uint8_t>(h));
    code.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  MainFixture f;
  pebuild::PeBuilder b;
  b.Machine = 0x01C4;
  b.Sections.push_back({".text", code, 0x1000});
  f.Frm.SetFullDecoding(true);
  f.Open(f.Write("parts.exe", b.Build().Bytes));
  const TDocument& doc = f.Frm.Doc();
  const TDasmGrid& g = doc.Grid();
  ASSERT_EQ(g.RowCount() - 1, static_cast<int>(halves.size()));
  const std::unique_ptr<disasm::IThumbDecoder> inOrder = disasm::MakeThumbDecoder(disasm::TThumbSet::Thumb2, nullptr);
  const TCodeRows rows = doc.ListingRows();
  int conditional = 0;
  char text[disasm::kMaxRowText];
  for (std::uint32_t r = 1; r <= rows.Count(); ++r) {
    const TRowPlace p = rows.Layout.Place(r);
    std::size_t size = 0;
    const std::string expected(text, inOrder->Decode(rows.View + p.FilePos, p.Size, p.Address, text, size).Length);
    ASSERT_EQ(g.Cell(2, static_cast<int>(r)), expected) << "row " << r;
    conditional += expected.rfind("MOVNE", 0) == 0;
  }
  EXPECT_EQ(conditional, 16);
}
