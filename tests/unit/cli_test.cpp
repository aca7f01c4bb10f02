// quenfit-cli's read-only commands: the same rows and listing as the window.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"

namespace fs = std::filesystem;

namespace {
std::string RowsText(const TNameValueRows& rows) {
  std::string s;
  for (const auto& r : rows) s += r.Name.empty() && r.Value.empty() ? "\n" : r.Name + "\t" + r.Value + "\n";
  return s;
}
}  // namespace

TEST(Cli, HeadersAndSectionsPrintTheViewsRows) {
  MainFixture f;
  std::string path = f.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001}));
  auto headers = RunCli({"headers", path});
  auto sections = RunCli({"sections", path});
  EXPECT_FALSE(fs::exists(path + ".ori")) << "read-only commands make no backup";
  f.Open(path);
  EXPECT_EQ(headers.Status, 0);
  EXPECT_EQ(headers.Out, RowsText(f.Frm.lsvHeaders));
  EXPECT_EQ(sections.Status, 0);
  EXPECT_EQ(sections.Out, RowsText(f.Frm.lsvSections));
  EXPECT_EQ(headers.Err, "");
}

TEST(Cli, ExitStatusesAndMessages) {
  TempDir dir;
  std::string text = dir.File("notes.txt");
  pebuild::WriteBytes(text, {'h', 'i'});
  pebuild::PeBuilder noImports;
  noImports.AddCode({0xE1A0F00E});
  std::string bare = dir.File("bare.exe");
  pebuild::WriteBytes(bare, noImports.Build().Bytes);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"headers", dir.File("missing.exe")}, 1, "The file " + dir.File("missing.exe") + " could not be opened.\n"},
      {{"headers", text}, 1, "Could not retrieve all Header Information.\n"},
      {{"sections", bare}, 0, "Could not retrieve all Import Information.\n"},
      {{"headers"}, 2, ""},
      {{"frobnicate", bare}, 2, ""},
      {{"listing", text}, 1, "Could not retrieve all Header Information.\n"},
  };
  for (const auto& c : cases) {
    auto r = RunCli(c.args);
    EXPECT_EQ(r.Status, c.status) << c.args[0];
    if (!c.err.empty()) {
      EXPECT_EQ(r.Err, c.err) << c.args[0];
    }
  }
  EXPECT_EQ(RunCli({"--help"}).Status, 0);
  EXPECT_NE(RunCli({"--version"}).Out.find("0.4"), std::string::npos);
}

TEST(Cli, ListingIsTheExportTextOfTheWholeListing) {
  TempDir dir;
  std::string path = dir.File("app.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE1A0F00E, 0x90909090}));
  auto r = RunCli({"listing", path});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "File exported by Quenfit BETA 0.4\r\n"
            "Offset\tBytecode\tDisassembly\tComment\r\n"
            "00011000\t0EF0A0E1\tRET\t\r\n"
            "00011004\t90909090\tNOP\t\r\n");
  std::string out = dir.File("out.txt");
  pebuild::WriteBytes(out, std::vector<std::uint8_t>(10000, 'x'));
  EXPECT_EQ(RunCli({"listing", path, "-o", out}).Status, 0);
  auto written = pebuild::ReadBytes(out);
  EXPECT_EQ(std::string(written.begin(), written.end()), r.Out) << "-o replaces the file";

  auto x86 = ArmWithImports({0xE1A0F00E});
  pebuild::Put16(x86, 0x84, 0x014C);
  pebuild::WriteBytes(path, x86);
  auto other = RunCli({"listing", path});
  EXPECT_EQ(other.Status, 1);
  EXPECT_EQ(other.Err, "Currently Quenfit only supports ARM CPUs\n");
}
