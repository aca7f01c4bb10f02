// What the main window's logic decides for the window around the listing:
// Open's cancel, the recent files, copying rows, the status texts, the
// export's first name and the "Open with" entry.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/TextConv.h"
#include "listing/Grid.h"
#include "platform/DesktopEntry.h"
#include "platform/ProgramPath.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/ScopedEnv.h"
#include "workspace/ExportForm.h"

namespace fs = std::filesystem;

namespace {

// Four ARM words: RET (MOV PC, LR), MOV R0, #0, MOV R1, #1 and RET. The grid's row 0 is its
// header, so a listing of them has 5 rows, and row r shows the word at 11000 + 4 * (r - 1).
std::vector<std::uint32_t> Code() { return {0xE1A0F00E, 0xE3A00000, 0xE3A01001, 0xE1A0F00E}; }

// A window whose settings live in a folder of their own.
struct WindowFixture : MainFixture {
  ScopedEnv Env;
  TempDir Config;
  // The base has already built Frm when this body runs, so the variable must be set before
  // LoadOptions; the other way round, the options would come from the folder the variable named
  // before.
  WindowFixture() {
    Env.Set("XDG_CONFIG_HOME", Config.Path());
    Frm.LoadOptions();
  }
};

}  // namespace

// Whatever keeps the Open from getting a file, the file open before stays
// open with its actions.
TEST(OpenCancel, LeavesTheOpenFileAndItsActions) {
  // Two ways for an Open to end without a file: through the dialog, and by a path in the fixture's
  // folder that was never written.
  const struct {
    const char* Name;
    std::function<void(MainFixture&)> Run;
  } cases[] = {
      {"dialog cancelled", [](MainFixture& f) { f.Frm.Execute(actOpen); }},
      {"file gone", [](MainFixture& f) { f.Frm.OpenFile(f.Dir.File("gone.exe")); }},
  };
  // Each case gets a new fixture, so what the first one leaves behind can't help the second to
  // pass.
  for (const auto& c : cases) {
    MainFixture f;
    const std::string path = f.Write("a.exe", ArmWithImports(Code()));
    f.Open(path);
    ASSERT_TRUE(f.FileActionsEnabled(true));
    const std::string caption = f.Win.Caption;
    // Caption and row count are taken before the failed Open and compared after it, so a listing
    // that was cleared or filled anew with another length shows up.
    const int rows = f.Frm.Doc().Grid().RowCount();
    c.Run(f);
    EXPECT_TRUE(f.FileActionsEnabled(true)) << c.Name;
    for (int i : {actFollow, actReferences, actPatches, actCopy}) EXPECT_TRUE(f.Frm.Action(i).Enabled) << c.Name;
    EXPECT_EQ(f.Win.Caption, caption) << c.Name;
    EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), rows) << c.Name;
    // The remembered name must stay that of the open file too; in the second case it must not
    // become gone.exe.
    EXPECT_EQ(f.Frm.OpenDialogFileName(), path) << c.Name;
  }
}

TEST(OpenFile, OpensWithoutTheDialogAndShowsTheClosingBox) {
  MainFixture f;
  const std::string path = f.Write("a.exe", ArmWithImports(Code()));
  f.Frm.OpenFile(path);
  EXPECT_TRUE(f.Win.OpenDialogDefaults.empty());
  // The header row and the four words of Code().
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 5);
  EXPECT_TRUE(f.FileActionsEnabled(true));
  EXPECT_EQ(f.Win.Messages,
            (std::vector<FakeMessage>{{"box", "Info...", "Disassembly Complete", TMsgIcon::Information}}));
  // The next Open asks again.
  f.Frm.Execute(actOpen);
  // The dialog starts from the file that is open now, although OpenFile put it there without any
  // dialog.
  EXPECT_EQ(f.Win.OpenDialogDefaults, std::vector<std::string>{path});
}

