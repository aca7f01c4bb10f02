// The analysis windows' logic over the fake window: the functions, strings
// and imports lists, Go To a name or the entry point, Rename and its notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/TextConv.h"
#include "document/Notes.h"
#include "pe/BinFile.h"
#include "tests/support/OpenFixture.h"

namespace {

// MOV R0, R0, the filler for each word of the program that is not set to something else.
constexpr std::uint32_t kNop = 0xE1A00000;
// MOV R15, R14, the return. Each routine ends at one, which is what bounds the functions the tests
// expect.
constexpr std::uint32_t kRet = 0xE1A0F00E;

// Code at 11000: start calls sub_11020 twice and the import's thunk at
// 11030, loads the address of "Hello world" (12000); 1103C loads the
// import's slot itself. The data holds a second string that nothing loads.
std::vector<std::uint8_t> Program(std::uint32_t slot) {
  // The value of slot only fills two literal words, so programs built with different slots have
  // the same size and layout. The fixture's second build relies on that.
  pebuild::PeBuilder b;
  // Word i lies at 11000 + 4 * i, so the 18 words cover 11000 to 11047. In ARM code R15 reads as
  // the instruction's address plus 8, which every offset below allows for.
  std::vector<std::uint32_t> c(18, kNop);
  c[0] = ArmBranch(0x11000, 0x11020, true);
  c[1] = 0xE59F000C;  // LDR R0, [R15, #12] -> 11018
  c[2] = ArmBranch(0x11008, 0x11020, true);
  c[3] = ArmBranch(0x1100C, 0x11030, true);
  c[5] = kRet;
  // The literal of the load in c[1]: at 11004 R15 reads as 1100C, and 12 more gives 11018, this
  // word. It lies behind the return in c[5], so it is never run as code.
  c[6] = 0x12000;
  c[9] = kRet;
  c[12] = 0xE59FC000;  // the thunk: LDR R12, [R15] ; LDR R15, [R12] ; slot
  c[13] = 0xE59CF000;
  // The thunk's load at 11030 reads R15 + 0 = 11038, this word. It holds the slot's address, and
  // the second instruction then loads R15 from the slot.
  c[14] = slot;
  c[15] = 0xE51F1004;  // LDR R1, [R15, #-4] -> 11040
  c[16] = slot;
  c[17] = kRet;
  b.AddCode(c);
  b.Sections[0].VirtualAddress = 0x1000;
  // The zeros left over end both texts: each takes 11 bytes, from 0 and from 10 (hexadecimal),
  // within 20 bytes.
  std::vector<std::uint8_t> d(0x20, 0);
  const std::string hello = "Hello world", unused = "Unused text";
  std::copy(hello.begin(), hello.end(), d.begin());
  std::copy(unused.begin(), unused.end(), d.begin() + 0x10);
  b.AddData(d);
  b.Sections[1].VirtualAddress = 0x2000;
  b.SetEntry(0x1000);
  b.Imports.push_back({"COREDLL.dll", {"#858"}, true});
  return b.Build().Bytes;
}

// Opens the program above in the main form, with the fake window in Win. The expected rows and
// addresses in the tests all follow from its layout, so a change to Program means recounting them.
struct AnalysisFixture : MainFixture {
  std::string Path;
  // The import slot's address as loaded: image base plus the import table's FirstThunk. It is
  // known only once an image has been built.
  std::uint32_t Slot = 0;
  explicit AnalysisFixture(bool full = true) {
    // The code needs the slot's address, which the builder decides. A probe built with 0 is read
    // back to learn it, and the real program is then built with that value.
    Path = Write("probe.exe", Program(0));
    {
      TBinFile img;
      EXPECT_TRUE(img.OpenFileReadOnly(Path) && img.ReadHeaders() && img.ReadSections() && img.ReadImports());
      Slot = img.ImageBase() + img.ImportTables.at(0).FirstThunk;
    }
    Path = Write("program.exe", Program(Slot));
    Frm.SetFullDecoding(full);
    Open(Path);
    // These two cells pin the row numbering that Row() and the literal row numbers rest on: row 1
    // is 11000, and 11030 is 30 / 4 = 12 rows further, row 13.
    EXPECT_EQ(Frm.Doc().Grid().Cell(0, 1), "00011000");
    EXPECT_EQ(Frm.Doc().Grid().Cell(0, 13), "00011030");
    // Tests count messages from zero, so whatever opening the file produced is dropped here.
    Win.Messages.clear();
  }
  // Grid row of a code address, counting from 1: 11020 gives 20 / 4 + 1 = 9 (hexadecimal 20 is
  // 32). It holds only for addresses in the listing from 11000 on.
  int Row(std::uint64_t address) const { return static_cast<int>((address - 0x11000) / 4 + 1); }
  // The column of the rows, in their order.
  std::vector<std::string> Column(const TListRows& rows, std::size_t c) const {
    std::vector<std::string> out;
    for (const auto& r : rows.Cells) out.push_back(r.at(c));
    return out;
  }
  // Looks the text up in the first two columns, so a function is found by address or by name. It
  // returns the entry of Items, not the row's index, because that is what the item calls take.
  // Without a match the test fails but goes on with -1.
  int ItemOf(TAnalysisList list, const std::string& firstCell) {
    const TListRows rows = Frm.AnalysisRows(list, "", -1, false);
    for (std::size_t i = 0; i < rows.Cells.size(); ++i)
      if (rows.Cells[i][0] == firstCell || rows.Cells[i][1] == firstCell) return rows.Items[i];
    ADD_FAILURE() << "no row " << firstCell;
    return -1;
  }
  // Asking for the references also sets ReferencesTarget(), so a test that checks the target must
  // do so after this call and before the next one.
  std::vector<int> ReferenceRowsOf(TAnalysisList list, const std::string& firstCell) {
    Frm.AnalysisItemReferences(list, ItemOf(list, firstCell));
    return Frm.ReferenceRows();
  }
};

using L = TAnalysisList;

TEST(AnalysisWindows, FunctionsSortByAnyColumnFilterAndJumpAsAJump) {
  AnalysisFixture f;
  f.Frm.Execute(actFunctions);
  EXPECT_EQ(f.Win.AnalysisShown, std::vector<L>{L::Functions});
  const TListRows all = f.Frm.AnalysisRows(L::Functions, "", 0, false);
  EXPECT_EQ(all.Headers, (std::vector<std::string>{"Address", "Name", "Size", "Callers"}));
  EXPECT_EQ(f.Column(all, 0), (std::vector<std::string>{"00011000", "00011020", "00011030"}));
  EXPECT_EQ(f.Column(all, 1), (std::vector<std::string>{"start", "sub_11020", "sub_11030"}));
  EXPECT_EQ(f.Column(all, 3), (std::vector<std::string>{"0", "2", "1"}));
  const struct {
    int Column;
    bool Descending;
    const char* Filter;
    std::vector<std::string> Names;
  } cases[] = {
      {3, true, "", {"sub_11020", "sub_11030", "start"}},  // numbers as numbers
      {1, true, "", {"sub_11030", "sub_11020", "start"}},
      {0, false, "SUB_", {"sub_11020", "sub_11030"}},  // any case
      {0, false, "1103", {"sub_11030"}},               // the address column too
      {0, false, "nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    EXPECT_EQ(f.Column(f.Frm.AnalysisRows(L::Functions, c.Filter, c.Column, c.Descending), 1), c.Names);
  }
  // Row 5 is neither the target nor the first row, so coming back to it shows that the choice was
  // recorded as a jump.
  f.Frm.Doc().MoveTo(5);
  f.Frm.AnalysisItemChosen(L::Functions, f.ItemOf(L::Functions, "sub_11020"));
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), f.Row(0x11020));
  f.Frm.Execute(actBack);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 5);
  // Rows 1 and 3 are the calls at 11000 and 11008.
  EXPECT_EQ(f.ReferenceRowsOf(L::Functions, "sub_11020"), (std::vector<int>{1, 3}));
  EXPECT_EQ(f.Frm.ReferencesTarget(), "sub_11020");
  // The status bar names the current row's function.
  f.Frm.Doc().MoveTo(f.Row(0x11024));
  // 11024 is the routine's return, not its first row: the status bar names the function for any
  // row inside it, while RowFunctionStart answers only for the row where it begins.
  EXPECT_EQ(f.Frm.StatusFields().Function, "Function sub_11020");
  EXPECT_EQ(f.Frm.RowFunctionStart(f.Row(0x11020)), "sub_11020");
  EXPECT_EQ(f.Frm.RowFunctionStart(f.Row(0x11024)), "");
}

