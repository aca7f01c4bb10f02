// Files opened read-only write nothing, in them or beside them; the ".ori"
// copy is the file before any patch or none; Redo Assemble.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/Notes.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"

namespace fs = std::filesystem;

namespace {

// Drives the main form through a fake window: answers for dialogs and prompts are queued first,
// then a command runs, and the checks compare the messages, the grid, the file's bytes and the
// names in its directory. Each test builds its own fixture, so nothing carries over between them;
// one test runs the form in a forked child and another starts the command-line program. These four
// ARM words are the code of the test image. They fill grid rows 1 to 4, from 0x11000 to 0x1100C,
// and row 0 is the heading.
const std::vector<std::uint32_t> kCode = {0xE3A00001, 0xE1A0F00E, 0xE1500001, 0xE3A0100F};

// Takes dot files and subdirectories too but doesn't descend into them. The set makes the order of
// the directory walk irrelevant, so a test can compare the whole content and catch any stray file.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

FakeMessage Error(const std::string& text) { return {"error", "", text, TMsgIcon::Error}; }
FakeMessage Info(const std::string& text) { return {"info", "", text, TMsgIcon::Information}; }

// Path must stay declared before Bytes: members are initialised in that order, and Bytes reads the
// file that Path's initialiser writes. Bytes then serves as the unpatched reference.
struct ReadOnlyFixture : MainFixture {
  std::string Path = Write("app.exe", ArmWithImports(kCode));
  std::vector<std::uint8_t> Bytes = pebuild::ReadBytes(Path);

  void OpenReadOnly(const std::string& path) {
    // Queued before Execute, because the command asks for the path while it runs.
    Win.OpenDialogAnswers.push_back(path);
    Frm.Execute(actOpenReadOnly);
  }
  void Assemble(int row, const std::string& line) {
    Frm.Doc().Grid().SetRow(row);
    Win.PromptAnswers.push_back(line);
    Frm.Execute(actAssembleCMD);
  }
};

}  // namespace

TEST(ReadOnly, OpenReadOnlyListsAndRefusesEveryWrite) {
  ReadOnlyFixture f;
  f.OpenReadOnly(f.Path);
  EXPECT_EQ(f.Win.Caption, "Quenfit - " + f.Path + " (read-only)");
  ASSERT_EQ(f.Frm.Doc().Grid().RowCount(), 1 + static_cast<int>(kCode.size()));
  EXPECT_FALSE(f.Frm.Image().IsWritable());
  f.Win.Messages.clear();

  // Nothing has been patched yet, so the expected error also shows that the read-only check comes
  // before "nothing to undo" or "nothing to redo".
  const int writes[] = {actAssembleCMD, actRevert, actRedo};
  for (int action : writes) {
    SCOPED_TRACE(f.Frm.Action(action).Name);
    f.Win.Messages.clear();
    f.Win.PromptAnswers.push_back("MOV R0, R0");
    f.Frm.Execute(action);
    EXPECT_EQ(f.Win.Messages, std::vector<FakeMessage>{Error(kMsgOpenReadOnly)});
    EXPECT_TRUE(f.Win.Prompts.empty()) << "refused before anything is asked";
  }
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Bytes);
  EXPECT_EQ(Names(f.Dir.Path()), std::set<std::string>{"app.exe"});
}

TEST(ReadOnly, CommentsAreWrittenBesideOnlyOnceTheUserAgrees) {
  ReadOnlyFixture f;
  f.OpenReadOnly(f.Path);
  f.Win.Messages.clear();
  f.Frm.Doc().Grid().SetRow(2);

  f.Win.ConfirmAnswers.push_back(false);
  f.Win.PromptAnswers.push_back("kept here only");
  f.Frm.Execute(actAddComment);
  ASSERT_EQ(f.Win.Messages.size(), 1u);
  EXPECT_EQ(f.Win.Messages[0].Kind, "confirm");
  EXPECT_EQ(f.Win.Messages[0].Text, kMsgAskNotesWrite);
  // Declining the notes file doesn't drop the comment: it still stands in the grid, though no file
  // appears.
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 2), "kept here only");
  EXPECT_EQ(Names(f.Dir.Path()), std::set<std::string>{"app.exe"});

  // A refusal isn't remembered, so the second comment asks again; only agreement ends the
  // questions.
  f.Win.ConfirmAnswers.push_back(true);
  f.Win.PromptAnswers.push_back("saved");
  f.Frm.Execute(actAddComment);
  EXPECT_EQ(Names(f.Dir.Path()), (std::set<std::string>{".app.exe.quenfit.lock", "app.exe", "app.exe.quenfit"}));
  // Asked once: the next comment is saved without a question.
  f.Win.Messages.clear();
  f.Win.PromptAnswers.push_back("again");
  f.Frm.Execute(actAddComment);
  EXPECT_TRUE(f.Win.Messages.empty());
  TNotes notes;
  std::string detail;
  ASSERT_EQ(ReadNotesFile(f.Path + ".quenfit", notes, detail), TNotesRead::Ok);
  // Row 2 is 0x11000 + (2 - 1) * 4 = 0x11004. The later comment on the same address replaced
  // "saved".
  EXPECT_EQ(notes.Comments, (std::map<std::uint64_t, std::string>{{0x11004, "again"}}));
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Bytes);

  // The next plain Open is a writing one again.
  f.Open(f.Path);
  EXPECT_TRUE(f.Frm.Image().IsWritable());
  EXPECT_EQ(f.Win.Caption, "Quenfit - " + f.Path);
}

