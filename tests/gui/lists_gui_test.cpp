// Follow from the keyboard and the mouse, Back, and the references and patch
// windows, in the real window under the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "app/DasmListing.h"
#include "app/ListWindows.h"
#include "app/QtText.h"
#include "base/TextConv.h"
#include "document/Notes.h"
#include "listing/RowArithmetic.h"
#include "tests/gui/RecordingWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace {

std::uint32_t At(int row) { return 0x11000u + 4u * static_cast<std::uint32_t>(row - 1); }
std::uint32_t Branch(std::uint32_t from, std::uint32_t to) {
  return 0xEA000000u | (((to - (from + 8)) >> 2) & 0xFFFFFF);
}
constexpr std::uint32_t kRet = 0xE1A0F00E;

// Rows 1 and 2 branch forward to row 4, row 6 out of the code, row 7 back to row 1.
std::vector<std::uint8_t> Listing() {
  pebuild::PeBuilder b;
  b.AddCode(
      {Branch(At(1), At(4)), Branch(At(2), At(4)), kRet, kRet, kRet, Branch(At(6), 0x40000), Branch(At(7), At(1))});
  return b.Build().Bytes;
}

struct ListsGui : ::testing::Test {
  TempDir Dir;
  TRecordingWindow Win;
  std::string Path = Dir.File("app.exe");
  ListsGui() {
    Win.Record = true;
    Win.show();
    pebuild::WriteBytes(Path, Listing());
    Win.Frm().FormShow(Path);
    Win.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Win));
    Win.Recorded.clear();  // the Open's own boxes
  }
  ~ListsGui() override {
    if (!Win.Ending()) Win.close();
  }
  QTableView* View() const { return Win.DasmView(); }
  QModelIndex Cell(int row) const { return Win.Listing()->IndexOf(row, 2); }
  int Current() const { return Win.Listing()->CurrentGridRow(); }
  // The row the listing shows chosen: the logic's row, the view's current and
  // selected row, scrolled into view.
  void ExpectShown(int row) {
    EXPECT_EQ(Win.Frm().Doc().Grid().Row(), row);
    EXPECT_EQ(Current(), row);
    EXPECT_TRUE(View()->selectionModel()->isRowSelected(Cell(row).row(), {}));
    EXPECT_TRUE(View()->viewport()->rect().contains(View()->visualRect(Cell(row))));
  }
  void Select(int row) {
    View()->setCurrentIndex(Cell(row));
    ASSERT_EQ(Win.Frm().Doc().Grid().Row(), row);
  }
  void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(w, key, mods); }
  void DoubleClick(QWidget* viewport, QPoint at) {
    // The press of a double-click comes after the view's own click.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
  }
  // The file's word at row, as the listing's byte-code text (file order).
  std::string FileWordText(int row) {
    const auto bytes = pebuild::ReadBytes(Path);
    const std::size_t at = Win.Frm().Image().CodeOffset + 4u * static_cast<std::size_t>(row - 1);
    return conv::IntToHex(std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                              std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3],
                          8);
  }
};

std::string Boxes(const std::vector<TRecordedBox>& boxes) {
  std::string t;
  for (const TRecordedBox& b : boxes) t += b.Kind + ": " + b.Text + "\n";
  return t;
}

QStringList Texts(const QMenu* menu) {
  QStringList t;
  // The captions as written, without the Alt letters' marks.
  for (const QAction* a : menu->actions())
    t << (a->isSeparator() ? QStringLiteral("-") : qtext::WithoutAccelerators(a->text()));
  return t;
}

}  // namespace

TEST_F(ListsGui, ReturnEnterAndDoubleClickFollowAltLeftAndAltRightWalkTheJumps) {
  View()->setFocus();
  struct FollowKey {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
  };
  const FollowKey keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
  for (const FollowKey& k : keys) {
    SCOPED_TRACE(k.Name);
    Select(1);
    Key(View(), k.Key, k.Mods);
    ExpectShown(4);
    Key(View(), Qt::Key_Left, Qt::AltModifier);
    ExpectShown(1);
    Key(View(), Qt::Key_Right, Qt::AltModifier);
    ExpectShown(4);
    Select(7);  // backward
    Key(View(), k.Key, k.Mods);
    ExpectShown(1);
    Key(View(), Qt::Key_Left, Qt::AltModifier);
    ExpectShown(7);
  }

  Select(2);
  DoubleClick(View()->viewport(), View()->visualRect(Cell(2)).center());
  ExpectShown(4);
  Key(View(), Qt::Key_Left, Qt::AltModifier);
  ExpectShown(2);
  // A double-click on a row without a target selects it and no more.
  DoubleClick(View()->viewport(), View()->visualRect(Cell(5)).center());
  ExpectShown(5);
  // No jump: what lay forward is still there.
  Key(View(), Qt::Key_Right, Qt::AltModifier);
  ExpectShown(4);
  EXPECT_TRUE(Win.Recorded.empty()) << Boxes(Win.Recorded);

  // A branch out of the code: Go To's message, and the row stays.
  Select(6);
  Key(View(), Qt::Key_Return);
  ExpectShown(6);
  ASSERT_EQ(Win.Recorded.size(), 1u) << Boxes(Win.Recorded);
  EXPECT_EQ(Win.Recorded[0].Kind, "error");
  EXPECT_EQ(Win.Recorded[0].Text, kMsgAddressOutOfRange);

  // Where the commands are.
  const QStringList go = Texts(Win.menuBar()->actions()[2]->menu());
  EXPECT_EQ(go, (QStringList{"Go To Offset...", "Go To Entry Point", "Search Next", "Search...", "-", "Follow", "Back",
                             "Forward", "References...", "-", "Go To File Offset...", "Go To Address..."}));
  const QStringList popup = Texts(Win.DasmMenu());
  EXPECT_TRUE(popup.contains("Follow") && popup.contains("References...")) << popup.join(", ").toStdString();
  const QStringList file = Texts(Win.menuBar()->actions()[0]->menu());
  EXPECT_TRUE(file.contains("Patches..."));
}