TEST(AnalysisWindows, StringsJumpToTheirLoadOrSayWhereTheyLie) {
  AnalysisFixture f;
  TListRows rows = f.Frm.AnalysisRows(L::Strings, "", 0, false);
  // Those of the import table too (the DLL's name), and the ASCII bytes read
  // as UTF-16 too; here the data section's ASCII ones.
  std::erase_if(rows.Cells, [](const auto& r) { return r[1] != ".data" || r[2] != "ASCII"; });
  // Only Cells was filtered, so rows.Items no longer matches it row by row. The item numbers
  // further down therefore come from ItemOf, which fetches the list afresh.
  ASSERT_EQ(rows.Cells.size(), 2u);
  EXPECT_EQ(rows.Cells[0], (std::vector<std::string>{"00012000", ".data", "ASCII", "11", "Hello world", "1"}));
  EXPECT_EQ(rows.Cells[1], (std::vector<std::string>{"00012010", ".data", "ASCII", "11", "Unused text", "0"}));
  EXPECT_EQ(f.Column(f.Frm.AnalysisRows(L::Strings, "WORLD", 0, false), 4), std::vector<std::string>{"Hello world"});
  f.Frm.AnalysisItemChosen(L::Strings, f.ItemOf(L::Strings, "00012000"));
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), f.Row(0x11004)) << "the row that loads its address";
  EXPECT_EQ(f.ReferenceRowsOf(L::Strings, "00012000"), std::vector<int>{f.Row(0x11004)});
  EXPECT_EQ(f.Frm.ReferencesTarget(), "00012000");
  // The second string has no load to jump to, so choosing it must leave the row alone and explain
  // itself in one message.
  const int before = f.Frm.Doc().Grid().Row();
  f.Frm.AnalysisItemChosen(L::Strings, f.ItemOf(L::Strings, "00012010"));
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), before);
  ASSERT_EQ(f.Win.Messages.size(), 1u);
  EXPECT_EQ(f.Win.Messages[0].Text,
            "The string at 00012010 lies in section .data, outside the listing, and no row loads its address.");
  // With Full ARM Decoding the load shows the text.
  EXPECT_NE(f.Frm.Doc().Grid().Cell(2, f.Row(0x11004)).find("=\"Hello world\""), std::string::npos)
      << f.Frm.Doc().Grid().Cell(2, f.Row(0x11004));
}

