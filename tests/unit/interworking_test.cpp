// Programs with Thumb code: the fixtures of real ARM, Thumb and Thumb-2 code
// from the assembler, in PE files whose function tables say which function is
// which, and the corpus's 01C2 and 01C4 programs; their full listing on rows
// of 2 and 4 bytes, every row as Capstone reads its bytes, and what the window
// and the command line do on such rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arm/Assembler.h"
#include "pe/BinFile.h"
#include "pe/Directories.h"
#include "tests/support/CapstoneReference.h"
#include "tests/support/CorpusFiles.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/RunProcess.h"
#include "tests/support/Sanitized.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThumbFixtures.h"
#include "workspace/ExportForm.h"
#include "workspace/SearchForm.h"

namespace fs = std::filesystem;

namespace {

std::uint32_t Half(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }

// The fixtures are what the tests take them for: the machine, the function
// table with its modes, the ordinal import and the interworking forms.
TEST(ThumbFixtures, ReadBackAsBuilt) {
  TempDir dir;
  const pebuild::TInterworkingPe iw = pebuild::MakeInterworkingPe();
  const std::string path = dir.File("iw.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, iw.Pe.Bytes));
  TBinFile img;
  ASSERT_TRUE(img.OpenFileReadOnly(path) && img.ReadHeaders() && img.ReadSections() && img.ReadImports());
  img.FindCodeSection();
  EXPECT_TRUE(img.IsInterworking());
  EXPECT_EQ(img.CodeStart(), iw.At("arm_main"));
  const std::vector<TFunctionEntry> functions = ReadFunctionTable(img);
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].Start, iw.At("arm_main"));
  EXPECT_EQ(functions[0].Length, iw.At("arm_main_end") - iw.At("arm_main"));
  EXPECT_FALSE(functions[0].Thumb);
  EXPECT_EQ(functions[1].Start, iw.At("thumb_func"));
  EXPECT_EQ(functions[1].Length, iw.At("thumb_func_end") - iw.At("thumb_func"));
  EXPECT_TRUE(functions[1].Thumb);
  ASSERT_EQ(img.Imports.size(), 1u);
  EXPECT_EQ(img.Imports[0].DllName, "COREDLL.dll");
  ASSERT_EQ(img.Imports[0].ByOrdinal, std::vector<bool>{true});
  EXPECT_EQ(img.ImportSlot(0, 0), iw.Slot);

  // The code as the tests read it: file offset of an address.
  const auto& b = iw.Pe.Bytes;
  auto off = [&](const char* label) { return img.RvaToOffset(iw.At(label) - iw.ImageBase); };
  EXPECT_EQ(pebuild::Get32(b, off("arm_blx")) >> 25, 0x7Du) << "BLX label";
  EXPECT_EQ(pebuild::Get32(b, off("arm_bx")), 0xE12FFF1Cu) << "BX R12";
  EXPECT_EQ(pebuild::Get32(b, off("arm_pool")), iw.At("thumb_hidden") | 1u) << "the literal with the Thumb bit";
  EXPECT_EQ(pebuild::Get32(b, off("coredll_slot_literal")), iw.Slot);
  EXPECT_EQ(Half(b, off("thumb_bl")) >> 11, 0x1Eu) << "a BL pair's first half";
  EXPECT_EQ(Half(b, off("thumb_bl") + 2) >> 11, 0x1Fu) << "BL";
  EXPECT_EQ(Half(b, off("thumb_blx") + 2) >> 11, 0x1Du) << "BLX";
  EXPECT_EQ(Half(b, off("thumb_literal_load")) >> 11, 0x09u) << "LDR Rn, [PC, #n]";

