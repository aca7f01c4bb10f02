// The user's files survive every fault we could provoke: links, hard links and
// other spellings of the open file, file-size limits, and another program
// cutting or replacing the open file between two commands. Each row names the
// fault, what the user is told, and the files that must keep every byte.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sched.h>
#include <set>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/Patch.h"
#include "platform/PlatformFile.h"
#include "tests/support/FileFaults.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "workspace/ErrorHandler.h"
#include "workspace/ExportForm.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::uint32_t> kCode = {0xE1A0F00E, 0xE3A00001, 0xE3A01002, 0xE0800001,
                                          0xE12FFF1E, 0x90909090, 0xEAFFFFFE, 0xE1A00000};
const std::string kDone = "Disassembly Complete";
const std::string kBackupFailed = "Creating the backup failed.";
const std::string kOriFailed = "Creating the backup .ori file failed.";
const FileBytes kOtherBytes = {'m', 'i', 'n', 'e', '\n'};

// Code of 4096 words: its listing spans four pages of the file, so a file cut
// to its first page leaves pages of the view with no file behind them.
std::vector<std::uint32_t> LargeCode() {
  std::vector<std::uint32_t> code(4096);
  for (std::size_t i = 0; i < code.size(); ++i)
    code[i] = i == 0 ? kCode[0] : 0xE2800000u | (i & 0xFF);  // ADD R0, R0, #i
  return code;
}

struct Faulty : MainFixture {
  TfrmExport Export{Frm.Doc().Grid(), Win, [this] { return Frm.Doc().CodeRange(); }};
  FileBytes Original;
  std::string Exe;
  std::map<std::string, FileBytes> Before;  // every plain file, by name, before the Open

  explicit Faulty(bool large) : Original(ArmWithImports(large ? LargeCode() : kCode)), Exe(Write("app.exe", Original)) {
    Frm.AttachDialogs(nullptr, &Export, nullptr);
  }
  std::string P(const std::string& name) const { return Dir.File(name); }
  void Snapshot() {
    for (const auto& e : fs::recursive_directory_iterator(Dir.Path()))
      if (e.is_regular_file() && !e.is_symlink())
        Before[fs::relative(e.path(), Dir.Path()).string()] = ReadFileBytes(e.path());
  }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir.Path())) names.insert(e.path().filename().string());
    return names;
  }
  void ExportTo(const std::string& path) {
    Win.SaveDialogAnswers.push_back(path);
    Win.ConfirmAnswers.push_back(true);
    RunCommand(Win, [&] { Export.btnExportClick(); });
  }
  void Patch(int row, const std::string& line) {
    Frm.Doc().Grid().SetRow(row);
    Win.PromptAnswers.push_back(line);
    Frm.Execute(actAssembleCMD);
  }
  // The file offset of listing row r's word, found in the bytes so that it
  // holds in a process that never opened the file.
  std::size_t WordAt(int row) const {
    const std::uint8_t first[] = {0x0E, 0xF0, 0xA0, 0xE1};
    auto at = std::search(Original.begin(), Original.end(), std::begin(first), std::end(first));
    return static_cast<std::size_t>(at - Original.begin()) + 4 * std::size_t(row - 1);
  }
  // The executable as the fixture wrote it but for one word.
  FileBytes OriginalWith(int row, FileBytes word) const {
    FileBytes b = Original;
    std::copy(word.begin(), word.end(), b.begin() + static_cast<std::ptrdiff_t>(WordAt(row)));
    return b;
  }
};

const FileBytes kMovR0FF = {0xFF, 0x00, 0xA0, 0xE3};  // MOV R0, #FF

struct FaultCase {
  const char* Name;
  std::function<void(Faulty&)> Arrange;  // before the Open
  std::function<void(Faulty&)> Act;      // after it
  std::vector<std::string> Messages;     // from the Open on; "{dir}" stands for the folder
  std::vector<std::string> Unchanged;    // files that keep their bytes from before the Open
  std::function<void(Faulty&)> Check = nullptr;
  rlim_t SizeLimit = 0;  // the Open and the act run in a child under this file-size limit
  bool Large = false;    // the executable with LargeCode
};

std::string Expand(std::string s, const std::string& dir) {
  for (std::size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, dir);
  return s;
}

