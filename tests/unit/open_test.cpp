// The Open command and the start-up of the main window, through the fake window.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/Branding.h"
#include "tests/support/GridWatch.h"
#include "tests/support/OpenFixture.h"

namespace fs = std::filesystem;
using Msg = FakeMessage;

namespace {
// Messages compare as whole records (kind, title, text, icon), so a box with the right text but
// another title or icon fails. An error leaves the title empty, as the cases below do.
const Msg kComplete{"box", "Info...", "Disassembly Complete", TMsgIcon::Information};
const Msg kNoImports{"box", "Sorry ):", "Could not retrieve all Import Information.", TMsgIcon::Information};
}  // namespace

TEST(MainWindow, StartsEmptyWithTheBannerAndFileActionsOff) {
  MainFixture f;
  // These three lines are the banner that later tests step over with begin() + 3 and size() - 3. A
  // fourth banner line would shift those counts too.
  EXPECT_EQ(f.Win.Memo, (std::vector<std::string>{"Quenfit BETA 0.4 by the Quenfit project, If useful Please DONATE "
                                                  "https://quenfit.example.org/ ",
                                                  "Please note: Not all ARM instructions are supported yet!",
                                                  "Please note: There are more Options! Right Click!"}));
  EXPECT_TRUE(f.FileActionsEnabled(false));
  // These actions need no open file, so they stay on while the file actions are off.
  for (int i : {actOpen, actExit, actShowDasm, actShowHeaders, actShowSections, actAbout, actAddToExplorer, actHelp,
                actShowToolBar})
    EXPECT_TRUE(f.Frm.Action(i).Enabled) << f.Frm.Action(i).Name;
  // An empty grid keeps two rows, the titles in row 0 and one blank row. A listing of a single
  // instruction also has a RowCount of 2, so tests that must tell the two apart read a cell as
  // well.
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 2);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(0, 0), "Offset");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 0), "Comment");
  EXPECT_TRUE(f.Frm.Doc().HeaderRows().empty());
  EXPECT_TRUE(f.Win.Messages.empty());
}

TEST(MainWindow, ActionTable) {
  MainFixture f;
  struct Row {
    int index;
    const char* caption;
    const char* shortcut;
  };
  // Captions are compared raw, with the & that marks an accelerator and the doubled && that stands
  // for a plain ampersand. An empty shortcut means no primary key; Add Comment still answers to
  // ";" through its secondary one, checked after the loop.
  const Row rows[] = {{actGoToAddress, "Go To Offset...", "F5"},
                      {actUpload, "Upload EXE to Pocket PC and Execute...", "F9"},
                      {actAssembleCMD, "Assemble...", "Space"},
                      {actOpen, "Open...", "F2"},
                      {actExit, "E&xit", "Alt+X"},
                      {actShowDasm, "Disassembler", "Alt+1"},
                      {actShowHeaders, "Headers", "Alt+2"},
                      {actShowSections, "Sections && Imports", "Alt+3"},
                      {actAddComment, "Add Comment...", ""},
                      {actAbout, "About...", ""},
                      {actAddToExplorer, "Add To Explorer", ""},
                      {actRevert, "Undo Assemble", "Ctrl+Z"},
                      {actHelp, "&Help", "F1"},
                      {actShowToolBar, "Show Tool Bar", ""},
                      {actExport, "Export to file...", ""},
                      {actSearchNext, "Search Next", "F3"},
                      {actSearch, "Search...", "Ctrl+F"}};
  for (const auto& r : rows) {
    EXPECT_EQ(f.Frm.Action(r.index).Caption, r.caption);
    EXPECT_EQ(f.Frm.Action(r.index).ShortCut, r.shortcut) << r.caption;
  }
  EXPECT_EQ(f.Frm.Action(actAddComment).SecondaryShortCut, ";");
  EXPECT_EQ(f.Frm.Action(actShowHeaders).Hint, "Show MZ and PE Headers");
  EXPECT_TRUE(f.Frm.Action(actShowToolBar).Checked);
}