  const pebuild::TThumb2Pe t2 = pebuild::MakeThumb2Pe();
  const std::string path2 = dir.File("t2.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path2, t2.Pe.Bytes));
  TBinFile img2;
  ASSERT_TRUE(img2.OpenFileReadOnly(path2) && img2.ReadHeaders() && img2.ReadSections());
  EXPECT_TRUE(img2.IsThumb2());
  const std::vector<TFunctionEntry> t2Functions = ReadFunctionTable(img2);
  ASSERT_EQ(t2Functions.size(), 2u);
  EXPECT_EQ(t2Functions[0].Start, t2.At("t2_main"));
  EXPECT_EQ(t2Functions[0].Length, t2.At("t2_main_end") - t2.At("t2_main"));
  EXPECT_EQ(t2Functions[1].Start, t2.At("t2_helper"));
  EXPECT_TRUE(t2Functions[0].Thumb && t2Functions[1].Thumb);
}

std::string AddressText(std::uint64_t address) {
  char buf[kAddressTextMax];
  return std::string(buf, PutAddressText(buf, address));
}

std::string BytesText(const std::uint8_t* bytes, std::size_t n) { return TRowCode(bytes, n).Text(); }

struct TRowCounts {
  int Rows = 0, Thumb = 0, Arm = 0, Data = 0, Compared = 0;
  int OfSize[5] = {};
  int InItDiffers = 0;  // rows an IT makes conditional, read otherwise than Capstone reads them
};

// Checks the open file's listing row by row: each row begins where the one
// before ends, its Offset and Bytecode cells show its address and its bytes
// in file order, and its text is Capstone's reading of them (data rows
// aside). The conditions an IT gives the instructions after it depend on
// what a reading counts as one (the listing counts neither data nor bytes
// that are no instruction): a text there that Capstone reads otherwise is
// counted, and one in a hundred at most passes. With step n, one block of 64 rows in n is read (the rest is
// checked for its places only).
TRowCounts CheckRows(const TfrmMain& frm, std::size_t step = 1) {
  TRowCounts n;
  const TDocument& doc = frm.Doc();
  const TDasmGrid& grid = doc.Grid();
  const TBinFile& img = doc.Image();
  const TRowLayout layout = doc.Layout();
  n.Rows = grid.RowCount() - 1;
  EXPECT_EQ(layout.Rows, static_cast<std::uint32_t>(n.Rows));
  reference::TCapstone capstone;
  TRowPlace previous;
  bool readingOn = false;
  int itLeft = 0;
  for (int r = 1; r <= n.Rows; ++r) {
    const TRowPlace p = layout.Place(static_cast<std::uint32_t>(r));
    if (r > 1) {
      EXPECT_EQ(p.Address, previous.Address + previous.Size) << "row " << r;
      if (p.Address != previous.Address + previous.Size) return n;
    }
    // An IT's conditions go to the instructions after it; the listing counts
    // neither data nor bytes that are no instruction among them.
    const bool inIt = itLeft > 0;
    if (inIt) {
      const std::string t = grid.Cell(2, r);
      if (t != "???" && t.rfind("DC", 0) != 0) --itLeft;
    }
    if (p.Thumb && p.Size == 2 && p.FilePos + 2 <= img.MappedSize()) {
      const unsigned hw = img.MappedView[p.FilePos] | img.MappedView[p.FilePos + 1] << 8;
      if ((hw & 0xFF00) == 0xBF00 && (hw & 0xF) != 0) itLeft = 4 - std::countr_zero(hw & 0xF);
    }
    EXPECT_TRUE(p.Thumb ? p.Size == 2 || p.Size == 4 : p.Size == 4) << "row " << r << " of " << p.Size << " bytes";
    (p.Thumb ? n.Thumb : n.Arm)++;
    ++n.OfSize[std::min<std::uint32_t>(p.Size, 4)];
    const bool read = (static_cast<std::size_t>(r - 1) / 64) % step == 0;
    const bool runStarts = p.Thumb && (!previous.Thumb || !readingOn || r == 1);
    previous = p;
    readingOn = read;
    if (!read) continue;
    if (p.FilePos + p.Size > img.MappedSize()) {
      ADD_FAILURE() << "row " << r << " lies past the file";
      return n;
    }
    const std::uint8_t* bytes = img.MappedView + p.FilePos;
    EXPECT_EQ(grid.Cell(0, r), AddressText(p.Address)) << "row " << r;
    EXPECT_EQ(grid.Cell(1, r), BytesText(bytes, p.Size)) << "row " << r;
    const std::string text = grid.Cell(2, r);
    if (text.rfind("DC", 0) == 0) {  // a literal or other data among the code
      ++n.Data;
      readingOn = false;
      continue;
    }
    if (runStarts) capstone.ThumbRunStarts();
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(4, img.MappedSize() - p.FilePos));
    std::string why;
    const bool agrees =
        capstone.Agrees(text, bytes, p.Size, p.Thumb ? available : 4, p.Address, p.Thumb, img.IsThumb2(), why);
    ++n.Compared;
    if (!agrees && inIt && p.Size == 2) {
      ++n.InItDiffers;
      continue;
    }
    EXPECT_TRUE(agrees) << "row " << r << " at " << AddressText(p.Address) << ": " << why;
    if (!agrees) return n;
  }
  EXPECT_LE(n.InItDiffers, n.Compared / 100);
  return n;
}