void RunFault(const FaultCase& c) {
  SCOPED_TRACE(c.Name);
  Faulty f(c.Large);
  if (c.Arrange) c.Arrange(f);
  f.Snapshot();
  std::vector<std::string> want;
  for (const auto& m : c.Messages) want.push_back(Expand(m, f.Dir.Path()));
  auto openAndAct = [&] {
    f.Open(f.Exe);
    if (c.Act) c.Act(f);
  };
  if (c.SizeLimit) {
    // Only the exit status crosses back: 0 when the messages were the ones wanted.
    EXPECT_EQ(RunWithFileSizeLimit(c.SizeLimit, [&] { return openAndAct(), f.Win.Texts() == want; }), 0)
        << "messages in the child";
  } else {
    openAndAct();
    EXPECT_EQ(f.Win.Texts(), want);
  }
  for (const auto& name : c.Unchanged) {
    ASSERT_TRUE(f.Before.count(name)) << name;
    EXPECT_EQ(ReadFileBytes(f.P(name)), f.Before[name]) << name << " changed";
  }
  if (c.Check) c.Check(f);
}

auto HardLink(const char* name) {
  return [name](Faulty& f) { fs::create_hard_link(f.Exe, f.P(name)); };
}
auto SymLink(const char* name, const char* to) {
  return [name, to](Faulty& f) { fs::create_symlink(f.P(to), f.P(name)); };
}
auto WithOther(std::function<void(Faulty&)> then) {
  return [then](Faulty& f) {
    WriteFileBytes(f.P("other.txt"), kOtherBytes);
    then(f);
  };
}
// The patch went in, and only it: the executable differs from the original in row 3's word.
void PatchedRow3(Faulty& f) { EXPECT_EQ(ReadFileBytes(f.Exe), f.OriginalWith(3, kMovR0FF)); }

}  // namespace

TEST(FileFaults, ExportNeverOverwritesTheOpenFile) {
  const std::string busy = std::string("\". ") + std::strerror(EBUSY);
  const FaultCase cases[] = {
      {"export onto the open file",
       nullptr,
       [](Faulty& f) { f.ExportTo(f.Exe); },
       {kDone, "The file specified already exists, overite?", "Cannot create file \"{dir}/app.exe" + busy},
       {"app.exe"},
       [](Faulty& f) {
         // The file is still the executable, and a patch lands in it as usual.
         f.Patch(3, "MOV R0, #FF");
         PatchedRow3(f);
       }},
      {"export onto a hard link of it",
       HardLink("hard.txt"),
       [](Faulty& f) { f.ExportTo(f.P("hard.txt")); },
       {kDone, "The file specified already exists, overite?", "Cannot create file \"{dir}/hard.txt" + busy},
       {"app.exe", "hard.txt"}},
      {"export onto a link to it",
       SymLink("link.txt", "app.exe"),
       [](Faulty& f) { f.ExportTo(f.P("link.txt")); },
       {kDone, "The file specified already exists, overite?", "Cannot create file \"{dir}/link.txt" + busy},
       {"app.exe"},
       [](Faulty& f) { EXPECT_TRUE(fs::is_symlink(f.P("link.txt"))); }},
      {"export onto another spelling of it",
       [](Faulty& f) { fs::create_directory(f.P("sub")); },
       [](Faulty& f) { f.ExportTo(f.P("sub/../app.exe")); },
       {kDone, "The file specified already exists, overite?", "Cannot create file \"{dir}/sub/../app.exe" + busy},
       {"app.exe"}},
      {"export onto the .ori copy replaces only the copy",
       nullptr,
       [](Faulty& f) { f.ExportTo(f.Exe + ".ori"); },
       {kDone, "The file specified already exists, overite?", "The export completed succesfully"},
       {"app.exe"},
       [](Faulty& f) { EXPECT_EQ(ReadFileBytes(f.Exe + ".ori").at(1), 'H') << "the listing's <HTML>"; }},
  };
  for (const auto& c : cases) RunFault(c);
}

