// Hostile files through the whole Open (reads, header rows, listing fill) and
// through quenfit-cli: each one opens without a crash or a hang, reports what
// could not be read with the Open's own messages, and lists nothing that lies
// outside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/TextConv.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"

using pebuild::Get32;
using pebuild::Put16;
using pebuild::Put32;
using Msg = FakeMessage;

namespace {

const Msg kHeaderMsg{"box", "Sorry ):", "Could not retrieve all Header Information.", TMsgIcon::Information};
const Msg kSectionMsg{"box", "Sorry ):", "Could not retrieve all Section Information.", TMsgIcon::Information};
const Msg kImportMsg{"box", "Sorry ):", "Could not retrieve all Import Information.", TMsgIcon::Information};
const Msg kCompleteMsg{"box", "Info...", "Disassembly Complete", TMsgIcon::Information};
const Msg kBackupMsg{"error", "", "Creating the backup .ori file failed.", TMsgIcon::Error};
// Stands for "The file <path> could not be opened.", the path filled in later.
const Msg kOpenMsg{"error", "", "$open", TMsgIcon::Error};

const std::vector<std::uint32_t> kCode = {0xE1A0F00E, 0xE3A00001, 0xE3A01002, 0xE0800001,
                                          0xE12FFF1E, 0x90909090, 0xEAFFFFFE, 0x00000000};

// Code, data and two DLLs; the import section comes last in the file.
pebuild::Built Base() {
  pebuild::PeBuilder b;
  b.AddCode(kCode);
  b.AddData({1, 2, 3, 4});
  b.Imports.push_back({"COREDLL.dll", {"#23", "#7", "MessageBoxW"}, true});
  b.Imports.push_back({"WS2.dll", {"socket", "GetProcAddress"}, true});
  return b.Build();
}

const TNameValueRows kBaseImports = {{"COREDLL.dll", "23"},
                                     {"COREDLL.dll", "7"},
                                     {"COREDLL.dll", "MessageBoxW"},
                                     {"WS2.dll", "socket"},
                                     {"WS2.dll", "GetProcAddress"}};
const std::vector<std::string> kFullMemo = {"$opened", "Found an MZ Header.", "Found a PE Header.",
                                            "Number Of Sections: 3"};

std::size_t Find(const std::vector<std::uint8_t>& b, const std::string& text) {
  auto it = std::search(b.begin(), b.end(), text.begin(), text.end());
  EXPECT_NE(it, b.end()) << text;
  return static_cast<std::size_t>(it - b.begin());
}

std::size_t SectionEntry(const pebuild::Built& built, int i) { return built.SectionTableOffset + 40 * i; }

// The file offset of an RVA of the import section (the last one).
std::uint32_t IdataOffset(const pebuild::Built& built, std::uint32_t rva) {
  const int last = static_cast<int>(built.SectionRawOffsets.size()) - 1;
  return rva - Get32(built.Bytes, SectionEntry(built, last) + 12) + built.SectionRawOffsets[last];
}

// Lets the import section reach the end of the file, so data appended there
// has an RVA.
std::uint32_t GrowIdataToEnd(pebuild::Built& built) {
  const int last = static_cast<int>(built.SectionRawOffsets.size()) - 1;
  const std::uint32_t raw = built.SectionRawOffsets[last];
  Put32(built.Bytes, SectionEntry(built, last) + 16, static_cast<std::uint32_t>(built.Bytes.size() - raw));
  return Get32(built.Bytes, SectionEntry(built, last) + 12) - raw;  // RVA = file offset + this
}

TNameValueRows ImportRows(const TNameValueRows& sections) {
  auto it = std::find_if(sections.begin(), sections.end(),
                         [](const TNameValue& r) { return r.Name == "DLL Imports, DLL NAME"; });
  if (it == sections.end()) return {};
  TNameValueRows rows(it + 1, sections.end());
  if (!rows.empty()) rows.pop_back();  // the ending empty row
  return rows;
}

std::string RowsText(const TNameValueRows& rows) {
  std::string s;
  for (const auto& r : rows) s += r.Name.empty() && r.Value.empty() ? "\n" : r.Name + "\t" + r.Value + "\n";
  return s;
}

// Every listed word lies inside the file and shows the file's bytes; the fill
// listed every whole word of the code section that the file holds, and no row
// past the last.
void ExpectListingInsideFile(const TfrmMain& frm, const std::vector<std::uint8_t>& file) {
  const TBinFile& img = frm.Image();
  const int rows = frm.Doc().Grid().RowCount() - 1;
  const std::uint64_t words =
      img.CodeOffset < file.size() ? std::min<std::uint64_t>(img.CodeSize, file.size() - img.CodeOffset) / 4 : 0;
  ASSERT_EQ(static_cast<std::uint64_t>(rows), words);
  if (rows > 0) {
    EXPECT_LE(std::uint64_t{img.CodeOffset} + 4ull * rows, file.size());
  }
  auto check = [&](int r) {
    const std::size_t at = img.CodeOffset + 4ull * (r - 1);
    char expect[9];
    for (int k = 0; k < 4; ++k) conv::PutHex(expect + 2 * k, file[at + k], 2);
    ASSERT_EQ(frm.Doc().Grid().Cell(1, r), std::string(expect, 8)) << "row " << r;
    ASSERT_EQ(frm.Doc().Grid().Cell(0, r), conv::IntToHex(img.CodeStart() + 4ull * (r - 1), 8)) << "row " << r;
  };
  if (rows <= 4096) {
    for (int r = 1; r <= rows; ++r) check(r);
  } else {
    for (int r : {1, 2, rows / 2, rows - 1, rows}) check(r);
  }
  EXPECT_EQ(frm.Doc().Grid().Cell(1, rows + 1), "") << "nothing listed past the last row";
}

// The read-only commands on a copy of the file: no crash, no hang, the same
// rows as the window's Open and the exit status that goes with them.
void ExpectCliAgrees(const TfrmMain& frm, const std::vector<std::uint8_t>& bytes, const TempDir& dir) {
  const std::string path = dir.File("cli-copy.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, bytes));
  const TBinFile& img = frm.Image();
  const bool pe = img.HasPEHeader;
  const bool arm = pe && img.PEHeader.FileHeader.Machine == IMAGE_FILE_MACHINE_ARM;
  for (const char* cmd : {"headers", "sections", "listing"}) {
    SCOPED_TRACE(cmd);
    ProcessResult r = RunCli({cmd, path});
    ASSERT_FALSE(r.TimedOut) << "quenfit-cli hung";
    ASSERT_FALSE(r.Signalled) << "quenfit-cli crashed: " << r.Err;
    const std::string c = cmd;
    if (c == "listing") {
      EXPECT_EQ(r.Status, arm ? 0 : 1);
      if (arm) {
        EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1 + frm.Doc().Grid().RowCount());
      }
    } else {
      EXPECT_EQ(r.Status, pe ? 0 : 1);
      EXPECT_EQ(r.Out, RowsText(c == "headers" ? frm.Doc().HeaderRows() : frm.Doc().SectionRows()));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".ori"));
}

struct HostileCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::vector<Msg> messages;
  std::vector<std::string> memo;  // after the banner; "$opened" is the Opened File line
  int rows;                       // data rows listed; -1: as many as the file holds (checked for every ARM file anyway)
  std::optional<TNameValueRows> imports = std::nullopt;
};

