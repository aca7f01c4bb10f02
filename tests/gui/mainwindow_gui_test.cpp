// The real main window under the offscreen platform: start-up with and
// without a file, the views, the tool bar, keys and wheel on the listing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include "app/DasmListing.h"
#include "app/DasmModel.h"
#include "base/TextConv.h"
#include "tests/gui/RecordingWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace {

// The eight file actions, and the navigation and journal ones enabled with them.
constexpr int kFileActions[] = {actGoToAddress, actUpload,     actAssembleCMD,   actAddComment,     actRevert,
                                actExport,      actSearchNext, actSearch,        actFollow,         actBack,
                                actForward,     actReferences, actPatches,       actCopy,           actCopyAddress,
                                actCopyBytes,   actFunctions,  actStrings,       actImports,        actGoToEntry,
                                actRename,      actRedo,       actHexGoToOffset, actHexGoToAddress, actHexOverwrite};

// Gives n code words that are all the same except the second, so the tests can tell grid row 2
// from its neighbours by content and the rest by address.
std::vector<std::uint32_t> Words(std::size_t n) {
  std::vector<std::uint32_t> w(n, 0xE1A0F00E);  // MOV PC, LR
  // Index 1 exists from two words on; without the check a one-word file would write past the end
  // of the vector.
  if (n > 1) w[1] = 0xE3A00000;                 // MOV R0, #0
  return w;
}

// An ARM file with imports, so a silent open shows no box at all.
std::string WriteArm(const TempDir& dir, std::size_t words, const std::string& name = "app.exe") {
  // Builds a small image with one code block, four data bytes and two imports, and returns the
  // path it was written to. The write is checked with EXPECT because ASSERT needs a function that
  // returns void, so a failed write is reported but the path still comes back.
  pebuild::PeBuilder b;
  b.AddCode(Words(words));
  b.AddData({1, 2, 3, 4});
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW", "#23"}, true});
  const std::string path = dir.File(name);
  EXPECT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
  return path;
}

// Takes a model row, not a grid row: with the listing scrolled to the top, model row 0 of the
// listing view is grid row 1. The text is what the model gives for display.
QString Cell(QTableView* view, int row, int col) { return view->model()->index(row, col).data().toString(); }

// Shows the main window with recording on and closes it at the end. Members are destroyed in
// reverse order, so Win goes before Dir and the window is gone before the folder object that its
// open file lies in.
struct GuiTest : ::testing::Test {
  TempDir Dir;
  TRecordingWindow Win;
  GuiTest() {
    // Switched on before the window shows, so that boxes and prompts end up in Recorded, where the
    // tests read them, and do not wait for a user.
    Win.Record = true;
    Win.show();
  }
  ~GuiTest() override {
    // Some tests close the window themselves. Ending() is true by then, and a second close is
    // skipped.
    if (!Win.Ending()) Win.close();
  }
  // Joins the three parts of a recorded box with colons, for instance "info:Quenfit:There is
  // nothing to undo.", so that a list of boxes can be compared or printed as plain strings.
  std::vector<std::string> RecordedKinds() const {
    std::vector<std::string> k;
    for (const auto& r : Win.Recorded) k.push_back(r.Kind + ":" + r.Caption + ":" + r.Text);
    return k;
  }
};

