// The Full ARM Decoding option of the window's logic: the listing read through
// either decoder, the switch that refills it in place, and the stored choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "document/Patch.h"
#include "platform/Settings.h"
#include "tests/support/CorpusFiles.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "tests/support/Sanitized.h"
#include "tests/support/ScopedEnv.h"
#include "workspace/ExportForm.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::uint32_t> kCode = {
    0xE92D4010,  // PUSH {R4, R14}
    0xE3A00801,  // MOV R0, #10000
    0xE59F0004,  // LDR R0, [R15, #4]: the literal two rows on
    0xE3A00001,  // MOV R0, #1: the same in both
    0xE8BD8010,  // POP {R4, R15}
    0x0001A2C4,
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Texts(const TfrmMain& frm) {
  std::vector<std::string> texts;
  for (int r = 1; r < frm.Doc().Grid().RowCount(); ++r) texts.push_back(frm.Doc().Grid().Cell(2, r));
  return texts;
}

class FullListing : public ::testing::Test {
 protected:
  void SetUp() override { Env.Set("XDG_CONFIG_HOME", Config.Path()); }
  TempDir Config;
  ScopedEnv Env;
};

TEST_F(FullListing, TheSwitchRefillsInPlaceAndKeepsRowAndComments) {
  MainFixture f;
  f.Open(f.Write("a.exe", ArmWithImports(kCode)));
  const std::vector<std::string> classic = Texts(f.Frm);
  EXPECT_EQ(classic[0], "???");
  EXPECT_EQ(classic[1], "MOV   R0, #1");
  f.Frm.Doc().Grid().SetCell(3, 2, "ten thousand");
  f.Frm.Doc().Grid().SetCell(3, 6, "a literal");
  f.Frm.Doc().Grid().SetRow(4);
  f.Win.Messages.clear();

  f.Frm.Execute(actFullDecoding);
  EXPECT_TRUE(f.Frm.Action(actFullDecoding).Checked);
  EXPECT_EQ(Texts(f.Frm),
            (std::vector<std::string>{"PUSH  {R4, R14}", "MOV   R0, #10000", "LDR   R0, [R15, #04] ; =0001A2C4",
                                      "MOV   R0, #1", "POP   {R4, R15}", "DCD   0001A2C4"}));
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 4);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 2), "ten thousand");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 6), "a literal");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(0, 1), "00011000");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 1), "10402DE9");
  EXPECT_TRUE(f.Win.Messages.empty()) << "a refill announces nothing";

  f.Frm.Execute(actFullDecoding);
  EXPECT_FALSE(f.Frm.Action(actFullDecoding).Checked);
  EXPECT_EQ(Texts(f.Frm), classic);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 4);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 2), "ten thousand");
}

// The full decoder reads the whole code before the first row, in slices with
// event passes between them; a switch back in one of them lists the classic rows.
TEST_F(FullListing, TheAnalysisBeforeTheRowsLetsEventsRunAndCanBeOvertaken) {
  std::vector<std::uint32_t> code(300000, 0xE1A00000);  // MOV R0, R0
  code[0] = 0xEB000001;                                 // BL 1100C
  for (const bool switchBack : {false, true}) {
    SCOPED_TRACE(switchBack ? "switched back in the analysis" : "left on");
    MainFixture f;
    const std::string path = f.Write("big.exe", ArmWithImports(code));
    f.Open(path);
    f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
    int passesBeforeRows = 0;
    bool switched = false;
    f.Win.OnProcessMessages = [&] {
      // The refill writes its rows over the classic ones: before its first row
      // is written the first row still reads as the classic decoder reads it.
      if (f.Frm.Doc().Grid().Cell(2, 1).rfind("BL    sub_", 0) != 0) ++passesBeforeRows;
      if (switchBack && !switched) {
        switched = true;
        f.Frm.Execute(actFullDecoding);
      }
    };
    f.Frm.Execute(actFullDecoding);
    f.Win.OnProcessMessages = nullptr;
    EXPECT_GE(passesBeforeRows, switchBack ? 1 : 3);
    EXPECT_EQ(f.Frm.Action(actFullDecoding).Checked, !switchBack);
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 1), switchBack ? "BL    loc_1100C" : "BL    sub_1100C");
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 300000), "MOV   R0, R0");
    ASSERT_FALSE(f.Win.GaugeValues.empty());
    EXPECT_EQ(f.Win.GaugeValues.back(), kGaugeMax);
  }
}