// Shown while the fill runs, gone when it ends: finished, or stopped by an
// Open from its event pass.
TEST(Gauge, ShownDuringTheFillOnly) {
  MainFixture f;
  // With a slice of zero the fill need not run for any length of time before it passes events on.
  // The hook below records the gauge only in such a pass, so a fill without one would leave
  // nothing to check.
  f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  const std::string big = f.Write("big.exe", ArmWithImports(std::vector<std::uint32_t>(4096, 0xE1A0F00E)));
  std::vector<bool> during;
  f.Win.OnProcessMessages = [&] { during.push_back(f.Win.GaugeVisible); };
  f.Open(big);
  ASSERT_FALSE(during.empty());
  EXPECT_TRUE(during.front());
  EXPECT_FALSE(f.Win.GaugeVisible);

  during.clear();
  const std::string small = f.Write("small.exe", ArmWithImports(Code()));
  // The queued event runs inside the fill of the big file, so this Open is nested in the other
  // one. The outer fill then has to give up without adding rows or leaving its gauge on: 5 rows
  // remain, not the 4097 of the big file.
  f.Win.PendingEvents.push_back([&] { f.Open(small); });
  f.Open(big);
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 5) << "the later Open's file";
  EXPECT_FALSE(f.Win.GaugeVisible);
}

TEST(RecentFiles, NewestFirstOnceEachAtMostTen) {
  TRecentFiles r;
  // Twelve paths go into a list of ten: f0 and f1 drop off the end, which leaves f11 at the front
  // and f2 at the back.
  for (int i = 0; i < 12; ++i) r.Add("/d/f" + std::to_string(i));
  ASSERT_EQ(r.Paths().size(), TRecentFiles::kMax);
  EXPECT_EQ(r.Paths().front(), "/d/f11");
  EXPECT_EQ(r.Paths().back(), "/d/f2");
  r.Add("/d/./f5");  // the same file by another spelling moves up
  EXPECT_EQ(r.Paths().front(), "/d/f5");
  EXPECT_EQ(std::count(r.Paths().begin(), r.Paths().end(), "/d/f5"), 1);
  EXPECT_EQ(r.Paths().size(), TRecentFiles::kMax);
  r.Add("rel/x.exe");
  // A relative path is kept as an absolute one, resolved against the current folder, so the entry
  // still means the same file when a later session starts elsewhere.
  EXPECT_EQ(r.Paths().front(), (fs::current_path() / "rel/x.exe").string());
  r.Remove("/d/f11");
  EXPECT_EQ(std::count(r.Paths().begin(), r.Paths().end(), "/d/f11"), 0);
}

TEST(RecentFiles, KeptInTheSettingsAcrossSessions) {
  ScopedEnv env;
  TempDir config;
  env.Set("XDG_CONFIG_HOME", config.Path());
  TRecentFiles r;
  // The byte E9 followed by an ASCII letter is not valid UTF-8, and the folder has a space in its
  // name. Both must come back byte for byte, or the entry would no longer name the file.
  r.Add("/a b/\xE9t\xE9.exe");  // any bytes of a path
  r.Add("/c.exe");
  r.Save();
  // A second object starts empty, so whatever it holds after Load came from the stored settings,
  // order included.
  TRecentFiles next;
  next.Load();
  EXPECT_EQ(next.Paths(), (std::vector<std::string>{"/c.exe", "/a b/\xE9t\xE9.exe"}));
  next.Remove("/c.exe");
  next.Save();
  TRecentFiles third;
  third.Load();
  EXPECT_EQ(third.Paths(), std::vector<std::string>{"/a b/\xE9t\xE9.exe"});
}

