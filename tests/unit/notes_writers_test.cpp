// Notes that several programs write at once: each change lands on what the
// others wrote, under the notes' lock; texts, long names and control
// characters in comments.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <thread>

#include "base/TextConv.h"
#include "platform/FileLock.h"
#include "platform/TextCodec.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"

namespace {

constexpr std::uint32_t kRet = 0xE1A0F00E;

TNotes Saved(const std::string& path) {
  TNotes n;
  std::string detail;
  EXPECT_EQ(ReadNotesFile(path, n, detail), TNotesRead::Ok) << detail;
  return n;
}

std::string Address(int row) { return conv::IntToHex(0x11000u + 4u * static_cast<std::uint32_t>(row - 1), 8); }

using TComments = std::map<std::uint64_t, std::string>;

}  // namespace

// Two stores on one notes file, each changing it from what it read last:
// after every step the file holds both writers' work.
TEST(NotesWriters, EachChangeLandsOnWhatTheOtherWrote) {
  TempDir dir;
  const std::string path = dir.File("app.exe.quenfit");
  TNotesStore a, b;
  std::string detail, message;
  ASSERT_EQ(a.Open(path, detail), TNotesRead::Missing);
  ASSERT_EQ(b.Open(path, detail), TNotesRead::Missing);
  const TPatchEntry ea{"t1", 0x100, "00000000", "11111111", "assemble", "a"};
  const TPatchEntry eb{"t2", 0x200, "00000000", "22222222", "assemble", "b"};

  struct Step {
    TNotesStore* Writer;
    std::uint64_t Address;
    std::string Text;
    const TPatchEntry* Entry;
    TComments Want;
    std::size_t Patches;
  };
  const Step steps[] = {
      {&a, 0x100, "from a", nullptr, {{0x100, "from a"}}, 0},
      {&b, 0x200, "from b", nullptr, {{0x100, "from a"}, {0x200, "from b"}}, 0},
      {&a, 0, "", &ea, {{0x100, "from a"}, {0x200, "from b"}}, 1},
      {&b, 0, "", &eb, {{0x100, "from a"}, {0x200, "from b"}}, 2},
      {&b, 0x100, "", nullptr, {{0x200, "from b"}}, 2},  // b removes what a wrote
      {&a, 0x300, "a again", nullptr, {{0x200, "from b"}, {0x300, "a again"}}, 2},
      {&b, 0x200, "b changed", nullptr, {{0x200, "b changed"}, {0x300, "a again"}}, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Writer == &a ? "a " + s.Text : "b " + s.Text);
    const bool saved =
        s.Entry ? s.Writer->AppendJournal(*s.Entry, message) : s.Writer->SetComment(s.Address, 4, s.Text, message);
    EXPECT_TRUE(saved) << message;
    const TNotes n = Saved(path);
    EXPECT_EQ(n.Comments, s.Want);
    EXPECT_EQ(n.Patches.size(), s.Patches);
    EXPECT_EQ(s.Writer->Comments(), s.Want) << "the writer holds what it wrote";
  }
  EXPECT_EQ(Saved(path).Patches, (std::vector<TPatchEntry>{ea, eb}));

  // a last read the file before b's change: a refresh brings it and says where.
  a.TakeChanges();
  EXPECT_TRUE(a.Refresh());
  EXPECT_EQ(a.Comments(), (TComments{{0x200, "b changed"}, {0x300, "a again"}}));
  EXPECT_EQ(a.TakeChanges().Comments, std::vector<std::uint64_t>{0x200});
  EXPECT_FALSE(a.Refresh()) << "nothing new";
}

