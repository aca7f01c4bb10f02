// The notes file beside an open file: comments that last, notes that cannot
// be used, saves that fail, and the journal of patches.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <fstream>
#include <sstream>

#include "base/TextConv.h"
#include "tests/support/FileFaults.h"
#include "tests/support/OpenFixture.h"

namespace {

constexpr std::uint32_t kRet = 0xE1A0F00E;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file with a listing of eight rows, opened; a fresh program opens it again.
struct Notebook : MainFixture {
  std::string Path = Write("app.exe", ArmWithImports(std::vector<std::uint32_t>(8, kRet)));
  std::string NotesFile = Path + ".quenfit";
  Notebook() {
    Open(Path);
    Win.Messages.clear();
  }
  void Comment(int row, std::optional<std::string> text) {
    Frm.Doc().Grid().SetRow(row);
    Win.PromptAnswers.push_back(std::move(text));
    Frm.Execute(actAddComment);
  }
  void Assemble(int row, const std::string& line) {
    Frm.Doc().Grid().SetRow(row);
    Win.PromptAnswers.push_back(line);
    Frm.Execute(actAssembleCMD);
  }
  // The bytes of the file's word at row, as a byte-code text.
  std::string FileWordText(int row) const {
    const auto bytes = pebuild::ReadBytes(Path);
    const std::size_t at = Frm.Image().CodeOffset + 4u * static_cast<std::size_t>(row - 1);
    return conv::IntToHex(std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                              std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3],
                          8);
  }
};

// The next program run on the same file.
struct NextRun {
  FakeWindow Win;
  TfrmMain Frm{Win};
  explicit NextRun(const std::string& path) {
    Frm.FormCreate();
    Frm.FormShow("");
    Win.OpenDialogAnswers.push_back(path);
    Frm.Execute(actOpen);
  }
};

// Opens path in a fresh program, comments row and reports the messages and
// the row's comment afterwards.
std::string CommentInNextRun(const std::string& path, int row, const std::string& text) {
  NextRun next(path);
  next.Frm.Doc().Grid().SetRow(row);
  next.Win.PromptAnswers.push_back(text);
  next.Frm.Execute(actAddComment);
  std::string r;
  for (const auto& m : next.Win.Messages) r += m.Kind + ": " + m.Text + "\n";
  return r + "row " + std::to_string(row) + ": " + next.Frm.Doc().Grid().Cell(3, row);
}

// Runs f in a child that gave up root (which writes anywhere); false when it
// could not.
bool AsNobody(const std::function<std::string()>& f, std::string& report) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = "SKIP";
    if (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0)) out = f();
    if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(Notes, CommentsComeBackOnTheirRowsInTheNextRun) {
  Notebook t;
  t.Comment(3, "loop head");
  t.Comment(8, "last");
  t.Comment(8, "last word");
  t.Comment(5, "gone soon");
  t.Comment(5, std::nullopt);  // Cancel keeps the comment
  t.Comment(5, "");            // an empty text removes it, from the notes too
  EXPECT_TRUE(t.Win.Messages.empty());

  TNotes saved;
  std::string detail;
  ASSERT_EQ(ReadNotesFile(t.NotesFile, saved, detail), TNotesRead::Ok);
  EXPECT_EQ(saved.Comments, (std::map<std::uint64_t, std::string>{{0x11008, "loop head"}, {0x1101C, "last word"}}));
  EXPECT_EQ(saved.FileSize, pebuild::ReadBytes(t.Path).size());
  const auto bytes = pebuild::ReadBytes(t.Path);
  EXPECT_EQ(saved.FileHash, HashOfBytes(bytes.data(), bytes.size()));
  EXPECT_NE(ReadText(t.NotesFile).find("{\"address\":\"00011008\",\"text\":\"loop head\"}"), std::string::npos);

  t.Frm.FormClose();
  NextRun next(t.Path);
  EXPECT_EQ(next.Frm.Doc().Grid().Cell(3, 3), "loop head");
  EXPECT_EQ(next.Frm.Doc().Grid().Cell(3, 8), "last word");
  for (int r : {1, 2, 4, 5, 6, 7}) EXPECT_EQ(next.Frm.Doc().Grid().Cell(3, r), "") << r;
  EXPECT_TRUE(next.Win.Messages.size() == 1 && next.Win.Messages[0].Text == "Disassembly Complete");

  // Another file in the same program shows none of them.
  next.Win.OpenDialogAnswers.push_back(t.Write("other.exe", ArmWithImports(std::vector<std::uint32_t>(8, 0))));
  next.Frm.Execute(actOpen);
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(next.Frm.Doc().Grid().Cell(3, r), "") << r;
}

