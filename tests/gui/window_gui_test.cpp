// The main window around the listing: column widths and their tooltips, the
// window's placement across a restart, the recent files menu, the status
// bar, several rows copied, a jump's context, a dropped file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include "app/DasmListing.h"
#include "app/ViewIcons.h"
#include "tests/gui/RecordingWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

std::string WriteArm(const TempDir& dir, std::size_t words, const std::string& name = "app.exe") {
  pebuild::PeBuilder b;
  std::vector<std::uint32_t> w(words, 0xE1A00000);  // MOV R0, R0
  b.AddCode(w);
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW"}, true});
  const std::string path = dir.File(name);
  EXPECT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
  return path;
}

// Each test its own settings, so a placement or a recent file stored by one
// never reaches another.
struct WindowGui : ::testing::Test {
  TempDir Dir, Config;
  ScopedEnv Env;
  WindowGui() { Env.Set("XDG_CONFIG_HOME", Config.Path()); }
};

struct Shown {
  TRecordingWindow Win;
  explicit Shown(QSize size = {900, 600}) {
    Win.Record = true;
    Win.resize(size);
    Win.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Win));
  }
  ~Shown() {
    if (!Win.Ending()) Win.close();
  }
  QHeaderView* Header() const { return Win.DasmView()->horizontalHeader(); }
  int Width(int col) const { return Header()->sectionSize(col); }
  // The sum of the columns, to the viewport's edge.
  int Total() const { return Width(0) + Width(1) + Width(2) + Width(3); }
  QString Field(int i) const { return Win.StatusField(i)->text(); }
};

QRect CellRect(TRecordingWindow& win, int gridRow, int col) {
  return win.DasmView()->visualRect(win.Listing()->IndexOf(gridRow, col));
}

// The tooltip of a hover over the cell; "" for none.
QString TooltipOver(TRecordingWindow& win, int gridRow, int col) {
  return win.Listing()->TooltipAt(CellRect(win, gridRow, col).center());
}

}  // namespace

TEST_F(WindowGui, TheDisassemblyColumnTakesTheRoomTheOthersLeave) {
  Shown s;
  s.Win.Frm().FormShow(WriteArm(Dir, 200));
  const int viewport = s.Win.DasmView()->viewport()->width();
  EXPECT_EQ(s.Total(), viewport);
  const QFontMetrics fm(s.Win.DasmView()->font());
  EXPECT_GE(s.Width(0), fm.horizontalAdvance("000000000")) << "nine hex digits fit";
  EXPECT_GE(s.Width(1), fm.horizontalAdvance("00000000"));
  EXPECT_GT(s.Width(2), s.Width(3));

  const int offset = s.Width(0), bytes = s.Width(1), comment = s.Width(3);
  s.Win.resize(1400, 700);
  QApplication::processEvents();
  EXPECT_EQ(s.Total(), s.Win.DasmView()->viewport()->width());
  EXPECT_EQ(s.Width(0), offset);
  EXPECT_EQ(s.Width(1), bytes);
  EXPECT_EQ(s.Width(3), comment) << "only the Disassembly column grows";

  // A column the user widens takes its room from the Disassembly column.
  s.Header()->resizeSection(3, comment + 100);
  EXPECT_EQ(s.Width(3), comment + 100);
  EXPECT_EQ(s.Total(), s.Win.DasmView()->viewport()->width());
}

// A long comment widens its column, up to half the listing; the
// Disassembly column keeps the rest.
TEST_F(WindowGui, TheCommentColumnFitsTheLongestComment) {
  Shown s({1600, 700});
  s.Win.Frm().FormShow(WriteArm(Dir, 50));
  QApplication::processEvents();
  const int before = s.Width(3);
  const QString comment = QString(60, u'w');
  ASSERT_TRUE(s.Win.Frm().Doc().SetComment(3, comment.toStdString()));
  s.Win.RowsChanged(3, 3);
  QApplication::processEvents();
  EXPECT_GT(s.Width(3), before);
  EXPECT_EQ(s.Win.Listing()->TooltipAt(CellRect(s.Win, 3, 3).center()), "") << "shown whole";
  EXPECT_EQ(s.Total(), s.Win.DasmView()->viewport()->width());
  ASSERT_TRUE(s.Win.Frm().Doc().SetComment(4, std::string(400, 'w')));
  s.Win.RowsChanged(4, 4);
  QApplication::processEvents();
  EXPECT_EQ(s.Width(3), s.Win.DasmView()->viewport()->width() / 2);
}