TEST(FileFaults, BackupsNeverWriteThroughALinkNorOntoTheOpenFile) {
  // A pipe whose reading end the test holds, so that a write into it would
  // not block but leave bytes to read.
  auto pipeEnd = std::make_shared<int>(-1);
  auto Pipe = [pipeEnd](const char* name) {
    return [pipeEnd, name](Faulty& f) {
      ASSERT_EQ(::mkfifo(f.P(name).c_str(), 0600), 0);
      *pipeEnd = ::open(f.P(name).c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(*pipeEnd, 0);
    };
  };
  auto NothingInThePipe = [pipeEnd](const char* name) {
    return [pipeEnd, name](Faulty& f) {
      PatchedRow3(f);
      char c;
      EXPECT_LE(::read(*pipeEnd, &c, 1), 0) << "bytes went into the pipe";
      ::close(*pipeEnd);
      struct stat st {};
      EXPECT_TRUE(::lstat(f.P(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    };
  };
  const FaultCase cases[] = {
      {".bak a link to a pipe: replaced, not followed",
       [=](Faulty& f) {
         Pipe("pipe")(f);
         SymLink("app.exe.bak", "pipe")(f);
       },
       [](Faulty& f) { f.Patch(3, "MOV R0, #FF"); },
       {kDone},
       {},
       [=](Faulty& f) {
         NothingInThePipe("pipe")(f);
         EXPECT_EQ(ReadFileBytes(f.Exe + ".bak"), f.Original);
       }},
      {".bak a pipe itself: no backup",
       Pipe("app.exe.bak"),
       [](Faulty& f) { f.Patch(3, "MOV R0, #FF"); },
       {kDone, kBackupFailed},
       {},
       NothingInThePipe("app.exe.bak")},
      {".bak a link to another file of the user",
       WithOther(SymLink("app.exe.bak", "other.txt")),
       [](Faulty& f) { f.Patch(3, "MOV R0, #FF"); },
       {kDone},
       {"other.txt"},
       [](Faulty& f) {
         PatchedRow3(f);
         EXPECT_FALSE(fs::is_symlink(f.Exe + ".bak"));
         EXPECT_EQ(ReadFileBytes(f.Exe + ".bak"), f.Original);
       }},
      {".bak a link to the executable",
       SymLink("app.exe.bak", "app.exe"),
       [](Faulty& f) { f.Patch(3, "MOV R0, #FF"); },
       {kDone, kBackupFailed},
       {},
       [](Faulty& f) {
         PatchedRow3(f);
         EXPECT_TRUE(fs::is_symlink(f.Exe + ".bak"));
         f.Open(f.Exe);  // the file reads as before: no emptied file under the view
         EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 3), "FF00A0E3");
       }},
      {".bak a hard link of the executable",
       HardLink("app.exe.bak"),
       [](Faulty& f) { f.Patch(3, "MOV R0, #FF"); },
       {kDone, kBackupFailed},
       {},
       [](Faulty& f) {
         PatchedRow3(f);
         EXPECT_TRUE(fs::equivalent(f.Exe, f.Exe + ".bak"));
       }},
      {".ori a link to another file: kept as the copy, not written",
       WithOther(SymLink("app.exe.ori", "other.txt")),
       nullptr,
       {kDone},
       {"other.txt", "app.exe"}},
      {".ori a link to the executable: kept, not written",
       SymLink("app.exe.ori", "app.exe"),
       nullptr,
       {kDone},
       {"app.exe"}},
      {".ori a link to nowhere: not followed",
       SymLink("app.exe.ori", "new.txt"),
       nullptr,
       {kOriFailed, kDone},
       {"app.exe"},
       [](Faulty& f) {
         EXPECT_FALSE(fs::exists(f.P("new.txt")));
         EXPECT_TRUE(fs::is_symlink(f.Exe + ".ori"));
       }},
  };
  for (const auto& c : cases) RunFault(c);
}

// The notes are written as a file of their own: a link in their place to a
// pipe (made after the Open, so the notes' reader never met it) is replaced,
// and nothing goes into the pipe. The test holds the pipe's reading end, so a
// write would not block but leave bytes there.
TEST(FileFaults, NotesNeverWriteThroughALinkToAPipe) {
  Faulty f(false);
  const std::string notes = f.Exe + ".quenfit", pipe = f.P("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int end = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(end, 0);
  f.Open(f.Exe);
  fs::create_symlink(pipe, notes);
  EXPECT_TRUE(f.Frm.Doc().SetComment(3, "a comment"));
  EXPECT_EQ(f.Win.Texts(), std::vector<std::string>{kDone});
  char c;
  EXPECT_LE(::read(end, &c, 1), 0) << "bytes went into the pipe";
  ::close(end);
  EXPECT_FALSE(fs::is_symlink(notes));
  EXPECT_NE(ReadFileBytes(notes).size(), 0u);
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST(FileFaults, ACopyCutShortLeavesNoPartialFile) {
  const FaultCase cases[] = {
      {"size limit during the first .ori copy",
       nullptr,
       nullptr,
       {kOriFailed, kDone},
       {"app.exe"},
       [](Faulty& f) {
         EXPECT_EQ(f.Entries(), std::set<std::string>{"app.exe"});
         // The next Open makes the copy, whole.
         f.Open(f.Exe);
         EXPECT_EQ(ReadFileBytes(f.Exe + ".ori"), f.Original);
       },
       512},
      {"size limit during the .bak copy",
       [](Faulty& f) { WriteFileBytes(f.Exe + ".bak", kOtherBytes); },
       [](Faulty& f) { f.Patch(3, "MOV R0, #FF"); },
       {kOriFailed, kDone, kBackupFailed},
       {"app.exe.bak"},
       [](Faulty& f) {
         PatchedRow3(f);
         EXPECT_EQ(f.Entries(),
                   (std::set<std::string>{"app.exe", "app.exe.bak", "app.exe.quenfit", ".app.exe.quenfit.lock"}))
             << "the notes file records the patch";
       },
       512},
  };
  for (const auto& c : cases) RunFault(c);
}

TEST(FileFaults, CliListingNeverOverwritesTheFileItReads) {
  TempDir dir;
  const std::string exe = dir.File("app.exe");
  const FileBytes original = ArmWithImports(kCode);
  ASSERT_TRUE(WriteFileBytes(exe, original));
  fs::create_hard_link(exe, dir.File("hard.txt"));
  fs::create_symlink(exe, dir.File("link.txt"));
  for (const std::string& out : {exe, dir.File("hard.txt"), dir.File("link.txt"), dir.Path() + "/./app.exe"}) {
    ProcessResult r = RunCli({"listing", exe, "-o", out});
    EXPECT_EQ(r.Status, 1) << out;
    EXPECT_EQ(r.Err, "quenfit-cli: " + out + ": " + std::strerror(EBUSY) + "\n");
    EXPECT_EQ(ReadFileBytes(exe), original) << out;
  }
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"app.exe", "hard.txt", "link.txt"}));
}

// Another program cuts the file while quenfit-cli lists it: the listing
// stops at the first word the file no longer holds, with the message and exit
// 1. The reader of the pipe cuts the file once it has the first rows, while
// the command waits to write more.
TEST(FileFaults, CliListingOfAFileCutWhileListedStopsWithTheMessage) {
  TempDir dir;
  const std::string exe = dir.File("app.exe");
  ASSERT_TRUE(WriteFileBytes(exe, ArmWithImports(std::vector<std::uint32_t>(512 * 1024, 0xE1A00000u))));
  ProcessResult r = RunProcess({"/bin/sh", "-c",
                                "{ \"$0\" listing \"$1\"; echo \"status $?\" >&2; } | "
                                "{ head -c 200000 >/dev/null; truncate -s 8192 \"$1\"; wc -l >&2; }",
                                QUENFIT_CLI_PATH, exe});
  EXPECT_FALSE(r.Signalled);
  const std::string message = "quenfit-cli: " + exe + ": " + kMsgFileChanged + "\n";
  ASSERT_EQ(r.Err.substr(0, message.size()), message) << r.Err;
  EXPECT_EQ(r.Err.substr(message.size(), 9), "status 1\n");
  // The rows that were read before the cut, not the half million of the view.
  EXPECT_LT(std::stol(r.Err.substr(message.size() + 9)), 100000) << r.Err;
  EXPECT_EQ(fs::file_size(exe), 8192u);
}

TEST(FileFaults, CliPatchUnderASizeLimitKeepsEveryCopyWholeOrAbsent) {
  TempDir dir;
  const std::string exe = dir.File("app.exe");
  const FileBytes original = ArmWithImports(kCode);
  ASSERT_TRUE(WriteFileBytes(exe, original));
  ASSERT_TRUE(WriteFileBytes(exe + ".bak", kOtherBytes));
  // ulimit -f counts blocks of 512 bytes.
  ProcessResult r = RunProcess(
      {"/bin/sh", "-c", "ulimit -f 1; exec \"$0\" patch \"$1\" 00011008 'MOV R0, #FF'", QUENFIT_CLI_PATH, exe});
  EXPECT_FALSE(r.Signalled);
  EXPECT_EQ(r.Status, 1) << "the patch goes on, without its backup";
  const std::string prefix = "quenfit-cli: " + exe + ": ";
  // One message for what the write went without.
  EXPECT_EQ(r.Err,
            prefix + "The patch was written without all of its safety net: " + kOriFailed + " " + kBackupFailed + "\n");
  EXPECT_EQ(ReadFileBytes(exe + ".bak"), kOtherBytes);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"app.exe", "app.exe.bak", "app.exe.quenfit", ".app.exe.quenfit.lock"}));
}

