// The listing's view holds only the rows on screen and scrolls over all of
// them with a scroll bar of its own: keys, the bar, clicks and resizing must
// behave as over a view of every row.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "app/DasmListing.h"
#include "app/DasmModel.h"
#include "tests/gui/RecordingWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRows = 3000;
std::uint32_t At(int row) { return 0x11000u + 4u * static_cast<std::uint32_t>(row - 1); }
std::uint32_t Branch(std::uint32_t from, std::uint32_t to) {
  return 0xEA000000u | (((to - (from + 8)) >> 2) & 0xFFFFFF);
}

struct ListingViewGui : ::testing::Test {
  TempDir Dir;
  TRecordingWindow Win;
  ListingViewGui() {
    Win.Record = true;
    Win.show();
    pebuild::PeBuilder b;
    std::vector<std::uint32_t> words(kRows, 0xE1A00000);  // MOV R0, R0
    words[2000 - 1] = Branch(At(2000), At(2500));
    b.AddCode(words);
    const std::string path = Dir.File("app.exe");
    pebuild::WriteBytes(path, b.Build().Bytes);
    Win.Frm().FormShow(path);
    Win.Recorded.clear();
  }
  ~ListingViewGui() override {
    if (!Win.Ending()) Win.close();
  }
  TDasmListing& L() { return *Win.Listing(); }
  QTableView* View() { return Win.DasmView(); }
  int Top() { return L().TopGridRow(); }
  // The logic's row is the view's current and selected row, wholly on screen.
  void ExpectShown(int row) {
    EXPECT_EQ(Win.Frm().Doc().Grid().Row(), row);
    EXPECT_EQ(L().CurrentGridRow(), row);
    const QModelIndex index = L().IndexOf(row, 0);
    ASSERT_TRUE(index.isValid()) << "row " << row << " off screen, top " << Top();
    EXPECT_TRUE(View()->selectionModel()->isRowSelected(index.row(), {}));
    EXPECT_TRUE(View()->viewport()->rect().contains(View()->visualRect(index)));
    EXPECT_EQ(View()->model()->index(index.row(), 0).data().toString(),
              QString::number(At(row), 16).toUpper().rightJustified(8, '0'));
  }
};

TEST_F(ListingViewGui, KeysMoveOverEveryRowAndScrollAsATableViewWould) {
  const int page = View()->viewport()->height() / L().RowHeight();
  ASSERT_GT(page, 4);
  ASSERT_EQ(L().PageRows(), page);
  EXPECT_EQ(L().ScrollBar()->maximum(), kRows - page);
  EXPECT_LE(View()->model()->rowCount(), page + 1) << "only the rows on screen are model rows";
  ExpectShown(1);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int row, top;  // after the key
  } cases[] = {
      {Qt::Key_Up, {}, 1, 1},  // at the top: stays
      {Qt::Key_Down, {}, 2, 1},
      {Qt::Key_PageDown, {}, 2 + page, 3},  // just below the screen: it ends at the bottom
      {Qt::Key_PageUp, {}, 2, 2},
      {Qt::Key_Home, {}, 2, 2},  // a column move only
      {Qt::Key_End, Qt::ControlModifier, kRows, kRows - page + 1},
      {Qt::Key_Down, {}, kRows, kRows - page + 1},  // at the end: stays
      {Qt::Key_PageDown, Qt::ShiftModifier, kRows, kRows - page + 1},
      {Qt::Key_Up, {}, kRows - 1, kRows - page + 1},
      {Qt::Key_Home, Qt::ControlModifier, 1, 1},
      {Qt::Key_PageUp, {}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << QKeySequence(c.key | c.mods).toString().toStdString());
    QTest::keyClick(View(), c.key, c.mods);
    ExpectShown(c.row);
    EXPECT_EQ(Top(), c.top);
    EXPECT_EQ(L().ScrollBar()->value(), c.top - 1);
  }
  // A current row scrolled off screen comes back with the next key.
  L().ScrollBar()->setValue(1000);
  EXPECT_FALSE(L().IndexOf(1, 0).isValid());
  EXPECT_TRUE(View()->selectionModel()->selectedRows().isEmpty()) << "the current row is off screen";
  EXPECT_EQ(Win.Frm().Doc().Grid().Row(), 1) << "scrolling leaves the current row";
  QTest::keyClick(View(), Qt::Key_Down);
  ExpectShown(2);
  EXPECT_EQ(Top(), 2);
}

TEST_F(ListingViewGui, TheScrollBarMovesTheRowsAndClicksChooseTheRowShown) {
  QScrollBar* bar = L().ScrollBar();
  bar->setValue(1200);
  EXPECT_EQ(Top(), 1201);
  EXPECT_EQ(View()->model()->index(0, 0).data().toString(), "000122C0");  // 0x11000 + 4 * 1200
  // A click on the fourth row on screen.
  const QModelIndex fourth = View()->model()->index(3, 2);
  QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, View()->visualRect(fourth).center());
  ExpectShown(1204);
  EXPECT_EQ(L().RowRect(1204), QRect(0, 3 * L().RowHeight(), View()->viewport()->width(), L().RowHeight()));
  // Back to the top: the current row is still 1204, off screen and unselected.
  bar->setValue(0);
  EXPECT_TRUE(View()->selectionModel()->selectedRows().isEmpty());
  bar->setValue(1203);
  ExpectShown(1204);

  // A double-click on a branch far down follows it from that row.
  bar->setValue(1990);
  const QPoint at = View()->visualRect(L().IndexOf(2000, 2)).center();
  QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  ExpectShown(2500);
}

TEST_F(ListingViewGui, ResizingKeepsTheWindowAsTallAsTheViewAndTheLastRowAtTheBottom) {
  QTest::keyClick(View(), Qt::Key_End, Qt::ControlModifier);
  ExpectShown(kRows);
  Win.resize(Win.width(), Win.height() + 10 * L().RowHeight() + L().RowHeight() / 2);
  QCoreApplication::processEvents();
  const int page = L().PageRows();
  const int h = L().RowHeight();
  EXPECT_EQ(L().ScrollBar()->maximum(), kRows - page);
  EXPECT_EQ(Top(), kRows - page + 1) << "the last row stays at the bottom";
  EXPECT_EQ(View()->model()->rowCount(), (View()->viewport()->height() + h - 1) / h);
  EXPECT_EQ(View()->visualRect(L().IndexOf(kRows, 0)).bottom(), View()->viewport()->height() - 1)
      << "the last row ends at the bottom, the top row shows in part";
  ExpectShown(kRows);
  QTest::keyClick(View(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(View()->model()->rowCount(), (View()->viewport()->height() + h - 1) / h) << "a part of a row too";
}

}  // namespace