TEST_F(FullListing, TheChoiceIsStoredAndReadAtTheNextStart) {
  {
    MainFixture f;
    f.Frm.LoadOptions();
    EXPECT_FALSE(f.Frm.FullDecoding()) << "the classic listing is the default";
    f.Frm.Execute(actFullDecoding);  // without a file: only the choice changes
    std::string stored;
    ASSERT_TRUE(plat::ReadUserString("\\SOFTWARE\\Quenfit\\", "FullDecoding", stored));
    EXPECT_EQ(stored, "1");
  }
  MainFixture next;
  next.Frm.LoadOptions();
  EXPECT_TRUE(next.Frm.FullDecoding());
  next.Open(next.Write("a.exe", ArmWithImports(kCode)));
  EXPECT_EQ(next.Frm.Doc().Grid().Cell(2, 1), "PUSH  {R4, R14}");
  EXPECT_EQ(next.Win.Messages.back().Text, "Disassembly Complete");

  next.Frm.Execute(actFullDecoding);
  MainFixture third;
  third.Frm.LoadOptions();
  EXPECT_FALSE(third.Frm.FullDecoding());
}

// The Assemble prompt offers the row's instruction without its annotation;
// with the full listing the full assembler takes it, so confirming it writes
// the same word again, and the row reads the word written as the listing does.
TEST_F(FullListing, TheAssemblePromptOffersTheFullText) {
  MainFixture f;
  f.Frm.SetFullDecoding(true);
  const std::string path = f.Write("a.exe", ArmWithImports(kCode));
  f.Open(path);
  EXPECT_NE(armasm::InstructionText(f.Frm.Doc().Grid().Cell(2, 3)), f.Frm.Doc().Grid().Cell(2, 3));  // it has one
  for (int row : {1, 3}) {
    f.Frm.Doc().Grid().SetRow(row);
    const std::string shown = f.Frm.Doc().Grid().Cell(2, row);
    const std::string code = f.Frm.Doc().Grid().Cell(1, row);
    const std::string instruction(armasm::InstructionText(shown));
    f.Win.Prompts.clear();
    f.Win.Messages.clear();
    f.Win.PromptAnswers.push_back(instruction);  // the default, taken as it is
    f.Frm.Execute(actAssembleCMD);
    ASSERT_EQ(f.Win.Prompts.size(), 1u);
    EXPECT_EQ(f.Win.Prompts[0].Default, instruction);
    EXPECT_TRUE(f.Win.Texts().empty()) << shown;
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, row), code);
    EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, row), shown);
  }
  f.Frm.Doc().Grid().SetRow(2);
  f.Win.Messages.clear();
  f.Win.PromptAnswers.push_back(std::string("mov r3, r7, lsl #0x18"));
  f.Frm.Execute(actAssembleCMD);
  EXPECT_TRUE(f.Win.Messages.empty());
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 2), "073CA0E1");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 2), "MOV   R3, R7, LSL #24");
  // Undo puts the row's own text back.
  f.Frm.Execute(actRevert);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 2), "MOV   R0, #10000");
}

// Without the full listing the classic assembler refuses what it cannot
// encode whole, and nothing is written; a literal load says why it is refused.
TEST_F(FullListing, TheClassicListingKeepsTheClassicAssembler) {
  MainFixture f;
  const std::string path = f.Write("a.exe", ArmWithImports(kCode));
  f.Open(path);
  const auto before = Contents(path);
  f.Frm.Doc().Grid().SetRow(2);
  const std::string code = f.Frm.Doc().Grid().Cell(1, 2);
  f.Win.Messages.clear();
  f.Win.PromptAnswers.push_back(std::string("MOV R3, R7, LSL #24"));
  f.Frm.Execute(actAssembleCMD);
  EXPECT_EQ(f.Win.Texts(), (std::vector<std::string>{kMsgInvalidInstruction}));
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 2), code);
  EXPECT_EQ(Contents(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".bak"));

  f.Frm.SetFullDecoding(true);
  f.Win.Messages.clear();
  f.Win.PromptAnswers.push_back(std::string("LDR R0, =1234"));
  f.Frm.Execute(actAssembleCMD);
  EXPECT_EQ(f.Win.Texts(), (std::vector<std::string>{armasm::kMsgLiteralLoad}));
  EXPECT_EQ(Contents(path), before);
}