namespace {

const FileBytes kNewBytes = ArmWithImports({0xE3A00007, 0xE12FFF1E});

// Another program puts a new file in the executable's place.
void ReplaceByRename(Faulty& f) {
  ASSERT_TRUE(WriteFileBytes(f.P("new.tmp"), kNewBytes));
  fs::rename(f.P("new.tmp"), f.Exe);
}
void CutTo(Faulty& f, off_t size) { ASSERT_EQ(::truncate(f.Exe.c_str(), size), 0); }

// Nothing was written after the change: the file is as the other program left
// it, there is no backup of it, and the listing row still shows the old word.
auto LeftAsChanged(FileBytes expected, int row) {
  return [expected, row](Faulty& f) {
    EXPECT_EQ(ReadFileBytes(f.Exe), expected);
    EXPECT_EQ(f.Entries(), (std::set<std::string>{"app.exe", "app.exe.ori"}));
    EXPECT_NE(f.Frm.Doc().Grid().Cell(1, row), "FF00A0E3");
  };
}
FileBytes Prefix(const FileBytes& b, std::size_t n) {
  return FileBytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

TEST(FileFaults, AnotherProgramChangesTheOpenFile) {
  const FaultCase cases[] = {
      {"cut shorter, then Assemble on a row past the cut",
       nullptr,
       [](Faulty& f) {
         CutTo(f, 4096);
         f.Patch(4000, "MOV R0, #FF");
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) { LeftAsChanged(Prefix(f.Original, 4096), 4000)(f); },
       0,
       true},
      {"cut shorter, then Assemble on a row before the cut",
       nullptr,
       [](Faulty& f) {
         CutTo(f, 4096);
         f.Patch(3, "MOV R0, #FF");
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) { LeftAsChanged(Prefix(f.Original, 4096), 3)(f); },
       0,
       true},
      {"cut shorter, then Follow on a row past the cut",
       nullptr,
       [](Faulty& f) {
         CutTo(f, 4096);
         f.Frm.Doc().Grid().SetRow(4000);
         f.Frm.Execute(actFollow);
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) {
         EXPECT_EQ(ReadFileBytes(f.Exe), Prefix(f.Original, 4096));
         EXPECT_EQ(f.Frm.Doc().Grid().Row(), 4000);
       },
       0,
       true},
      {"cut shorter after a patch, then Undo Assemble",
       nullptr,
       [](Faulty& f) {
         f.Patch(4000, "MOV R0, #FF");
         CutTo(f, 4096);
         f.Frm.Execute(actRevert);
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) {
         EXPECT_EQ(ReadFileBytes(f.Exe), Prefix(f.Original, 4096));
         EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 4000), "FF00A0E3") << "the row keeps the patch it shows";
       },
       0,
       true},
      {"cut to nothing and grown back to its size",
       nullptr,
       [](Faulty& f) {
         CutTo(f, 0);
         CutTo(f, static_cast<off_t>(f.Original.size()));
         f.Patch(3, "MOV R0, #FF");
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) { LeftAsChanged(FileBytes(f.Original.size(), 0), 3)(f); }},
      {"the word rewritten in place by another program",
       nullptr,
       [](Faulty& f) {
         int fd = ::open(f.Exe.c_str(), O_WRONLY);
         const std::uint8_t word[] = {0x11, 0x22, 0x33, 0x44};
         ASSERT_EQ(::pwrite(fd, word, 4, static_cast<off_t>(f.WordAt(3))), 4);
         ::close(fd);
         f.Patch(3, "MOV R0, #FF");
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) {
         LeftAsChanged(f.OriginalWith(3, {0x11, 0x22, 0x33, 0x44}), 3)(f);
       }},
      {"a new file renamed over it, then Assemble",
       nullptr,
       [](Faulty& f) {
         ReplaceByRename(f);
         f.Patch(3, "MOV R0, #FF");
       },
       {kDone, kMsgFileChanged},
       {},
       LeftAsChanged(kNewBytes, 3)},
      {"a new file renamed over it after a patch, then Undo Assemble",
       nullptr,
       [](Faulty& f) {
         f.Patch(3, "MOV R0, #FF");
         ReplaceByRename(f);
         f.Frm.Execute(actRevert);
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) {
         EXPECT_EQ(ReadFileBytes(f.Exe), kNewBytes);
         EXPECT_EQ(ReadFileBytes(f.Exe + ".bak"), f.Original) << "the backup of the patched file, not of the new one";
       }},
      {"cut shorter after a patch, then the journal's revert of it",
       nullptr,
       [](Faulty& f) {
         f.Patch(4000, "MOV R0, #FF");
         CutTo(f, 4096);
         f.Frm.RevertPatch(0);
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) {
         EXPECT_EQ(ReadFileBytes(f.Exe), Prefix(f.Original, 4096));
         EXPECT_EQ(ReadFileBytes(f.Exe + ".bak"), f.Original) << "no backup of the cut file";
         EXPECT_EQ(f.Frm.Doc().Notes().Patches().size(), 1u);
       },
       0,
       true},
      {"a new file renamed over it after a patch, then the journal's revert of it",
       nullptr,
       [](Faulty& f) {
         f.Patch(3, "MOV R0, #FF");
         ReplaceByRename(f);
         f.Frm.RevertPatch(0);
       },
       {kDone, kMsgFileChanged},
       {},
       [](Faulty& f) {
         EXPECT_EQ(ReadFileBytes(f.Exe), kNewBytes);
         EXPECT_EQ(ReadFileBytes(f.Exe + ".bak"), f.Original);
         EXPECT_EQ(f.Frm.Doc().Notes().Patches().size(), 1u);
       }},
      {"cut shorter during the fill",
       [](Faulty& f) {
         f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
         f.Win.PendingEvents.push_back([&f] { CutTo(f, 4096); });
       },
       nullptr,
       {kMsgFileChanged},
       {},
       [](Faulty& f) {
         // The rows of the words in the file's first page stay.
         const int kept = static_cast<int>((4096 - f.WordAt(1)) / 4);
         EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 1 + kept);
         char last[9];
         std::snprintf(last, sizeof last, "%02X0080E2", (kept - 1) & 0xFF);  // ADD R0, R0, #(kept - 1)
         EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, kept), last);
         EXPECT_TRUE(f.FileActionsEnabled(true));
         f.Win.Messages.clear();
         f.Patch(3, "MOV R0, #FF");
         EXPECT_EQ(f.Win.Texts(), std::vector<std::string>{kMsgFileChanged});
         EXPECT_EQ(ReadFileBytes(f.Exe), Prefix(f.Original, 4096));
       },
       0,
       true},
  };
  for (const auto& c : cases) RunFault(c);
}