TEST(AnalysisWindows, ImportsJumpToTheThunkAndListCallersThroughItAndTheSlot) {
  AnalysisFixture f;
  const TListRows rows = f.Frm.AnalysisRows(L::Imports, "", 0, false);
  ASSERT_EQ(rows.Cells.size(), 1u);
  EXPECT_EQ(rows.Cells[0],
            (std::vector<std::string>{"COREDLL.dll", "#858 MessageBoxW", conv::IntToHex(f.Slot, 8), "00011030", "2"}));
  f.Frm.AnalysisItemChosen(L::Imports, 0);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), f.Row(0x11030));
  // Two ways to reach the import: the call of the thunk at 1100C and the direct load of the slot
  // at 1103C. The thunk's own load of the slot at 11030 is not listed as a caller.
  EXPECT_EQ(f.ReferenceRowsOf(L::Imports, "COREDLL.dll"), (std::vector<int>{f.Row(0x1100C), f.Row(0x1103C)}));
  EXPECT_EQ(f.Frm.ReferencesTarget(), "COREDLL.dll!MessageBoxW");
}

TEST(AnalysisWindows, GoToTakesNamesAndTheEntryPointAndSaysWhatTheListingHolds) {
  // Names and the entry point must work without Full ARM Decoding too.
  AnalysisFixture f(/*full=*/false);
  const struct {
    const char* Typed;
    int Row;  // 0: refused
  } cases[] = {
      {"sub_11020", 9}, {"COREDLL.dll!MessageBoxW", 13}, {"start", 1}, {"11044", 18}, {"sub_9", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // No accepted case leads to row 2, so staying there can only mean a refusal, and each accepted
    // case has to move.
    f.Frm.Doc().MoveTo(2);
    f.Win.Messages.clear();
    // The fake prompt takes its answer from this queue, so it has to be filled before the command
    // runs.
    f.Win.PromptAnswers.push_back(c.Typed);
    f.Frm.Execute(actGoToAddress);
    EXPECT_EQ(f.Frm.Doc().Grid().Row(), c.Row ? c.Row : 2);
    EXPECT_EQ(f.Win.Messages.size(), c.Row ? 0u : 1u);
  }
  const std::vector<std::string>& names = f.Win.PromptNames.back();
  for (const char* name : {"start", "sub_11020", "sub_11030", "COREDLL.dll!MessageBoxW"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

  // The short message and the detailed line go to different places, Messages and Memo, so both are
  // emptied to count just this one command.
  f.Win.Memo.clear();
  f.Win.Messages.clear();
  f.Win.PromptAnswers.push_back("12000");
  f.Frm.Execute(actGoToAddress);
  ASSERT_EQ(f.Win.Messages.size(), 1u);
  EXPECT_EQ(f.Win.Messages[0].Text, kMsgAddressOutOfRange) << "the message stays as it was";
  ASSERT_EQ(f.Win.Memo.size(), 1u);
  EXPECT_EQ(f.Win.Memo[0],
            "The listing holds the code section .text, 00011000 to 00011047. 00012000 lies in section .data.");

  f.Frm.Doc().MoveTo(7);
  f.Frm.Execute(actGoToEntry);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 1);
  f.Frm.Execute(actBack);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 7);
}

TEST(AnalysisWindows, RenameChecksSavesShowsEverywhereAndSurvivesReopening) {
  AnalysisFixture f;
  const int call = f.Row(0x11000), target = f.Row(0x11020);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, call), "BL    sub_11020");
  // Renames whatever the current row's address is, hence the move first. Messages are cleared so
  // that those left afterwards belong to this rename alone.
  const auto rename = [&](int row, const char* name) {
    f.Win.Messages.clear();
    f.Frm.Doc().MoveTo(row);
    f.Win.PromptAnswers.push_back(name);
    f.Frm.Execute(actRename);
  };
  const struct {
    const char* Name;
    const char* Refusal;
  } refused[] = {
      {"9lives", kMsgLabelChars},
      {"two words", kMsgLabelChars},
      {"semi;colon", kMsgLabelChars},
      {"start", "The name start already names 00011000; nothing was changed."},
  };
  // After each refusal the call's text is checked as well, since a rejected name must not reach
  // the listing.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.Name);
    rename(target, r.Name);
    ASSERT_EQ(f.Win.Messages.size(), 1u);
    EXPECT_EQ(f.Win.Messages[0].Text, r.Refusal);
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, call), "BL    sub_11020");
  }
  rename(target, "Win_Main@4$?.x");
  EXPECT_TRUE(f.Win.Messages.empty());
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, call), "BL    Win_Main@4$?.x");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, f.Row(0x11008)), "BL    Win_Main@4$?.x");
  // A second name replaces the first one; the notes read below hold a single label for 11020.
  rename(target, "WinMain");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, call), "BL    WinMain");
  EXPECT_EQ(f.Frm.AnalysisRows(L::Functions, "WinMain", 0, false).Cells.size(), 1u);
  rename(f.Row(0x11030), "MsgBox");  // any address; the thunk's row too
  // The assembler knows the name as the listing shows it.
  f.Frm.Doc().MoveTo(f.Row(0x11010));
  f.Win.PromptAnswers.push_back("BL WinMain");
  f.Frm.Execute(actAssembleCMD);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, f.Row(0x11010)), "BL    WinMain")
      << (f.Win.Messages.empty() ? "" : f.Win.Messages.back().Text);
  // Closed and opened again: the names come from the notes.
  f.Open(f.Path);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, call), "BL    WinMain");
  // rfind with position 0 matches only at the start of the text, so this is a prefix test and the
  // row may show more after the name.
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, f.Row(0x1100C)).rfind("BL    MsgBox", 0), 0u)
      << f.Frm.Doc().Grid().Cell(2, f.Row(0x1100C));
  f.Frm.Doc().MoveTo(f.Row(0x11024));
  EXPECT_EQ(f.Frm.StatusFields().Function, "Function WinMain");
  f.Win.PromptAnswers.push_back("WinMain");
  f.Frm.Execute(actGoToAddress);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), target);
  TNotes notes;
  std::string detail;
  // The file itself is read, not the form's copy, which proves that the names were saved.
  // Comparing the whole map also shows that no refused or replaced name was left in it.
  ASSERT_EQ(ReadNotesFile(NotesPathFor(f.Path), notes, detail), TNotesRead::Ok);
  EXPECT_EQ(notes.Labels, (std::map<std::uint64_t, std::string>{{0x11020, "WinMain"}, {0x11030, "MsgBox"}}));
  // An empty name takes the name away.
  rename(target, "");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, call), "BL    sub_11020");
  ASSERT_EQ(ReadNotesFile(NotesPathFor(f.Path), notes, detail), TNotesRead::Ok);
  EXPECT_EQ(notes.Labels.count(0x11020), 0u);
}