void RunCase(const HostileCase& c) {
  SCOPED_TRACE(c.name);
  MainFixture f;
  const std::string path = f.Write("hostile.exe", c.bytes);
  f.Open(path);

  std::vector<Msg> expected = c.messages;
  for (auto& m : expected)
    if (m.Text == "$open") m.Text = "The file " + path + " could not be opened.";
  EXPECT_EQ(f.Win.Messages, expected);
  std::vector<std::string> memo(f.Win.Memo.begin() + 3, f.Win.Memo.end());
  std::vector<std::string> expectedMemo = c.memo;
  for (auto& m : expectedMemo)
    if (m == "$opened") m = "Opened File: \"" + path + "\"";
  EXPECT_EQ(memo, expectedMemo);
  const bool headersRead = f.Frm.Image().HasPEHeader;
  EXPECT_TRUE(f.FileActionsEnabled(headersRead));
  if (headersRead && f.Frm.Image().PEHeader.FileHeader.Machine == IMAGE_FILE_MACHINE_ARM) {
    if (c.rows >= 0) {
      EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 1 + c.rows);
    }
    ExpectListingInsideFile(f.Frm, c.bytes);
  } else {
    // No listing: the header row and one empty row.
    EXPECT_EQ(c.rows, 0);
    EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 2);
    for (int col = 0; col < 3; ++col) EXPECT_EQ(f.Frm.Doc().Grid().Cell(col, 1), "");
  }
  if (c.imports) {
    EXPECT_EQ(RowsText(ImportRows(f.Frm.Doc().SectionRows())), RowsText(*c.imports));
  }
  EXPECT_EQ(pebuild::ReadBytes(path), c.bytes) << "the Open changed the file";
  ExpectCliAgrees(f.Frm, c.bytes, f.Dir);
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> b, std::size_t size) {
  b.resize(size);
  return b;
}

}  // namespace