TEST(MainWindow, ViewsAndToolBar) {
  MainFixture f;
  f.Frm.Execute(actShowHeaders);
  EXPECT_EQ(f.Win.Front, TPanel::Headers);
  f.Frm.Execute(actShowSections);
  EXPECT_EQ(f.Win.Front, TPanel::Sections);
  f.Frm.Execute(actShowDasm);
  EXPECT_EQ(f.Win.Front, TPanel::Debugger);
  // The tool bar starts shown, so the first run hides it and the second brings it back. The
  // window's flag and the action's check mark are two separate states that must change together.
  f.Frm.Execute(actShowToolBar);
  EXPECT_FALSE(f.Win.ToolBar);
  EXPECT_FALSE(f.Frm.Action(actShowToolBar).Checked);
  f.Frm.Execute(actShowToolBar);
  EXPECT_TRUE(f.Win.ToolBar);
  EXPECT_TRUE(f.Frm.Action(actShowToolBar).Checked);
  f.Frm.Execute(actExit);
  EXPECT_TRUE(f.Win.Closed);
}

TEST(Open, ArmFileFillsEverything) {
  MainFixture f;
  std::string path = f.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001}));
  // Set up before the Open, so that the rows the Open rewrites are compared with the rows the
  // window was told of.
  const GridWatch watch(f.Frm.Doc().Grid(), f.Win);
  // Dropped here so that announcements made while the form started do not count in the exact list
  // below.
  f.Win.ListsAnnounced.clear();
  f.Open(path);
  EXPECT_EQ(watch.Unannounced(), std::vector<std::string>{});
  // The vector compare also fixes the order: sections then headers when the old rows go, headers
  // then sections when the new ones come.
  EXPECT_EQ(f.Win.ListsAnnounced,
            (std::vector<TListView>{TListView::Sections, TListView::Headers, TListView::Headers, TListView::Sections}))
      << "emptied, then filled";
  EXPECT_EQ(f.Win.Caption, "Quenfit - " + path);
  std::vector<std::string> memo(f.Win.Memo.begin() + 3, f.Win.Memo.end());
  EXPECT_EQ(memo, (std::vector<std::string>{"Opened File: \"" + path + "\"", "Found an MZ Header.",
                                            "Found a PE Header.", "Number Of Sections: 3"}));
  EXPECT_EQ(f.Win.Messages, std::vector<Msg>{kComplete});
  EXPECT_TRUE(f.FileActionsEnabled(true));
  EXPECT_TRUE(fs::exists(path + ".ori"));

  // 18 MZ rows, 38 PE rows, 34 data-directory rows.
  const auto& h = f.Frm.Doc().HeaderRows();
  // 18 + 38 + 34 = 90, so the MZ block takes indexes 0 to 17, the PE block 18 to 55 and the
  // directories 56 to 89. A row added to one block moves the indexes of the blocks after it.
  ASSERT_EQ(h.size(), 90u);
  EXPECT_EQ(h[0].Name, "(MZ Header)");
  EXPECT_EQ(h[0].Value, "------------>");
  EXPECT_EQ(h[16].Name, "Offset of PE Header");
  // The PE header starts at 0x80. The tests that need another machine rely on this when they
  // overwrite the word at 0x84, just past the four-byte signature.
  EXPECT_EQ(h[16].Value, "0080");
  EXPECT_TRUE(h[17].Name.empty() && h[17].Value.empty());
  EXPECT_EQ(h[18].Name, "(PE Header)");
  EXPECT_EQ(h[19].Name, "Machine");
  // The number of hex digits depends on the row: four here, two for the linker version, eight for
  // ImageBase.
  EXPECT_EQ(h[19].Value, "01C0");
  EXPECT_EQ(h[27].Name, "MajorLinkerVersion");
  EXPECT_EQ(h[27].Value, "06");
  EXPECT_EQ(h[35].Name, "ImageBase");
  EXPECT_EQ(h[35].Value, "00010000");
  EXPECT_EQ(h[56].Name, "(DataDirectories)");
  EXPECT_EQ(h[57].Name, "Export_Table_Address");
  // A directory takes two rows, address then size, starting at index 57. The import table is the
  // second directory, so its address is at 57 + 2 = 59, and the size of the sixteenth is at 57 +
  // 31 = 88.
  EXPECT_EQ(h[59].Name, "Import_Table_Address");
  EXPECT_EQ(h[59].Value, "00003000");
  EXPECT_EQ(h[88].Name, "Reserved_Size");

  const auto& s = f.Frm.Doc().SectionRows();
  // Three sections of 11 rows fill indexes 0 to 32. The four import rows follow: the titles at 33,
  // the library with its function at 34, one more value at 35 and a blank row at 36.
  ASSERT_EQ(s.size(), 3 * 11 + 4u);
  EXPECT_EQ(s[0].Name, "(.text)");
  EXPECT_EQ(s[3].Name, "SizeOfRawData");
  // Two code words of four bytes each.
  EXPECT_EQ(s[3].Value, "00000008");
  EXPECT_EQ(s[33].Name, "DLL Imports, DLL NAME");
  EXPECT_EQ(s[33].Value, "Import Name");
  EXPECT_EQ(s[34].Name, "COREDLL.dll");
  EXPECT_EQ(s[34].Value, "MessageBoxW");
  EXPECT_EQ(s[35].Value, "23");
  EXPECT_TRUE(s[36].Name.empty());

  // The title row and one row for each of the two code words.
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 3);
  // ImageBase 0x10000 plus the code's offset of 0x1000 in memory.
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(0, 1), "00011000");
  // Byte codes are shown in file order, lowest byte first, so the word 0xE1A0F00E reads 0EF0A0E1.
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 1), "0EF0A0E1");
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 1);
}

