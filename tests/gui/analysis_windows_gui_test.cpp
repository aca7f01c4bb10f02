// The Functions, Strings and Imports windows, Go To's completion of names and
// the mark of a function's first row, in the real window under the offscreen
// platform.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/AnalysisWindows.h"
#include "app/DasmListing.h"
#include "app/ListWindows.h"
#include "tests/gui/RecordingWindow.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace {

// MOV PC, R14 in ARM code: a return, so it ends a function.
constexpr std::uint32_t kRet = 0xE1A0F00E;

// 11000 and 11004 call 11010, 11008 calls 11018; a string in the data.
std::vector<std::uint8_t> Program() {
  // Seven code words from 0x11000 fill grid rows 1 to 7, with row = (address - 0x11000) / 4 + 1.
  // So 0x11010 is row 5 and 0x11018 is row 7, the numbers the tests check.
  pebuild::PeBuilder b;
  b.AddCode({ArmBranch(0x11000, 0x11010, true), ArmBranch(0x11004, 0x11010, true), ArmBranch(0x11008, 0x11018, true),
             kRet, kRet, kRet, kRet});
  const std::string text = "Hello world";
  std::vector<std::uint8_t> d(text.begin(), text.end());
  // The text has 11 characters, so this adds five zero bytes, and the first of them ends the
  // string.
  d.resize(16, 0);
  b.AddData(d);
  b.Imports.push_back({"COREDLL.dll", {"#858"}, true});
  return b.Build().Bytes;
}

// Path is initialised from Dir, so Dir has to be declared before it. Members go in reverse order,
// so the window is destroyed before the directory that holds its file.
struct AnalysisGui : ::testing::Test {
  TempDir Dir;
  TRecordingWindow Win;
  std::string Path = Dir.File("app.exe");
  AnalysisGui() {
    Win.Record = true;
    Win.show();
    pebuild::WriteBytes(Path, Program());
    // Set before the file opens, so the first listing is already fully decoded. A test that runs
    // actFullDecoding therefore switches it off.
    Win.Frm().SetFullDecoding(true);
    Win.Frm().FormShow(Path);
    Win.activateWindow();
    // The tests send shortcuts such as Alt+5, which Qt matches only in an active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Win));
    // Drops what opening the file recorded, so a test can expect an empty list or an exact count
    // of its own boxes.
    Win.Recorded.clear();
  }
  ~AnalysisGui() override {
    if (!Win.Ending()) Win.close();
  }
  QTableView* View() const { return Win.DasmView(); }
  // Reads the items in their present order, so a sort shows in the result. A hidden item would
  // still be counted, so a filter passes only if it takes the items out.
  QStringList Column(QTreeWidget* list, int c) const {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(c);
    return out;
  }
};

TEST_F(AnalysisGui, FunctionsWindowFiltersSortsJumpsAndListsCallers) {
  View()->setFocus();
  QTest::keyClick(View(), Qt::Key_5, Qt::AltModifier);
  TAnalysisWindow* w = Win.AnalysisWindow(TAnalysisList::Functions);
  ASSERT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isModal());
  EXPECT_EQ(w->windowTitle(), "Functions (3)");
  QTreeWidget* list = w->List();
  EXPECT_EQ(Column(list, 1), (QStringList{"start", "sub_11010", "sub_11018"}));
  // A click on a column's title sorts by it, a second the other way.
  QHeaderView* header = list->header();
  // The click goes to the header's viewport, the widget that takes its mouse events, 4 pixels
  // inside the left edge of column c.
  const auto clickTitle = [&](int c) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c) + 4, header->height() / 2));
  };
  clickTitle(3);
  // The order fits the calls made in Program: none to start, one to sub_11018, two to sub_11010.
  EXPECT_EQ(Column(list, 1), (QStringList{"start", "sub_11018", "sub_11010"}));
  clickTitle(3);
  EXPECT_EQ(Column(list, 1), (QStringList{"sub_11010", "sub_11018", "start"}));
  // The filter; Return in it jumps to the entry; Back returns.
  QTest::keyClicks(w->Filter(), "11010");
  EXPECT_EQ(Column(list, 1), QStringList{"sub_11010"});
  const int before = Win.Frm().Doc().Grid().Row();
  QTest::keyClick(w->Filter(), Qt::Key_Return);
  EXPECT_EQ(Win.Frm().Doc().Grid().Row(), 5);
  Win.Frm().Execute(actBack);
  EXPECT_EQ(Win.Frm().Doc().Grid().Row(), before);
  // Back has already moved the listing, so the function named in the title below comes from this
  // window's list. Its two references are the calls at 0x11000 and 0x11004.
  QTest::mouseClick(w->ReferencesButton(), Qt::LeftButton);
  TReferencesWindow* refs = Win.ReferencesWindow();
  ASSERT_TRUE(refs->isVisible());
  EXPECT_EQ(refs->windowTitle(), "References to sub_11010 (2)");
  EXPECT_TRUE(Win.Recorded.empty());
}