TEST(Notes, JsonKeepsEveryFieldAndRejectsWhatIsNotNotes) {
  TNotes n;
  n.FileSize = 5000000000ull;
  n.FileHash = std::string(64, 'a');
  n.Comments = {{0x11000, "quote \" and\\ back, \xC3\xA4 \xE2\x80\x93"}, {0x100000004ull, ""}};
  n.Patches = {{"2026-12-22T05:40:12Z", 0x11004, "0EF0A0E1", "0000A0E1", "assemble", "mov r0, r0"},
               {"2026-12-22T05:41:00Z", 0x11004, "0000A0E1", "0EF0A0E1", "undo", "MOV PC, LR"}};
  TNotes back;
  ASSERT_EQ(NotesFromJson(NotesToJson(n), back), TNotesRead::Ok);
  EXPECT_EQ(back, n);

  auto with = [&](const std::string& from, const std::string& to) {
    std::string j = NotesToJson(n);
    const std::size_t at = j.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? j : j.replace(at, from.size(), to);
  };
  struct Case {
    std::string Json;
    TNotesRead Want;
  };
  const Case cases[] = {
      {"", TNotesRead::Corrupt},
      {"{", TNotesRead::Corrupt},
      {"[]", TNotesRead::Corrupt},
      {with("quenfit-notes", "other-notes"), TNotesRead::Corrupt},
      {with("\"version\":2", "\"version\":\"2\""), TNotesRead::Corrupt},
      {with("\"version\":2", "\"version\":0"), TNotesRead::Corrupt},
      {with("\"version\":2", "\"version\":4"), TNotesRead::FutureVersion},
      {with("\"address\":\"00011000\"", "\"address\":\"0x11000\""), TNotesRead::Corrupt},
      {with("\"address\":\"00011000\"", "\"address\":\"1000000000\""), TNotesRead::Corrupt},
      {with("\"address\":\"00011000\"", "\"address\":\"\""), TNotesRead::Corrupt},
      {with("\"before\":\"0EF0A0E1\"", "\"before\":\"0EF0A0\""), TNotesRead::Corrupt},
      {with("\"comments\":[", "\"comments\":1,\"x\":["), TNotesRead::Corrupt},
      {with("\"sha256\"", "\"sha1\""), TNotesRead::Corrupt},
      {with("quote", "\\ud800"), TNotesRead::Corrupt},  // a lone surrogate is no text
      {with("quote", "\\q"), TNotesRead::Corrupt},
      {with("quote", "\x01"), TNotesRead::Corrupt},   // a control character stands escaped
      {with("quote", "\xC3("), TNotesRead::Corrupt},  // no UTF-8
      {with(",\"line\":\"mov r0, r0\"", ""), TNotesRead::Corrupt},
      {with("\"version\":2", "\"version\":1.5"), TNotesRead::Corrupt},
      {with("\"patches\":[", "\"patches\":[1,"), TNotesRead::Corrupt},
      {NotesToJson(n) + "{}", TNotesRead::Corrupt},
      {NotesToJson(n).substr(0, NotesToJson(n).size() - 3), TNotesRead::Corrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Json);
    TNotes out;
    out.FileSize = 1;
    EXPECT_EQ(NotesFromJson(c.Json, out), c.Want);
    EXPECT_EQ(out, TNotes{}) << "nothing half-read";
  }
}