// FormShow returns after the listing has been filled, which is why the checks follow it without
// waiting for events.
TEST_F(GuiTest, StartedWithAFileShowsItsRowsAndEnablesTheFileActions) {
  const std::string path = WriteArm(Dir, 300);
  Win.Frm().FormShow(path);

  EXPECT_TRUE(Win.Recorded.empty()) << ::testing::PrintToString(RecordedKinds());
  for (int i : kFileActions) EXPECT_TRUE(Win.Action(i)->isEnabled()) << i;

  TfrmMain& frm = Win.Frm();
  // Empty tables would make the row counts below agree at 0 and leave no cell to read, so the test
  // stops here in that case.
  ASSERT_FALSE(frm.Doc().HeaderRows().empty());
  ASSERT_FALSE(frm.Doc().SectionRows().empty());
  EXPECT_EQ(Win.HeadersView()->model()->rowCount(), static_cast<int>(frm.Doc().HeaderRows().size()));
  EXPECT_EQ(Win.SectionsView()->model()->rowCount(), static_cast<int>(frm.Doc().SectionRows().size()));
  EXPECT_EQ(Cell(Win.HeadersView(), 0, 0), "(MZ Header)");
  EXPECT_EQ(Cell(Win.HeadersView(), 0, 1), "------------>");
  // The import's row depends on how many section rows come before it, so the whole table is
  // searched for the name in column 1.
  bool importRow = false;
  for (int r = 0; r < Win.SectionsView()->model()->rowCount(); ++r)
    importRow |= Cell(Win.SectionsView(), r, 1) == "MessageBoxW";
  EXPECT_TRUE(importRow);

  // The header row is the view's column header; the top model row is grid row 1.
  QTableView* grid = Win.DasmView();
  TDasmListing* listing = Win.Listing();
  EXPECT_EQ(listing->Model()->Rows(), 300);
  // The height is divided by the row height and rounded up, because a row that is partly visible
  // needs a model row too. With a viewport of 205 pixels and rows of 20, (205 + 19) / 20 gives 11
  // rows. The 300 rows of the file are the upper limit.
  EXPECT_EQ(grid->model()->rowCount(),
            std::min(300, (grid->viewport()->height() + listing->RowHeight() - 1) / listing->RowHeight()))
      << "the model holds the rows on screen";
  EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "Disassembly");
  EXPECT_EQ(Cell(grid, 0, 0), "00011000");
  // The byte column follows the order in the file: the word E1A0F00E is stored low byte first and
  // so reads 0E F0 A0 E1.
  EXPECT_EQ(Cell(grid, 0, 1), "0EF0A0E1");
  EXPECT_EQ(Cell(grid, 1, 0), "00011004");
  // The document's grid takes the column first and counts the header as row 0, so model row 1 of
  // the view is compared with grid row 2.
  EXPECT_EQ(Cell(grid, 1, 2), QString::fromStdString(frm.Doc().Grid().Cell(2, 2)));
  // CellText takes a grid row and also answers for rows that are not on screen. Grid row 300 is
  // word 299, at 00011000 + 299 * 4 = 00011000 + 4AC = 000114AC.
  EXPECT_EQ(listing->CellText(300, 0), "000114AC");
  EXPECT_EQ(grid->selectionModel()->selectedRows().value(0).row(), 0);

  EXPECT_FALSE(Win.Gauge()->isVisible()) << "gone once the fill has ended";
  // 1000 is the gauge's value after a complete fill. The test that closes the window during the
  // fill relies on the same number.
  EXPECT_EQ(Win.Gauge()->value(), 1000);
  EXPECT_EQ(Win.windowTitle(), QString::fromStdString("Quenfit - " + path));
  EXPECT_TRUE(Win.Memo()->toPlainText().contains("Found a PE Header."));
  EXPECT_TRUE(Win.Memo()->updatesEnabled());
  EXPECT_EQ(Win.Panels()->currentWidget()->objectName(), "pnlDebugger");
}

TEST_F(GuiTest, StartedWithAnEmptyArgumentOpensNothing) {
  Win.Frm().FormShow("");
  EXPECT_TRUE(Win.Recorded.empty());
  for (int i = 0; i < kActionCount; ++i) {
    // The list is checked in both directions: an action in kFileActions must be disabled without a
    // file, and one outside it must be enabled. A new action that needs a file therefore has to be
    // added to the list.
    const bool fileAction = std::find(std::begin(kFileActions), std::end(kFileActions), i) != std::end(kFileActions);
    EXPECT_EQ(Win.Action(i)->isEnabled(), !fileAction) << Win.Action(i)->objectName().toStdString();
  }
  EXPECT_EQ(Win.Memo()->document()->blockCount(), 3);
  EXPECT_TRUE(Win.Memo()->toPlainText().startsWith("Quenfit BETA 0.4 by "));
  EXPECT_EQ(Win.DasmView()->model()->rowCount(), 1);  // grid rows: header and one empty row
  EXPECT_EQ(Win.DasmView()->model()->headerData(0, Qt::Horizontal).toString(), "Offset");
  EXPECT_EQ(Win.HeadersView()->model()->rowCount(), 0);
  EXPECT_EQ(Win.SectionsView()->model()->rowCount(), 0);
  EXPECT_FALSE(Win.Gauge()->isVisible());
  EXPECT_EQ(Win.windowTitle(), "Quenfit");
}