// Root may write any file, so the file that cannot be opened for writing is
// opened by a child that gave up root for the "nobody" user first.
TEST(ReadOnly, AFileThatCannotBeWrittenOpensReadOnly) {
  ReadOnlyFixture f;
  // Without write permission on the directory no file can be created beside the image either, so
  // an attempted copy or lock would fail.
  ASSERT_EQ(::chmod(f.Dir.Path().c_str(), 0555), 0);
  ASSERT_EQ(::chmod(f.Path.c_str(), 0444), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child sends its findings through the pipe, since a failed expectation there would not
  // reach the parent's test results. It leaves by _exit, so the fixture's destructor doesn't run
  // twice.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    // The group goes first: once the user is no longer root, setgid would be refused. A run that
    // isn't root skips both calls.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      report = "SKIP";
    } else {
      FakeWindow win;
      TfrmMain frm(win);
      frm.FormCreate();
      frm.FormShow("");
      win.OpenDialogAnswers.push_back(f.Path);
      frm.Execute(actOpen);
      frm.Doc().Grid().SetRow(1);
      win.PromptAnswers.push_back("MOV R0, R0");
      frm.Execute(actAssembleCMD);
      report = win.Caption + "\n" + std::to_string(frm.Doc().Grid().RowCount()) + "\n";
      for (const auto& m : win.Messages) report += m.Kind + "|" + m.Text + "\n";
    }
    if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent's write end is closed by now, otherwise the read would never see the end of the
  // pipe. Reading before waitpid also keeps a long report from blocking the child.
  const std::string report = ReadAllFd(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(f.Dir.Path().c_str(), 0755);
  // Checked only after the directory is writable again, because a failing ASSERT returns at once.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (report == "SKIP") GTEST_SKIP() << "running as root and cannot switch to the nobody user";
  // The 5 is the heading plus four code rows.
  EXPECT_EQ(report, "Quenfit - " + f.Path + " (read-only)\n5\n" +
                        "box|Disassembly Complete\n"
                        "error|" +
                        kMsgOpenReadOnly + "\n");
  EXPECT_EQ(Names(f.Dir.Path()), std::set<std::string>{"app.exe"}) << "no .ori tried, nothing left";
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Bytes);
}

TEST(Original, NeverMadeFromAFileWhoseJournalRecordsAPatch) {
  ReadOnlyFixture f;
  TNotes notes;
  // 0100A0E3 is the first word, 0xE3A00001, in file byte order. The image still holds it, so the
  // journal entry alone, not a changed byte, stops the copy.
  notes.Patches.push_back({"2026-12-22T05:40:12Z", 0x11000, "0100A0E3", "00000000", "assemble", "MOV R0, R0"});
  std::string error;
  ASSERT_TRUE(WriteNotesFile(f.Path + ".quenfit", notes, error)) << error;
  f.Open(f.Path);
  EXPECT_FALSE(fs::exists(f.Path + ".ori"));
  EXPECT_EQ(std::count(f.Win.Memo.begin(), f.Win.Memo.end(), kMsgOriSkipped), 1);
  EXPECT_TRUE(f.Frm.Image().IsWritable()) << "the file opens all the same";

  // A journal without patches (comments only) does not stand in the way.
  fs::remove(f.Path + ".quenfit");
  f.Open(f.Path);
  EXPECT_EQ(pebuild::ReadBytes(f.Path + ".ori"), f.Bytes);
}

TEST(Original, BackupsAndNotesLieBesideTheFileALinkNames) {
  ReadOnlyFixture f;
  // The link gets a directory of its own, so files put beside the link can be told from files put
  // beside its target.
  fs::create_directory(f.Dir.File("links"));
  const std::string link = f.Dir.File("links/other.exe");
  fs::create_symlink(f.Path, link);

  f.Open(link);
  f.Assemble(1, "MOV R2, R3");
  f.Frm.Doc().Grid().SetRow(2);
  f.Win.PromptAnswers.push_back("note");
  f.Frm.Execute(actAddComment);
  EXPECT_EQ(Names(f.Dir.File("links")), std::set<std::string>{"other.exe"});
  EXPECT_EQ(Names(f.Dir.Path()), (std::set<std::string>{".app.exe.quenfit.lock", "app.exe", "app.exe.bak",
                                                        "app.exe.ori", "app.exe.quenfit", "links"}));
  // The copy holds the bytes from before the Assemble above.
  EXPECT_EQ(pebuild::ReadBytes(f.Path + ".ori"), f.Bytes);

  // Opened by its own name, the file finds the notes written through the link.
  f.Open(f.Path);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 2), "note");
  EXPECT_EQ(f.Frm.Doc().Notes().Patches().size(), 1u);
}