TEST_F(AnalysisGui, StringsAndImportsWindowsShowTheirRows) {
  QTest::keyClick(View(), Qt::Key_6, Qt::AltModifier);
  TAnalysisWindow* s = Win.AnalysisWindow(TAnalysisList::Strings);
  ASSERT_TRUE(s->isVisible());
  // Lower case on purpose: the match with "Hello world" shows that the filter ignores case.
  QTest::keyClicks(s->Filter(), "hello");
  ASSERT_EQ(s->List()->topLevelItemCount(), 1);
  EXPECT_EQ(s->List()->topLevelItem(0)->text(4), "Hello world");
  EXPECT_EQ(s->List()->topLevelItem(0)->text(1), ".data");
  QTest::keyClick(View(), Qt::Key_7, Qt::AltModifier);
  TAnalysisWindow* i = Win.AnalysisWindow(TAnalysisList::Imports);
  ASSERT_TRUE(i->isVisible());
  ASSERT_EQ(i->List()->topLevelItemCount(), 1);
  // The file imports by ordinal alone, so the name after #858 is supplied by the program.
  EXPECT_EQ(i->List()->topLevelItem(0)->text(1), "#858 MessageBoxW");
}

TEST_F(AnalysisGui, AFunctionsFirstRowIsBoldWithItsNameInTheOffsetTooltip) {
  QAbstractItemModel* m = View()->model();
  // Rows 5 and 6 are 0x11010 and 0x11014, both in sub_11010, so only the first may carry the mark.
  const QModelIndex start = Win.Listing()->IndexOf(5, 0), inside = Win.Listing()->IndexOf(6, 0);
  ASSERT_TRUE(start.isValid() && inside.isValid());
  EXPECT_TRUE(m->data(start, Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(m->data(start, Qt::FontRole).value<QFont>().family(), View()->font().family());
  EXPECT_EQ(m->data(start, Qt::ToolTipRole).toString(), "Function sub_11010");
  EXPECT_FALSE(m->data(inside, Qt::FontRole).isValid());
  EXPECT_EQ(m->data(start, Qt::DisplayRole).toString(), "00011010") << "the cell's text stays";
  // The classic listing has no mark.
  Win.Frm().Execute(actFullDecoding);
  EXPECT_FALSE(m->data(Win.Listing()->IndexOf(5, 0), Qt::FontRole).isValid());
}

TEST_F(AnalysisGui, GoToCompletesNames) {
  // With recording off the prompt opens as a real modal dialog, which the timer below can find and
  // fill in.
  Win.Record = false;
  QStringList offered;
  // Has to be set up before Execute, which does not return until the prompt closes. The timer
  // fires in the prompt's own event loop.
  QTimer::singleShot(50, [&] {
    QWidget* prompt = QApplication::activeModalWidget();
    ASSERT_TRUE(prompt);
    auto* edit = prompt->findChild<QLineEdit*>();
    ASSERT_TRUE(edit && edit->completer());
    // This is the completer's source model, so it lists the names whatever is typed in the field.
    QAbstractItemModel* names = edit->completer()->model();
    for (int r = 0; r < names->rowCount(); ++r) offered << names->index(r, 0).data().toString();
    edit->setText("sub_11018");
    QMetaObject::invokeMethod(prompt, "accept");
  });
  Win.Frm().Execute(actGoToAddress);
  EXPECT_TRUE(offered.contains("sub_11010") && offered.contains("start")) << offered.join(",").toStdString();
  EXPECT_EQ(Win.Frm().Doc().Grid().Row(), 7);
}

}  // namespace

namespace {
TEST_F(AnalysisGui, NRenamesTheRowsAddressAndTheOpenWindowsShowTheName) {
  QTest::keyClick(View(), Qt::Key_5, Qt::AltModifier);
  TAnalysisWindow* w = Win.AnalysisWindow(TAnalysisList::Functions);
  ASSERT_TRUE(w->isVisible());
  // The Functions window may have taken the activation, and N has to reach the listing.
  Win.activateWindow();
  View()->setFocus();
  View()->setCurrentIndex(Win.Listing()->IndexOf(5, 2));
  ASSERT_EQ(Win.Frm().Doc().Grid().Row(), 5);
  Win.PromptAnswers = {"WinMain"};
  QTest::keyClick(View(), Qt::Key_N);
  // The one recorded box is the Rename prompt itself, answered from PromptAnswers; a further
  // message would raise the count.
  ASSERT_EQ(Win.Recorded.size(), 1u);
  EXPECT_EQ(Win.Recorded[0].Caption, "Rename");
  // Row 1 calls the renamed address, so its operand has to change along with the function's own
  // entry.
  EXPECT_EQ(Win.Listing()->CellText(1, 2), "BL    WinMain");
  EXPECT_TRUE(Column(w->List(), 1).contains("WinMain"));
}
}  // namespace