TEST(Open, FailuresAndTheirMessages) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<Msg> messages;
    bool actionsOn;
    std::size_t memoLines;  // after the banner
  };
  auto arm = ArmWithImports({0xE1A0F00E});
  auto x86 = arm;
  // Turns the ARM file into one for another processor by replacing its Machine field: PE header at
  // 0x80, plus four bytes of signature, gives 0x84. The rest of the file stays valid, so the
  // headers still read.
  pebuild::Put16(x86, 0x84, 0x014C);
  pebuild::PeBuilder noImports;
  noImports.AddCode({0xE1A0F00E});
  std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  const Case cases[] = {
      {"text file",
       text,
       {{"box", "Sorry ):", "Could not retrieve all Header Information.", TMsgIcon::Information}},
       false,
       1},
      {"zero bytes", {}, {{"error", "", "", TMsgIcon::Error}}, false, 0},
      {"other machine",
       x86,
       {{"box", "Sorry ):", "Currently Quenfit only supports ARM CPUs", TMsgIcon::Information}},
       true,
       4},
      {"ARM without imports", noImports.Build().Bytes, {kNoImports, kComplete}, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so messages, memo and action states of one case cannot leak
    // into the next.
    MainFixture f;
    std::string path = f.Write("f.exe", c.bytes);
    f.Open(path);
    auto expected = c.messages;
    // The real text holds the path, which exists only now, so the table leaves it blank and it is
    // filled in here.
    if (expected[0].Kind == "error") expected[0].Text = "The file " + path + " could not be opened.";
    EXPECT_EQ(f.Win.Messages, expected);
    EXPECT_TRUE(f.FileActionsEnabled(c.actionsOn));
    EXPECT_EQ(f.Win.Memo.size() - 3, c.memoLines);
    // Made once the file is open, before the reads; never for a file that could not be opened.
    EXPECT_EQ(fs::exists(path + ".ori"), !c.bytes.empty());
  }
}

TEST(Open, OtherMachineShowsRowsButNoListing) {
  MainFixture f;
  // Two code words on purpose: a listing made by mistake would have three rows, while a single
  // word would give the same RowCount of 2 as an empty grid.
  auto x86 = ArmWithImports({0xE1A0F00E, 0xE1A0F00E});
  pebuild::Put16(x86, 0x84, 0x014C);
  f.Open(f.Write("x86.exe", x86));
  EXPECT_EQ(f.Frm.Doc().HeaderRows().size(), 90u);
  EXPECT_FALSE(f.Frm.Doc().SectionRows().empty());
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 2);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 1), "");
  EXPECT_FALSE(f.Win.GaugeShown);
}

TEST(Open, ArmFileWithoutImportsHasNoImportRows) {
  MainFixture f;
  pebuild::PeBuilder b;
  b.AddCode({0xE1A0F00E});
  f.Open(f.Write("f.exe", b.Build().Bytes));
  for (const auto& row : f.Frm.Doc().SectionRows()) EXPECT_NE(row.Name, "DLL Imports, DLL NAME");
  // Here the two rows are the titles and the one instruction, so the missing imports did not stop
  // the listing.
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 2);
}