TEST(AnalysisWindows, RenameSaysItNeedsFullDecodingAndChangesNothingWithout) {
  AnalysisFixture f(/*full=*/false);
  f.Frm.Doc().MoveTo(9);
  f.Win.PromptAnswers.push_back("WinMain");
  f.Frm.Execute(actRename);
  ASSERT_EQ(f.Win.Messages.size(), 1u);
  EXPECT_EQ(f.Win.Messages[0].Text, kMsgRenameNeedsFull);
  EXPECT_TRUE(f.Frm.Doc().Notes().Labels().empty());
  // The queued answer is still there, so the command stopped before it asked for a name.
  EXPECT_EQ(f.Win.PromptAnswers.size(), 1u) << "no prompt";
  EXPECT_EQ(f.Frm.RowFunctionStart(9), "") << "no marker in the classic listing";
}

TEST(AnalysisWindows, NotesWithLabelsAreANewVersionAndOlderNotesStillLoad) {
  TNotes n;
  n.Comments[0x11000] = "entry";
  EXPECT_NE(NotesToJson(n).find("\"version\":2,"), std::string::npos) << "no labels: readable by version 2";
  EXPECT_EQ(NotesToJson(n).find("labels"), std::string::npos);
  n.Labels[0x11020] = "WinMain";
  const std::string json = NotesToJson(n);
  EXPECT_NE(json.find("\"version\":3,"), std::string::npos);
  EXPECT_NE(json.find("\"labels\":[{\"address\":\"00011020\",\"name\":\"WinMain\"}]"), std::string::npos) << json;
  TNotes back;
  ASSERT_EQ(NotesFromJson(json, back), TNotesRead::Ok);
  EXPECT_EQ(back, n);
  // A version 2 document with a member of that name: not labels, kept as it was.
  std::string old = json;
  // The text replaced is 11 characters long, quotes included, and only the version digit changes;
  // the labels member stays in the document.
  old.replace(old.find("\"version\":3"), 11, "\"version\":2");
  ASSERT_EQ(NotesFromJson(old, back), TNotesRead::Ok);
  EXPECT_TRUE(back.Labels.empty());
  // The member survives reading and writing although it was not taken as labels.
  EXPECT_NE(NotesToJson(back).find("\"labels\":[{\"address\":\"00011020\""), std::string::npos);
  // A malformed label is a damaged document.
  std::string bad = json;
  bad.replace(bad.find("\"name\""), 6, "\"nome\"");
  EXPECT_EQ(NotesFromJson(bad, back), TNotesRead::Corrupt);
}

}  // namespace

