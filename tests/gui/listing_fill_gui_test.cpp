// The listing view while a large listing is being filled: it knows the final
// row count from the start, and rows the fill has not reached show nothing,
// not what the grid still holds from the file before.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "app/DasmListing.h"
#include "app/DasmModel.h"

#include "tests/gui/RecordingWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kWords = 100000;  // past the growth the view is told of row by row

std::string WriteArm(const TempDir& dir, const std::string& name, std::uint32_t word) {
  pebuild::PeBuilder b;
  b.AddCode(std::vector<std::uint32_t>(kWords, word));
  const std::string path = dir.File(name);
  EXPECT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
  return path;
}

// Looks at the view at the first event pass of a fill that has started.
class TFillWatchingWindow : public TRecordingWindow {
 public:
  bool Watch = false;
  int RowsSeen = -1, ScrollMaxSeen = -1;
  QString LastRowText, LastRowOffset, FirstRowText;
  void RunPendingEvents() override {
    if (Watch && RowsSeen < 0 && Frm().Doc().Grid().RowCount() == kWords + 1) {
      RowsSeen = Listing()->Model()->Rows();
      ScrollMaxSeen = Listing()->ScrollBar()->maximum() + Listing()->PageRows();
      FirstRowText = Listing()->CellText(1, 2);
      LastRowText = Listing()->CellText(kWords, 2);
      LastRowOffset = Listing()->CellText(kWords, 0);
    }
    TRecordingWindow::RunPendingEvents();
  }
};

TEST(ListingFillGui, TheViewKnowsEveryRowAtOnceAndShowsOnlyWrittenOnes) {
  TempDir dir;
  TFillWatchingWindow win;
  win.Record = true;
  win.show();
  TfrmMain& frm = win.Frm();
  frm.Doc().SetFillEventSlice(std::chrono::milliseconds{0});  // a pass every few hundred rows
  frm.FormShow(WriteArm(dir, "first.exe", 0xE1A00000));       // MOV R0, R0
  TDasmListing* m = win.Listing();
  ASSERT_EQ(m->Model()->Rows(), kWords);
  ASSERT_EQ(m->CellText(kWords, 2), "MOV   R0, R0");

  win.Watch = true;
  frm.FormShow(WriteArm(dir, "second.exe", 0xE3A00001));  // MOV R0, #1
  EXPECT_EQ(win.RowsSeen, kWords) << "the final row count, told once";
  EXPECT_EQ(win.ScrollMaxSeen, kWords) << "the scroll bar spans every row";
  EXPECT_EQ(win.FirstRowText, "MOV   R0, #1");
  EXPECT_EQ(win.LastRowText, "") << "the first file's text showed before the fill reached the row";
  EXPECT_EQ(win.LastRowOffset, "");
  EXPECT_EQ(m->CellText(kWords, 2), "MOV   R0, #1");
  const qulonglong first = m->CellText(1, 0).toULongLong(nullptr, 16);
  EXPECT_EQ(m->CellText(kWords, 0), QString::number(first + 4ull * (kWords - 1), 16).toUpper().rightJustified(8, '0'));
}

}  // namespace
