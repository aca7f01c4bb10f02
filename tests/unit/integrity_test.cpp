// Nothing changes the open file behind the user's back: opening, listing,
// going to an address, commenting, searching, exporting and uploading leave
// every byte as it was; a patch changes exactly the four bytes of its word,
// on disk, and its undo puts them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "workspace/ExportForm.h"
#include "workspace/SearchForm.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::vector<std::uint32_t> kCode = {0xE1A0F00E, 0xE3A00001, 0xE3A01002, 0xE0800001,
                                          0xE12FFF1E, 0x90909090, 0xEAFFFFFE, 0xE1A00000};

// The file as the system has it, through a descriptor of its own (not the
// image's handle, not its mapping).
Bytes ReadThroughOwnDescriptor(const std::string& path) {
  Bytes b;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return b;
  std::uint8_t buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) b.insert(b.end(), buf, buf + n);
  ::close(fd);
  return b;
}

std::set<std::string> FolderEntries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

TEST(Integrity, OpenListSearchExportAndUploadLeaveTheFileAsItWas) {
  MainFixture f;
  const Bytes original = ArmWithImports(kCode);
  const std::string path = f.Write("app.exe", original);
  auto unchanged = [&](const char* step) {
    EXPECT_EQ(ReadThroughOwnDescriptor(path), original) << "changed by: " << step;
  };

  f.Open(path);
  ASSERT_EQ(f.Frm.Doc().Grid().RowCount(), 1 + static_cast<int>(kCode.size()));
  unchanged("open and listing");
  EXPECT_EQ(ReadThroughOwnDescriptor(path + ".ori"), original);
  f.Open(path);  // again: the backup is not replaced, the file not touched
  unchanged("second open");

  f.Win.PromptAnswers.push_back(std::string("11008"));
  f.Frm.Execute(actGoToAddress);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 3);
  f.Win.PromptAnswers.push_back(std::string("patch here later"));
  f.Frm.Execute(actAddComment);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 3), "patch here later");
  unchanged("go to and comment");

  TfrmSearch search(f.Frm.Doc().Grid(), f.Win);
  f.Frm.Doc().Grid().SetRow(1);
  search.edtSearch = "mov";
  search.btnSearchClick();
  EXPECT_GT(f.Frm.Doc().Grid().Row(), 1) << "a hit";
  f.Win.Messages.clear();
  search.edtSearch = "no such text";
  search.btnSearchClick();
  EXPECT_EQ(f.Win.Messages.size(), 1u) << "a miss";
  unchanged("search");

  TfrmExport exporter(f.Frm.Doc().Grid(), f.Win, [&] { return f.Frm.Doc().CodeRange(); });
  const int last = f.Frm.Doc().Grid().RowCount() - 1;
  exporter.ExportListing(TExportFormat::Text, f.Dir.File("listing.txt"), 0, last);
  exporter.ExportListing(TExportFormat::Html, f.Dir.File("listing.html"), 1, last);
  EXPECT_GT(fs::file_size(f.Dir.File("listing.txt")), 0u);
  unchanged("export");

  // The upload reads the file through the image's handle; the loopback device
  // library stands in for the device, with its folder and our settings in
  // temp folders of their own.
  TempDir device, config;
  fs::create_directory(device.File("Windows"));
  ScopedEnv env;
  env.Set("QUENFIT_RAPI_LIBRARY", QUENFIT_LOOPBACK_RAPI);
  env.Set("QUENFIT_LOOPBACK_DIR", device.Path());
  env.Set("XDG_CONFIG_HOME", config.Path());
  f.Win.Messages.clear();
  f.Win.PromptAnswers.push_back(std::string("\\Windows\\app.exe"));
  f.Frm.Execute(actUpload);
  ASSERT_EQ(f.Win.Messages.size(), 1u);
  EXPECT_EQ(f.Win.Messages[0].Text, "The file has been copied to the CE device and executed successfully.");
  EXPECT_EQ(ReadThroughOwnDescriptor(device.File("Windows/app.exe")), original);
  unchanged("upload");

  // Beside the file: the backup, the comment's notes and their lock file, and
  // the two exports the user asked for, nothing else.
  EXPECT_EQ(FolderEntries(f.Dir.Path()),
            (std::set<std::string>{"app.exe", "app.exe.ori", "app.exe.quenfit", ".app.exe.quenfit.lock", "listing.txt",
                                   "listing.html"}));
  f.Frm.FormClose();
  unchanged("closing the window");
}

namespace {

// The offsets at which two byte strings differ.
std::vector<std::size_t> Differences(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) at.push_back(i);
  return at;
}

}  // namespace

TEST(Integrity, APatchChangesExactlyItsFourBytesOnDiskAndUndoRestoresThem) {
  MainFixture f;
  const Bytes original = ArmWithImports(kCode);
  const std::string path = f.Write("app.exe", original);
  f.Open(path);
  const std::size_t word = f.Frm.Image().CodeOffset + 4 * 2;  // row 3: MOV R1, #2 (E3A01002)

  f.Frm.Doc().Grid().SetRow(3);
  f.Win.Messages.clear();
  f.Win.PromptAnswers.push_back(std::string("MOV R0, #FF"));
  f.Frm.Execute(actAssembleCMD);
  EXPECT_TRUE(f.Win.Messages.empty());
  ASSERT_EQ(f.Frm.Doc().Grid().Cell(1, 3), "FF00A0E3");

  // Read while the image is still open and mapped, through another descriptor.
  const Bytes patched = ReadThroughOwnDescriptor(path);
  ASSERT_EQ(patched.size(), original.size());
  EXPECT_EQ(Differences(original, patched), (std::vector<std::size_t>{word, word + 1}))
      << "02 10 A0 E3 becomes FF 00 A0 E3: only the first two bytes differ";
  EXPECT_EQ(Bytes(patched.begin() + word, patched.begin() + word + 4), (Bytes{0xFF, 0x00, 0xA0, 0xE3}));
  EXPECT_EQ(ReadThroughOwnDescriptor(path + ".bak"), original) << "the backup holds the file before the patch";
  EXPECT_EQ(ReadThroughOwnDescriptor(path + ".ori"), original);

  f.Frm.Execute(actRevert);
  EXPECT_EQ(ReadThroughOwnDescriptor(path), original) << "undo puts the four bytes back";

  // A patch of all four bytes, and the same through quenfit-cli, a process of
  // its own: the other words stay as they were.
  f.Frm.Doc().Grid().SetRow(6);
  f.Win.PromptAnswers.push_back(std::string("B 11000"));
  f.Frm.Execute(actAssembleCMD);
  const std::size_t row6 = f.Frm.Image().CodeOffset + 4 * 5;
  const Bytes byWindow = ReadThroughOwnDescriptor(path);
  EXPECT_EQ(Differences(original, byWindow), (std::vector<std::size_t>{row6, row6 + 1, row6 + 2, row6 + 3}));
  EXPECT_EQ(Bytes(byWindow.begin() + row6, byWindow.begin() + row6 + 4), (Bytes{0xF9, 0xFF, 0xFF, 0xEA}));
  f.Frm.FormClose();

  TempDir other;
  const std::string copy = other.File("cli.exe");
  ASSERT_TRUE(pebuild::WriteBytes(copy, original));
  ProcessResult r = RunProcess({QUENFIT_CLI_PATH, "patch", copy, "00011014", "B 11000"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadThroughOwnDescriptor(copy), byWindow);
  EXPECT_EQ(ReadThroughOwnDescriptor(copy + ".bak"), original);
}
