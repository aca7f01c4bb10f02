// The document without a window: an Open with its options, the typed results
// of patches and Follow, and the events a front is told, in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "document/Document.h"
#include "tests/support/FileFaults.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace {

// Turns the callbacks of a document into lines of text, kept in the order they arrive, so a test
// can look for one line with Has or compare the whole of Events. Notes states go to a list of
// their own, and Ask replies with a value the test sets beforehand.
class TEventLog : public IDocumentListener {
 public:
  std::vector<std::string> Events;
  std::vector<TNotesState> States;
  // The whole line must match: "box A b" is not found in "error box A b". Has says nothing about
  // order, so tests that care about order compare Events itself.
  bool Has(const std::string& e) const { return std::find(Events.begin(), Events.end(), e) != Events.end(); }

  void Memo(const std::string& line) override { Events.push_back("memo " + line); }
  void Error(const std::string& text) override { Events.push_back("error " + text); }
  void Notice(const std::string& caption, const std::string& text, bool isError) override {
    // The prefix tells an error box from a plain one, and both from Error, whose lines start with
    // "error " and carry no caption.
    Events.push_back(std::string(isError ? "error box " : "box ") + caption + " " + text);
  }
  void OpenStarted() override { Events.push_back("started"); }
  void FileOpened(const std::string& path) override { Events.push_back("opened " + path); }
  void FileReady() override { Events.push_back("ready"); }
  void FileLost() override { Events.push_back("lost"); }
  // The callbacks with empty bodies leave no line, so an exact comparison such as {"rows 2-2",
  // "patches"} does not depend on whether or how often they are called.
  void HeaderRowsChanged() override {}
  void SectionRowsChanged() override {}
  void RowCountChanged() override {}
  void RowsChanged(int first, int last) override { Events.push_back(Span("rows", first, last)); }
  void CommentsChanged(int first, int last) override { Events.push_back(Span("comments", first, last)); }
  void CurrentRowChanged() override {}
  void CurrentRowJumped() override { Events.push_back("jumped"); }
  void PatchesChanged() override { Events.push_back("patches"); }
  void FileClosed() override { Events.push_back("closed"); }
  // Kept out of Events, so a test can compare the run of states without the other calls between
  // them.
  void NotesStateChanged(TNotesState state) override { States.push_back(state); }
  void FillStarted() override {}
  void FillProgress(int) override {}
  void FillPause() override {}
  void FillEnded() override {}
  void FillStopped() override { Events.push_back("stopped"); }
  bool Ending() override { return false; }
  // The question is logged before the answer goes back, so a refused question leaves its line too.
  bool Ask(const std::string& text) override {
    Events.push_back("ask " + text);
    return Answer;
  }
  // No by default: a test that wants the document to go ahead must set this before the call that
  // asks.
  bool Answer = false;

 private:
  // Both ends are included: a change to row 2 alone reads "rows 2-2".
  static std::string Span(const char* what, int first, int last) {
    return std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last);
  }
};

// A PE file with the 32-bit x86 machine type and one word of code. It opens, but brings the box
// about unsupported CPUs where an ARM file brings the one about the finished disassembly.
std::vector<std::uint8_t> X86File() {
  pebuild::PeBuilder b;
  b.Machine = 0x014C;
  b.AddCode({0x90909090});
  return b.Build().Bytes;
}

}  // namespace