TEST(Hostile, CutAtEveryHeaderBoundary) {
  const pebuild::Built built = Base();
  const auto& b = built.Bytes;
  const std::size_t pe = built.PeOffset, table = built.SectionTableOffset, desc = built.ImportDescriptorsOffset;
  const std::size_t thunks0 = IdataOffset(built, Get32(b, desc));  // COREDLL's lookup thunks: #23, #7, MessageBoxW
  const std::size_t lastName = Find(b, "GetProcAddress");
  const std::vector<std::string> openedOnly = {"$opened"};
  const TNameValueRows noNamedImports = {};
  TNameValueRows cutName = kBaseImports;
  cutName.back().Value = "GetPro";

  const HostileCase cases[] = {
      {"zero bytes", {}, {kOpenMsg}, {}, 0},
      {"inside the MZ header", Cut(b, 30), {kHeaderMsg}, openedOnly, 0},
      {"at e_lfanew", Cut(b, 60), {kHeaderMsg}, openedOnly, 0},
      {"exactly 64 bytes", Cut(b, 64), {kHeaderMsg}, openedOnly, 0},
      {"inside the file header", Cut(b, pe + 10), {kHeaderMsg}, openedOnly, 0},
      {"inside the optional header", Cut(b, pe + 24 + 100), {kHeaderMsg}, openedOnly, 0},
      {"one byte short of the PE header", Cut(b, pe + 247), {kHeaderMsg}, openedOnly, 0},
      // The headers are whole; no section entry is, so no section holds the
      // import table or the entry point.
      {"at the section table", Cut(b, table), {kSectionMsg, kImportMsg, kCompleteMsg}, kFullMemo, 0, noNamedImports},
      // .text is read, its bytes are not in the file.
      {"inside the section table",
       Cut(b, table + 40 + 7),
       {kSectionMsg, kImportMsg, kCompleteMsg},
       kFullMemo,
       0,
       noNamedImports},
      {"inside the first import descriptor",
       Cut(b, desc + 10),
       {kImportMsg, kCompleteMsg},
       kFullMemo,
       static_cast<int>(kCode.size()),
       noNamedImports},
      // The first descriptor is whole: the list ends at the end of the file,
      // its name and thunks lie past it.
      {"inside the second import descriptor",
       Cut(b, desc + 25),
       {kCompleteMsg},
       kFullMemo,
       static_cast<int>(kCode.size()),
       noNamedImports},
      {"inside a thunk list",
       Cut(b, thunks0 + 8 + 2),
       {kCompleteMsg},
       kFullMemo,
       static_cast<int>(kCode.size()),
       TNameValueRows{{"", "23"}, {"", "7"}}},
      // The cut name keeps the bytes the file has.
      {"inside a name", Cut(b, lastName + 6), {kCompleteMsg}, kFullMemo, static_cast<int>(kCode.size()), cutName},
  };
  for (const auto& c : cases) RunCase(c);
}