TEST_F(WindowGui, ACellCutShortShowsItsWholeTextAsATooltip) {
  Shown s;
  const std::string path = WriteArm(Dir, 50);
  s.Win.Frm().FormShow(path);
  const std::string comment(200, 'c');
  ASSERT_TRUE(s.Win.Frm().Doc().SetComment(2, comment));
  s.Win.RowsChanged(2, 2);
  QApplication::processEvents();
  EXPECT_EQ(TooltipOver(s.Win, 2, 3), QString::fromStdString(comment));
  EXPECT_EQ(TooltipOver(s.Win, 3, 3), "") << "an empty cell";
  EXPECT_EQ(TooltipOver(s.Win, 2, 0), "") << "an address fits";
  EXPECT_EQ(TooltipOver(s.Win, 2, 2), "") << "so does a short instruction";

  // A hover brings it up.
  QWidget* viewport = s.Win.DasmView()->viewport();
  const QPoint at = CellRect(s.Win, 2, 3).center();
  QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QString::fromStdString(comment));
  QToolTip::hideText();

  // Narrowed, the instruction is cut short too.
  s.Header()->resizeSection(2, 20);
  EXPECT_EQ(TooltipOver(s.Win, 2, 2), s.Win.Listing()->CellText(2, 2));
}

TEST_F(WindowGui, SizeColumnsAndToolBarComeBackAfterARestart) {
  int comment = 0;
  QSize size;
  {
    Shown s({800, 560});
    s.Win.RestorePlacement();  // nothing stored yet: the defaults stay
    EXPECT_EQ(s.Win.size(), QSize(800, 560));
    s.Win.resize(1000, 700);
    QApplication::processEvents();
    size = s.Win.size();
    comment = s.Width(3) + 60;
    s.Header()->resizeSection(3, comment);
    s.Win.Action(actShowToolBar)->trigger();
    s.Win.close();
  }
  Shown next({640, 480});
  next.Win.RestorePlacement();
  QApplication::processEvents();
  EXPECT_EQ(next.Win.size(), size);
  EXPECT_EQ(next.Width(3), comment);
  EXPECT_EQ(next.Total(), next.Win.DasmView()->viewport()->width());
  EXPECT_FALSE(next.Win.ToolBarVisible());
  EXPECT_FALSE(next.Win.Action(actShowToolBar)->isChecked());
}

TEST_F(WindowGui, OpenRecentListsTheFilesAndClearEmptiesIt) {
  const std::string a = WriteArm(Dir, 10, "a.exe"), b = WriteArm(Dir, 20, "b.exe");
  {
    Shown s;
    s.Win.Frm().FormShow(a);
    s.Win.Frm().OpenFile(b);
    s.Win.close();
  }
  Shown s;  // a new session
  QMenu* recent = s.Win.RecentMenu();
  QStringList texts;
  for (QAction* act : recent->actions()) texts << (act->isSeparator() ? "-" : act->text());
  EXPECT_EQ(texts,
            QStringList({"&1 " + QString::fromStdString(b), "&2 " + QString::fromStdString(a), "-", "&Clear List"}));
  s.Win.Recorded.clear();
  recent->actions()[1]->trigger();
  EXPECT_EQ(s.Win.Frm().Doc().Grid().RowCount(), 11) << "a.exe is open";
  EXPECT_EQ(recent->actions()[0]->text(), "&1 " + QString::fromStdString(a));
  recent->actions().last()->trigger();
  ASSERT_EQ(recent->actions().size(), 1);
  EXPECT_FALSE(recent->actions()[0]->isEnabled()) << "Clear List with nothing to clear";
}

TEST_F(WindowGui, TheStatusBarShowsTheCurrentRowAndTheFile) {
  Shown s;
  s.Win.Frm().FormShow(WriteArm(Dir, 100));
  QApplication::processEvents();
  EXPECT_EQ(s.Field(0), "Address 00011000");
  EXPECT_EQ(s.Field(2), "Section .text");
  EXPECT_FALSE(s.Win.StatusField(3)->isVisibleTo(&s.Win)) << "no function known yet";
  EXPECT_EQ(s.Field(4), "100 rows");
  EXPECT_EQ(s.Field(5), "Classic decoding");
  EXPECT_EQ(s.Field(6), "Unpatched");

  QTest::mouseClick(s.Win.DasmView()->viewport(), Qt::LeftButton, {}, CellRect(s.Win, 4, 2).center());
  QApplication::processEvents();
  EXPECT_EQ(s.Field(0), "Address 0001100C");
  // The closing box's news stays in the status bar once the box is closed.
  s.Win.Record = false;
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  s.Win.ShowMessage("Info...", "Disassembly Complete", TMsgIcon::Information);
  s.Win.Record = true;
  EXPECT_EQ(s.Win.statusBar()->currentMessage(), "Disassembly Complete");
}