// Each function of the table begins a row of its own mode, and its last byte
// lies in a row of that mode.
void CheckFunctionModes(const TfrmMain& frm) {
  const TRowLayout layout = frm.Doc().Layout();
  for (const TFunctionEntry& e : ReadFunctionTable(frm.Doc().Image())) {
    const std::uint32_t first = layout.RowOf(e.Start), last = layout.RowOf(e.Start + e.Length - 1);
    ASSERT_NE(first, 0u) << AddressText(e.Start);
    ASSERT_NE(last, 0u) << AddressText(e.Start);
    EXPECT_EQ(layout.Place(first).Address, e.Start);
    EXPECT_EQ(layout.Place(first).Thumb, e.Thumb) << AddressText(e.Start);
    EXPECT_EQ(layout.Place(last).Thumb, e.Thumb) << AddressText(e.Start);
  }
}

class ThumbCorpus : public ::testing::Test {
 protected:
  void SetUp() override { Env.Set("XDG_CONFIG_HOME", Config.Path()); }
  // Opens a copy of the file (the Open writes beside it) with full decoding.
  static void OpenFull(MainFixture& f, const std::string& path) {
    f.Frm.SetFullDecoding(true);
    f.Win.Messages.clear();
    f.Open(path);
  }
  static std::string Copy(MainFixture& f, const fs::path& file) {
    return f.Write(file.filename().string(), pebuild::ReadBytes(file.string()));
  }
  TempDir Config;
  ScopedEnv Env;
};

TEST_F(ThumbCorpus, Every01C2ProgramListsAsTheFunctionTableSaysAndAsCapstoneReadsIt) {
  std::vector<fs::path> files = corpus::Programs(fs::path(QUENFIT_CORPUS_DIR) / "armv4i");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
  files.push_back(fs::path(QUENFIT_CORPUS_DIR) / "other" / "retdec-thumb-upx.exe");  // packed
  int listed = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    MainFixture f;
    OpenFull(f, Copy(f, file));
    ASSERT_TRUE(f.Frm.Image().IsInterworking());
    ASSERT_FALSE(f.Win.Messages.empty());
    EXPECT_EQ(f.Win.Messages.back().Text, "Disassembly Complete");
    // Some 16,000 rows of each file read (the places of all of them checked).
    const std::size_t rows = static_cast<std::size_t>(f.Frm.Doc().Grid().RowCount() - 1);
    const std::size_t step = std::max(kCorpusSampleStep, (rows + 16383) / 16384);
    const TRowCounts n = CheckRows(f.Frm, step);
    if (n.Rows == 0) continue;  // a DLL of resources only
    ++listed;
    CheckFunctionModes(f.Frm);
    EXPECT_GT(n.Compared, n.Rows / static_cast<int>(step) / 2);
  }
  EXPECT_GE(listed, static_cast<int>(files.size()) - 1);
}

TEST_F(ThumbCorpus, Thumb2ProgramsListAsThumb2) {
  std::vector<fs::path> files = corpus::Programs(fs::path(QUENFIT_CORPUS_DIR) / "armnt");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
  files.push_back(fs::path(QUENFIT_CORPUS_DIR) / "other" / "hello_world_armnt.exe");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    MainFixture f;
    OpenFull(f, Copy(f, file));
    ASSERT_TRUE(f.Frm.Image().IsThumb2());
    EXPECT_EQ(f.Win.Messages.back().Text, "Disassembly Complete");
    const TRowCounts n = CheckRows(f.Frm);
    EXPECT_GT(n.Rows, 100);
    EXPECT_EQ(n.Thumb, n.Rows) << "Thumb-2 throughout";
    EXPECT_GT(n.OfSize[2], 0);
    EXPECT_GT(n.OfSize[4], 0);
    EXPECT_GT(n.Compared, n.Rows / 2);
    CheckFunctionModes(f.Frm);
  }
}