// No FormShow here: captions, shortcuts, hints and the menu are in place once the window is
// constructed.
TEST_F(GuiTest, ActionsCarryCaptionsShortcutsAndHints) {
  // In a Qt caption a single & marks the mnemonic and && stands for a real ampersand.
  EXPECT_EQ(Win.Action(actShowSections)->text(), "&Sections && Imports");
  EXPECT_EQ(Win.Action(actShowSections)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_3));
  EXPECT_EQ(Win.Action(actShowSections)->toolTip(), "Show Section Table and Imports");
  EXPECT_EQ(Win.Action(actAddComment)->shortcut(), QKeySequence(Qt::Key_Semicolon));
  EXPECT_EQ(Win.Action(actAssembleCMD)->shortcut(), QKeySequence(Qt::Key_Space));
  EXPECT_EQ(Win.Action(actRevert)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  // Redo has two key sequences. shortcut() would return just the first, so the whole list is
  // compared, order included.
  EXPECT_EQ(Win.Action(actRedo)->shortcuts(),
            (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));
  QStringList dasmMenu;
  // A separator is written as "-", so the comparison covers the grouping of the menu as well as
  // the order of its commands.
  for (QAction* a : Win.DasmMenu()->actions()) dasmMenu << (a->isSeparator() ? "-" : a->objectName());
  EXPECT_EQ(dasmMenu, QStringList({"actAssembleCMD", "actGoToAddress", "actSearchNext", "actAddComment", "actRename",
                                   "actFollow", "actReferences", "-", "actCopy", "actCopyAddress", "actCopyBytes", "-",
                                   "actExport", "actUpload", "actRevert", "actRedo"}));
}

TEST_F(GuiTest, ViewsAndToolBarToggle) {
  Win.Frm().FormShow("");
  Win.Action(actShowHeaders)->trigger();
  EXPECT_EQ(Win.Panels()->currentWidget()->objectName(), "pnlHeaders");
  Win.Action(actShowSections)->trigger();
  EXPECT_EQ(Win.Panels()->currentWidget()->objectName(), "pnlSections");

  Win.Action(actShowToolBar)->trigger();
  // isVisible() is also false for a child of a hidden window, so this pair of checks means
  // something because the fixture has shown the window.
  EXPECT_FALSE(Win.ToolBar()->isVisible());
  EXPECT_FALSE(Win.Action(actShowToolBar)->isChecked());
  Win.Action(actShowToolBar)->trigger();
  EXPECT_TRUE(Win.ToolBar()->isVisible());
  EXPECT_TRUE(Win.Action(actShowToolBar)->isChecked());
}

// Space and ";" are also keys of the grid itself: the window's shortcuts win.
TEST_F(GuiTest, SpaceAndSemicolonOnTheGridRunTheirCommands) {
  // A file has to be open: both commands are among the file actions, and the shortcut of a
  // disabled action does not fire.
  Win.Frm().FormShow(WriteArm(Dir, 50));
  Win.activateWindow();
  // Qt matches a window's shortcuts while that window is active, and activation arrives as an
  // event, so the keys must wait for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Win));
  Win.DasmView()->setFocus();
  const struct {
    Qt::Key key;
    const char* title;
  } cases[] = {{Qt::Key_Space, "Assemble"}, {Qt::Key_Semicolon, "Add Comment..."}};
  for (const auto& c : cases) {
    // Cleared for each key, so that a size of exactly 1 shows that one press opened one prompt and
    // was not handled a second time by the grid.
    Win.Recorded.clear();
    QTest::keyClick(Win.DasmView(), c.key);
    ASSERT_EQ(Win.Recorded.size(), 1u) << c.title;
    EXPECT_EQ(Win.Recorded[0].Kind, "prompt");
    EXPECT_EQ(Win.Recorded[0].Caption, c.title);
  }
}

