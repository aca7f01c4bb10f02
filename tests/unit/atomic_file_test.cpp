// A file is replaced whole or not at all, never through a link, and a copy
// never has the same file as its source and target.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/PlatformFile.h"
#include "platform/TextCodec.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Checks on real files in a temporary folder that a write or copy either replaces its target
// completely or leaves it as it was. Tests that use TAtomicFile directly go through Create, Write
// and Commit and look at the target along the way; the others get there through
// ReplaceFileContents or CopyFileTo. File bytes are compared with kOld, kOther or a Pattern, and
// Entries of the folder shows whether a temporary file stayed behind. Tests that need a failing
// write run their body under RunWithFileSizeLimit and read the result from its status.
const FileBytes kOld = {'o', 'l', 'd', '\n'};
const FileBytes kOther = {'o', 't', 'h', 'e', 'r'};

// Returned as a set because directory_iterator gives entries in no fixed order; a set compares
// equal however the file system lists them.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Byte i is i * 7 + 1 cut to eight bits: 1, 8, 15 and so on. As 7 is odd, the sequence repeats
// only after 256 bytes, so a lost or shifted piece shows unless it is a multiple of 256 long.
FileBytes Pattern(std::size_t n) {
  FileBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

}  // namespace

TEST(AtomicFile, ReplacesTheTargetWholeKeepingItsPermissions) {
  TempDir dir;
  const std::string target = dir.File("t");
  ASSERT_TRUE(WriteFileBytes(target, kOld));
  // chmod ignores the umask, so the mode before the replacement is exactly 0640, and finding it
  // afterwards means it was carried over to the new file.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const FileBytes content = Pattern(200000);

  plat::TAtomicFile f;
  ASSERT_TRUE(f.Create(target));
  ASSERT_TRUE(f.Write(content.data(), 100000));
  // Two calls of 100000 bytes each, so the second must continue where the first ended.
  ASSERT_TRUE(f.Write(content.data() + 100000, 100000));
  EXPECT_EQ(ReadFileBytes(target), kOld) << "the target changes only at the commit";
  // The target and the temporary file beside it. The commit takes this back to one entry.
  EXPECT_EQ(Entries(dir.Path()).size(), 2u);
  ASSERT_TRUE(f.Commit());

  EXPECT_EQ(ReadFileBytes(target), content);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"t"});
}

TEST(AtomicFile, ATargetThatIsALinkIsReplacedAndWhatItLedToIsUntouched) {
  TempDir dir;
  const std::string other = dir.File("other"), target = dir.File("t");
  ASSERT_TRUE(WriteFileBytes(other, kOther));
  fs::create_symlink(other, target);

  // Opening the target for writing would follow the link and put kOld into "other". The checks
  // below tell that apart from a link that was itself replaced.
  ASSERT_TRUE(plat::ReplaceFileContents(target, kOld.data(), kOld.size()));
  EXPECT_EQ(ReadFileBytes(other), kOther);
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(ReadFileBytes(target), kOld);
}

TEST(AtomicFile, APipeInTheTargetsPlaceIsWrittenNotReplacedUnlessOnlyAFileWillDo) {
  TempDir dir;
  const std::string fifo = dir.File("pipe"), link = dir.File("link");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, link);
  // The read end is opened first, and without blocking: a writer that opens a pipe nobody reads
  // would wait or fail, and the reads below must return even when the pipe is empty.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const std::string& target : {fifo, link}) {
    ASSERT_TRUE(plat::ReplaceFileContents(target, kOld.data(), kOld.size())) << target;
    // Larger than the four bytes of kOld, so that anything written in excess would show in the
    // count read.
    FileBytes got(16);
    ASSERT_EQ(::read(reader, got.data(), got.size()), static_cast<ssize_t>(kOld.size()));
    got.resize(kOld.size());
    EXPECT_EQ(got, kOld);
  }
  // The plain call went through the link into the pipe, so the link itself must still be there.
  EXPECT_TRUE(fs::is_symlink(link));
  // A file's writer refuses the pipe and replaces the link to it.
  EXPECT_FALSE(plat::ReplaceFileContents(fifo, kOld.data(), kOld.size(), /*filesOnly=*/true));
  EXPECT_EQ(errno, EINVAL);
  ASSERT_TRUE(plat::ReplaceFileContents(link, kOld.data(), kOld.size(), /*filesOnly=*/true));
  char c;
  // With nothing in the pipe, read gives 0 when no writer has it open, or -1 when one still does;
  // either passes, and a single byte would give 1.
  EXPECT_LE(::read(reader, &c, 1), 0) << "nothing went into the pipe";
  EXPECT_EQ(ReadFileBytes(link), kOld);
  EXPECT_FALSE(fs::is_symlink(link));
  ::close(reader);
  // symlink_status looks at the entry itself without following it, so this proves that the pipe
  // was not swapped for a file.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"pipe", "link"}));
}