// ---- the interworking fixture ----

class Interworking : public ThumbCorpus {
 protected:
  void SetUp() override {
    ThumbCorpus::SetUp();
    Path = F.Write("iw.exe", Iw.Pe.Bytes);
    OpenFull(F, Path);
    ASSERT_EQ(F.Win.Messages.back().Text, "Disassembly Complete");
  }
  int Row(const char* label) const { return static_cast<int>(F.Frm.Doc().Layout().RowOf(Iw.At(label))); }
  TRowPlace Place(const char* label) const { return F.Frm.Doc().Layout().Place(Row(label)); }
  std::string Text(const char* label) const { return F.Frm.Doc().Grid().Cell(2, Row(label)); }
  struct TLabelMode {
    const char* Label;
    bool Thumb;
    std::uint32_t Size;
  };
  template <std::size_t N>
  void CheckModes(const TLabelMode (&cases)[N]) const {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Label);
      const TRowPlace p = Place(c.Label);
      EXPECT_EQ(p.Address, Iw.At(c.Label));
      EXPECT_EQ(p.Thumb, c.Thumb);
      EXPECT_EQ(p.Size, c.Size);
    }
  }

  pebuild::TInterworkingPe Iw = pebuild::MakeInterworkingPe();
  MainFixture F;
  std::string Path;
};

TEST_F(Interworking, ThumbWhereTheTableOrABranchSaysSo) {
  const TRowCounts n = CheckRows(F.Frm);
  CheckFunctionModes(F.Frm);
  EXPECT_GE(n.Thumb, 7);
  EXPECT_GE(n.Arm, 10);
  // Rows that begin at the labels, in the mode the code was assembled in.
  const TLabelMode cases[] = {
      {"arm_main", false, 4},           // the table: 32-bit
      {"arm_blx", false, 4},            //
      {"coredll_thunk", false, 4},      // in no entry: ARM, as the code around it
      {"arm_helper", false, 4},         // reached by the Thumb code's BLX
      {"thumb_func", true, 2},          // the table: 16-bit; PUSH
      {"thumb_literal_load", true, 2},  // an address at a halfword
      {"thumb_bl", true, 4},            // a BL pair: one row
      {"thumb_blx", true, 4},           // a BLX pair
  };
  CheckModes(cases);
  const TDasmGrid& grid = F.Frm.Doc().Grid();
  const int push = Row("thumb_func");
  EXPECT_EQ(grid.Cell(0, push), "0001103C");
  EXPECT_EQ(grid.Cell(0, push + 1), "0001103E") << "the Offset steps by the row's size";
  EXPECT_EQ(grid.Cell(0, push + 2), "00011040");
  EXPECT_EQ(grid.Cell(0, push + 3), "00011044") << "after a pair";
  EXPECT_EQ(grid.Cell(1, push), "10B5") << "a halfword's bytes in file order";
  EXPECT_EQ(grid.Cell(2, push), "PUSH  {R4, R14}");
  EXPECT_EQ(Text("thumb_literal_load"), "LDR   R0, [R15, #C] ; =0001A2C4");
  EXPECT_EQ(grid.Cell(1, Row("thumb_bl")), "00F006F8");
  EXPECT_EQ(Text("thumb_bl").rfind("BL    ", 0), 0u) << Text("thumb_bl");
  EXPECT_EQ(Text("thumb_blx").rfind("BLX   ", 0), 0u) << Text("thumb_blx");
  EXPECT_NE(Text("arm_import_call").find("COREDLL.dll!MessageBoxW"), std::string::npos) << Text("arm_import_call");
}