TEST(Open, CancelledOrMissingLeavesTheOldViewsAndTheirActions) {
  MainFixture f;
  std::string path = f.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001}));
  f.Open(path);
  f.Win.Messages.clear();
  // An empty optional stands for a dialog the user cancelled.
  f.Win.OpenDialogAnswers.push_back(std::nullopt);
  f.Frm.Execute(actOpen);
  EXPECT_TRUE(f.Win.Messages.empty());
  EXPECT_TRUE(f.FileActionsEnabled(true));
  EXPECT_EQ(f.Frm.Doc().HeaderRows().size(), 90u);
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 3);
  EXPECT_EQ(f.Win.OpenDialogDefaults.back(), path) << "the dialog offers the last file";

  // This goes straight to Open with a path, so no dialog answer is queued. Silent does not hold
  // back the message for a file that cannot be opened.
  f.Frm.Open({.Path = f.Dir.File("missing.exe"), .Silent = true});
  EXPECT_EQ(f.Win.Texts(), std::vector<std::string>{"The file " + f.Dir.File("missing.exe") + " could not be opened."});
  EXPECT_EQ(f.Frm.Doc().HeaderRows().size(), 90u) << "views untouched";
  EXPECT_TRUE(f.FileActionsEnabled(true));
}

// Unlike a missing file, which leaves the old views alone, a file of zero bytes fails after the
// old one has been let go. The views must then be emptied and the window told of it, while the
// caption keeps its old text.
TEST(Open, FailedOpenFileEmptiesTheViews) {
  MainFixture f;
  f.Open(f.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001})));
  std::string empty = f.Write("empty.exe", {});
  const GridWatch watch(f.Frm.Doc().Grid(), f.Win);
  f.Open(empty);
  EXPECT_EQ(watch.Unannounced(), std::vector<std::string>{});
  EXPECT_TRUE(f.Frm.Doc().HeaderRows().empty());
  EXPECT_TRUE(f.Frm.Doc().SectionRows().empty());
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 2);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(0, 1), "");
  EXPECT_EQ(f.Win.Caption, "Quenfit - " + f.Dir.File("app.exe")) << "the caption keeps the last opened file";
}

TEST(Open, OriBackupIsMadeOnceAndNeverReplaced) {
  MainFixture f;
  auto original = ArmWithImports({0xE1A0F00E});
  std::string path = f.Write("app.exe", original);
  f.Open(path);
  ASSERT_EQ(pebuild::ReadBytes(path + ".ori"), original);
  auto changed = original;
  // Flipping the last byte makes the file differ from its backup, so a second copy over the ".ori"
  // would show.
  changed.back() ^= 0xFF;
  pebuild::WriteBytes(path, changed);
  f.Open(path);
  EXPECT_EQ(pebuild::ReadBytes(path + ".ori"), original);

  // An ".ori" that is in the way (here a folder) makes the copy fail: the
  // message, and the Open goes on.
  std::string other = f.Write("other.exe", original);
  fs::create_directory(other + ".ori");
  f.Win.Messages.clear();
  f.Open(other);
  // An ASSERT, because the two lines below index the list and must not run on a shorter one.
  ASSERT_EQ(f.Win.Messages.size(), 2u);
  EXPECT_EQ(f.Win.Messages[0], (Msg{"error", "", "Creating the backup .ori file failed.", TMsgIcon::Error}));
  EXPECT_EQ(f.Win.Messages[1], kComplete);
  EXPECT_TRUE(f.FileActionsEnabled(true));
}

