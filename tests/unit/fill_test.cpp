// The listing fill: rows, row count, progress, the box, and what happens when
// an Open or the closing of the window comes in during a fill.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/GridWatch.h"
#include "tests/support/OpenFixture.h"

namespace {
std::vector<std::uint32_t> Words(std::size_t n, std::uint32_t seed = 1) {
  std::vector<std::uint32_t> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = seed * 2654435761u + static_cast<std::uint32_t>(i) * 40503u;
  return w;
}
int CountBoxes(const FakeWindow& w, const std::string& text) {
  int n = 0;
  for (const auto& m : w.Messages) n += m.Text == text;
  return n;
}
}  // namespace

TEST(Fill, RowsOfAnEightByteCodeSection) {
  MainFixture f;
  f.Open(f.Write("a.exe", ArmWithImports({0xE1A0F00E, 0x90909090})));
  const auto& g = f.Frm.Doc().Grid();
  ASSERT_EQ(g.RowCount(), 3);
  EXPECT_EQ(g.Cell(0, 1), "00011000");
  EXPECT_EQ(g.Cell(1, 1), "0EF0A0E1");
  EXPECT_EQ(g.Cell(2, 1), "RET");
  EXPECT_EQ(g.Cell(0, 2), "00011004");
  EXPECT_EQ(g.Cell(1, 2), "90909090");
  EXPECT_EQ(g.Cell(0, 0), "Offset") << "the header row is never overwritten";
  EXPECT_TRUE(f.Win.GaugeShown);
  ASSERT_FALSE(f.Win.GaugeValues.empty());
  EXPECT_EQ(f.Win.GaugeValues.back(), 1000);
  EXPECT_FALSE(f.Win.MemoSuspended);
  EXPECT_EQ(CountBoxes(f.Win, "Disassembly Complete"), 1);
}

TEST(Fill, OnlyWholeWordsAreListed) {
  struct Case {
    std::vector<std::uint8_t> code;
    int rows;
    int lastGauge;  // r / (CodeSize / 4) x 1000, halves to even
  };
  const Case cases[] = {
      {std::vector<std::uint8_t>(10, 1), 3, 800},  // 2 / 2.5
      {std::vector<std::uint8_t>(3, 1), 1, -1},    // no data row, no progress step
      {std::vector<std::uint8_t>(18, 1), 5, 889},  // 4 / 4.5 = 888.9
  };
  for (const auto& c : cases) {
    MainFixture f;
    pebuild::PeBuilder b;
    b.Sections.push_back({".text", c.code});
    b.Imports.push_back({"COREDLL.dll", {"#1"}, true});
    f.Open(f.Write("a.exe", b.Build().Bytes));
    EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), c.rows);
    if (c.lastGauge < 0)
      EXPECT_TRUE(f.Win.GaugeValues.empty());
    else
      EXPECT_EQ(f.Win.GaugeValues.back(), c.lastGauge);
    EXPECT_EQ(CountBoxes(f.Win, "Disassembly Complete"), 1);
  }
}

TEST(Fill, CodeSectionRunningPastTheEndOfTheFile) {
  MainFixture f;
  pebuild::PeBuilder b;
  pebuild::Section code{".text", {0x0E, 0xF0, 0xA0, 0xE1, 1, 2, 3, 4, 5, 6}, 0x1000};
  code.SizeOfRawData = 0x100000;
  b.Sections = {code};
  auto built = b.Build();
  built.Bytes.resize(built.SectionRawOffsets[0] + 10);
  f.Open(f.Write("cut.exe", built.Bytes));
  EXPECT_EQ(f.Frm.Doc().Grid().RowCount(), 3) << "the two whole words inside the file";
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 2), "01020304");
}

TEST(Fill, OffsetTextsPastFourGigabytesHaveNineDigits) {
  MainFixture f;
  pebuild::PeBuilder b;
  b.ImageBase = 0xFFFFF000;
  b.AddCode({0xE1A0F00E, 0xE1A0F00E});
  b.Sections[0].VirtualAddress = 0xFFC;
  b.Imports.push_back({"COREDLL.dll", {"#1"}, true});
  f.Open(f.Write("high.exe", b.Build().Bytes));
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(0, 1), "FFFFFFFC");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(0, 2), "100000000");
}