// Code that no entry covers is Thumb where the branches that reach it say so:
// a BL from Thumb code, a BX through a literal with the low bit set.
TEST_F(Interworking, ThumbCodeThatOnlyBranchesReach) {
  const TLabelMode cases[] = {
      {"thumb_leaf", true, 2},    // in no entry, reached by the Thumb code's BL
      {"thumb_hidden", true, 2},  // in no entry, reached by BX R12 with the literal's low bit
      {"thumb_hidden_done", true, 2},
  };
  CheckModes(cases);
  F.Win.PromptAnswers.push_back(std::string("11056"));
  F.Frm.Execute(actGoToAddress);
  EXPECT_EQ(F.Frm.Doc().Grid().Row(), Row("thumb_hidden") + 1);
  EXPECT_EQ(F.Frm.Doc().Grid().Cell(2, Row("thumb_hidden") + 1), "CMP   R0, #2");
}

// The words that Thumb code loads are data, as in ARM code.
TEST_F(Interworking, TheLiteralsOfThumbCodeAreData) {
  // A Thumb function's address with its Thumb bit reads as the function's.
  EXPECT_EQ(Text("arm_pool"), "DCD   00011055 ; =sub_11054+1");
  EXPECT_EQ(Text("arm_literal_load"), "LDR   R12, [R15, #10] ; =sub_11054+1");
  EXPECT_EQ(Text("thumb_literal").rfind("DC", 0), 0u) << Text("thumb_literal");
  const pebuild::TThumb2Pe t2 = pebuild::MakeThumb2Pe();
  MainFixture f;
  OpenFull(f, f.Write("t2.exe", t2.Pe.Bytes));
  const int row = static_cast<int>(f.Frm.Doc().Layout().RowOf(t2.At("t2_literal")));
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, row).rfind("DC", 0), 0u) << f.Frm.Doc().Grid().Cell(2, row);
}

// The calls of the fixture: from, to.
const std::pair<const char*, const char*> kCalls[] = {
    {"arm_blx", "thumb_func"},
    {"thumb_bl", "thumb_leaf"},
    {"thumb_blx", "arm_helper"},
    {"arm_import_call", "coredll_thunk"},
};

// Follow takes an interworking branch to the row of its target, and
// References lists the branch at its target, whichever mode each is in.
TEST_F(Interworking, FollowAndReferencesCrossBetweenArmAndThumb) {
  for (auto [from, to] : kCalls) {
    SCOPED_TRACE(from);
    F.Frm.Doc().Grid().SetRow(Row(from));
    EXPECT_EQ(F.Frm.Doc().Follow(), TFollowResult::Jumped);
    EXPECT_EQ(F.Frm.Doc().Grid().Row(), Row(to));
    const std::vector<int> referring = F.Frm.Doc().RowsReferring(Row(to));
    EXPECT_NE(std::find(referring.begin(), referring.end(), Row(from)), referring.end());
  }
}

// A name given to a call's target shows in the call, whichever mode each is in.
TEST_F(Interworking, ANameShowsInTheCallsOfEitherMode) {
  for (auto [from, to] : kCalls) {
    SCOPED_TRACE(from);
    const std::string name = std::string("to_") + to;
    F.Win.Messages.clear();
    F.Frm.Doc().MoveTo(Row(to));
    F.Win.PromptAnswers.push_back(name);
    F.Frm.Execute(actRename);
    EXPECT_TRUE(F.Win.Messages.empty());
    EXPECT_NE(Text(from).find(name), std::string::npos) << Text(from);
  }
}