TEST(Open, SilentOpenFromTheCommandLine) {
  TempDir dir;
  std::string path = dir.File("cmd line.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE1A0F00E}));
  // Window and form are built by hand here because the path has to reach FormShow, after
  // FormCreate. The form is given the window, so the window is declared first and outlives it.
  FakeWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  frm.FormShow(path);
  EXPECT_TRUE(win.Messages.empty()) << "no dialog, no Disassembly Complete box";
  EXPECT_TRUE(win.OpenDialogDefaults.empty());
  EXPECT_EQ(frm.Doc().Grid().RowCount(), 2);
  // A later Open from the menu shows the dialog with that path preselected.
  win.OpenDialogAnswers.push_back(std::nullopt);
  frm.Execute(actOpen);
  // The list holds one entry, so the dialog was asked for once, by the menu command and not by the
  // start-up.
  EXPECT_EQ(win.OpenDialogDefaults, std::vector<std::string>{path});
}

// A comment belongs to its file: the next file's listing does not show it,
// the file's own listing does again.
TEST(Open, CommentsStayWithTheirFile) {
  MainFixture f;
  std::vector<std::uint32_t> code(8, 0xE1A0F00E);
  const std::string a = f.Write("a.exe", ArmWithImports(code));
  f.Open(a);
  f.Frm.Doc().Grid().SetRow(5);
  f.Win.PromptAnswers.push_back(std::string("entry of the loop"));
  f.Frm.Execute(actAddComment);
  // Written to the cell directly, past the comment command, so it is not in the notes. It must be
  // gone when the file is opened again, while the comment of row 5 returns.
  f.Frm.Doc().Grid().SetCell(3, 6, "only in the listing");  // hidden rows lose theirs too
  const GridWatch watch(f.Frm.Doc().Grid(), f.Win);
  // Six words numbered like their rows, so row 5 of this file reads 05000000. That shows row 5
  // belongs to the new listing, and its empty comment is not just a row that went away.
  f.Open(f.Write("b.exe", ArmWithImports({1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(watch.Unannounced(), std::vector<std::string>{});
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 5), "");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 5), "05000000");
  f.Open(a);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 5), "entry of the loop");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 6), "");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 0), "Comment");
}

// The comments the notes bring back are shown, not only held: a view that
// reads only the rows it is told of shows each of them after the Open.
TEST(Open, CommentsFromTheNotesReachTheView) {
  MainFixture f;
  const std::string path = f.Write("a.exe", ArmWithImports(std::vector<std::uint32_t>(8, 0xE1A0F00E)));
  f.Open(path);
  // The first row, one in the middle and the last of the eight.
  for (int row : {1, 5, 8}) {
    f.Frm.Doc().Grid().SetRow(row);
    f.Win.PromptAnswers.push_back("note " + std::to_string(row));
    f.Frm.Execute(actAddComment);
  }
  f.Frm.FormClose();

  // A second window and form that share nothing with the first but the file's path, so the
  // comments can come back only from the notes on disk.
  MainFixture next;
  const ShownGrid shown(next.Frm.Doc().Grid(), next.Win);
  next.Open(path);
  // Must hold first: if the comment were not in the grid at all, a view with nothing stale would
  // prove nothing.
  ASSERT_EQ(next.Frm.Doc().Grid().Cell(3, 5), "note 5");
  EXPECT_EQ(shown.Stale(), std::vector<std::string>{});
}

// An Open that fails after the old file is let go leaves none of its comments
// on the screen, the first row's included.
TEST(Open, FailedOpenShowsNoCommentOfThePreviousFile) {
  auto x86 = ArmWithImports({0xE1A0F00E});
  pebuild::Put16(x86, 0x84, 0x014C);
  // Three points of failure: the file does not open, it has no headers, or its headers name
  // another processor.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"zero bytes", {}},
      {"no headers", {'h', 'e', 'l', 'l', 'o'}},
      {"other machine", x86},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainFixture f;
    f.Open(f.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001})));
    // Row 1 matters most, since the emptied grid keeps it as its blank row; row 2 goes away with
    // the listing.
    for (int row : {1, 2}) {
      f.Frm.Doc().Grid().SetRow(row);
      f.Win.PromptAnswers.push_back("old " + std::to_string(row));
      f.Frm.Execute(actAddComment);
    }
    // Made once the old comments are in place, so a row cleared without telling the window counts
    // as stale.
    const ShownGrid shown(f.Frm.Doc().Grid(), f.Win);
    f.Open(f.Write("bad.exe", c.bytes));
    // Starts at 1 because row 0 holds the column title "Comment".
    for (int r = 1; r < f.Frm.Doc().Grid().RowCount(); ++r) EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, r), "") << r;
    EXPECT_EQ(shown.Stale(), std::vector<std::string>{});
  }
}