// The view itself: a page with no file behind it reads as zeros and takes
// writes without ending the program, and says so; a fault elsewhere is not
// swallowed.
TEST(GuardedView, APageCutFromTheFileIsLostNotFatal) {
  TempDir dir;
  const std::string path = dir.File("f");
  const long page = ::sysconf(_SC_PAGESIZE);
  ASSERT_TRUE(WriteFileBytes(path, FileBytes(3 * page, 0x5A)));
  plat::FileHandle h = plat::OpenExistingReadWrite(path);
  plat::Mapping m;
  ASSERT_TRUE(plat::MapWholeFile(h, true, m));
  EXPECT_FALSE(plat::ViewLost(m));
  ASSERT_EQ(::truncate(path.c_str(), page), 0);

  EXPECT_EQ(m.view[page - 1], 0x5A);
  EXPECT_FALSE(plat::ViewLost(m)) << "the page the file still backs";
  EXPECT_EQ(m.view[2 * page + 7], 0);
  EXPECT_TRUE(plat::ViewLost(m));
  m.view[page + 3] = 0x77;  // a write into the other lost page
  EXPECT_EQ(m.view[page + 3], 0x77);
  EXPECT_EQ(ReadFileBytes(path), FileBytes(page, 0x5A)) << "the write reached no file";

  // A second view of the same file starts whole; a new mapping in the entry
  // of an unmapped one does not inherit its loss.
  plat::Unmap(m);
  plat::Mapping again;
  ASSERT_TRUE(plat::MapWholeFile(h, false, again));
  EXPECT_FALSE(plat::ViewLost(again));
  plat::Unmap(again);
  plat::CloseFile(h);
}