TEST_F(Interworking, GoToSearchAndCommentsOnThumbRows) {
  TDasmGrid& grid = F.Frm.Doc().Grid();
  // Go To: an address at a halfword, the second byte of a halfword, the
  // second halfword of a pair, a halfword two rows after a pair.
  const struct {
    const char* Answer;
    const char* Label;
    int RowsOn;  // the row that many rows after the label's
  } goTo[] = {{"1103E", "thumb_literal_load", 0},
              {"1103F", "thumb_literal_load", 0},
              {"11042", "thumb_bl", 0},
              {"1104A", "thumb_blx", 2}};
  for (const auto& c : goTo) {
    SCOPED_TRACE(c.Answer);
    grid.SetRow(1);
    F.Win.Messages.clear();
    F.Win.PromptAnswers.push_back(std::string(c.Answer));
    F.Frm.Execute(actGoToAddress);
    EXPECT_TRUE(F.Win.Messages.empty());
    EXPECT_EQ(grid.Row(), Row(c.Label) + c.RowsOn);
  }

  // Search reads the Thumb rows' cells: an offset, a halfword's bytes, a text.
  TfrmSearch search{grid, F.Win};
  F.Frm.AttachDialogs(nullptr, nullptr, &search);
  for (auto [text, label] :
       {std::pair{"0001103E", "thumb_literal_load"}, {"0348", "thumb_literal_load"}, {"00F006F8", "thumb_bl"}}) {
    SCOPED_TRACE(text);
    grid.SetRow(1);
    search.edtSearch = text;
    F.Frm.Execute(actSearchNext);
    EXPECT_EQ(grid.Row(), Row(label));
  }
  grid.SetRow(1);
  search.edtSearch = "BLX   ";
  F.Frm.Execute(actSearchNext);
  EXPECT_EQ(grid.Row(), Row("arm_blx"));
  F.Frm.Execute(actSearchNext);
  EXPECT_EQ(grid.Row(), Row("thumb_blx"));

  // A comment on a Thumb row at a halfword and on a pair: saved, and back on
  // their rows when the file is opened again.
  const int ldr = Row("thumb_literal_load"), bl = Row("thumb_bl");
  ASSERT_TRUE(F.Frm.Doc().SetComment(ldr, "the literal"));
  ASSERT_TRUE(F.Frm.Doc().SetComment(bl, "Thumb to Thumb"));
  ASSERT_EQ(F.Frm.Doc().Notes().Comments().count(Iw.At("thumb_literal_load")), 1u);
  MainFixture next;
  OpenFull(next, Path);
  EXPECT_EQ(next.Frm.Doc().Grid().Cell(3, ldr), "the literal");
  EXPECT_EQ(next.Frm.Doc().Grid().Cell(3, bl), "Thumb to Thumb");
  EXPECT_EQ(next.Frm.Doc().Grid().Cell(3, ldr - 1), "");
}

// Assemble... offers a row's instruction; taken as it is, it writes the row's
// own bytes again, on every instruction row of the Thumb function: the 16-bit
// forms, the literal load and both pairs.
TEST_F(Interworking, AssembleGivesEachThumbRowItsOwnBytesBack) {
  const std::vector<std::uint8_t> before = pebuild::ReadBytes(Path);
  TDasmGrid& grid = F.Frm.Doc().Grid();
  int rows = 0;
  for (int r = Row("thumb_func"); r < Row("thumb_literal"); ++r) {
    const std::string shown = grid.Cell(2, r), code = grid.Cell(1, r);
    SCOPED_TRACE(shown);
    grid.SetRow(r);
    F.Win.Messages.clear();
    F.Win.Prompts.clear();
    const std::string instruction(armasm::InstructionText(shown));
    F.Win.PromptAnswers.push_back(instruction);
    F.Frm.Execute(actAssembleCMD);
    ASSERT_EQ(F.Win.Prompts.size(), 1u);
    EXPECT_EQ(F.Win.Prompts[0].Default, instruction);
    EXPECT_TRUE(F.Win.Texts().empty());
    EXPECT_EQ(grid.Cell(1, r), code);
    EXPECT_EQ(grid.Cell(2, r), shown);
    ++rows;
  }
  EXPECT_EQ(rows, 6);
  EXPECT_EQ(pebuild::ReadBytes(Path), before);
}