TEST_F(WindowGui, ShiftSelectsSeveralRowsAndCopyTakesThemAll) {
  Shown s;
  s.Win.Frm().FormShow(WriteArm(Dir, 100));
  QWidget* viewport = s.Win.DasmView()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, CellRect(s.Win, 2, 0).center());
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, CellRect(s.Win, 4, 0).center());
  EXPECT_EQ(s.Win.DasmView()->selectionModel()->selectedRows().size(), 3);
  // A right-click inside the selection keeps it.
  QTest::mouseClick(viewport, Qt::RightButton, {}, CellRect(s.Win, 3, 0).center());
  QApplication::processEvents();
  s.Win.DasmMenu()->hide();
  EXPECT_EQ(s.Win.DasmView()->selectionModel()->selectedRows().size(), 3);
  s.Win.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&s.Win));
  QTest::keyClick(s.Win.DasmView(), Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("00011004\t")) << lines[0].toStdString();
  EXPECT_TRUE(lines[2].startsWith("0001100C\t"));

  // Shift+Down goes on from there; a plain Down leaves one row.
  s.Win.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&s.Win));
  s.Win.DasmView()->setFocus();
  QTest::keyClick(s.Win.DasmView(), Qt::Key_Down, Qt::ShiftModifier);
  s.Win.Action(actCopyAddress)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "00011004\n00011008\n0001100C\n00011010\n");
  QTest::keyClick(s.Win.DasmView(), Qt::Key_Down);
  EXPECT_EQ(s.Win.DasmView()->selectionModel()->selectedRows().size(), 1);
  s.Win.Action(actCopyBytes)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "0000A0E1\n");
}

TEST_F(WindowGui, AJumpShowsItsTargetAThirdDownThePage) {
  Shown s;
  s.Win.Frm().FormShow(WriteArm(Dir, 3000));
  TDasmListing* listing = s.Win.Listing();
  const int page = listing->PageRows();
  ASSERT_GT(page, 6);
  s.Win.PromptAnswers = {"136E8"};  // row 2491
  s.Win.Action(actGoToAddress)->trigger();
  ASSERT_EQ(s.Win.Frm().Doc().Grid().Row(), 2491);
  EXPECT_EQ(2491 - listing->TopGridRow(), page / 3);
  // Back to row 1: the top of the listing.
  s.Win.Action(actBack)->trigger();
  EXPECT_EQ(listing->TopGridRow(), 1);
  // A target already on screen with its context stays where it is.
  s.Win.Action(actForward)->trigger();
  const int top = listing->TopGridRow();
  s.Win.PromptAnswers = {"13700"};  // row 2497, a few rows further down
  s.Win.Action(actGoToAddress)->trigger();
  EXPECT_EQ(listing->TopGridRow(), top);
}

TEST_F(WindowGui, AFileDroppedOnTheWindowOpens) {
  Shown s;
  const std::string path = WriteArm(Dir, 30);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&s.Win, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&s.Win, &drop);
  EXPECT_TRUE(drop.isAccepted());
  QTRY_COMPARE(s.Win.Frm().Doc().Grid().RowCount(), 31);
  EXPECT_EQ(s.Win.Frm().OpenDialogFileName(), path);

  // A folder is no file to open.
  QMimeData folder;
  folder.setUrls({QUrl::fromLocalFile(QString::fromStdString(Dir.Path()))});
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &folder, Qt::LeftButton, {});
  QApplication::sendEvent(&s.Win, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// The tool bar's icons are drawn at the size asked for: a bitmap icon would
// stay at its one size (or be blown up) on a scale-2 screen.
TEST(ViewIcons, DrawnAtEverySizeAndScale) {
  for (TPanel panel : {TPanel::Debugger, TPanel::Headers, TPanel::Sections}) {
    const QIcon icon = ViewIcon(panel);
    for (int size : {16, 20, 32, 64}) {
      const QImage image = icon.pixmap(QSize(size, size)).toImage();
      EXPECT_EQ(image.size(), QSize(size, size));
      int painted = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) painted += qAlpha(image.pixel(x, y)) > 0;
      EXPECT_GT(painted, size * size / 5) << size;
    }
    const QPixmap scaled = icon.pixmap(QSize(20, 20), 2.0);
    EXPECT_EQ(scaled.size(), QSize(40, 40));
    EXPECT_EQ(scaled.devicePixelRatio(), 2.0);
  }
}