TEST(Hostile, MalformedHeadersAndSections) {
  const pebuild::Built built = Base();
  const std::size_t pe = built.PeOffset, fh = pe + 4, oh = pe + 24;
  auto with = [&](auto&& change) {
    auto b = built.Bytes;
    change(b);
    return b;
  };
  const int allWords = static_cast<int>(kCode.size());
  const std::size_t text = SectionEntry(built, 0);
  const std::uint32_t textRaw = built.SectionRawOffsets[0];
  const std::size_t size = built.Bytes.size();
  const std::vector<std::string> openedOnly = {"$opened"};
  std::vector<std::string> memoNoCount(kFullMemo.begin(), kFullMemo.end() - 1);

  const HostileCase cases[] = {
      {"e_lfanew negative", with([](auto& b) { Put32(b, 60, 0x80000000u); }), {kHeaderMsg}, openedOnly, 0},
      {"e_lfanew -1", with([](auto& b) { Put32(b, 60, 0xFFFFFFFFu); }), {kHeaderMsg}, openedOnly, 0},
      {"e_lfanew past the end",
       with([&](auto& b) { Put32(b, 60, static_cast<std::uint32_t>(size + 16)); }),
       {kHeaderMsg},
       openedOnly,
       0},
      {"e_lfanew pointing at itself", with([](auto& b) { Put32(b, 60, 60); }), {kHeaderMsg}, openedOnly, 0},
      {"e_lfanew inside the MZ header", with([](auto& b) { Put32(b, 60, 2); }), {kHeaderMsg}, openedOnly, 0},
      {"NumberOfSections 0",
       with([&](auto& b) { Put16(b, fh + 2, 0); }),
       {kSectionMsg, kImportMsg, kCompleteMsg},
       memoNoCount,
       0,
       TNameValueRows{}},
      // The table runs on through the file's bytes and ends short at its end.
      {"NumberOfSections 65535",
       with([&](auto& b) { Put16(b, fh + 2, 65535); }),
       {kSectionMsg, kImportMsg, kCompleteMsg},
       {"$opened", "Found an MZ Header.", "Found a PE Header.", "Number Of Sections: 65535"},
       -1},
      {"SizeOfOptionalHeader puts the section table past the end",
       with([&](auto& b) { Put16(b, fh + 16, 0xFFFF); }),
       {kSectionMsg, kImportMsg, kCompleteMsg},
       kFullMemo,
       0,
       TNameValueRows{}},
      {"code PointerToRawData past the end",
       with([&](auto& b) { Put32(b, text + 20, static_cast<std::uint32_t>(size + 0x1000)); }),
       {kCompleteMsg},
       kFullMemo,
       0,
       kBaseImports},
      {"code SizeOfRawData past the end",
       with([&](auto& b) { Put32(b, text + 16, 0x100000); }),
       {kCompleteMsg},
       kFullMemo,
       static_cast<int>((size - textRaw) / 4),
       kBaseImports},
      {"code PointerToRawData wraps around 2^32",
       with([&](auto& b) { Put32(b, text + 20, 0xFFFFFFF0u); }),
       {kCompleteMsg},
       kFullMemo,
       0,
       kBaseImports},
      {"code SizeOfRawData wraps around 2^32",
       with([&](auto& b) { Put32(b, text + 16, 0xFFFFFFF0u); }),
       {kCompleteMsg},
       kFullMemo,
       static_cast<int>((size - textRaw) / 4),
       kBaseImports},
      // VirtualAddress + SizeOfRawData passes 2^32: the section still holds
      // the entry point near the top of the address space.
      {"code section at the top of the address space",
       with([&](auto& b) {
         Put32(b, text + 12, 0xFFFFFF00u);
         Put32(b, oh + 16, 0xFFFFFF10u);
       }),
       {kCompleteMsg},
       kFullMemo,
       allWords,
       kBaseImports},
      {"entry point in no section",
       with([&](auto& b) { Put32(b, oh + 16, 0x00700000); }),
       {kCompleteMsg},
       kFullMemo,
       0,
       kBaseImports},
      {"other machine",
       with([&](auto& b) { Put16(b, fh, 0x014C); }),
       {{"box", "Sorry ):", "Currently Quenfit only supports ARM CPUs", TMsgIcon::Information}},
       kFullMemo,
       0,
       kBaseImports},
  };
  for (const auto& c : cases) RunCase(c);
}