// Runs the cases in order on shared files but with a new document and log for each. The order
// counts for the check after the loop: the one Open of arm.exe that is not read-only has to leave
// the backup there.
TEST(Document, OpenTellsItsOutcomeAndWhatItShowed) {
  TempDir dir;
  const std::string arm = dir.File("arm.exe"), x86 = dir.File("x86.exe"), missing = dir.File("missing.exe");
  pebuild::WriteBytes(arm, ArmWithImports({0xE3A00001, 0xE1A0F00E}));
  pebuild::WriteBytes(x86, X86File());
  // The caption and the text of the box joined by a space, as Notice logs them.
  const std::string complete = "box Info... Disassembly Complete";
  const std::string notArm = "box Sorry ): Currently Quenfit only supports ARM CPUs";
  struct Case {
    TOpenOptions Options;
    TOpenResult Result;
    int LastRow;  // LastListingRow after the Open
    // Lines that must and must not be in the log after the Open, in whatever order they came.
    std::vector<std::string> Present, Absent;
  };
  // Options not named keep their defaults, so a listing is wanted unless a case says otherwise.
  const Case cases[] = {
      // A path given is looked for first: the open file stays.
      {{.Path = missing, .Silent = true},
       TOpenResult::Failed,
       1,
       {"error The file " + missing + " could not be opened."},
       {"started", "closed", "ready"}},
      // One chosen in the dialog is not: the open file goes.
      {{.Path = missing, .Chosen = true},
       TOpenResult::Failed,
       1,
       {"started", "error The file " + missing + " could not be opened.", "closed"},
       {"ready"}},
      {{.Path = arm}, TOpenResult::Opened, 2, {"started", "opened " + arm, complete, "stopped", "ready"}, {notArm}},
      {{.Path = arm, .ReadOnly = true, .Silent = true}, TOpenResult::Opened, 2, {"ready"}, {complete}},
      {{.Path = arm, .ReadOnly = true, .ListingWanted = false}, TOpenResult::Opened, 2, {"ready"}, {complete}},
      {{.Path = x86, .ReadOnly = true}, TOpenResult::Opened, 1, {notArm, "ready"}, {complete}},
  };
  for (const Case& c : cases) {
    // Several cases share a path, so the trace adds the options that tell them apart.
    SCOPED_TRACE(c.Options.Path + (c.Options.Silent ? " silent" : "") + (c.Options.ListingWanted ? "" : " headers"));
    // The log is declared before the document that reports to it, so it is destroyed after it.
    TEventLog log;
    TDocument doc(log);
    EXPECT_EQ(doc.Open(c.Options), c.Result);
    EXPECT_EQ(doc.LastListingRow(), c.LastRow);
    // A filled grid has the title row and one row per word: 1 + 2 = 3 for arm.exe. Without a
    // listing, or after a failed Open, it stays at the title row and one other. LastListingRow is
    // still 2 when just the headers were wanted, so it does not depend on the filled grid.
    EXPECT_EQ(doc.Grid().RowCount(), c.Options.ListingWanted && c.Result == TOpenResult::Opened ? 1 + c.LastRow : 2);
    for (const std::string& e : c.Present) EXPECT_TRUE(log.Has(e)) << e;
    for (const std::string& e : c.Absent) EXPECT_FALSE(log.Has(e)) << e;
  }
  // The read-only Opens made no backup; the first one did.
  EXPECT_TRUE(std::filesystem::exists(arm + ".ori"));
  // x86.exe was opened read-only alone, so no backup may exist for it.
  EXPECT_FALSE(std::filesystem::exists(x86 + ".ori"));
}