// Notes replaced by another program's rename, or removed, under an open
// store: its next change goes onto what is there now.
TEST(NotesWriters, ReplacedOrRemovedNotesAreMergedInto) {
  TempDir dir;
  const std::string path = dir.File("app.exe.quenfit");
  TNotesStore a;
  std::string detail, message, error;
  ASSERT_EQ(a.Open(path, detail), TNotesRead::Missing);
  ASSERT_TRUE(a.AddComment(0x10, "mine", message));

  TNotes other;
  other.Comments = {{0x20, "theirs"}};
  other.Patches = {{"t", 0x20, "00000000", "11111111", "assemble", "x"}};
  ASSERT_TRUE(WriteNotesFile(path, other, error));  // a new file, renamed over the old
  ASSERT_TRUE(a.AddComment(0x30, "mine too", message)) << message;
  EXPECT_EQ(Saved(path).Comments, (TComments{{0x20, "theirs"}, {0x30, "mine too"}}));
  EXPECT_EQ(Saved(path).Patches, other.Patches);

  std::filesystem::remove(path);
  ASSERT_TRUE(a.AddComment(0x40, "after removal", message));
  EXPECT_EQ(Saved(path).Comments, (TComments{{0x40, "after removal"}}));

  // Damaged by someone else: refused with the reader's message, left alone.
  { std::ofstream(path, std::ios::trunc) << "{"; }
  EXPECT_FALSE(a.AddComment(0x50, "not now", message));
  EXPECT_EQ(message, NotesReadMessage(TNotesRead::Corrupt, path, ""));
  EXPECT_EQ(pebuild::ReadBytes(path), (std::vector<std::uint8_t>{'{'}));
}

// A writer that cannot get the lock in time says so; its change waits and
// goes with the next save.
TEST(NotesWriters, ALockHeldTooLongFailsTheSaveAndLosesNothing) {
  TempDir dir;
  const std::string path = dir.File("app.exe.quenfit");
  TNotesStore a;
  std::string detail, message;
  ASSERT_EQ(a.Open(path, detail), TNotesRead::Missing);
  ASSERT_TRUE(a.AddComment(0x10, "first", message));
  {
    plat::TFileLock other;
    ASSERT_TRUE(other.Acquire(path, std::chrono::milliseconds(0)));
    a.LockTimeout = std::chrono::milliseconds(0);
    EXPECT_FALSE(a.AddComment(0x20, "waits", message));
    EXPECT_EQ(message, NotesWriteMessage(path, "another program kept them locked for 0 seconds"));
    EXPECT_EQ(Saved(path).Comments, (TComments{{0x10, "first"}}));
    EXPECT_EQ(a.Comments(), (TComments{{0x10, "first"}, {0x20, "waits"}}));
  }
  ASSERT_TRUE(a.AddComment(0x30, "then", message)) << message;
  EXPECT_EQ(Saved(path).Comments, (TComments{{0x10, "first"}, {0x20, "waits"}, {0x30, "then"}}));

  // The window: a comment its save could not write is saved when it closes.
  MainFixture f;
  const std::string file = f.Write("app.exe", ArmWithImports({kRet, kRet}));
  f.Open(file);
  f.Frm.Doc().SetNotesLockTimeout(std::chrono::milliseconds(0));
  {
    plat::TFileLock other;
    ASSERT_TRUE(other.Acquire(file + ".quenfit", std::chrono::milliseconds(0)));
    EXPECT_FALSE(f.Frm.Doc().SetComment(2, "kept for later"));
    EXPECT_FALSE(std::filesystem::exists(file + ".quenfit"));
  }
  f.Win.Messages.clear();
  f.Frm.FormClose();
  EXPECT_TRUE(f.Win.Messages.empty());
  EXPECT_EQ(Saved(file + ".quenfit").Comments, (TComments{{0x11004, "kept for later"}}));
}