TEST(RecentFiles, OpenAddsOpenRecentOpensAndAMissingOneLeaves) {
  WindowFixture f;
  const std::string a = f.Write("a.exe", ArmWithImports(Code()));
  const std::string b = f.Write("b.exe", ArmWithImports(Code()));
  f.Open(a);
  f.Open(b);
  EXPECT_EQ(f.Frm.Recent().Paths(), (std::vector<std::string>{b, a}));
  EXPECT_GE(f.Win.RecentChanges, 2);

  // Entries count from 0 with the newest first: in {b, a} entry 1 is a. Opening it moves it to the
  // front, so entry 1 is b from here on.
  f.Frm.OpenRecent(1);
  EXPECT_EQ(f.Frm.OpenDialogFileName(), a);
  EXPECT_EQ(f.Frm.Recent().Paths(), (std::vector<std::string>{a, b}));

  fs::remove(b);
  // The earlier Opens left their own messages; without this the check for the one error text would
  // see those too.
  f.Win.Messages.clear();
  f.Frm.OpenRecent(1);
  EXPECT_EQ(f.Win.Texts(), std::vector<std::string>{MsgFileNotOpened(b)});
  EXPECT_EQ(f.Frm.Recent().Paths(), std::vector<std::string>{a});
  EXPECT_TRUE(f.FileActionsEnabled(true)) << "a stays open";
  f.Frm.OpenRecent(5);  // no such entry
  EXPECT_EQ(f.Win.Messages.size(), 1u);

  // No Save is called here: opening, dropping the missing file and clearing must each have written
  // the settings themselves, which a separate object reading them confirms.
  TRecentFiles stored;
  stored.Load();
  EXPECT_EQ(stored.Paths(), std::vector<std::string>{a});
  f.Frm.ClearRecentFiles();
  stored.Load();
  EXPECT_TRUE(stored.Paths().empty());
  EXPECT_TRUE(f.Frm.Recent().Paths().empty());
}

// A front that never read the user's settings (the command line, a read-only
// open) leaves them alone.
TEST(RecentFiles, NotKeptWithoutTheSettingsOrForAReadOnlyOpen) {
  ScopedEnv env;
  TempDir config;
  env.Set("XDG_CONFIG_HOME", config.Path());
  {
    // LoadOptions is not called in this block, and that alone must keep the file off the list. The
    // next block does load the options, so there only ReadOnly can be the reason.
    MainFixture f;
    f.Open(f.Write("a.exe", ArmWithImports(Code())));
    EXPECT_TRUE(f.Frm.Recent().Paths().empty());
  }
  {
    MainFixture f;
    f.Frm.LoadOptions();
    f.Frm.Open({.Path = f.Write("a.exe", ArmWithImports(Code())), .ReadOnly = true});
    EXPECT_TRUE(f.Frm.Recent().Paths().empty());
  }
  // The lists in memory were empty; this also checks that neither window wrote anything to the
  // settings folder they shared.
  TRecentFiles stored;
  stored.Load();
  EXPECT_TRUE(stored.Paths().empty());
}

TEST(CopyRows, SelectedRowsAsTextAddressesOrBytes) {
  MainFixture f;
  f.Open(f.Write("a.exe", ArmWithImports(Code())));
  f.Frm.Doc().SetComment(2, "zero");
  // The export's text line of each row, tab-separated, without its banner.
  auto exported = [&](int first, int last) {
    // Cell takes the column first, then the row. The tab goes before every column but the first,
    // so a row with an empty comment still ends in a tab.
    std::string t;
    for (int r = first; r <= last; ++r) {
      for (int c = 0; c < TDasmGrid::ColCount; ++c) t += (c ? "\t" : "") + f.Frm.Doc().Grid().Cell(c, r);
      t += "\n";
    }
    return t;
  };
  struct Case {
    // The two ends come in the order they were picked, so the first may be the larger; nullopt
    // means no selection, and then Current decides.
    std::optional<std::pair<int, int>> Selection;
    int Current;
    int First, Last;
  };
  const Case cases[] = {
      {std::nullopt, 3, 3, 3},      // just the current row
      {std::pair{2, 4}, 4, 2, 4},   // a range
      {std::pair{4, 1}, 1, 1, 4},   // picked upwards
      {std::pair{0, 2}, 2, 1, 2},   // the header row is no listing row
      {std::pair{3, 99}, 3, 3, 4},  // past the end
  };
  for (const Case& c : cases) {
    f.Win.Selection = c.Selection;
    // Rows are expected from the selection where there is one; the current row matters only in the
    // first case, where the selection is empty.
    f.Frm.Doc().Grid().SetRow(c.Current);
    f.Frm.Execute(actCopy);
    const std::string text = exported(c.First, c.Last);
    EXPECT_EQ(f.Win.Clipboard, text) << c.First << ".." << c.Last;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.Last - c.First + 1);
    f.Frm.Execute(actCopyAddress);
    std::string addresses;
    for (int r = c.First; r <= c.Last; ++r) addresses += f.Frm.Doc().Grid().Cell(0, r) + "\n";
    EXPECT_EQ(f.Win.Clipboard, addresses);
    f.Frm.Execute(actCopyBytes);
    std::string bytes;
    for (int r = c.First; r <= c.Last; ++r) bytes += f.Frm.Doc().Grid().Cell(1, r) + "\n";
    EXPECT_EQ(f.Win.Clipboard, bytes);
  }
  // The expected text above is built from the same grid cells as the copy, so this one is spelled
  // out. The bytes are in memory order: the word E1A0F00E shows as 0EF0A0E1.
  f.Win.Selection = std::pair{1, 2};
  f.Frm.Execute(actCopy);
  EXPECT_EQ(f.Win.Clipboard, "00011000\t0EF0A0E1\tRET\t\n00011004\t0000A0E3\tMOV   R0, #0\tzero\n");
}