// The listing's keys act on the listing wherever the focus is in the main
// window, the memo included; in a dialog they are the dialog's.
TEST_F(GuiTest, ListingKeysReachTheListingFromTheMemoButNotFromADialog) {
  Win.Frm().FormShow(WriteArm(Dir, 50));
  Win.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Win));
  auto* memo = Win.findChild<QPlainTextEdit*>("mmDebugInfo");
  ASSERT_NE(memo, nullptr);
  // The memo has its own use for these keys, being a text widget with its own undo, so it is the
  // hardest place in the window for the listing's shortcuts to win.
  memo->setFocus();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    TRecordedBox want;
  } fromMemo[] = {
      {Qt::Key_Space, Qt::NoModifier, {"prompt", "Assemble", ""}},
      {Qt::Key_Semicolon, Qt::NoModifier, {"prompt", "Add Comment...", ""}},
      // Nothing assembled yet: Undo Assemble's own word, not the memo's undo.
      {Qt::Key_Z, Qt::ControlModifier, {"info", "Quenfit", "There is nothing to undo."}},
      {Qt::Key_Y, Qt::ControlModifier, {"info", "Quenfit", "There is nothing to redo."}},
  };
  for (const auto& c : fromMemo) {
    Win.Recorded.clear();
    QTest::keyClick(memo, c.key, c.mods);
    ASSERT_EQ(Win.Recorded.size(), 1u) << c.want.Caption;
    EXPECT_EQ(Win.Recorded[0].Kind, c.want.Kind);
    EXPECT_EQ(Win.Recorded[0].Caption, c.want.Caption);
    // An empty text in the table means that the prompt's text is not compared; kind and caption
    // are checked for all four keys.
    if (!c.want.Text.empty()) {
      EXPECT_EQ(Win.Recorded[0].Text, c.want.Text);
    }
  }

  // Cleared once for the whole dialog part: the check at the end covers all keys sent to the field
  // and to the check box.
  Win.Recorded.clear();
  Win.Action(actSearch)->trigger();
  auto* dlg = Win.findChild<QDialog*>("frmSearch");
  ASSERT_TRUE(dlg && dlg->isVisible());
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
  auto* edt = dlg->findChild<QLineEdit*>("edtSearch");
  ASSERT_NE(edt, nullptr);
  edt->setFocus();
  edt->clear();
  // Space and semicolon would be missing from the field if the main window's shortcuts took them,
  // and a prompt would be recorded as well.
  QTest::keyClicks(edt, "mov");
  QTest::keyClick(edt, Qt::Key_Space);
  QTest::keyClick(edt, Qt::Key_Semicolon);
  EXPECT_EQ(edt->text(), "mov ;") << "the keys typed into the field";
  QTest::keyClick(edt, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NE(edt->text(), "mov ;") << "Ctrl+Z undid typing in the field";
  // A check box wants Space but not Ctrl+Z: neither reaches the listing.
  auto* box = dlg->findChild<QCheckBox*>("cbCaseSens");
  ASSERT_NE(box, nullptr);
  box->setFocus();
  // The box is compared with the state it had, so the test does not depend on the option's
  // starting value.
  const bool checked = box->isChecked();
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_NE(box->isChecked(), checked) << "Space toggled the box";
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Win.Recorded.empty()) << ::testing::PrintToString(RecordedKinds());
  dlg->hide();
}