namespace {
// Enough pairs for several sorted runs and merges, with keys repeated, in
// steps of a few elements.
TEST(AnalysisWindows, RefsSortInStepsSortsAsAWholeSortDoes) {
  // The empty list and the very short one are the edge cases; the long one needs many steps.
  for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{100000}}) {
    SCOPED_TRACE(n);
    TImageAnalysis::TRefs refs(n);
    // A fixed start value gives the same pairs on every run; the unsigned multiplication simply
    // wraps at 64 bits.
    std::uint64_t x = 12345;
    for (auto& r : refs) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      // Keys stay below 5000, so 100000 pairs repeat each about 20 times, and the second value
      // decides the order among equal keys.
      r = {(x >> 40) % 5000, x >> 20};
    }
    auto want = refs;
    std::sort(want.begin(), want.end());
    TRefsSort sort;
    // Counts the calls that report unfinished work; the last call, which returns true, is not
    // included.
    int steps = 0;
    while (!sort.Step(refs, 7919)) ++steps;
    EXPECT_EQ(refs, want);
    if (n > 50000) {
      // 100000 / 7919 is less than 13, so more than 20 steps means that the merging is split up as
      // well, not just one pass over the pairs.
      EXPECT_GT(steps, 20) << "the work is spread";
    }
  }
}
}  // namespace

