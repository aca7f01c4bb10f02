// Follow from the keyboard and the mouse, Back, and the references and patch
// windows, in the real window under the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "app/ListWindows.h"
#include "workspace/Notes.h"
#include "tests/gui/RecordingWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace {

std::uint32_t At(int row) { return 0x11000u + 4u * static_cast<std::uint32_t>(row - 1); }
std::uint32_t Branch(std::uint32_t from, std::uint32_t to) { return 0xEA000000u | (((to - (from + 8)) >> 2) & 0xFFFFFF); }

struct ListsGui : ::testing::Test {
  TempDir Dir;
  TRecordingWindow Win;
  ListsGui() {
    Win.Record = true;
    Win.show();
    pebuild::PeBuilder b;
    b.AddCode({Branch(At(1), At(4)), Branch(At(2), At(4)), 0xE1A0F00E, 0xE1A0F00E, 0xE1A0F00E});
    const std::string path = Dir.File("app.exe");
    pebuild::WriteBytes(path, b.Build().Bytes);
    Win.Frm().FormShow(path);
    Win.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Win));
  }
  ~ListsGui() override {
    if (!Win.Terminated()) Win.close();
  }
  QModelIndex Cell(int row) const { return Win.DasmView()->model()->index(row - 1, 2); }
  int Current() const { return Win.DasmView()->selectionModel()->currentIndex().row() + 1; }
};

QStringList Texts(const QMenu* menu) {
  QStringList t;
  for (const QAction* a : menu->actions()) t << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return t;
}

}  // namespace

TEST_F(ListsGui, ReturnAndDoubleClickFollowAndAltLeftGoesBack) {
  Win.DasmView()->setFocus();
  Win.DasmView()->setCurrentIndex(Cell(1));
  QTest::keyClick(Win.DasmView(), Qt::Key_Return);
  EXPECT_EQ(Win.Frm().lsvDasm.Row(), 4);
  EXPECT_EQ(Current(), 4);
  QTest::keyClick(Win.DasmView(), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(Current(), 1);

  const QRect r = Win.DasmView()->visualRect(Cell(2));
  // The press of the double-click is the view's own click first.
  QTest::mouseClick(Win.DasmView()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(Win.DasmView()->viewport(), Qt::LeftButton, {}, r.center());
  QCoreApplication::processEvents();
  EXPECT_EQ(Current(), 4);
  QTest::keyClick(Win.DasmView(), Qt::Key_Right, Qt::AltModifier);  // nothing forward
  EXPECT_EQ(Current(), 4);
  EXPECT_TRUE(Win.Recorded.empty() || Win.Recorded.back().Kind != "error");

  // Where the commands are.
  const QStringList go = Texts(Win.menuBar()->actions()[2]->menu());
  EXPECT_EQ(go, (QStringList{"Go To Offset...", "Search Next", "Search...", "-", "Follow", "Back", "Forward",
                             "References..."}));
  const QStringList file = Texts(Win.menuBar()->actions()[0]->menu());
  EXPECT_TRUE(file.contains("Patches..."));
}

TEST_F(ListsGui, ReferencesWindowListsAndChoosesRows) {
  Win.Frm().lsvDasm.SetRow(4);
  Win.GridCurrentRowChanged();
  Win.Action(actReferences)->trigger();
  TReferencesWindow* refs = Win.ReferencesWindow();
  ASSERT_TRUE(refs->isVisible());
  EXPECT_FALSE(refs->isModal());
  EXPECT_EQ(refs->windowTitle(), "References to 0001100C (2)");
  // Beside the main window, whole on its screen.
  EXPECT_TRUE(Win.screen()->availableGeometry().contains(refs->frameGeometry()));
  QTreeWidget* list = refs->List();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(0), "00011004");
  EXPECT_EQ(list->topLevelItem(1)->text(1), QString::fromStdString(Win.Frm().lsvDasm.Cell(2, 2)));

  emit list->itemActivated(list->topLevelItem(1), 0);
  EXPECT_EQ(Current(), 2);
  Win.Action(actBack)->trigger();
  EXPECT_EQ(Current(), 4);
}

// A journal from an earlier run: the entry whose "after" bytes the file still
// holds can be reverted from the window.
TEST_F(ListsGui, PatchesWindowRevertsAnEntry) {
  const std::string path = Win.Frm().OpenDialogFileName;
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

  EXPECT_EQ(Win.Frm().lsvDasm.Cell(1, 5), "0000A0E1");
  EXPECT_EQ(Win.DasmView()->model()->index(4, 1).data().toString(), "0000A0E1");
  ASSERT_EQ(list->topLevelItemCount(), 3) << "the revert is journalled and shown";
  EXPECT_EQ(list->topLevelItem(2)->text(4), "revert");
  EXPECT_FALSE(patches->RevertButton()->isEnabled()) << "the entry no longer applies";
}