TEST(AtomicFile, AnUncommittedOrFailedFileLeavesNothingBehind) {
  TempDir dir;
  const std::string target = dir.File("t");
  ASSERT_TRUE(WriteFileBytes(target, kOld));
  {
    // The inner scope ends before the checks, so it is the destructor that has to remove the
    // temporary file.
    plat::TAtomicFile f;
    ASSERT_TRUE(f.Create(target));
    ASSERT_TRUE(f.Write(kOther.data(), kOther.size()));
  }  // dropped without a commit
  EXPECT_EQ(ReadFileBytes(target), kOld);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"t"});

  // Kept: an existing target wins over a keep-existing commit.
  plat::TAtomicFile f;
  ASSERT_TRUE(f.Create(target));
  ASSERT_TRUE(f.Write(kOther.data(), kOther.size()));
  EXPECT_FALSE(f.Commit(/*keepExisting=*/true));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFileBytes(target), kOld);
  // f is still alive here, so the refused commit has already removed the temporary file without
  // waiting for the destructor.
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"t"});

  // A folder in the target's place, and a folder that does not exist.
  fs::create_directory(dir.File("d"));
  EXPECT_FALSE(plat::ReplaceFileContents(dir.File("d"), kOld.data(), kOld.size()));
  EXPECT_FALSE(plat::ReplaceFileContents(dir.File("none/t"), kOld.data(), kOld.size()));
  // The folder must not have received the new content as a file inside it.
  EXPECT_TRUE(fs::is_empty(dir.File("d")));
}

// Names up to the file system's longest get a temporary name that fits
// beside them; a UTF-8 name is cut between characters.
TEST(AtomicFile, LongNamesGetTemporaryNamesThatFit) {
  TempDir dir;
  const std::string cyrillic = "\xD0\x9F";  // two bytes a character
  // The last name is 127 two-byte characters, 254 bytes in all. With 255 bytes as the longest
  // name, adding anything to the longer names would overflow, so the temporary name has to drop
  // part of them.
  for (const std::string& name : {std::string(200, 'a'), std::string(241, 'b'), std::string(255, 'c'), [&] {
                                    std::string n;
                                    while (n.size() < 254) n += cyrillic;
                                    return n;
                                  }()}) {
    SCOPED_TRACE(name.size());
    const std::string target = dir.File(name);
    plat::TAtomicFile f;
    ASSERT_TRUE(f.Create(target)) << std::strerror(errno);
    const std::string temp = fs::path(f.TempPath()).filename().string();
    EXPECT_LE(temp.size(), 255u);
    // Just one byte after the dot is compared, which for the Cyrillic name is half a character;
    // the IsUtf8 check covers the rest.
    EXPECT_EQ(temp.substr(0, 2), "." + name.substr(0, 1));
    EXPECT_TRUE(plat::IsUtf8(temp)) << "cut inside a character";
    ASSERT_TRUE(f.Write(kOther.data(), kOther.size()));
    ASSERT_TRUE(f.Commit()) << std::strerror(errno);
    EXPECT_EQ(ReadFileBytes(target), kOther);
    EXPECT_EQ(plat::SiblingPath(target, "", ""), target) << "a name that fits stays whole";
  }
  // One entry for each of the four names, so no temporary file is left over.
  EXPECT_EQ(Entries(dir.Path()).size(), 4u);
}

TEST(AtomicFile, AFileSizeLimitFailsTheWriteAndKeepsTheTarget) {
  TempDir dir;
  const std::string target = dir.File("t");
  ASSERT_TRUE(WriteFileBytes(target, kOld));
  // Sixteen times the 4096 bytes allowed below, so the write cannot complete.
  const FileBytes content = Pattern(64 * 1024);
  // The child reports 0 only when the write failed cleanly and the commit did not happen.
  int status = RunWithFileSizeLimit(4096, [&] {
    plat::TAtomicFile f;
    if (!f.Create(target)) return false;
    // The order matters: errno is read straight after Write, before Commit can change it. A commit
    // that follows a failed write must fail too, or a cut-off file would take the target's place.
    return !f.Write(content.data(), content.size()) && errno == EFBIG && !f.Commit();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(target), kOld);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"t"});
}

TEST(SameFile, FollowsLinksHardLinksAndSpellings) {
  TempDir dir;
  const std::string f = dir.File("f");
  ASSERT_TRUE(WriteFileBytes(f, kOld));
  ASSERT_TRUE(WriteFileBytes(dir.File("g"), kOld));
  fs::create_directory(dir.File("sub"));
  fs::create_symlink(f, dir.File("link"));
  fs::create_hard_link(f, dir.File("hard"));
  // The link exists but leads to nothing, so there is no file to compare and the answer must be
  // no.
  fs::create_symlink(dir.File("missing"), dir.File("dangling"));

  const struct {
    std::string other;
    bool same;
  } cases[] = {
      {f, true},
      {dir.File("link"), true},
      {dir.File("hard"), true},
      {dir.File("sub/../f"), true},
      {dir.Path() + "//./f", true},
      {dir.File("g"), false},  // same bytes, another file
      {dir.File("missing"), false},
      {dir.File("dangling"), false},
  };
  // One handle serves all the cases, so that the path and handle forms of SameFile are held to the
  // same answers.
  plat::FileHandle h = plat::OpenExistingReadOnly(f);
  ASSERT_NE(h, plat::INVALID_FILE_HANDLE);
  for (const auto& c : cases) {
    EXPECT_EQ(plat::SameFile(f, c.other), c.same) << c.other;
    EXPECT_EQ(plat::SameFile(h, c.other), c.same) << c.other;
  }
  plat::CloseFile(h);
}