TEST_F(ListsGui, CtrlROpensTheReferencesAndAnEntryChosenByKeyOrMouseSelectsItsRow) {
  View()->setFocus();
  Select(4);
  Key(View(), Qt::Key_R, Qt::ControlModifier);
  TReferencesWindow* refs = Win.ReferencesWindow();
  ASSERT_TRUE(refs->isVisible());
  EXPECT_FALSE(refs->isModal());
  EXPECT_EQ(refs->windowTitle(), "References to 0001100C (2)");
  // Beside the main window, whole on its screen.
  EXPECT_TRUE(Win.screen()->availableGeometry().contains(refs->frameGeometry()));
  QTreeWidget* list = refs->List();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  for (int i : {0, 1}) {
    EXPECT_EQ(list->topLevelItem(i)->text(0), QString::fromStdString(Win.Frm().Doc().Grid().Cell(0, i + 1)));
    EXPECT_EQ(list->topLevelItem(i)->text(1), QString::fromStdString(Win.Frm().Doc().Grid().Cell(2, i + 1)));
  }

  // Return in the list is the list's: it chooses the entry, not Follow.
  refs->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(refs));
  list->setFocus();
  list->setCurrentItem(list->topLevelItem(1));
  Key(list, Qt::Key_Return);
  ExpectShown(2);
  EXPECT_TRUE(refs->isVisible()) << "the list stays for the next choice";
  // The listing has the keyboard again: the arrow keys move it.
  EXPECT_EQ(QApplication::activeWindow(), &Win);
  EXPECT_EQ(QApplication::focusWidget(), View());
  Key(View(), Qt::Key_Down);
  ExpectShown(3);
  Select(2);
  DoubleClick(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
  ExpectShown(1);
  EXPECT_TRUE(Win.Recorded.empty()) << Boxes(Win.Recorded);

  // Each choice was a jump.
  Win.Action(actBack)->trigger();
  ExpectShown(2);
  Win.Action(actBack)->trigger();
  ExpectShown(4);
  Win.Action(actForward)->trigger();
  ExpectShown(2);

  // Esc closes the list and gives the listing the keyboard back.
  refs->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(refs));
  list->setFocus();
  Key(list, Qt::Key_Escape);
  EXPECT_FALSE(refs->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &Win; }));
  EXPECT_EQ(QApplication::focusWidget(), View());

  // A row nothing refers to; then another file, whose listing the list never
  // points into.
  Select(3);
  Win.Action(actReferences)->trigger();
  EXPECT_EQ(refs->windowTitle(), "References to 00011008 (0)");
  EXPECT_EQ(list->topLevelItemCount(), 0);
  Select(4);
  Win.Action(actReferences)->trigger();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  pebuild::PeBuilder other;
  other.AddCode(std::vector<std::uint32_t>(3, kRet));
  const std::string otherPath = Dir.File("other.exe");
  pebuild::WriteBytes(otherPath, other.Build().Bytes);
  Win.Frm().FormShow(otherPath);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_EQ(refs->windowTitle(), "References to - (0)");
}