TEST(Hostile, MalformedImports) {
  const pebuild::Built built = Base();
  const std::size_t desc = built.ImportDescriptorsOffset;
  const int words = static_cast<int>(kCode.size());

  // The two descriptors again at the very end of the file, without the ending
  // all-zero one, and the import directory pointing there.
  pebuild::Built noEnd = built;
  {
    auto& b = noEnd.Bytes;
    std::vector<std::uint8_t> two(b.begin() + desc, b.begin() + desc + 40);
    const std::size_t at = b.size();
    b.insert(b.end(), two.begin(), two.end());
    const std::uint32_t delta = GrowIdataToEnd(noEnd);
    Put32(b, built.PeOffset + 24 + 96 + 8, static_cast<std::uint32_t>(at) + delta);
  }
  // COREDLL's thunks at the end of the file, without the ending zero.
  pebuild::Built thunksNoEnd = built;
  {
    auto& b = thunksNoEnd.Bytes;
    const std::size_t at = b.size();
    for (std::uint32_t t : {0x80000001u, 0x80000002u, 0x80000003u}) Put32(b, b.size(), t);
    const std::uint32_t delta = GrowIdataToEnd(thunksNoEnd);
    Put32(b, desc, static_cast<std::uint32_t>(at) + delta);
  }
  // Name RVAs that no section holds: the DLL's and a function's.
  auto unheld = built.Bytes;
  Put32(unheld, desc + 12, 0x7FFF0000u);
  Put32(unheld, IdataOffset(built, Get32(unheld, desc + 20)), 0x7FFF0000u);  // WS2's first lookup thunk
  // Ordinal thunks with all high bits set: only the low 16 bits count.
  auto ordinals = built.Bytes;
  const std::size_t t0 = IdataOffset(built, Get32(ordinals, desc));
  Put32(ordinals, t0, 0xFFFFFFFFu);
  Put32(ordinals, t0 + 4, 0xFFFF0000u);
  // The import directory at an address no section holds.
  auto dirUnheld = built.Bytes;
  Put32(dirUnheld, built.PeOffset + 24 + 96 + 8, 0x7FFF0000u);
  // A descriptor whose thunk list is the descriptor table itself: the walk
  // reads descriptors as thunks, and their "names" as hint/name entries.
  auto selfThunks = built.Bytes;
  Put32(selfThunks, desc, Get32(selfThunks, built.PeOffset + 24 + 96 + 8));

  const TNameValueRows unheldRows = {
      {"", "23"}, {"", "7"}, {"", "MessageBoxW"}, {"WS2.dll", ""}, {"WS2.dll", "GetProcAddress"}};
  TNameValueRows ordinalRows = kBaseImports;
  ordinalRows[0].Value = "65535";
  ordinalRows[1].Value = "0";

  const HostileCase cases[] = {
      {"descriptors without their ending zero entry", noEnd.Bytes, {kCompleteMsg}, kFullMemo, words, kBaseImports},
      {"thunk list without its ending zero entry",
       thunksNoEnd.Bytes,
       {kCompleteMsg},
       kFullMemo,
       words,
       TNameValueRows{
           {"COREDLL.dll", "1"}, {"COREDLL.dll", "2"}, {"COREDLL.dll", "3"}, kBaseImports[3], kBaseImports[4]}},
      {"name RVAs that no section holds", unheld, {kCompleteMsg}, kFullMemo, words, unheldRows},
      {"ordinal thunks with all high bits set", ordinals, {kCompleteMsg}, kFullMemo, words, ordinalRows},
      {"import directory in no section", dirUnheld, {kImportMsg, kCompleteMsg}, kFullMemo, words, TNameValueRows{}},
      {"thunk list over the descriptor table", selfThunks, {kCompleteMsg}, kFullMemo, words, std::nullopt},
  };
  for (const auto& c : cases) RunCase(c);
}