TEST_F(GuiTest, WheelMovesTheSelectionAndSelectionMovesTheGridRow) {
  Win.Frm().FormShow(WriteArm(Dir, 2000));
  QTableView* grid = Win.DasmView();
  TfrmMain& frm = Win.Frm();
  const int v = Win.VisibleRowCount();
  // A wheel notch moves by v / 2 rows, so with more than four visible rows each step is at least
  // two and cannot be mistaken for a single-row move.
  ASSERT_GT(v, 4);
  ASSERT_EQ(frm.Doc().Grid().Row(), 1);

  // Sends a wheel turn to the viewport, which is where a scroll area receives it. dy is in Qt's
  // units of 120 to a notch, and a negative value moves down the listing. sendEvent delivers at
  // once, so the result can be checked on the next line.
  auto wheel = [&](int dy) {
    const QPointF at(10, 10);
    QWheelEvent e(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &e);
  };
  QScrollBar* bar = Win.Listing()->ScrollBar();
  const int scrollBefore = bar->value();
  wheel(-60);  // half a notch: nothing yet
  EXPECT_EQ(frm.Doc().Grid().Row(), 1);
  // The two halves add up to one notch of 120. With 21 visible rows the selection goes from row 1
  // to 1 + 10 = 11.
  wheel(-60);
  EXPECT_EQ(frm.Doc().Grid().Row(), 1 + v / 2);
  wheel(-240);
  // Two more notches make three in all. The halving is rounded down for each notch, so 21 visible
  // rows give 1 + 3 * 10 = 31, not 1 + 63 / 2 = 32.
  EXPECT_EQ(frm.Doc().Grid().Row(), 1 + 3 * (v / 2));
  EXPECT_EQ(Win.Listing()->CurrentGridRow(), frm.Doc().Grid().Row());
  EXPECT_EQ(grid->selectionModel()->selectedRows().value(0), Win.Listing()->IndexOf(frm.Doc().Grid().Row(), 0));
  EXPECT_GE(bar->value(), scrollBefore);

  // The user's choice of row reaches the grid.
  bar->setValue(1495);
  grid->selectionModel()->setCurrentIndex(Win.Listing()->IndexOf(1501, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(frm.Doc().Grid().Row(), 1501);

  // The header row as current row (a search backwards past the top).
  frm.Doc().Grid().SetRow(0);
  Win.CurrentRowChanged();
  EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
  EXPECT_EQ(bar->value(), 0);
  // The header has no model row, so the selection is emptied. That change of selection must not
  // write another row back into the grid.
  EXPECT_EQ(frm.Doc().Grid().Row(), 0);
}

TEST_F(GuiTest, CopyValueAsDecimalFromTheHeadersMenu) {
  Win.Frm().FormShow(WriteArm(Dir, 8));
  const TNameValueRows& rows = Win.Frm().Doc().HeaderRows();
  int magic = -1;
  // The row is found by name, since its position depends on the header rows before it. The -1
  // stays if there is no match, and the assertion below stops the test.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Name == "MagicNumber") magic = static_cast<int>(i);
  ASSERT_GE(magic, 0);
  Win.HeadersView()->selectRow(magic);
  // The command is taken by its place, second in the menu. value() returns a null pointer when the
  // menu is shorter, which the next line catches.
  QAction* decimal = Win.HeadersMenu()->actions().value(1);
  ASSERT_NE(decimal, nullptr);
  EXPECT_EQ(decimal->text(), "Copy Value as &Decimal");
  decimal->trigger();
  // The cell holds hexadecimal 010B, which is 256 + 11 = 267.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "267");  // 010B
}

// The window closes while the listing is being built: the fill stops after
// its current event pass, nothing is shown, nothing crashes.
TEST_F(GuiTest, ClosingDuringTheFillStopsIt) {
  // So many words that the fill is still under way when the close arrives. A short file could be
  // complete by then.
  const std::string path = WriteArm(Dir, 400000);
  Win.Frm().Doc().SetFillEventSlice(std::chrono::milliseconds(0));
  // Queued before FormShow because that call does not return until the fill has ended or stopped.
  // The timer can fire only when events are processed, and so the close lands in the middle of the
  // fill.
  QTimer::singleShot(0, &Win, [this] { Win.close(); });
  Win.Frm().FormShow(path);
  EXPECT_TRUE(Win.Ending());
  EXPECT_FALSE(Win.isVisible());
  // A gauge short of 1000 shows that the fill was cut off and did not run to its end behind the
  // closed window.
  EXPECT_LT(Win.Gauge()->value(), 1000);
  EXPECT_TRUE(Win.Recorded.empty());
}

// While an upload runs (its event pass lets the close button through), the
// window refuses to close and says why; afterwards it closes.
TEST_F(GuiTest, ClosingIsRefusedWhileAnUploadRuns) {
  // Sets the state alone, without starting an upload, so the test needs no device.
  Win.Frm().SetUploadRunning(true);
  // close() returns false when the window refuses the close event.
  EXPECT_FALSE(Win.close());
  EXPECT_TRUE(Win.isVisible());
  EXPECT_FALSE(Win.Ending());
  EXPECT_EQ(RecordedKinds(), std::vector<std::string>{"info:" + std::string(brand::kProgramTitle) +
                                                      ":Please wait until the upload has ended."});
  // Has to be reset before the fixture goes, or the window would refuse the final close too.
  Win.Frm().SetUploadRunning(false);
  EXPECT_TRUE(Win.close());
  EXPECT_TRUE(Win.Ending());
}

}  // namespace

// The Name columns fit their longest names, rows below the visible ones
// included, and every cell shows its whole text on hover.
TEST_F(GuiTest, NameColumnsFitTheirLongestNames) {
  pebuild::PeBuilder b;
  b.AddCode(Words(8));
  b.Imports.push_back({"A_RATHER_LONG_LIBRARY_NAME_FOR_A_DEVICE.dll", {"AnImportWithAVeryLongNameIndeed"}, true});
  const std::string path = Dir.File("long.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
  // Made small before the file is opened, so the columns are fitted while most of the names are
  // out of sight.
  Win.resize(500, 300);  // most rows below the view
  Win.Frm().FormShow(path);
  for (QTableView* view : {Win.HeadersView(), Win.SectionsView()}) {
    // The view's panel must be the current one, and pending events must run, before widths and row
    // positions describe a laid-out table.
    Win.Frm().Execute(view == Win.HeadersView() ? actShowHeaders : actShowSections);
    QCoreApplication::processEvents();
    QAbstractItemModel* m = view->model();
    int longest = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex name = m->index(r, 0);
      // The delegate's own measure of the text with its margins, and the grid line.
      EXPECT_GE(view->columnWidth(0), view->sizeHintForIndex(name).width() + 1) << name.data().toString().toStdString();
      EXPECT_EQ(name.data(Qt::ToolTipRole), name.data(Qt::DisplayRole));
      EXPECT_EQ(m->index(r, 1).data(Qt::ToolTipRole), m->index(r, 1).data(Qt::DisplayRole));
      longest = std::max(longest, view->fontMetrics().horizontalAdvance(name.data().toString()));
    }
    // Checks the test's own data: at least one header name is so wide that a column sized without
    // looking at its names would be unlikely to pass.
    if (view == Win.HeadersView()) {
      EXPECT_GT(longest, 150) << "a name wider than 150 pixels";
    }
    // If the last row were visible, the test would not show that rows below the view count towards
    // the width.
    EXPECT_FALSE(view->visualRect(m->index(m->rowCount() - 1, 0)).intersects(view->viewport()->rect()))
        << "the last row is below the view";
  }
  const QString longName = QStringLiteral("Delay_Import_Descriptor_Address");
  EXPECT_GT(Win.HeadersView()->columnWidth(0), Win.HeadersView()->fontMetrics().horizontalAdvance(longName));
}

// Alt+4 shows the file's bytes; Go To by address moves the cursor there and
// the status line names its section; an overwrite is coloured, and undone.
TEST_F(GuiTest, HexViewGoesToAnAddressAndOverwritesBytes) {
  const std::string path = WriteArm(Dir, 8);
  Win.Frm().FormShow(path);
  Win.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Win));
  EXPECT_EQ(Win.Action(actShowHex)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_4));
  Win.Action(actShowHex)->trigger();
  EXPECT_EQ(Win.Panels()->currentWidget()->objectName(), "pnlHex");
  auto* status = Win.findChild<QLabel*>("lblHexStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "Offset 00000000  Address 00010000  Section headers");

  const TBinFile& image = Win.Frm().Image();
  // Section 1 is the data section, since the builder was given the code first; the status line
  // confirms its name below.
  const std::uint64_t data = image.Sections[1].PointerToRawData;
  Win.Recorded.clear();
  // The address typed is image base plus the section's virtual address, as 8 hex digits, and the
  // cursor must land on the section's raw offset in the file. The sum is made in 64 bits so that
  // it cannot wrap. Answers are set before the action, because the prompt takes them while the
  // action runs.
  Win.PromptAnswers = {conv::IntToHex(std::uint64_t{image.ImageBase()} + image.Sections[1].VirtualAddress, 8)};
  Win.Action(actHexGoToAddress)->trigger();
  EXPECT_EQ(Win.Frm().HexOffset(), data);
  EXPECT_TRUE(status->text().endsWith("Section .data")) << status->text().toStdString();

  // Input in quotes is taken as text, so the two characters between them become two bytes at the
  // cursor.
  Win.PromptAnswers = {"\"AB\""};
  Win.Action(actHexOverwrite)->trigger();
  // Read back from disk, because an overwrite goes into the file and not just into the view.
  auto bytes = pebuild::ReadBytes(path);
  EXPECT_EQ(bytes[data], 'A');
  EXPECT_EQ(bytes[data + 1], 'B');
  // Two bytes were written, so the second is marked as patched and the one after it is not.
  EXPECT_TRUE(Win.Frm().BytePatched(data + 1));
  EXPECT_FALSE(Win.Frm().BytePatched(data + 2));
  EXPECT_TRUE(status->text().endsWith("patched"));
  // The view paints the rows on screen without a fault.
  EXPECT_FALSE(Win.findChild<QWidget*>("hexView")->grab().isNull());

  QTest::keyClick(Win.findChild<QWidget*>("hexView"), Qt::Key_Z, Qt::ControlModifier);
  bytes = pebuild::ReadBytes(path);
  // One undo restores both bytes to the 1 and 2 that WriteArm put at the start of the data.
  EXPECT_EQ(bytes[data], 1);
  EXPECT_EQ(bytes[data + 1], 2);
}