TEST(GuardedViewDeathTest, AFaultOutsideTheViewsStillEndsTheProgram) {
  TempDir dir;
  const std::string path = dir.File("f");
  const long page = ::sysconf(_SC_PAGESIZE);
  ASSERT_TRUE(WriteFileBytes(path, FileBytes(2 * page, 1)));
  EXPECT_EXIT(
      {
        // A guarded view first, so the handler is in place.
        plat::FileHandle h = plat::OpenExistingReadOnly(path);
        plat::Mapping m;
        plat::MapWholeFile(h, false, m);
        int fd = ::open(path.c_str(), O_RDWR);
        auto* raw = static_cast<volatile std::uint8_t*>(::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0));
        if (::ftruncate(fd, 0) == 0) std::fprintf(stderr, "%d\n", raw[page]);
        std::exit(0);  // reached only when the fault was swallowed
      },
      // SIGBUS itself, or a sanitizer's report of it: never a program that goes on.
      [](int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }, "");
}

namespace {

// A code section that claims `claimed` bytes, in a file of that size of which
// only the headers and the first code page hold data: the rest is a hole.
std::string WriteSparseExe(const TempDir& dir, std::uint32_t claimed) {
  pebuild::PeBuilder b;
  b.AddCode(std::vector<std::uint32_t>(1024, 0xE1A00000));
  b.Sections[0].SizeOfRawData = claimed;
  b.Sections[0].VirtualSize = claimed;
  const pebuild::Built built = b.Build();
  const std::string path = dir.File("sparse.exe");
  EXPECT_TRUE(WriteFileBytes(path, built.Bytes));
  EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(built.SectionRawOffsets[0]) + claimed), 0);
  return path;
}