// Follows one word through assemble, undo and redo, checking the bytes on disk, the grid and the
// journal after the steps. The outcomes build on each other, since whether an entry can be
// reverted depends on what the file holds at that moment.
TEST(Document, PatchesGiveTypedOutcomes) {
  TempDir dir;
  const std::string path = dir.File("app.exe");
  const std::vector<std::uint8_t> original = ArmWithImports({0xE3A00001, 0xE1A0F00E, 0xE3A0100F});
  pebuild::WriteBytes(path, original);

  std::string refusal;
  TEventLog readOnlyLog;
  TDocument readOnly(readOnlyLog);
  ASSERT_EQ(readOnly.Open({.Path = path, .ReadOnly = true}), TOpenResult::Opened);
  // A valid instruction on a valid row, so the read-only Open is the one reason left for the
  // refusal.
  EXPECT_EQ(readOnly.Assemble(1, "MOV R0, #2", refusal), TPatchOutcome::ReadOnly);

  TEventLog log;
  TDocument doc(log);
  ASSERT_EQ(doc.Open({.Path = path}), TOpenResult::Opened);
  // The refusals come first, while the file and the journal are untouched, so the checks below can
  // show that a refused patch writes no bytes and leaves no undo record.
  EXPECT_EQ(doc.Assemble(1, "NOT AN INSTRUCTION", refusal), TPatchOutcome::InvalidInstruction);
  EXPECT_FALSE(refusal.empty()) << "the assembler says why";
  EXPECT_EQ(doc.RevertPatch(0), TPatchOutcome::NotRevertable) << "an empty journal";
  EXPECT_EQ(pebuild::ReadBytes(path), original) << "nothing written";
  EXPECT_TRUE(doc.UndoRecord().Offset.empty());

  // Drops the events of the Open, so the next comparison sees just those of the patch.
  log.Events.clear();
  EXPECT_EQ(doc.Assemble(2, "MOV R0, #2", refusal), TPatchOutcome::Patched);
  EXPECT_EQ(log.Events, (std::vector<std::string>{"rows 2-2", "patches"}));
  // The grid shows bytes in file order: MOV R0, #2 is the word E3A00002, stored low byte first as
  // 02 00 A0 E3.
  EXPECT_EQ(doc.Grid().Cell(1, 2), "0200A0E3");
  // The undo record holds the bytes that were replaced, here the old word E1A0F00E in file order.
  EXPECT_EQ(doc.UndoRecord().ByteCode, "0EF0A0E1");
  ASSERT_EQ(doc.Notes().Patches().size(), 1u);
  EXPECT_TRUE(doc.PatchRevertable(0));

  // An undo writes to the file and is journalled as an entry of its own, so the journal below
  // counts two patches and not zero.
  EXPECT_EQ(doc.Undo(), TPatchOutcome::Patched);
  EXPECT_EQ(pebuild::ReadBytes(path), original);
  // Entry 0 wrote 02 00 A0 E3, but after the undo the file holds 0E F0 A0 E1 there. Reverting
  // compares with the file first, so it refuses.
  EXPECT_FALSE(doc.PatchRevertable(0)) << "the file no longer holds the bytes the entry wrote";
  EXPECT_EQ(doc.RevertPatch(0), TPatchOutcome::NotRevertable);
  EXPECT_EQ(doc.Notes().Patches().size(), 2u);

  // Undone once, redone once: each further step has nothing to do and journals nothing.
  EXPECT_EQ(doc.Undo(), TPatchOutcome::NothingToUndo);
  EXPECT_EQ(doc.Redo(), TPatchOutcome::Patched);
  EXPECT_EQ(doc.Grid().Cell(1, 2), "0200A0E3");
  // Row 2 is the second word, 4 bytes into the code. Its low byte is 02 after the redo and was 0E
  // in the original.
  EXPECT_EQ(pebuild::ReadBytes(path).at(doc.Image().CodeOffset + 4), 0x02) << "row 2's word written again";
  EXPECT_EQ(doc.Redo(), TPatchOutcome::NothingToRedo);
  // The patch, the undo and the redo. The two steps that had nothing to do added no entry.
  EXPECT_EQ(doc.Notes().Patches().size(), 3u);
  EXPECT_EQ(doc.Notes().Patches().back().Kind, "redo");
  EXPECT_TRUE(doc.RowPatchedSinceOpen(2));
  // Row 1 was the target of refused patches alone, which do not mark it.
  EXPECT_FALSE(doc.RowPatchedSinceOpen(1));
  for (TPatchOutcome o : {TPatchOutcome::InvalidInstruction, TPatchOutcome::ReadOnly, TPatchOutcome::OutsideCode,
                          TPatchOutcome::FileChanged, TPatchOutcome::NotRevertable, TPatchOutcome::NothingToUndo,
                          TPatchOutcome::NothingToRedo, TPatchOutcome::BytesOutside, TPatchOutcome::BytesUnmapped})
    EXPECT_NE(PatchOutcomeMessage(o), nullptr);
  // A null message means there is nothing to report, so a caller must check for null before
  // showing the text.
  EXPECT_EQ(PatchOutcomeMessage(TPatchOutcome::Patched), nullptr);
}