// Texts are Unicode in the file and the locale's bytes in the program; the
// first version's texts (a character a byte) still read, as the same text.
TEST(Notes, TextsAreUnicodeAndOldNotesStillRead) {
  const std::string dash =
      "\xE2\x80\x93 Gr\xC3\xB6\xC3\x9F"
      "e";  // "– Größe"
  TNotes n;
  n.Comments = {{0x11000, dash}};
  const std::string json = NotesToJson(n);
  EXPECT_NE(json.find("\"text\":\"" + dash + "\""), std::string::npos) << json;
  EXPECT_EQ(json.find('\n'), json.size() - 1) << "compact, one line";
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
  EXPECT_EQ(doc["comments"][0]["text"].toString(), QString::fromUtf8(dash.c_str()));

  struct Case {
    const char* Stored;  // the text member as an older version wrote it
    std::string Want;
  };
  const Case cases[] = {
      {"\u00e2\u0080\u0093 Gr\u00c3\u00b6\u00c3\u009fe", dash},  // UTF-8 bytes as characters
      {"caf\u00e9", "caf\xC3\xA9"},                              // no UTF-8: Latin-1 text
      {"\u041f\u0440 \u00e9", "\xD0\x9F\xD1\x80 \xC3\xA9"},      // Unicode from another tool
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    const std::string old = std::string(R"({"format":"quenfit-notes","version":1,"file":{"size":1,"sha256":"00"},)") +
                            R"("comments":[{"address":"11000","text":")" + c.Stored +
                            R"("}],"patches":[{"time":"t","address":"11000","before":"00000000","after":)" +
                            R"("11111111","kind":"assemble","line":")" + c.Stored + R"("}]})";
    TNotes out;
    ASSERT_EQ(NotesFromJson(old, out), TNotesRead::Ok);
    EXPECT_EQ(out.Comments.at(0x11000), c.Want);
    EXPECT_EQ(out.Patches.at(0).Line, c.Want);
  }
}

// What another writer or a later version added is written back; a second
// comment of one address and comments inside a row are kept and told once.
TEST(Notes, UnknownFieldsDuplicatesAndInnerAddressesAreKept) {
  Notebook t;
  WriteText(t.NotesFile,
            R"({"format":"quenfit-notes","version":2,"tool":{"by":"x"},"file":{"size":1,"sha256":"00","mtime":7},)"
            R"("comments":[{"address":"00011004","text":"row 2","color":"red"},{"address":"00011004","text":"again"},)"
            R"({"address":"00011009","text":"inside row 3"},{"address":"0001100A","text":"also row 3"}],)"
            R"("patches":[{"time":"t","address":"00011000","before":"00000000","after":"11111111","kind":"assemble",)"
            R"("line":"x","who":"me"}]})");
  t.Win.Memo.clear();
  t.Open(t.Path);
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 2), "row 2");
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 3), "inside row 3");
  auto has = [&](const std::string& line) { return std::count(t.Win.Memo.begin(), t.Win.Memo.end(), line); };
  EXPECT_EQ(has("Notes: 2 comments are at addresses inside a row; each belongs to the row that holds it."), 1);
  EXPECT_EQ(has("Notes: 2 comments share a row or an address with another; the row shows the first, all are kept."), 1);

  // The row's own comment is the one inside it: it changes there, and goes.
  t.Comment(3, "changed");
  t.Comment(2, "row 2 now");
  std::string json = ReadText(t.NotesFile);
  for (const char* kept : {R"("tool":{"by":"x"})", R"("mtime":7)", R"("text":"row 2 now","color":"red")",
                           R"({"address":"00011004","text":"again"})", R"("address":"00011009","text":"changed")",
                           R"("address":"0001100A","text":"also row 3")", R"("who":"me")"})
    EXPECT_NE(json.find(kept), std::string::npos) << kept << "\n" << json;
  t.Comment(3, "");
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 3), "");
  json = ReadText(t.NotesFile);
  EXPECT_EQ(json.find("00011009"), std::string::npos);
  EXPECT_NE(json.find("also row 3"), std::string::npos);
  t.Open(t.Path);
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 3), "also row 3");
}