TEST(Hostile, DirectoryAndUnreadableFile) {
  {
    SCOPED_TRACE("a directory");
    MainFixture f;
    const std::string dir = f.Dir.File("folder.exe");
    std::filesystem::create_directory(dir);
    f.Open(dir);
    // No ".ori" is tried for what cannot be opened.
    EXPECT_EQ(f.Win.Messages,
              (std::vector<Msg>{{"error", "", "The file " + dir + " could not be opened.", TMsgIcon::Error}}));
    EXPECT_FALSE(std::filesystem::exists(dir + ".ori"));
    EXPECT_EQ(f.Win.Memo.size(), 3u);
    EXPECT_TRUE(f.FileActionsEnabled(false));
    ProcessResult r = RunCli({"headers", dir});
    EXPECT_FALSE(r.TimedOut || r.Signalled);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, CliMessage(dir, "Is a directory"));
  }

  // Root reads any file whatever its mode, so the unreadable file is opened by
  // a child process that gave up root for the "nobody" user first.
  TempDir dir;
  const std::string path = dir.File("secret.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, Base().Bytes));
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const bool root = ::geteuid() == 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string report;
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      report = "SKIP";
    } else {
      FakeWindow win;
      TfrmMain frm(win);
      frm.FormCreate();
      win.OpenDialogAnswers.push_back(path);
      frm.Execute(actOpen);
      for (const auto& m : win.Messages) report += m.Kind + "|" + m.Text + "\n";
      report += "memo " + std::to_string(win.Memo.size());
    }
    if (::write(pipeFds[1], report.data(), report.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string report = ReadAllFd(pipeFds[0]);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (report == "SKIP") GTEST_SKIP() << "running as root and cannot switch to the nobody user";
  EXPECT_EQ(report, "error|The file " + path +
                        " could not be opened.\n"
                        "memo 3");
  EXPECT_FALSE(std::filesystem::exists(path + ".ori"));
}

namespace {

// 65535 sections, the first holding the whole file and the others each a
// single address near the top, so that the last section in table order that
// holds an ordinary address is the very first: a table pass per address sees
// all 65535 entries. Then `descriptors` import descriptors, all sharing one
// list of `thunks` ordinal thunks.
std::vector<std::uint8_t> ManySectionsSharedThunks(std::uint32_t descriptors, std::uint32_t thunks) {
  const std::uint32_t n = 65535, pe = 0x80, table = pe + 24 + 224, va0 = 0x1000;
  const std::uint32_t data = (table + 40 * n + 0xFFF) & ~0xFFFu;
  const std::uint32_t thunkAt = data + 20 * (descriptors + 1), nameAt = thunkAt + 4 * (thunks + 1);
  const std::uint32_t size = (nameAt + 16 + 0xFFF) & ~0xFFFu;
  std::vector<std::uint8_t> b(size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 60, pe);
  Put32(b, pe, 0x4550);
  Put16(b, pe + 4, 0x01C0);
  Put16(b, pe + 6, static_cast<std::uint16_t>(n));
  Put16(b, pe + 20, 224);
  const std::uint32_t oh = pe + 24;
  Put16(b, oh, 0x010B);
  Put32(b, oh + 16, va0 + data);  // entry point
  Put32(b, oh + 28, 0x10000);
  Put32(b, oh + 96 + 8, va0 + data);
  Put32(b, oh + 96 + 12, 20 * (descriptors + 1));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = table + 40 * i;
    std::snprintf(reinterpret_cast<char*>(&b[at]), 8, i ? ".s%05u" : ".text", i);
    if (i == 0) {
      Put32(b, at + 12, va0);
      Put32(b, at + 16, size);
    } else {
      Put32(b, at + 12, 0xF0000000u + 16 * i);
    }
  }
  for (std::uint32_t d = 0; d < descriptors; ++d) {
    Put32(b, data + 20 * d, va0 + thunkAt);
    Put32(b, data + 20 * d + 12, va0 + nameAt);
    Put32(b, data + 20 * d + 16, va0 + thunkAt);
  }
  for (std::uint32_t k = 0; k < thunks; ++k) Put32(b, thunkAt + 4 * k, 0x80000001u + (k & 0xFF));
  std::memcpy(&b[nameAt], "EVIL.DLL", 8);
  return b;
}

}  // namespace