// The window shows what the command line changed at its next command, and
// its own saves keep it; a comment the command line removed stays removed.
TEST(NotesWriters, TheWindowPicksUpTheCommandLinesChanges) {
  MainFixture f;
  const std::string file = f.Write("app.exe", ArmWithImports(std::vector<std::uint32_t>(8, kRet)));
  f.Open(file);
  ASSERT_TRUE(f.Frm.Doc().SetComment(2, "window's"));
  ASSERT_TRUE(f.Frm.Doc().SetComment(3, "to be removed"));
  ASSERT_EQ(RunCli({"comment", file, Address(4), "from the command line"}).Status, 0);
  ASSERT_EQ(RunCli({"comment", file, Address(3)}).Status, 0);
  const auto patched = RunCli({"patch", file, Address(6), "mov r0, r0"});
  ASSERT_EQ(patched.Status, 0);
  const int shows = f.Win.PatchesShows;
  f.Frm.Execute(actPatches);
  EXPECT_EQ(f.Win.PatchesShows, shows + 1);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 4), "from the command line");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 3), "");
  ASSERT_EQ(f.Frm.Doc().Notes().Patches().size(), 1u);
  EXPECT_TRUE(f.Frm.Doc().PatchRevertable(0));
  // The patched row shows the file's bytes and their instruction, as a
  // listing of the file does.
  EXPECT_EQ(patched.Out, Address(6) + "\t0EF0A0E1\t0000A0E1\n");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 6), "0000A0E1");
  const auto listed = RunCli({"listing", file, "--format=tsv", "--from", Address(6), "--to", Address(6)});
  EXPECT_NE(listed.Out.find(Address(6) + "\t0000A0E1\t" + f.Frm.Doc().Grid().Cell(2, 6) + "\t"), std::string::npos)
      << listed.Out;
  EXPECT_NE(f.Frm.Doc().Grid().Cell(2, 6), "RET");

  ASSERT_TRUE(f.Frm.Doc().SetComment(5, "window again"));
  EXPECT_EQ(Saved(file + ".quenfit").Comments,
            (TComments{{0x11004, "window's"}, {0x1100C, "from the command line"}, {0x11010, "window again"}}));
  EXPECT_EQ(Saved(file + ".quenfit").Patches.size(), 1u);

  // Even without a command in between, the window's save merges.
  ASSERT_EQ(RunCli({"comment", file, Address(7), "late"}).Status, 0);
  ASSERT_TRUE(f.Frm.Doc().SetComment(8, "last"));
  EXPECT_EQ(Saved(file + ".quenfit").Comments.size(), 5u);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 7), "late");
}

// Parallel command-line runs, each writing its own comments or patches.
TEST(NotesWriters, ParallelCommandLineRunsKeepEveryCommentAndJournalEntry) {
  MainFixture f;
  const std::string file = f.Write("app.exe", ArmWithImports(std::vector<std::uint32_t>(240, kRet)));
  f.Open(file);
  auto run = [&](int first, int count, bool patch) {
    for (int row = first; row < first + count; ++row) {
      const auto r = patch ? RunCli({"patch", file, Address(row), "mov r0, r0"})
                           : RunCli({"comment", file, Address(row), "comment of row " + std::to_string(row)});
      EXPECT_EQ(r.Status, 0) << r.Err;
      EXPECT_EQ(r.Err.find(".ori"), std::string::npos) << "the other run's backup is the backup";
    }
  };
  {
    std::thread one(run, 1, 100, false), two(run, 101, 100, false);
    // The window writes too, meanwhile.
    for (int row = 201; row <= 220; ++row) EXPECT_TRUE(f.Frm.Doc().SetComment(row, "window"));
    one.join();
    two.join();
  }
  const TNotes comments = Saved(file + ".quenfit");
  EXPECT_EQ(comments.Comments.size(), 220u);
  {
    std::thread one(run, 1, 50, true), two(run, 101, 50, true);
    one.join();
    two.join();
  }
  const TNotes patched = Saved(file + ".quenfit");
  EXPECT_EQ(patched.Patches.size(), 100u);
  EXPECT_EQ(patched.Comments, comments.Comments);
}

// A file whose path is not ASCII keeps every comment, as the locale's text;
// the notes hold Unicode that any JSON reader shows as typed.
TEST(NotesWriters, NotesOfANonAsciiPathRoundTripAsUnicode) {
  MainFixture f;
  const std::string file = f.Write("\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3.exe", ArmWithImports({kRet, kRet, kRet}));
  const std::string dash =
      "\xE2\x80\x93 Gr\xC3\xB6\xC3\x9F"
      "e";  // "– Größe"
  ASSERT_EQ(RunCli({"comment", file, "11000", dash}).Status, 0);
  ASSERT_EQ(RunCli({"comment", file, "11004", "second"}).Status, 0);
  EXPECT_EQ(Saved(file + ".quenfit").Comments, (TComments{{0x11000, dash}, {0x11004, "second"}}));
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(
      std::string(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(file + ".quenfit")), {})));
  EXPECT_EQ(doc["comments"][0]["text"].toString(), QString::fromUtf8(dash.c_str()));
  f.Open(file);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 1), dash);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 2), "second");
}