// A notes file that cannot be used: one message, no comment from it, and it
// stays as it was when comments are made.
TEST(Notes, UnusableNotesFileIsLeftAlone) {
  struct Case {
    const char* Name;
    std::string Content;
    const char* Why;
  };
  const Case cases[] = {
      {"corrupt", "{\"format\": \"quenfit-notes\", \"version\": 1, \"comm", "is damaged or not a notes file"},
      {"future", "{\"format\": \"quenfit-notes\", \"version\": 7, \"file\": {}}",
       "was written by a newer version of the program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Notebook t;
    WriteText(t.NotesFile, c.Content);
    t.Win.Messages.clear();
    t.Open(t.Path);
    const std::string msg = "The notes file " + t.NotesFile + " " + c.Why +
                            ". It is left as it is, and comments are not saved for this file.";
    // The notes are read once the listing is complete.
    EXPECT_EQ(t.Win.Texts(), (std::vector<std::string>{"Disassembly Complete", msg}));
    EXPECT_EQ(t.Win.Messages[1].Kind, "error");
    t.Comment(2, "not saved");
    EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 2), "not saved");
    EXPECT_EQ(t.Win.Messages.size(), 2u);
    EXPECT_EQ(ReadText(t.NotesFile), c.Content);
  }

  // No file's bytes in the notes file's place: a pipe nothing writes to must
  // not hold the Open up, nor a folder pass for notes.
  for (bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "pipe" : "folder");
    Notebook t;
    ASSERT_EQ(pipe ? ::mkfifo(t.NotesFile.c_str(), 0644) : ::mkdir(t.NotesFile.c_str(), 0755), 0);
    t.Win.Messages.clear();
    t.Open(t.Path);
    EXPECT_EQ(t.Win.Texts(),
              (std::vector<std::string>{"Disassembly Complete",
                                        NotesReadMessage(TNotesRead::Unreadable, t.NotesFile, "not a regular file")}));
    t.Comment(2, "not saved");
    EXPECT_EQ(t.Win.Messages.size(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat(t.NotesFile.c_str(), &st), 0);
    EXPECT_TRUE(pipe ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode)) << "left as it is";
  }

  // Unreadable: only a user that is not root can be refused.
  Notebook t;
  t.Comment(4, "kept");
  const std::string before = ReadText(t.NotesFile);
  ASSERT_EQ(::chmod(t.NotesFile.c_str(), 0), 0);
  ASSERT_EQ(::chmod(t.Dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(t.Path.c_str(), 0666), 0);
  std::string report;
  ASSERT_TRUE(AsNobody([&] { return CommentInNextRun(t.Path, 4, "try"); }, report));
  ::chmod(t.NotesFile.c_str(), 0644);
  if (report == "SKIP") GTEST_SKIP() << "could not give up root";
  EXPECT_EQ(report, "box: Disassembly Complete\nerror: The notes file " + t.NotesFile +
                        " could not be read (Permission denied). It is left as it is, and comments are not saved "
                        "for this file.\nrow 4: try");
  EXPECT_EQ(ReadText(t.NotesFile), before);
}

TEST(Notes, ChangedFileStillGetsItsNotesWithAMemoLine) {
  Notebook t;
  t.Comment(2, "still here");
  for (bool grow : {false, true}) {
    SCOPED_TRACE(grow);
    auto bytes = pebuild::ReadBytes(t.Path);
    if (grow)
      bytes.push_back(0);  // another size
    else
      bytes[bytes.size() - 1] ^= 0xFF;  // the same size, other bytes
    pebuild::WriteBytes(t.Path, bytes);
    t.Win.Memo.clear();
    t.Open(t.Path);
    EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 2), "still here");
    EXPECT_EQ(std::count(t.Win.Memo.begin(), t.Win.Memo.end(), std::string(kMemoNotesStale)), 1);
  }
  // Notes written for the file as it is now match it again.
  t.Comment(3, "now");
  t.Win.Memo.clear();
  t.Open(t.Path);
  EXPECT_EQ(std::count(t.Win.Memo.begin(), t.Win.Memo.end(), std::string(kMemoNotesStale)), 0);
}