std::uint64_t BytesOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : ~0ull;
}

}  // namespace

// Memory and disk follow the bytes of the file, not the sizes its headers
// claim: about 4 GiB of code in a file of a few pages.
TEST(FileFaults, ASparseFileTakesRoomForItsBytesOnly) {
  MainFixture f;
  const std::string exe = WriteSparseExe(f.Dir, 0xFFFFF000u);
  f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  // Closed during the fill (the event passes of the ".ori" copy come before it).
  f.Win.OnProcessMessages = [&] { f.Win.TerminatedFlag = f.Frm.Doc().Grid().RowCount() > 2; };
  f.Open(exe);
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 1 + (0xFFFFF000 / 4));
  EXPECT_LT(f.Frm.Doc().Grid().StorageBytes(), std::size_t{64} << 20) << "room for the rows written, not for a billion";
  // The one copy of the original: whole, and as sparse as the file.
  struct stat st {};
  ASSERT_EQ(::stat((exe + ".ori").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), fs::file_size(exe));
  EXPECT_LT(BytesOnDisk(exe + ".ori"), BytesOnDisk(exe) + (std::uint64_t{1} << 20));
}

// GCC names AddressSanitizer with a macro, clang 14 only as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUENFIT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENFIT_TEST_ASAN 1
#endif
#endif
#if !defined(QUENFIT_TEST_ASAN)
// Memory that runs out during the fill ends the command with one box; the
// program goes on with the rows it has. (Not under AddressSanitizer, whose
// shadow memory an address-space limit cannot tell apart.)
TEST(FileFaults, MemoryThatRunsOutEndsTheCommandWithOneBox) {
  MainFixture f;
  constexpr std::uint32_t kClaimed = 256u << 20;
  const std::string exe = WriteSparseExe(f.Dir, kClaimed);
  const int status = RunInChild([&] {
    // The address space in use, the file's view, and a little room.
    std::uint64_t vmKiB = 0;
    std::FILE* s = std::fopen("/proc/self/status", "r");
    char buf[256];
    while (s && std::fgets(buf, sizeof buf, s))
      if (std::sscanf(buf, "VmSize: %lu kB", &vmKiB) == 1) break;
    if (s) std::fclose(s);
    struct rlimit rl {};
    rl.rlim_cur = rl.rlim_max = (vmKiB << 10) + kClaimed + (96u << 20);
    if (vmKiB == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) return false;
    f.Open(exe);
    // The file has no imports: that box comes first, as for any such file.
    const bool oneBox =
        f.Win.Texts() == std::vector<std::string>{"Could not retrieve all Import Information.", kMsgOutOfMemory};
    const bool usable =
        f.FileActionsEnabled(true) && !f.Win.MemoSuspended && f.Frm.Doc().Grid().Cell(1, 1) == "0000A0E1";
    if (!oneBox)
      for (const auto& t : f.Win.Texts()) std::fprintf(stderr, "message: %s\n", t.c_str());
    return oneBox && usable;
  });
  EXPECT_EQ(status, 0);
}
#endif