TEST(Hostile, ManySectionsAndSharedThunkListsStayBounded) {
  const std::uint32_t descriptors = 3000, thunks = 30000;
  const auto bytes = ManySectionsSharedThunks(descriptors, thunks);
  TempDir dir;
  const std::string path = dir.File("many.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, bytes));
  // A generous deadline: this is a hang check, not a speed target.
  ProcessResult r = RunCli({"sections", path}, std::chrono::seconds(60));
  ASSERT_FALSE(r.TimedOut) << "the import walk did not end";
  ASSERT_FALSE(r.Signalled) << r.Err;
  EXPECT_EQ(r.Status, 0);

  MainFixture f;
  f.Open(f.Write("many.exe", bytes));
  EXPECT_EQ(f.Win.Messages, std::vector<Msg>{kCompleteMsg});
  const TBinFile& img = f.Frm.Image();
  ASSERT_EQ(img.Sections.size(), 65535u);
  ASSERT_EQ(img.Imports.size(), descriptors);
  std::size_t names = 0;
  for (const auto& e : img.Imports) {
    EXPECT_EQ(e.DllName, "EVIL.DLL");
    names += e.ImportNames.size();
  }
  // The whole list for the first descriptors; in all, never more names than
  // the file has 32-bit words.
  ASSERT_EQ(img.Imports[0].ImportNames.size(), thunks);
  EXPECT_EQ(img.Imports[0].ImportNames[0], "1");
  EXPECT_EQ(img.Imports[0].ImportNames[thunks - 1], std::to_string(1 + ((thunks - 1) & 0xFF)));
  EXPECT_EQ(img.Imports[1].ImportNames, img.Imports[0].ImportNames);
  EXPECT_LE(names, bytes.size() / 4 + 1);
  EXPECT_EQ(r.Out, RowsText(f.Frm.Doc().SectionRows()));
  ExpectListingInsideFile(f.Frm, bytes);
}

// The import walk translates every address as RvaToOffset does, over random
// section tables full of overlaps, shared bounds and wraps past 2^32.
TEST(Hostile, ImportWalkTranslatesAddressesAsRvaToOffset) {
  std::mt19937 rng(20240611);
  auto pick = [&](std::initializer_list<std::uint32_t> values) {
    return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng));
  };
  auto any = [&] { return std::uniform_int_distribution<std::uint32_t>()(rng); };
  const std::uint32_t pe = 0x80, table = pe + 24 + 224, letters = 0x1000, area = 0x3000;
  const std::uint32_t areaVa = 0xFFFF0000u;  // the descriptors' own section, last in the table

  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const int k = 1 + round % 40;
    std::vector<std::uint8_t> b(letters, 0);
    for (std::uint32_t i = letters; i < area; ++i) {
      std::uint32_t v = rng() % 40;
      b.push_back(v < 2 ? 0 : v < 4 ? ' ' : static_cast<std::uint8_t>('A' + v % 26));
    }
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 60, pe);
    Put32(b, pe, 0x4550);
    Put16(b, pe + 4, 0x01C0);
    Put16(b, pe + 6, static_cast<std::uint16_t>(k + 1));
    Put16(b, pe + 20, 224);
    Put32(b, pe + 24 + 96 + 8, areaVa);

    std::vector<std::uint32_t> rvas;
    for (int i = 0; i < k; ++i) {
      const std::uint32_t va = pick({0, 0x1000, 0x1800, 0x2000, 0x2010, 0x7FFFFFFF, 0xFFFFF000u, 0xFFFFFFFFu, any()});
      const std::uint32_t raw = pick({0, 1, 0x10, 0x800, 0x1000, 0xFFFFFFFFu, any() % 0x3000, any()});
      const std::uint32_t ptr = pick({letters, letters + any() % 0x2000, 0xFFFFF000u, 0x10000000u, any()});
      const std::size_t at = table + 40 * i;
      Put32(b, at + 12, va);
      Put32(b, at + 16, raw);
      Put32(b, at + 20, ptr);
      const std::uint64_t end = std::uint64_t{va} + raw;
      for (std::uint64_t v : {std::uint64_t{va} - 1, std::uint64_t{va}, std::uint64_t{va} + 1, end, end + 1})
        if (v > 0 && v < areaVa) rvas.push_back(static_cast<std::uint32_t>(v));
    }
    for (int i = 0; i < 20; ++i) rvas.push_back(any() % areaVa);
    const std::vector<std::uint32_t>& named = rvas;  // all non-zero, so no descriptor is all zero

    // Descriptors: OriginalFirstThunk 0, FirstThunk at the zero word after the
    // table's end, so every descriptor has a name and no imports.
    const std::uint32_t count = static_cast<std::uint32_t>(named.size());
    const std::uint32_t zeroWord = 20 * (count + 1);
    const std::size_t at = table + 40 * k;
    Put32(b, at + 12, areaVa);
    Put32(b, at + 16, zeroWord + 4);
    Put32(b, at + 20, area);
    for (std::uint32_t d = 0; d < count; ++d) {
      Put32(b, area + 20 * d + 12, named[d]);
      Put32(b, area + 20 * d + 16, areaVa + zeroWord);
    }
    Put32(b, area + zeroWord, 0);
    for (int i = 0; i < 7; ++i) b.push_back(static_cast<std::uint8_t>('a' + i));  // a few bytes past the area

    TempDir dir;
    const std::string path = dir.File("r.exe");
    ASSERT_TRUE(pebuild::WriteBytes(path, b));
    TBinFile img;
    ASSERT_TRUE(img.OpenFileReadOnly(path));
    ASSERT_TRUE(img.ReadHeaders());
    ASSERT_TRUE(img.ReadSections());
    ASSERT_TRUE(img.ReadImports());
    ASSERT_EQ(img.Imports.size(), count);
    for (std::uint32_t d = 0; d < count; ++d) {
      // The DLL name as read at RvaToOffset of its address.
      std::string expect;
      const std::uint32_t off = img.RvaToOffset(named[d]);
      if (off != kNoFileOffset) {
        for (std::uint64_t p = off; p < b.size() && p < std::uint64_t{off} + 16 && b[p] != 0; ++p)
          expect += static_cast<char>(b[p]);
        expect = std::string(conv::Trim(expect));
      }
      ASSERT_EQ(img.Imports[d].DllName, expect) << "address " << conv::IntToHex(named[d], 8);
      ASSERT_TRUE(img.Imports[d].ImportNames.empty());
    }
  }
}