// A save that fails keeps the previous notes file whole and says so once.
TEST(Notes, FailedSaveKeepsThePreviousNotesFile) {
  Notebook t;
  for (int r = 1; r <= 8; ++r) t.Comment(r, "comment number " + std::to_string(r) + " of the first session");
  const std::string before = ReadText(t.NotesFile);
  ASSERT_GT(before.size(), 600u);

  {
    // A full disk: the file size limit stops the write half-way.
    ScopedFileSizeLimit full(300);
    ASSERT_TRUE(full.Ok());
    t.Comment(1, "lost");
    t.Comment(2, "lost too");
  }
  EXPECT_EQ(ReadText(t.NotesFile), before);
  ASSERT_EQ(t.Win.Messages.size(), 1u) << "one message for the file";
  EXPECT_EQ(t.Win.Messages[0].Text.rfind("The notes file " + t.NotesFile + " could not be written (", 0), 0u);
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(3, 2), "lost too");
  for (const auto& e : std::filesystem::directory_iterator(t.Dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";

  // A folder the user may not write to.
  ASSERT_EQ(::chmod(t.Dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(t.Path.c_str(), 0666), 0);
  std::string report;
  ASSERT_TRUE(AsNobody([&] { return CommentInNextRun(t.Path, 3, "read-only folder"); }, report));
  if (report == "SKIP") GTEST_SKIP() << "could not give up root";
  EXPECT_EQ(report, "box: Disassembly Complete\nerror: " + NotesWriteMessage(t.NotesFile, "Permission denied") +
                        "\nrow 3: read-only folder");
  EXPECT_EQ(ReadText(t.NotesFile), before);
}

// Assemble, Undo Assemble and a revert from the list, each journalled and
// checked against the file's bytes.
TEST(Journal, AssembleUndoAndRevertAgainstTheFile) {
  Notebook t;
  const std::string ret = "0EF0A0E1";
  t.Assemble(2, "mov r0, r0");
  const std::string mov = t.FileWordText(2);
  ASSERT_NE(mov, ret);
  t.Frm.Doc().Grid().SetRow(6);
  t.Frm.Execute(actRevert);  // undoes row 2 from elsewhere
  EXPECT_EQ(t.FileWordText(2), ret);
  t.Assemble(3, "b 11000");
  const std::string branch = t.FileWordText(3);

  auto kinds = [&] {
    std::vector<std::string> k;
    for (const auto& p : t.Frm.Doc().Notes().Patches())
      k.push_back(p.Kind + " " + conv::IntToHex(p.Address, 8) + " " + p.Before + ">" + p.After + " " + p.Line);
    return k;
  };
  EXPECT_EQ(kinds(), (std::vector<std::string>{"assemble 00011004 " + ret + ">" + mov + " mov r0, r0",
                                               "undo 00011004 " + mov + ">" + ret + " RET",
                                               "assemble 00011008 " + ret + ">" + branch + " b 11000"}));
  EXPECT_EQ(t.Frm.Doc().Notes().Patches()[0].Time.size(), 20u);  // 2026-12-22T05:40:12Z
  // Revertable while the file still holds an entry's "after" bytes.
  EXPECT_FALSE(t.Frm.Doc().PatchRevertable(0));
  EXPECT_TRUE(t.Frm.Doc().PatchRevertable(1));
  EXPECT_TRUE(t.Frm.Doc().PatchRevertable(2));
  EXPECT_FALSE(t.Frm.Doc().PatchRevertable(3));

  t.Frm.Execute(actPatches);
  EXPECT_EQ(t.Win.PatchesShows, 1);
  std::filesystem::remove(t.Path + ".bak");
  t.Frm.RevertPatch(2);
  EXPECT_EQ(t.FileWordText(3), ret);
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(1, 3), ret);
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(2, 3), "RET");
  EXPECT_EQ(pebuild::ReadBytes(t.Path + ".bak")[t.Frm.Image().CodeOffset + 8], 0xFC) << "backup before the revert";
  EXPECT_EQ(kinds().back(), "revert 00011008 " + branch + ">" + ret + " RET");
  t.Frm.RevertPatch(1);  // reverting the undo writes the patch again
  EXPECT_EQ(t.FileWordText(2), mov);
  EXPECT_EQ(t.Frm.Doc().Grid().Cell(1, 2), mov);

  // One that no longer applies is refused and changes nothing.
  t.Win.Messages.clear();
  t.Frm.RevertPatch(2);
  EXPECT_EQ(t.Win.Texts(), std::vector<std::string>{
                               "This patch can no longer be reverted: the file no longer holds the bytes it wrote."});
  EXPECT_EQ(t.FileWordText(3), ret);
  EXPECT_EQ(t.Frm.Doc().Notes().Patches().size(), 5u);

  // The one-level undo is untouched by the reverts: it still restores row 3.
  t.Frm.Execute(actRevert);
  EXPECT_EQ(t.FileWordText(3), ret);
  EXPECT_EQ(t.Frm.Doc().Notes().Patches().size(), 6u);

  // The journal is in the notes the next run reads, and matches the file.
  t.Frm.FormClose();
  NextRun next(t.Path);
  EXPECT_EQ(next.Frm.Doc().Notes().Patches(), t.Frm.Doc().Notes().Patches());
  EXPECT_EQ(std::count(next.Win.Memo.begin(), next.Win.Memo.end(), std::string(kMemoNotesStale)), 0);
}