TEST(CopyRows, NothingWithoutAFile) {
  MainFixture f;
  for (int i : {actCopy, actCopyAddress, actCopyBytes}) {
    EXPECT_FALSE(f.Frm.Action(i).Enabled);
    // Execute is called although the action is disabled, as a shortcut might do it; the clipboard
    // must stay untouched even then.
    f.Frm.Execute(i);
  }
  EXPECT_EQ(f.Win.ClipboardWrites, 0);
}

TEST(StatusFields, TheCurrentRowAndTheFile) {
  MainFixture f;
  EXPECT_EQ(f.Frm.StatusFields().Rows, "") << "no file";
  f.Open(f.Write("a.exe", ArmWithImports(Code())));
  // Row 3 is the third word, 8 bytes into the code: address 11008, and the file offset is the
  // code's offset plus 8.
  f.Frm.Doc().Grid().SetRow(3);
  TfrmMain::TStatusFields s = f.Frm.StatusFields();
  EXPECT_EQ(s.Address, "Address 00011008");
  EXPECT_EQ(s.Offset, "File offset " + conv::IntToHex(f.Frm.Image().CodeOffset + 8, 8));
  EXPECT_EQ(s.Section, "Section .text");
  EXPECT_EQ(s.Function, "");
  EXPECT_EQ(s.Rows, "4 rows");
  EXPECT_EQ(s.Decoder, "Classic decoding");
  EXPECT_EQ(s.State, "Unpatched");

  // A patch, another on the same word, then undo: the word counts while its
  // bytes differ from what they were first.
  f.Win.PromptAnswers.push_back("MOV R0, #1");
  f.Frm.Execute(actAssembleCMD);
  EXPECT_EQ(f.Frm.StatusFields().State, "Patched: 1 word");
  // Row 2 is the word at 11004, while the first patch went to 11008, so two words now differ from
  // their first bytes; the revert leaves one.
  f.Frm.Doc().Grid().SetRow(2);
  f.Win.PromptAnswers.push_back("MOV R1, #2");
  f.Frm.Execute(actAssembleCMD);
  EXPECT_EQ(f.Frm.StatusFields().State, "Patched: 2 words");
  f.Frm.Execute(actRevert);
  EXPECT_EQ(f.Frm.StatusFields().State, "Patched: 1 word");

  f.Frm.SetFullDecoding(true);
  EXPECT_EQ(f.Frm.StatusFields().Decoder, "Full ARM Decoding");
  // The header row stands for no word, so address and section are blank, while the row count
  // belongs to the whole file and stays.
  f.Frm.Doc().Grid().SetRow(0);
  s = f.Frm.StatusFields();
  EXPECT_EQ(s.Address, "");
  EXPECT_EQ(s.Section, "");
  EXPECT_EQ(s.Rows, "4 rows");
}