// An Open run from the fill's event pass replaces the image under the fill,
// which then stops. When the new file has fewer words than the fill had
// reached, or none at all, the progress bar stays within its range.
TEST(Hostile, OpenDuringTheFillOfAFileWithoutCode) {
  MainFixture f;
  // Enough words for the fill to pass through its event pass several times.
  const std::vector<std::uint32_t> words(1u << 21, 0xE1A00000);
  const std::string big = f.Write("big.exe", ArmWithImports(words));
  pebuild::PeBuilder noCode;
  noCode.AddCode({0xE1A0F00E});
  noCode.SetEntry(0x00700000);
  const std::string empty = f.Write("empty.exe", noCode.Build().Bytes);
  bool nested = false;
  f.Win.PendingEvents.push_back([&] {
    nested = true;
    f.Open(empty);
  });
  f.Open(big);
  ASSERT_TRUE(nested) << "the fill never let events run";
  ASSERT_FALSE(f.Win.GaugeValues.empty());
  for (int v : f.Win.GaugeValues) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, kGaugeMax);
  }
  EXPECT_EQ(f.Frm.Image().CodeSize, 0u);
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 1) << "nothing of the big file's listing is left";
  EXPECT_TRUE(f.FileActionsEnabled(true));
}

// A named pipe passes the file-exists test but is no executable: opening it
// for reading must not wait for a writer that never comes.
TEST(Hostile, NamedPipeIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string pipe = dir.File("pipe.exe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

  // quenfit-cli reads a pipe as cat does (the CLI tests feed it); patch,
  // which needs a file on disk, refuses it at once.
  ProcessResult r = RunCli({"patch", pipe, "11000", "RET"}, std::chrono::seconds(20));
  EXPECT_FALSE(r.TimedOut) << "quenfit-cli waited on the pipe";
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, CliMessage(pipe, "needs a regular file; standard input and pipes can only be read"));

  // From the menu the backup copy reads it too. Should an open wait, a
  // watchdog plays the writer after a while so that the test ends and fails.
  // An Open that does not wait wakes the watchdog at once.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    while (!cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return done; })) {
      int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        rescued = true;
        ::close(fd);
      }
    }
  });
  MainFixture f;
  f.Open(pipe);
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_FALSE(rescued) << "the Open waited on the pipe";
  EXPECT_EQ(f.Win.Messages,
            (std::vector<Msg>{{"error", "", "The file " + pipe + " could not be opened.", TMsgIcon::Error}}));
  EXPECT_FALSE(std::filesystem::exists(pipe + ".ori"));
}