// A second Open from an event pass of the first one's fill: the rows that
// the first fill goes on to write come from the new file and its imports.
TEST_F(FullListing, AnOpenDuringTheFillDecodesTheNewFile) {
  MainFixture f;
  f.Frm.SetFullDecoding(true);
  std::vector<std::uint32_t> big(40000, 0xE1A00000u);
  const std::string second = f.Write("b.exe", ArmWithImports(kCode));
  f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  bool opened = false;
  f.Win.OnProcessMessages = [&] {
    if (opened) return;
    opened = true;
    f.Open(second);
  };
  f.Open(f.Write("a.exe", ArmWithImports(big)));
  ASSERT_TRUE(opened);
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 1 + static_cast<int>(kCode.size()));
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 3), "LDR   R0, [R15, #04] ; =0001A2C4");
}

// What the window exports with the option on, as the export writes it.
std::string WindowExport(const TfrmMain& frm, TExportFormat format, int first, int last) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(WriteListing(frm.Doc().Grid(), format, first, last, f));
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

// quenfit-cli listing --full streams from the words through its own decoder;
// the window fills its grid through another. Both write the same bytes: on a
// small program with comments, in each format and over a range, and on every
// real program of the corpus.
TEST_F(FullListing, TheCommandLineFullListingIsTheWindowsExport) {
  MainFixture f;
  f.Frm.SetFullDecoding(true);
  const std::string small = f.Write("a.exe", ArmWithImports(kCode));
  f.Open(small);
  ASSERT_TRUE(f.Frm.Doc().SetComment(2, "ten thousand"));
  ASSERT_TRUE(f.Frm.Doc().SetComment(3, "a <literal>"));
  const int last = f.Frm.Doc().Grid().RowCount() - 1;
  for (auto [format, flag] : {std::pair{TExportFormat::Text, "--format=text"}, {TExportFormat::Html, "--html"}}) {
    const ProcessResult all = RunCli({"listing", "--full", flag, small});
    ASSERT_EQ(all.Status, 0) << all.Err;
    EXPECT_EQ(all.Out, WindowExport(f.Frm, format, 0, last)) << flag;
    EXPECT_NE(all.Out.find("ten thousand"), std::string::npos);
    const ProcessResult range = RunCli({"listing", "--full", flag, "--from=11004", "--to=11008", small});
    EXPECT_EQ(range.Out, WindowExport(f.Frm, format, 2, 3)) << flag;
  }

  const fs::path dir = fs::path(QUENFIT_CORPUS_DIR) / "arm";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
  const std::vector<fs::path> files = corpus::Programs(dir);
  int listed = 0;
  for (std::size_t i = 0; i < files.size(); i += kCorpusSampleStep) {
    const fs::path& file = files[i];
    SCOPED_TRACE(file.filename().string());
    // A copy: the Open writes its backup beside the file.
    const std::string copy = f.Dir.File("corpus.exe");
    fs::remove(copy);
    fs::remove(copy + ".ori");
    fs::copy_file(file, copy);
    f.Open(copy);
    const int rows = f.Frm.Doc().Grid().RowCount() - 1;
    if (rows < 1) continue;
    const ProcessResult cli = RunCli({"listing", "--full", copy});
    ASSERT_EQ(cli.Status, 0) << cli.Err;
    ASSERT_EQ(cli.Out, WindowExport(f.Frm, TExportFormat::Text, 0, rows));
    ++listed;
  }
  EXPECT_GE(listed, static_cast<int>((files.size() + kCorpusSampleStep - 1) / kCorpusSampleStep) - 1);
}

// An Open from an event pass of the switch's refill: the new file keeps the
// row its Open chose, not the row the refill would have put back.
TEST_F(FullListing, AnOpenDuringTheRefillKeepsItsOwnRow) {
  MainFixture f;
  f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  f.Open(f.Write("a.exe", ArmWithImports(std::vector<std::uint32_t>(4096, 0xE1A00000u))));
  const std::string second = f.Write("b.exe", ArmWithImports(std::vector<std::uint32_t>(1024, 0xE3A00001u)));
  f.Frm.Doc().Grid().SetRow(4000);
  bool opened = false;
  f.Win.OnProcessMessages = [&] {
    if (std::exchange(opened, true)) return;
    f.Win.OpenDialogAnswers.push_back(second);
    f.Frm.Execute(actOpen);
  };
  f.Frm.Execute(actFullDecoding);
  ASSERT_TRUE(opened);
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 1 + 1024);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 1);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(2, 1024), "MOV   R0, #1");
}

}  // namespace