TEST(StatusFields, ReadOnlyAndNoListing) {
  MainFixture f;
  f.Frm.Open({.Path = f.Write("a.exe", ArmWithImports(Code())), .ReadOnly = true});
  EXPECT_EQ(f.Frm.StatusFields().State, "Read-only");
  pebuild::PeBuilder b;
  b.AddCode({1, 2});
  b.Machine = 0x14C;  // i386
  // This Open succeeds without a listing for the i386 machine type. It also shows that the
  // read-only state belonged to the earlier Open and doesn't carry over.
  f.Open(f.Write("x86.exe", b.Build().Bytes));
  const TfrmMain::TStatusFields s = f.Frm.StatusFields();
  EXPECT_EQ(s.Rows, "No listing");
  EXPECT_EQ(s.Address, "");
  EXPECT_EQ(s.State, "Unpatched");
}

TEST(ExportName, TheFirstExportOffersTheOpenFilesNameInItsFolder) {
  struct Case {
    const char* File;
    bool Html;
    const char* Offered;
  };
  // An extension is replaced, not added to: app.exe gives app.txt. A name without one gets it
  // appended.
  const Case cases[] = {{"app.exe", false, "app.txt"}, {"app.exe", true, "app.html"}, {"noext", false, "noext.txt"}};
  for (const Case& c : cases) {
    MainFixture f;
    // The code range is passed as a function because the form is built before any file is open; a
    // value taken here would not be that of the file opened below.
    TfrmExport exportForm{f.Frm.Doc().Grid(), f.Win, [&] { return f.Frm.Doc().CodeRange(); }};
    f.Frm.AttachDialogs(nullptr, &exportForm, nullptr);
    f.Open(f.Write(c.File, ArmWithImports(Code())));
    // The two buttons are plain flags here and nothing clears one when the other is set, so both
    // are assigned.
    exportForm.radTextFile = !c.Html;
    exportForm.radHTML = c.Html;
    exportForm.btnExportClick();
    ASSERT_EQ(f.Win.SaveDialogDefaults.size(), 1u);
    EXPECT_EQ(f.Win.SaveDialogDefaults[0], f.Dir.File(c.Offered)) << c.File;
  }
}

// The entry is said when added, and the next Add To Explorer offers to
// remove it; declined, it is written again for this program.
TEST(AddToExplorer, SaysWhatItAddsAndOffersToRemoveIt) {
  TempDir dir;
  ScopedEnv env;
  env.Set("XDG_DATA_HOME", dir.Path());
  env.Set("PATH", dir.Path());  // no refresh tool
  FakeWindow win;
  TfrmMain frm(win);
  const std::string entry = dir.Path() + "/applications/" + plat::kOpenWithEntryFileName;
  EXPECT_EQ(plat::OpenWithEntryPath(), entry);

  frm.Execute(actAddToExplorer);
  // The temporary folder starts without an applications folder, so the action has to create that
  // as well as the entry.
  ASSERT_TRUE(fs::exists(entry));
  ASSERT_EQ(win.Messages.size(), 1u);
  EXPECT_EQ(win.Messages[0].Kind, "info");
  EXPECT_NE(win.Messages[0].Text.find(entry), std::string::npos);

  win.Messages.clear();
  fs::remove(entry);
  // The old text differs from what the program writes, so the comparison below can tell a
  // rewritten entry from one that was left alone.
  pebuild::WriteBytes(entry, {'o', 'l', 'd'});
  // The answer is queued before the action asks. False declines the removal, and the entry is then
  // written anew, with a second message after the question.
  win.ConfirmAnswers.push_back(false);
  frm.Execute(actAddToExplorer);
  ASSERT_EQ(win.Messages.size(), 2u);
  EXPECT_EQ(win.Messages[0].Kind, "confirm");
  EXPECT_NE(win.Messages[0].Text.find(entry), std::string::npos);
  const auto rewritten = pebuild::ReadBytes(entry);
  EXPECT_EQ(std::string(rewritten.begin(), rewritten.end()), plat::OpenWithEntryText(plat::ProgramPath()));

  win.Messages.clear();
  win.ConfirmAnswers.push_back(true);
  // The entry exists again, so the question comes up once more; the queued yes removes the file,
  // and no message follows.
  frm.Execute(actAddToExplorer);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(win.Messages.size(), 1u) << "the question only";
}
