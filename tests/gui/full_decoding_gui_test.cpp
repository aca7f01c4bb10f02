// The Full ARM Decoding option in the real window: its place in the menu, the
// switch on an open file, and the choice kept across a restart.
#include <gtest/gtest.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableView>

#include "app/DasmListing.h"

#include "platform/Settings.h"
#include "tests/gui/RecordingWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

// Builds a file of 500 words, where words[n - 1] is grid row n. The first three are chosen because
// full decoding matters for them; the rest fill enough rows to scroll.
std::string WriteArm(const TempDir& dir) {
  pebuild::PeBuilder b;
  std::vector<std::uint32_t> words(500, 0xE1A00000);  // MOV R0, R0
  words[0] = 0xE92D4010;                              // PUSH {R4, R14}
  // The low byte is 1 and the rotate field is 8, which means 16 bits to the right: 1 becomes
  // 0x10000. The classic listing shows the unrotated #1.
  words[1] = 0xE3A00801;                              // MOV R0, #10000
  words[2] = 0xE8BD8010;                              // POP {R4, R15}
  b.AddCode(words);
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW"}, true});
  const std::string path = dir.File("app.exe");
  EXPECT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
  return path;
}

QString Cell(const TQtMainWindow& win, int gridRow, int col) { return win.Listing()->CellText(gridRow, col); }

struct FullDecodingGui : ::testing::Test {
  // Runs before a test creates its window, so the settings it reads and writes are in this test's
  // own empty folder.
  FullDecodingGui() { Env.Set("XDG_CONFIG_HOME", Config.Path()); }
  TempDir Dir, Config;
  ScopedEnv Env;
};

TEST_F(FullDecodingGui, TheOptionsMenuSwitchesTheOpenListingInPlace) {
  TRecordingWindow win;
  win.Record = true;
  win.show();
  QAction* full = win.Action(actFullDecoding);
  EXPECT_EQ(full->text(), "Full ARM &Decoding");
  EXPECT_TRUE(full->isCheckable());
  EXPECT_FALSE(full->isChecked());
  EXPECT_TRUE(full->shortcuts().isEmpty());
  QMenu* options = nullptr;
  for (QAction* m : win.menuBar()->actions())
    if (m->text() == "&Options") options = m->menu();
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->actions().contains(full));

  win.Frm().FormShow(WriteArm(Dir));
  TfrmMain& frm = win.Frm();
  QTableView* grid = win.DasmView();
  EXPECT_EQ(Cell(win, 2, 2), "MOV   R0, #1");
  // SetCell takes the column first, then the row, the reverse of Cell above. This puts the text in
  // the comment column of row 2.
  frm.Doc().Grid().SetCell(3, 2, "ten thousand");
  // IndexOf gives a valid index only for rows on screen, so row 400 is scrolled into view before
  // it is selected. The bar's value is the top row less one.
  win.Listing()->ScrollBar()->setValue(399);
  grid->selectionModel()->setCurrentIndex(win.Listing()->IndexOf(400, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(frm.Doc().Grid().Row(), 400);

  full->trigger();
  EXPECT_TRUE(full->isChecked());
  EXPECT_EQ(Cell(win, 1, 2), "PUSH  {R4, R14}");
  EXPECT_EQ(Cell(win, 2, 2), "MOV   R0, #10000");
  EXPECT_EQ(Cell(win, 2, 3), "ten thousand");
  EXPECT_EQ(frm.Doc().Grid().Row(), 400);
  EXPECT_EQ(win.Listing()->CurrentGridRow(), 400);
  // The view's model holds only the rows on screen, so the grid row is turned into a model row
  // first.
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(win.Listing()->IndexOf(400, 0).row(), {}));
  EXPECT_TRUE(win.Recorded.empty()) << "the switch shows no box";

  full->trigger();
  EXPECT_FALSE(full->isChecked());
  // The classic decoder has no text for PUSH, so switching back has to bring the question marks
  // back.
  EXPECT_EQ(Cell(win, 1, 2), "???");
  EXPECT_EQ(Cell(win, 2, 3), "ten thousand");
  EXPECT_EQ(frm.Doc().Grid().Row(), 400);
  win.close();
}

TEST_F(FullDecodingGui, TheChoiceSurvivesARestart) {
  {
    // The inner block destroys this window before the setting is read, so only what was stored can
    // reach the second one.
    TRecordingWindow first;
    first.show();
    first.Action(actFullDecoding)->trigger();
    first.close();
  }
  std::string stored;
  ASSERT_TRUE(plat::ReadUserString("\\SOFTWARE\\Quenfit\\", "FullDecoding", stored));
  EXPECT_EQ(stored, "1");

  TRecordingWindow second;
  second.Record = true;
  second.show();
  EXPECT_TRUE(second.Action(actFullDecoding)->isChecked());
  // Nothing triggers the action here: the PUSH below appears only if the stored choice governs
  // decoding as well as the check mark.
  second.Frm().FormShow(WriteArm(Dir));
  EXPECT_EQ(Cell(second, 1, 2), "PUSH  {R4, R14}");
  second.close();
}

}  // namespace