namespace {
// The analysis after a full fill answers events between its slices; an Open
// from one of them takes over, and the analysis is the new file's.
TEST(AnalysisWindows, AnOpenDuringTheAnalysisTakesOver) {
  AnalysisFixture f;
  pebuild::PeBuilder b;
  // A call of 11008 and two returns: the functions start and sub_11008, a list that cannot be
  // mistaken for the first program's.
  b.AddCode({ArmBranch(0x11000, 0x11008, true), kRet, kRet});
  const std::string other = f.Write("other.exe", b.Build().Bytes);
  // With a slice of zero, events are answered as often as possible, so the callback gets its turn
  // during the analysis.
  f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  int passes = 0;
  bool opened = false;
  f.Win.OnProcessMessages = [&] {
    // Only events answered under the hourglass, while work is going on, are counted and used.
    if (f.Win.Cursors.empty() || f.Win.Cursors.back() != TCursorShape::HourGlass) return;
    ++passes;
    if (opened) return;
    // Set before the nested Open, because that one processes events too and would otherwise open
    // the file again from inside itself, without end.
    opened = true;
    f.Open(other);
  };
  f.Open(f.Path);
  EXPECT_TRUE(opened);
  EXPECT_GT(passes, 1) << "events between the slices";
  ASSERT_TRUE(f.Frm.AnalysisReady());
  // The outer Open resumes after the nested one has finished and must not put its own file's
  // results over these.
  EXPECT_EQ(f.Column(f.Frm.AnalysisRows(L::Functions, "", -1, false), 1),
            (std::vector<std::string>{"start", "sub_11008"}));
  EXPECT_EQ(f.Win.Cursors.back(), TCursorShape::Default);
}
}  // namespace

namespace {
// A patch changes what the analysis says reaches an address: a call made, a
// call taken away, a literal that now holds another string's address.
TEST(AnalysisWindows, PatchesKeepTheReferencesUpToDate) {
  AnalysisFixture f;
  // The command works on the current row and reads its line from the prompt, so both are set
  // first. A message would mean that the line was refused.
  const auto assemble = [&](std::uint64_t at, const char* line) {
    f.Frm.Doc().MoveTo(f.Row(at));
    f.Win.PromptAnswers.push_back(line);
    f.Frm.Execute(actAssembleCMD);
    EXPECT_TRUE(f.Win.Messages.empty()) << f.Win.Messages.back().Text;
  };
  // 11010 is row 5, a filler word until now, so the new call adds a third caller.
  assemble(0x11010, "BL 11020");
  EXPECT_EQ(f.ReferenceRowsOf(L::Functions, "sub_11020"), (std::vector<int>{1, 3, 5}));
  assemble(0x11000, "MOV R0, R0");
  EXPECT_EQ(f.ReferenceRowsOf(L::Functions, "sub_11020"), (std::vector<int>{3, 5}));
  assemble(0x11010, "LDR R2, [R15, #0]");  // reads 11018, the string's address
  // The load overwrote the call at row 5, so one patch removes a reference here and adds one to
  // the string below.
  EXPECT_EQ(f.ReferenceRowsOf(L::Functions, "sub_11020"), std::vector<int>{3});
  EXPECT_EQ(f.ReferenceRowsOf(L::Strings, "00012000"), (std::vector<int>{2, 5}));
}
}  // namespace

namespace {
// Another program names an address in the notes: the listing shows it when
// the notes are read again.
TEST(AnalysisWindows, NamesAnotherProgramGivesShowAfterARefresh) {
  AnalysisFixture f;
  std::string message;
  {
    // A second store on the same notes file plays the other program. Its block ends before the
    // refresh, so the form can learn the name only from the file.
    TNotesStore other;
    std::string detail;
    other.Open(NotesPathFor(f.Path), detail);
    ASSERT_TRUE(other.SetLabel(0x11020, "Elsewhere", message)) << message;
  }
  f.Frm.RefreshNotes();
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, f.Row(0x11000)), "BL    Elsewhere");
  EXPECT_EQ(f.Frm.NameOf(0x11020), "Elsewhere");
}
}  // namespace