// A patch of a Thumb row is journalled in notes that the next Open reads
// again, with the comments saved after it.
TEST_F(Interworking, AThumbRowsJournalEntryKeepsTheNotesReadable) {
  TDasmGrid& grid = F.Frm.Doc().Grid();
  const int row = Row("thumb_blx") + 1;  // ADDS R4, R0, #0
  grid.SetRow(row);
  F.Win.Messages.clear();
  F.Win.PromptAnswers.push_back(std::string("MOVS R4, #1"));
  F.Frm.Execute(actAssembleCMD);
  EXPECT_TRUE(F.Win.Texts().empty());
  EXPECT_EQ(grid.Cell(1, row), "0124");
  ASSERT_TRUE(F.Frm.Doc().SetComment(row, "patched"));

  MainFixture next;
  OpenFull(next, Path);
  EXPECT_EQ(next.Frm.Doc().NotesState(), TNotesState::Kept);
  ASSERT_EQ(next.Frm.Doc().Notes().Patches().size(), 1u);
  EXPECT_EQ(next.Frm.Doc().Notes().Patches()[0].Address, Iw.At("thumb_blx") + 4);
  EXPECT_EQ(next.Frm.Doc().Grid().Cell(3, row), "patched");
  EXPECT_TRUE(next.Frm.Doc().SetComment(row, "still saved"));
}

std::string WindowExport(const TfrmMain& frm, TExportFormat format, int first, int last) {
  std::string s;
  EXPECT_TRUE(WriteListing(frm.Doc().Grid(), format, first, last, [&](const char* d, std::size_t n) {
    s.append(d, n);
    return true;
  }));
  return s;
}

// The export and quenfit-cli listing --full write the Thumb rows as the grid
// shows them, the command line from its own decoding of the file.
TEST_F(Interworking, ExportAndTheCommandLineWriteTheThumbRows) {
  const int ldr = Row("thumb_literal_load");
  ASSERT_TRUE(F.Frm.Doc().SetComment(ldr, "the literal"));
  EXPECT_EQ(WindowExport(F.Frm, TExportFormat::Text, ldr, ldr),
            "File exported by Quenfit BETA 0.4\r\n"
            "0001103E\t0348\tLDR   R0, [R15, #C] ; =0001A2C4\tthe literal\r\n");
  const std::string html = WindowExport(F.Frm, TExportFormat::Html, ldr, ldr);
  for (const char* cell : {"0001103E", "0348", "the literal"}) EXPECT_NE(html.find(cell), std::string::npos) << cell;

  const int last = F.Frm.Doc().Grid().RowCount() - 1;
  for (auto [format, flag] : {std::pair{TExportFormat::Text, "--format=text"}, {TExportFormat::Html, "--html"}}) {
    SCOPED_TRACE(flag);
    const ProcessResult all = RunCli({"listing", "--full", flag, Path});
    ASSERT_EQ(all.Status, 0) << all.Err;
    EXPECT_EQ(all.Out, WindowExport(F.Frm, format, 0, last));
    const ProcessResult one = RunCli({"listing", "--full", flag, "--from=1103E", "--to=1103E", Path});
    EXPECT_EQ(one.Out, WindowExport(F.Frm, format, ldr, ldr));
  }
  // Without --full: the machine's message, as before.
  const ProcessResult classic = RunCli({"listing", Path});
  EXPECT_EQ(classic.Status, 1);
  EXPECT_EQ(classic.Out, "");
}

TEST_F(ThumbCorpus, TheThumb2FixtureListsItsWideForms) {
  const pebuild::TThumb2Pe t2 = pebuild::MakeThumb2Pe();
  MainFixture f;
  OpenFull(f, f.Write("t2.exe", t2.Pe.Bytes));
  ASSERT_EQ(f.Win.Messages.back().Text, "Disassembly Complete");
  const TRowCounts n = CheckRows(f.Frm);
  EXPECT_EQ(n.Thumb, n.Rows);
  CheckFunctionModes(f.Frm);
  const TRowLayout layout = f.Frm.Doc().Layout();
  const TDasmGrid& grid = f.Frm.Doc().Grid();
  const int wide = static_cast<int>(layout.RowOf(t2.At("t2_wide_load")));
  EXPECT_EQ(layout.Place(wide).Size, 4u);
  EXPECT_EQ(grid.Cell(1, wide), "D4F80051");
  EXPECT_EQ(grid.Cell(0, wide + 1), AddressText(t2.At("t2_call")));
  EXPECT_EQ(layout.Place(layout.RowOf(t2.At("t2_call"))).Size, 4u);
  EXPECT_EQ(layout.Place(layout.RowOf(t2.At("t2_call")) + 1).Size, 2u) << "CBZ";
}

}  // namespace