TEST(CopyFile, NeverCopiesAFileOntoItself) {
  TempDir dir;
  const std::string f = dir.File("f");
  ASSERT_TRUE(WriteFileBytes(f, kOld));
  fs::create_symlink(f, dir.File("link"));
  fs::create_hard_link(f, dir.File("hard"));
  for (const std::string& to : {f, dir.File("link"), dir.File("hard"), dir.Path() + "/./f"}) {
    // With failIfExists false, the existing target is no reason to refuse, so the refusal has to
    // come from recognising the same file.
    for (bool failIfExists : {false, true}) {
      EXPECT_FALSE(plat::CopyFileTo(f, to, failIfExists)) << to;
      EXPECT_EQ(ReadFileBytes(f), kOld) << to;
    }
  }
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"f", "link", "hard"}));
  EXPECT_TRUE(fs::is_symlink(dir.File("link")));
}

TEST(CopyFile, ReplacesALinkToAnotherFileWithoutWritingThere) {
  TempDir dir;
  const std::string f = dir.File("f"), other = dir.File("other");
  ASSERT_TRUE(WriteFileBytes(f, kOld));
  ASSERT_TRUE(WriteFileBytes(other, kOther));
  fs::create_symlink(other, dir.File("f.bak"));

  ASSERT_TRUE(plat::CopyFileTo(f, dir.File("f.bak"), /*failIfExists=*/false));
  EXPECT_EQ(ReadFileBytes(other), kOther);
  EXPECT_EQ(ReadFileBytes(dir.File("f.bak")), kOld);
  EXPECT_FALSE(fs::is_symlink(dir.File("f.bak")));

  // Keep-existing: even a dangling link is a target that exists.
  fs::create_symlink(dir.File("nowhere"), dir.File("f.ori"));
  // A check that follows the link would find nothing there and go on, and creating the file
  // through the link would make "nowhere". The next check rules that out.
  EXPECT_FALSE(plat::CopyFileTo(f, dir.File("f.ori"), /*failIfExists=*/true));
  EXPECT_FALSE(fs::exists(dir.File("nowhere")));
}

TEST(CopyFile, ACopyCutShortByASizeLimitLeavesNoPartialFile) {
  TempDir dir;
  const std::string f = dir.File("f");
  ASSERT_TRUE(WriteFileBytes(f, Pattern(256 * 1024)));
  ASSERT_TRUE(WriteFileBytes(dir.File("f.bak"), kOld));
  EXPECT_EQ(RunWithFileSizeLimit(64 * 1024,
                                 [&] {
                                   // The 256 KiB source cannot fit in the 64 KiB allowed. The
                                   // first copy would make a new file and the second would replace
                                   // an existing one; both must report failure for the status to
                                   // be 0.
                                   return !plat::CopyFileTo(f, dir.File("f.ori"), true) &&
                                          !plat::CopyFileTo(f, dir.File("f.bak"), false);
                                 }),
            0);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"f", "f.bak"}));
  EXPECT_EQ(ReadFileBytes(dir.File("f.bak")), kOld);
}

TEST(CopyFile, ASparseFileStaysSparse) {
  TempDir dir;
  const std::string f = dir.File("f"), to = dir.File("f.ori");
  const FileBytes data = Pattern(8192);
  // The cast comes before the shift because shifting a 32-bit int by 32 is undefined.
  constexpr off_t kSize = off_t{1} << 32;  // 4 GiB, nearly all hole
  int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, data.data(), 4096, 0), 4096);
  ASSERT_EQ(::pwrite(fd, data.data() + 4096, 4096, off_t{1} << 31), 4096);
  // Extends the file past its last data, which ends at 2 GiB + 4096. The copy therefore has to set
  // the size itself and cannot rely on its last write for it.
  ASSERT_EQ(::ftruncate(fd, kSize), 0);
  ::close(fd);

  ASSERT_TRUE(plat::CopyFileTo(f, to, /*failIfExists=*/true));
  struct stat st {};
  ASSERT_EQ(::stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kSize);
  // st_blocks counts units of 512 bytes. The data takes 8 KiB; the bound of 1 MiB leaves room for
  // the file system's own overhead while still failing if the hole was written out.
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  // The data where it was, zeros elsewhere.
  int in = ::open(to.c_str(), O_RDONLY);
  FileBytes got(4096), zeros(4096, 0), tail(4096);
  EXPECT_EQ(::pread(in, got.data(), 4096, off_t{1} << 31), 4096);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 4096));
  EXPECT_EQ(::pread(in, got.data(), 4096, 0), 4096);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
  // The last 4096 bytes lie in the hole at the end. tail starts out as zeros, so it is the
  // returned count that proves they were read.
  EXPECT_EQ(::pread(in, tail.data(), 4096, kSize - 4096), 4096);
  EXPECT_EQ(tail, zeros);
  ::close(in);
}