// With UserReadOnly the program file is never written, while its notes may be, once the user
// agrees. The test says no first, then yes, and then expects no further question.
TEST(Document, AReadOnlyOpenAsksBeforeItsNotesAreWritten) {
  TempDir dir;
  const std::string path = dir.File("app.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE3A00001, 0xE1A0F00E}));
  TEventLog log;
  TDocument doc(log);
  ASSERT_EQ(doc.Open({.Path = path, .UserReadOnly = true}), TOpenResult::Opened);
  EXPECT_FALSE(doc.Image().IsWritable());
  EXPECT_FALSE(std::filesystem::exists(path + ".ori"));

  log.Events.clear();
  // The log answers no by default. The comment reaches the grid, but the false result tells the
  // caller that it was not saved.
  EXPECT_FALSE(doc.SetComment(1, "kept on the row only"));
  EXPECT_EQ(doc.Grid().Cell(3, 1), "kept on the row only");
  EXPECT_TRUE(log.Has(std::string("ask ") + kMsgAskNotesWrite));
  EXPECT_FALSE(std::filesystem::exists(NotesPathFor(path)));

  log.Answer = true;
  EXPECT_TRUE(doc.SetComment(1, "saved"));
  EXPECT_TRUE(std::filesystem::exists(NotesPathFor(path)));
  // Clears the earlier questions, so the count below covers the second comment alone.
  log.Events.clear();
  EXPECT_TRUE(doc.SetComment(2, "asked once"));
  EXPECT_EQ(
      std::count_if(log.Events.begin(), log.Events.end(), [](const std::string& e) { return e.starts_with("ask "); }),
      0);
  // Agreeing to write the notes gives no leave to write the program file: its bytes are the same
  // as at the start.
  EXPECT_EQ(pebuild::ReadBytes(path), ArmWithImports({0xE3A00001, 0xE1A0F00E}));
}

// A branch on ARM counts from its own address plus 8, so EA000000 in row 1 lands two words
// further, on row 3. EA0FFFFF in row 3 adds 3FFFFC more and leaves the code.
TEST(Document, FollowSaysWhereItWent) {
  TempDir dir;
  const std::string path = dir.File("app.exe");
  TEventLog log;
  TDocument doc(log);
  // Row 1 branches to row 3, row 2 has no target, row 3 branches far past the code.
  pebuild::WriteBytes(path, ArmWithImports({0xEA000000, 0xE3A00001, 0xEA0FFFFF}));
  ASSERT_EQ(doc.Open({.Path = path, .ReadOnly = true}), TOpenResult::Opened);
  struct Case {
    int From;
    TFollowResult Result;
    int Row;
  };
  // The jump that succeeds comes last, so the history tested below holds one step. After a refusal
  // the current row must be the one Follow started from.
  for (const Case& c : {Case{2, TFollowResult::NoTarget, 2}, Case{3, TFollowResult::OutOfRange, 3},
                        Case{1, TFollowResult::Jumped, 3}}) {
    SCOPED_TRACE(c.From);
    doc.MoveTo(c.From);
    EXPECT_EQ(doc.Follow(), c.Result);
    EXPECT_EQ(doc.Grid().Row(), c.Row);
  }
  // Three moves and three Follows give one jump event: neither MoveTo nor a refused Follow reports
  // one.
  EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(), "jumped"), 1);
  // Back returns to the row the jump started from. A second Back finds nothing, so the earlier
  // MoveTo calls left no history.
  EXPECT_TRUE(doc.Back());
  EXPECT_EQ(doc.Grid().Row(), 1);
  EXPECT_FALSE(doc.Back());
  EXPECT_TRUE(doc.Forward());
  EXPECT_EQ(doc.Grid().Row(), 3);
}