TEST(Redo, WritesBackWhatTheLastUndoUndid) {
  ReadOnlyFixture f;
  f.Open(f.Path);
  // Kept to check at the end that undo restores the row's text as well as the file.
  const std::string text = f.Frm.Doc().Grid().Cell(2, 3);
  f.Assemble(3, "MOV R2, R3");
  const auto patched = pebuild::ReadBytes(f.Path);
  // If the patch changed nothing, the comparisons after undo and redo would prove nothing.
  ASSERT_NE(patched, f.Bytes);
  f.Win.Messages.clear();

  f.Frm.Execute(actRevert);
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Bytes);
  // A second undo doesn't turn the first one round; it reports that nothing is left.
  f.Frm.Execute(actRevert);
  EXPECT_EQ(f.Win.Messages, std::vector<FakeMessage>{Info(kMsgNothingToUndo)});

  f.Frm.Execute(actRedo);
  EXPECT_EQ(pebuild::ReadBytes(f.Path), patched);
  // MOV R2, R3 is the word 0xE1A02003, shown lowest byte first.
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 3), "0320A0E1");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 3), "MOV R2, R3");
  f.Win.Messages.clear();
  f.Frm.Execute(actRedo);
  EXPECT_EQ(f.Win.Messages, std::vector<FakeMessage>{Info(kMsgNothingToRedo)});

  // What Redo wrote can be undone again.
  f.Frm.Execute(actRevert);
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Bytes);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 3), text);

  // The journal: one entry per write, none for the refusals, none before == after.
  std::vector<std::string> kinds;
  for (const TPatchEntry& e : f.Frm.Doc().Notes().Patches()) {
    kinds.push_back(e.Kind);
    EXPECT_NE(e.Before, e.After) << e.Kind;
  }
  // The undo and redo that found nothing to do added no entry, so four writes give four kinds.
  EXPECT_EQ(kinds, (std::vector<std::string>{"assemble", "undo", "redo", "undo"}));

  // A new Assemble leaves nothing to redo.
  f.Assemble(1, "MOV R2, R3");
  f.Win.Messages.clear();
  f.Frm.Execute(actRedo);
  EXPECT_EQ(f.Win.Messages, std::vector<FakeMessage>{Info(kMsgNothingToRedo)});
}

TEST(CliPatch, LeavesNothingBesideAFileItDoesNotPatch) {
  ReadOnlyFixture f;
  auto x86 = ArmWithImports(kCode);
  // Overwrites the machine field of the PE header with the value for x86, leaving the rest of the
  // image as it was.
  pebuild::Put16(x86, 0x84, 0x014C);
  const std::string other = f.Write("x86.exe", x86);
  struct Case {
    std::vector<std::string> Args;
    int Status;
  };
  // The first patch is turned down for the file's machine, the second for an address outside the
  // four words at 11000; the exit status tells them apart. The last two commands only read.
  const Case cases[] = {
      {{"patch", other, "11000", "MOV R0, R0"}, 1},
      {{"patch", f.Path, "20000", "MOV R0, R0"}, 3},
      {{"listing", f.Path}, 0},
      {{"headers", other}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    const ProcessResult r = RunCli(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    // All cases share one directory, so a leftover from one would fail the later ones too.
    EXPECT_EQ(Names(f.Dir.Path()), (std::set<std::string>{"app.exe", "x86.exe"}));
  }
}

// The copy runs off the window's thread with the gauge up and events passing;
// an Open from such an event takes over, and the first Open stops there.
TEST(Original, CopiedWhileEventsRunAndAnOpenFromThemTakesOver) {
  ReadOnlyFixture f;
  const std::string other = f.Write("other.exe", ArmWithImports({0xE3A00002}));
  // At zero even this tiny file is copied on the other thread.
  f.Frm.Doc().SetOriginalThreadBytes(0);
  f.Open(f.Path);
  EXPECT_EQ(pebuild::ReadBytes(f.Path + ".ori"), f.Bytes);
  // One flag records that the gauge appeared at some time, the other whether it is still up.
  EXPECT_TRUE(f.Win.GaugeShown);
  EXPECT_FALSE(f.Win.GaugeVisible);
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 1 + static_cast<int>(kCode.size()));

  // Removed so that the next Open has a copy to make, and with it a time in which the queued event
  // can run.
  fs::remove(f.Path + ".ori");
  f.Win.PendingEvents.push_back([&] {
    f.Win.OpenDialogAnswers.push_back(other);
    f.Frm.Execute(actOpen);
  });
  f.Open(f.Path);
  EXPECT_EQ(pebuild::ReadBytes(f.Path + ".ori"), f.Bytes) << "the copy ends whole";
  EXPECT_EQ(f.Win.Caption, "Quenfit - " + other);
  // The heading and the single word of the other file, 0xE3A00002: the first Open didn't fill the
  // grid over it.
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 2);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 1), "0200A0E3");
  EXPECT_TRUE(f.FileActionsEnabled(true));
}