// One rule for the window and the command line: line breaks and other
// control characters are refused, a TAB becomes a space.
TEST(NotesWriters, CommentsRefuseControlCharacters) {
  MainFixture f;
  const std::string file = f.Write("app.exe", ArmWithImports({kRet, kRet, kRet}));
  struct Case {
    std::string Text;
    const char* Refused;  // nullptr: kept as Kept
    std::string Kept;
  };
  const Case cases[] = {
      {"a\tb", nullptr, "a b"},
      {"caf\xC3\xA9 \xE2\x80\x93", nullptr, "caf\xC3\xA9 \xE2\x80\x93"},
      {"line\nbreak", kMsgCommentControl, ""},
      {"cr\r", kMsgCommentControl, ""},
      {"\x1B[31mred", kMsgCommentControl, ""},
      {"del\x7F", kMsgCommentControl, ""},
      {"next \xC2\x85 line", kMsgCommentControl, ""},  // NEL
      {"csi \xC2\x9B", kMsgCommentControl, ""},
      {"sep \xE2\x80\xA8", kMsgCommentControl, ""},  // LINE SEPARATOR
      {"caf\xE9", plat::kMsgNotLocaleText, ""},
  };
  std::string last;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    if (!c.Refused) last = c.Kept;
    std::string text = c.Text;
    const char* refused = CommentRefusal(text);
    EXPECT_EQ(refused ? std::string(refused) : "", c.Refused ? std::string(c.Refused) : "");
    if (!c.Refused) {
      EXPECT_EQ(text, c.Kept);
    }

    const auto r = RunCli({"comment", file, "11004", c.Text});
    EXPECT_EQ(r.Status, c.Refused ? 1 : 0);
    if (c.Refused && std::string(c.Refused) == kMsgCommentControl) {
      EXPECT_EQ(r.Err, CliMessage(file, kMsgCommentControl));
    } else if (!c.Refused) {
      EXPECT_EQ(r.Out, "00011004\t" + c.Kept + "\n");
    }

    f.Open(file);
    f.Win.Messages.clear();
    f.Frm.Doc().Grid().SetRow(2);
    f.Win.PromptAnswers.push_back(c.Text);
    f.Frm.Execute(actAddComment);
    EXPECT_EQ(f.Win.Texts(), c.Refused ? std::vector<std::string>{c.Refused} : std::vector<std::string>{});
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 2), last) << "a refused text changes nothing";
    EXPECT_EQ(Saved(file + ".quenfit").Comments.at(0x11004), last);
  }
}

// Names near the file system's longest: the notes, their lock and the
// backup of a patch all fit, and so do their temporary files.
TEST(NotesWriters, LongFileNamesGetNotesAndBackups) {
  MainFixture f;
  for (std::size_t length : {230u, 243u, 247u}) {
    SCOPED_TRACE(length);
    const std::string file = f.Write(std::string(length - 4, 'n') + ".exe", ArmWithImports({kRet, kRet}));
    const auto c = RunCli({"comment", file, "11000", "long"});
    EXPECT_EQ(c.Status, 0) << c.Err;
    EXPECT_EQ(Saved(file + ".quenfit").Comments.at(0x11000), "long");
    const auto p = RunCli({"patch", file, "11004", "mov r0, r0"});
    EXPECT_EQ(p.Status, 0) << p.Err;
    EXPECT_EQ(Saved(file + ".quenfit").Patches.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(file + ".ori"));
    EXPECT_LE(std::filesystem::path(plat::TFileLock::LockPathFor(file + ".quenfit")).filename().string().size(), 255u);
  }
  for (const auto& e : std::filesystem::directory_iterator(f.Dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";
}

// The writer refuses notes the reader would refuse, and keeps the file.
TEST(NotesWriters, NotesTooLargeToReadAreNotWritten) {
  TempDir dir;
  const std::string path = dir.File("app.exe.quenfit");
  TNotesStore a;
  std::string detail, message;
  ASSERT_EQ(a.Open(path, detail), TNotesRead::Missing);
  ASSERT_TRUE(a.AddComment(0x10, "small", message));
  EXPECT_FALSE(a.AddComment(0x20, std::string(kMaxNotesBytes, 'x'), message));
  EXPECT_EQ(message, NotesWriteMessage(path, "they would be larger than 64 MiB, the most a notes file holds"));
  EXPECT_EQ(Saved(path).Comments, (TComments{{0x10, "small"}}));
}