TEST(Fill, SilentOpenShowsNoBox) {
  TempDir dir;
  std::string path = dir.File("a.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE1A0F00E}));
  FakeWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  frm.FormShow(path);
  EXPECT_EQ(CountBoxes(win, "Disassembly Complete"), 0);
  EXPECT_EQ(frm.Doc().Grid().RowCount(), 2);
}

// Only the command-line open is silent: an Open during its fill shows the
// file dialog, and cancelling it leaves the start-up file's listing whole.
TEST(Fill, AnOpenDuringTheStartUpFillAsksForItsFile) {
  TempDir dir;
  const std::string path = dir.File("a.exe");
  pebuild::WriteBytes(path, ArmWithImports(Words(4096)));
  FakeWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  win.PendingEvents.push_back([&] { frm.Execute(actOpen); });  // F2, the dialog cancelled
  frm.FormShow(path);
  EXPECT_EQ(win.OpenDialogDefaults, std::vector<std::string>{path}) << "the dialog was shown";
  EXPECT_EQ(CountBoxes(win, "Disassembly Complete"), 0);
  EXPECT_EQ(frm.Doc().Grid().RowCount(), 1 + 4096);
  EXPECT_NE(frm.Doc().Grid().Cell(1, 4096), "");
}

TEST(Fill, EventsRunDuringTheFill) {
  MainFixture f;
  f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  f.Open(f.Write("a.exe", ArmWithImports(Words(4096))));
  EXPECT_GE(f.Win.ProcessMessagesCalls, 16);
  // Every pass shows the value of the row reached, rising to 1000.
  ASSERT_GE(f.Win.GaugeValues.size(), 16u);
  EXPECT_EQ(f.Win.GaugeValues.front(), 62);  // row 256 of 4096: 62.5, the half to even
  EXPECT_TRUE(std::is_sorted(f.Win.GaugeValues.begin(), f.Win.GaugeValues.end()));
  EXPECT_EQ(f.Win.GaugeValues.back(), 1000);
  EXPECT_TRUE(f.FileActionsEnabled(true));
}

// An Open run from a fill's event pass stops that fill: the new file's
// listing, notes and actions are the ones left. A cancelled Open changes
// nothing, so the fill goes on; a failed one leaves no file and no actions.
TEST(Fill, OpenDuringAFillStopsIt) {
  struct Case {
    std::optional<std::string> Answer;  // the nested Open's dialog; nullopt cancels
    int Rows;                           // the listing left
    std::string Caption;
    int Boxes;  // "Disassembly Complete"
    bool Actions;
  };
  for (const std::string which : {"small", "cancel", "missing"}) {
    SCOPED_TRACE(which);
    MainFixture f;
    f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
    const std::string big = f.Write("big.exe", ArmWithImports(Words(4096, 1)));
    const auto smallWords = Words(1024, 7);
    const std::string small = f.Write("small.exe", ArmWithImports(smallWords));
    const Case c = which == "small"    ? Case{small, 1 + 1024, "Quenfit - " + small, 1, true}
                   : which == "cancel" ? Case{std::nullopt, 1 + 4096, "Quenfit - " + big, 1, true}
                                       : Case{f.Dir.File("none.exe"), 2, "Quenfit - " + big, 0, false};
    bool opened = false;
    f.Win.OnProcessMessages = [&] {
      if (opened) return;
      opened = true;
      f.Win.OpenDialogAnswers.push_back(c.Answer);
      f.Frm.Execute(actOpen);
    };
    const GridWatch watch(f.Frm.Doc().Grid(), f.Win);
    f.Open(big);
    EXPECT_EQ(watch.Unannounced(), std::vector<std::string>{});
    const auto& g = f.Frm.Doc().Grid();
    EXPECT_EQ(g.RowCount(), c.Rows);
    if (which == "small") {
      char bc[9];
      for (int r : {1, 256, 257, 1024}) {
        std::uint32_t w = smallWords[r - 1];
        std::snprintf(bc, sizeof bc, "%02X%02X%02X%02X", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
        EXPECT_EQ(g.Cell(1, r), bc) << r;
      }
    }
    EXPECT_EQ(f.Win.Caption, c.Caption);
    EXPECT_EQ(CountBoxes(f.Win, "Disassembly Complete"), c.Boxes);
    EXPECT_TRUE(f.FileActionsEnabled(c.Actions));
    EXPECT_FALSE(f.Win.MemoSuspended);
  }
}

TEST(Fill, ClosingTheWindowStopsTheFill) {
  MainFixture f;
  f.Frm.Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  f.Win.OnProcessMessages = [&] {
    f.Frm.FormClose();
    f.Win.TerminatedFlag = true;
  };
  f.Open(f.Write("a.exe", ArmWithImports(Words(4096))));
  EXPECT_EQ(f.Win.ProcessMessagesCalls, 1);
  EXPECT_TRUE(f.Win.MemoSuspended) << "stopped at once: the memo stays suspended";
  EXPECT_EQ(CountBoxes(f.Win, "Disassembly Complete"), 0);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 257), "") << "no row after the one it was on";
}