// The search dialog moves off the row it found.
TEST_F(WindowGui, TheSearchDialogMovesOffTheHit) {
  Shown s({900, 700});
  s.Win.Frm().FormShow(WriteArm(Dir, 3000));
  ASSERT_TRUE(s.Win.Frm().Doc().SetComment(2000, "marker"));
  auto* dlg = s.Win.findChild<QDialog*>("frmSearch");
  ASSERT_NE(dlg, nullptr);
  s.Win.Action(actSearch)->trigger();
  ASSERT_TRUE(dlg->isVisible());
  // Over the place a third down the listing, where the hit will be shown.
  QWidget* viewport = s.Win.DasmView()->viewport();
  const QPoint third = viewport->mapToGlobal(
      QPoint(viewport->width() / 2, s.Win.Listing()->PageRows() / 3 * s.Win.Listing()->RowHeight()));
  dlg->move(third - QPoint(dlg->width() / 2, dlg->height() / 2));
  QApplication::processEvents();
  auto* edt = dlg->findChild<QLineEdit*>("edtSearch");
  ASSERT_NE(edt, nullptr);
  QTest::keyClicks(edt, "marker");
  QTest::mouseClick(dlg->findChild<QPushButton*>("btnSearch"), Qt::LeftButton);
  ASSERT_EQ(s.Win.Frm().Doc().Grid().Row(), 2000);
  const QRect row = s.Win.Listing()->RowRect(2000);
  const QRect onScreen(viewport->mapToGlobal(row.topLeft()), row.size());
  EXPECT_TRUE(viewport->rect().contains(row)) << "the hit is on screen";
  EXPECT_FALSE(dlg->frameGeometry().intersects(onScreen));
  EXPECT_TRUE(dlg->isVisible());
}

namespace {
// The letter after a lone "&" of a caption, lower case; 0 for none.
QChar Mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

// Every entry of a menu has its own Alt letter; submenus too.
void ExpectMnemonics(const QMenu* menu, const QString& where) {
  QSet<QChar> seen;
  for (const QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    const QChar m = Mnemonic(a->text());
    EXPECT_FALSE(m.isNull()) << where.toStdString() << ": " << a->text().toStdString();
    EXPECT_FALSE(seen.contains(m)) << where.toStdString() << ": " << a->text().toStdString();
    seen.insert(m);
    if (a->menu()) ExpectMnemonics(a->menu(), a->text());
  }
}
}  // namespace

TEST_F(WindowGui, AltLettersCtrlOAndTheOpenDialogsFilters) {
  Shown s;
  s.Win.Frm().FormShow(WriteArm(Dir, 10));  // the recent files submenu gets an entry
  QSet<QChar> menus;
  for (const QAction* m : s.Win.menuBar()->actions()) {
    const QChar letter = Mnemonic(m->text());
    EXPECT_FALSE(letter.isNull()) << m->text().toStdString();
    EXPECT_FALSE(menus.contains(letter)) << m->text().toStdString();
    menus.insert(letter);
    ExpectMnemonics(m->menu(), m->text());
  }
  ExpectMnemonics(s.Win.DasmMenu(), "listing");
  EXPECT_EQ(s.Win.Action(actOpen)->shortcuts(),
            (QList<QKeySequence>{QKeySequence(Qt::Key_F2), QKeySequence(Qt::CTRL | Qt::Key_O)}));

  // The real dialog, closed as soon as it is up.
  s.Win.Record = false;
  QStringList filters;
  QTimer::singleShot(0, [&] {
    if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      // As the user reads them.
      if (auto* types = dlg->findChild<QComboBox*>("fileTypeCombo"))
        for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
      dlg->reject();
    }
  });
  std::string name;
  EXPECT_FALSE(s.Win.AskOpenFile(name));
  s.Win.Record = true;
  ASSERT_EQ(filters.size(), 2);
  EXPECT_EQ(filters[1], "All files (*)");
}

TEST_F(WindowGui, TheMemoWrapsLongLines) {
  Shown s;
  const std::string line = "Opened File: \"" + std::string(300, 'x') + "\"";
  s.Win.AppendMemo(line);
  QApplication::processEvents();
  EXPECT_EQ(s.Win.Memo()->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways to";
  EXPECT_TRUE(s.Win.Memo()->toPlainText().endsWith(QString::fromStdString(line)));
}