// A listing without a whole word leaves the title row current: Add Comment
// has no row to write, and the title stays for this file and the next.
TEST(FileFaults, AddCommentNeverWritesTheTitleRow) {
  for (const auto& answer : {std::optional<std::string>("oops"), std::optional<std::string>()}) {
    MainFixture f;
    pebuild::PeBuilder b;
    b.AddCode({0xE1A0F00E});
    b.Sections[0].Data.resize(2);  // half a word
    b.Sections[0].SizeOfRawData = 2;
    f.Open(f.Write("half.exe", b.Build().Bytes));
    ASSERT_EQ(f.Frm.Doc().Grid().RowCount(), 1);
    ASSERT_EQ(f.Frm.Doc().Grid().Row(), 0);
    f.Win.PromptAnswers.push_back(answer);
    f.Frm.Execute(actAddComment);
    EXPECT_TRUE(f.Win.Prompts.empty()) << "no prompt for a row that cannot take a comment";
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 0), "Comment");
    f.Open(f.Write("app.exe", ArmWithImports(kCode)));
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 0), "Comment");
  }
}

namespace {

// Runs work in a child with a mount namespace of its own, where a small file
// system can be mounted that no other process sees. False from Available()
// where that is not allowed (not root, no namespaces).
struct PrivateMounts {
  static bool Available() {
    return RunInChild([] {
             return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
           }) == 0;
  }
  static int Run(const std::function<bool()>& work) {
    return RunInChild([&] {
      return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && work();
    });
  }
};

}  // namespace

// A sparse file on a full file system: a page of a hole cannot be given room
// when the view touches it (on this file system, reading already does). The
// fill stops at the first row it would read after a page was lost, with the
// message, and no patch is written. A hole in the middle of the code keeps
// the rows before it; a hole under the imports is met by the Open's import
// walk, and then no row is listed, since any page of the view may read as
// zeros by then.
TEST(FileFaults, ASparseFileOnAFullDiskStopsTheFillAndRefusesThePatch) {
  if (!PrivateMounts::Available()) GTEST_SKIP() << "no private mounts here";
  struct Case {
    const char* name;
    bool importsInHole;
  };
  for (const Case c : {Case{"hole in the code", false}, Case{"hole from the second page on", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string mnt = dir.File("small");
    fs::create_directory(mnt);
    const int status = PrivateMounts::Run([&] {
      if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
      const FileBytes bytes = ArmWithImports(LargeCode());
      const std::string exe = mnt + "/app.exe";
      if (c.importsInHole) {
        if (!WriteFileBytes(exe, FileBytes(bytes.begin(), bytes.begin() + 4096)) ||
            ::truncate(exe.c_str(), static_cast<off_t>(bytes.size())) != 0)
          return false;
      } else {
        // The third and fourth pages: inside the code, well before the imports.
        const int fd = WriteFileBytes(exe, bytes) ? ::open(exe.c_str(), O_RDWR) : -1;
        const bool punched = fd >= 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 8192, 8192) == 0;
        if (fd >= 0) ::close(fd);
        if (!punched) return false;
      }
      int fill = ::open((mnt + "/fill").c_str(), O_WRONLY | O_CREAT, 0644);
      const FileBytes block(4096, 1);
      while (::write(fill, block.data(), block.size()) > 0) {
      }
      ::close(fill);
      const FileBytes before = ReadFileBytes(exe);

      MainFixture f;
      f.Open(exe);
      const int kept = f.Frm.Doc().Grid().RowCount() - 1;
      if (kept > 3) {
        f.Frm.Doc().Grid().SetRow(3);
        f.Win.PromptAnswers.push_back(std::string("MOV R0, #FF"));
        f.Frm.Execute(actAssembleCMD);
      }
      std::vector<std::string> want = {kOriFailed};
      if (c.importsInHole) want.push_back("Could not retrieve all Import Information.");
      want.push_back(kMsgFileChanged);
      if (kept > 3) want.push_back(kMsgFileChanged);
      const bool keptRight = c.importsInHole ? kept == 0 : kept > 3 && kept < 2048;
      const bool ok = f.Win.Texts() == want && keptRight && ReadFileBytes(exe) == before && !fs::exists(exe + ".bak");
      if (!ok) {
        for (const auto& t : f.Win.Texts()) std::fprintf(stderr, "message: %s\n", t.c_str());
        std::fprintf(stderr, "rows kept: %d\n", kept);
      }
      return ok;
    });
    EXPECT_EQ(status, 0);
  }
}