// Takes the notes through a failed save, a good one and a file that cannot be read, comparing the
// states announced with the one the document reports.
TEST(Document, NotesStateFollowsReadsAndSaves) {
  TempDir dir;
  const std::string path = dir.File("app.exe"), notes = path + kNotesSuffix;
  pebuild::WriteBytes(path, ArmWithImports({0xE3A00001, 0xE1A0F00E}));
  TEventLog log;
  TDocument doc(log);
  ASSERT_EQ(doc.Open({.Path = path}), TOpenResult::Opened);
  EXPECT_EQ(doc.NotesState(), TNotesState::Kept) << "no notes file yet";
  {
    // A full disk: the save fails, and the next one, with room, succeeds.
    ScopedFileSizeLimit full(10);
    ASSERT_TRUE(full.Ok());
    // The limit lasts as long as the object above, so this save meets it and the one after the
    // block does not.
    EXPECT_FALSE(doc.SetComment(1, "a comment longer than the room left for the file"));
    EXPECT_EQ(doc.NotesState(), TNotesState::WriteFailed);
  }
  EXPECT_TRUE(doc.SetComment(2, "saved"));
  // The failed save does not stick: the next good one returns the state to Kept.
  EXPECT_EQ(log.States, (std::vector<TNotesState>{TNotesState::Kept, TNotesState::WriteFailed, TNotesState::Kept}));

  // Not valid JSON, so the next Open cannot read these notes.
  pebuild::WriteBytes(notes, {'{', 'x'});
  log.States.clear();
  ASSERT_EQ(doc.Open({.Path = path}), TOpenResult::Opened);
  // Opening again first leaves the state of the earlier file, as None, and then reports what was
  // found for the new one.
  EXPECT_EQ(log.States, (std::vector<TNotesState>{TNotesState::None, TNotesState::LeftAlone}));
  EXPECT_FALSE(doc.SetComment(1, "not saved over the notes left alone"));
  // Notes that could not be read are not overwritten, so the user can still rescue them by hand.
  EXPECT_EQ(pebuild::ReadBytes(notes), (std::vector<std::uint8_t>{'{', 'x'}));
}

// Saves comments with one document and reads them with another, then opens a file that fails, to
// show that comments do not outlive the file they belong to.
TEST(Document, CommentsOfAnOpenAreAnnouncedAndGoWithTheirFile) {
  TempDir dir;
  const std::string path = dir.File("app.exe"), empty = dir.File("empty.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE3A00001, 0xE1A0F00E, 0xE3A0100F}));
  pebuild::WriteBytes(empty, {});
  {
    // The block ends the first document before the second opens the same file, so the comments can
    // reach it through the saved notes alone.
    TEventLog log;
    TDocument doc(log);
    ASSERT_EQ(doc.Open({.Path = path}), TOpenResult::Opened);
    ASSERT_TRUE(doc.SetComment(1, "first"));
    ASSERT_TRUE(doc.SetComment(3, "third"));
  }
  TEventLog log;
  TDocument doc(log);
  ASSERT_EQ(doc.Open({.Path = path}), TOpenResult::Opened);
  EXPECT_EQ(doc.Grid().Cell(3, 1), "first");
  EXPECT_EQ(doc.Grid().Cell(3, 3), "third");
  // One span from the first commented row to the last; row 2 lies in it without having a comment.
  EXPECT_TRUE(log.Has("comments 1-3")) << "the comments read are shown";

  log.Events.clear();
  // The path exists but holds no bytes, so the Open fails after the old file has been given up,
  // unlike a missing path, which leaves the open file in place.
  EXPECT_EQ(doc.Open({.Path = empty}), TOpenResult::Failed);
  EXPECT_EQ(doc.Grid().Cell(3, 1), "");
  EXPECT_TRUE(log.Has("comments 1-1")) << "the row left on screen loses its comment";
  EXPECT_TRUE(doc.Notes().Comments().empty());
}