// The window open while the file is patched: each Assemble and Undo Assemble
// appears in it at once, with what the file holds.
TEST_F(ListsGui, PatchesWindowShowsEachWriteAsItHappens) {
  Win.Action(actPatches)->trigger();
  TPatchesWindow* patches = Win.PatchesWindow();
  ASSERT_TRUE(patches->isVisible());
  EXPECT_FALSE(patches->isModal());
  QTreeWidget* list = patches->List();
  EXPECT_EQ(list->topLevelItemCount(), 0);

  View()->setFocus();
  Select(3);
  Win.PromptAnswers = {"mov r0, r0"};
  Key(View(), Qt::Key_Space);  // Assemble...
  ASSERT_EQ(FileWordText(3), "0000A0E1");
  ASSERT_EQ(list->topLevelItemCount(), 1);
  const QTreeWidgetItem* first = list->topLevelItem(0);
  EXPECT_EQ(first->text(1), "00011008");
  EXPECT_EQ(first->text(2), "0EF0A0E1");
  EXPECT_EQ(first->text(3), "0000A0E1");
  EXPECT_EQ(first->text(4), "assemble");
  EXPECT_EQ(first->text(5), "mov r0, r0");
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(first->text(0)).hasMatch())
      << first->text(0).toStdString();
  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_TRUE(patches->RevertButton()->isEnabled());

  Key(View(), Qt::Key_Z, Qt::ControlModifier);  // Undo Assemble
  ASSERT_EQ(FileWordText(3), "0EF0A0E1");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(4), "undo");
  EXPECT_EQ(list->topLevelItem(1)->text(2), "0000A0E1");
  EXPECT_EQ(list->topLevelItem(1)->text(3), "0EF0A0E1");
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0)) << "the selection stays";
  EXPECT_FALSE(patches->RevertButton()->isEnabled()) << "the file no longer holds its bytes";
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_TRUE(patches->RevertButton()->isEnabled());
  EXPECT_TRUE(Win.Recorded.size() == 1 && Win.Recorded[0].Kind == "prompt") << Boxes(Win.Recorded);

  // A double-click on an entry selects its row in the listing.
  Select(1);
  const QTreeWidgetItem* entry = list->topLevelItem(0);
  DoubleClick(list->viewport(), list->visualItemRect(entry).center());
  EXPECT_EQ(Win.Frm().Doc().Grid().Row(), 3);

  // The journal is the open file's: another file's is shown in its place,
  // and this one's comes back with it.
  pebuild::PeBuilder other;
  other.AddCode(std::vector<std::uint32_t>(3, kRet));
  const std::string otherPath = Dir.File("other.exe");
  pebuild::WriteBytes(otherPath, other.Build().Bytes);
  Win.Frm().FormShow(otherPath);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_FALSE(patches->RevertButton()->isEnabled());
  Win.Frm().FormShow(Path);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(5), "mov r0, r0");
}

// A journal from an earlier run: the entry whose "after" bytes the file still
// holds can be reverted from the window.
TEST_F(ListsGui, PatchesWindowRevertsAnEntry) {
  const std::string& path = Path;
  TNotes notes;
  notes.Patches = {{"2026-12-22T05:40:12Z", 0x11010, "0000A0E1", "0EF0A0E1", "undo", "RET"},
                   {"2026-12-22T05:41:12Z", 0x11008, "0EF0A0E1", "0000A0E1", "assemble", "mov r0, r0"}};
  std::string error;
  ASSERT_TRUE(WriteNotesFile(NotesPathFor(path), notes, error));
  Win.Frm().FormShow(path);

  Win.Action(actPatches)->trigger();
  TPatchesWindow* patches = Win.PatchesWindow();
  ASSERT_TRUE(patches->isVisible());
  QTreeWidget* list = patches->List();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(1), "00011008");
  EXPECT_EQ(list->topLevelItem(1)->text(5), "mov r0, r0");
  EXPECT_FALSE(patches->RevertButton()->isEnabled()) << "nothing selected";
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_FALSE(patches->RevertButton()->isEnabled()) << "the file does not hold its bytes";
  list->setCurrentItem(list->topLevelItem(0));
  ASSERT_TRUE(patches->RevertButton()->isEnabled());
  QTest::mouseClick(patches->RevertButton(), Qt::LeftButton);

  EXPECT_EQ(Win.Frm().Doc().Grid().Cell(1, 5), "0000A0E1");
  EXPECT_EQ(Win.Listing()->CellText(5, 1), "0000A0E1");
  ASSERT_EQ(list->topLevelItemCount(), 3) << "the revert is journalled and shown";
  EXPECT_EQ(list->topLevelItem(2)->text(4), "revert");
  EXPECT_FALSE(patches->RevertButton()->isEnabled()) << "the entry no longer applies";
}

// A comment another program writes while the user is in another window shows
// when this window is active again, with no command in between.
TEST_F(ListsGui, CommentsWrittenElsewhereShowWhenTheWindowIsActiveAgain) {
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  TNotesStore other;
  std::string detail, message;
  other.Open(NotesPathFor(Path), detail);
  ASSERT_TRUE(other.AddComment(At(3), "from elsewhere", message)) << message;
  EXPECT_EQ(Win.Listing()->CellText(3, 3), "");
  Win.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Win));
  EXPECT_EQ(Win.Listing()->CellText(3, 3), "from elsewhere");
  EXPECT_EQ(Win.Frm().Doc().Grid().Cell(3, 3), "from elsewhere");
}

// The window shows them while it stays active too: it follows the notes' folder.
TEST_F(ListsGui, CommentsWrittenElsewhereShowWhileTheWindowIsActive) {
  TNotesStore other;
  std::string detail, message;
  other.Open(NotesPathFor(Path), detail);
  ASSERT_TRUE(other.AddComment(At(4), "live", message)) << message;
  EXPECT_TRUE(QTest::qWaitFor([&] { return Win.Listing()->CellText(4, 3) == "live"; }));
  ASSERT_TRUE(other.RemoveComment(At(4), message)) << message;
  EXPECT_TRUE(QTest::qWaitFor([&] { return Win.Listing()->CellText(4, 3).isEmpty(); }));
}
