// Go To, the search dialog and the export dialog's widgets in the real window
// under the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "app/DasmListing.h"
#include "app/Dialogs.h"
#include "platform/TextCodec.h"
#include "tests/gui/RecordingWindow.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"
#include "workspace/ExportForm.h"
#include "workspace/SearchForm.h"

namespace {

// All code words are alike here, so rows differ by address alone. The file name is fixed: two
// calls with the same folder give the same path.
std::string WriteArm(const TempDir& dir, std::size_t words) {
  pebuild::PeBuilder b;
  b.AddCode(std::vector<std::uint32_t>(words, 0xE1A0F00E));
  b.AddData({1, 2, 3, 4});
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW", "#23"}, true});
  const std::string path = dir.File("app.exe");
  EXPECT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
  return path;
}

// Answers the next modal dialogs as they come up, one handler each. A modal
// dialog nobody expected is closed and reported, so a test never hangs on it.
void AnswerModals(std::vector<std::function<void(QWidget*)>> handlers) {
  // The watcher belongs to the application, so whatever is left of it when a
  // test ends goes with the application, not into a leak.
  auto* timer = new QTimer(qApp);
  // The timer's handler outlives this call, so it shares ownership of the queue. The handlers
  // themselves often hold references to a test's local variables and must therefore have run
  // before that test ends.
  auto queue = std::make_shared<std::vector<std::function<void(QWidget*)>>>(std::move(handlers));
  // With the queue empty the timer ticks every 50 ms, so 20 ticks keep watch for about a second
  // after the last answer.
  auto spare = std::make_shared<int>(20);  // ticks of watching after the last answer
  // A watcher done with its answers leaves the dialogs to a newer one.
  static int newest = 0;
  // Numbers the watchers. One whose queue is empty stops as soon as a newer one exists; otherwise
  // it would take the newer one's dialog for an unexpected one. A watcher that still has handlers
  // carries on.
  const int mine = ++newest;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, queue, spare, mine] {
    if (queue->empty() && mine != newest) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    // A modal dialog runs an event loop of its own inside the call that opened it. The timer ticks
    // in that loop, which is how a handler gets to run while the test is blocked in trigger().
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (queue->empty()) {
        ADD_FAILURE() << "unexpected " << modal->metaObject()->className() << ": "
                      << modal->windowTitle().toStdString();
        modal->close();
      } else {
        // The handler is copied and taken off the queue before it runs, since erasing destroys the
        // stored one. One dialog thus uses up one handler, even if an assertion inside returns
        // early.
        auto h = queue->front();
        queue->erase(queue->begin());
        h(modal);
        if (modal->isVisible()) modal->close();  // a failed assertion left it open
      }
    }
    if (queue->empty() && (*spare)-- <= 0) {
      timer->stop();
      timer->deleteLater();
    } else {
      // Quick ticks while answers are outstanding keep the tests short; once they are used up,
      // slower ones are enough.
      timer->setInterval(queue->empty() ? 50 : 10);
    }
  });
  // The first tick comes with the next pass of the event loop, so this call returns at once. It
  // must come before the action that opens the dialog, because that action blocks until the dialog
  // is closed.
  timer->start(0);
}

// In a proportional font four i's are narrower than four M's; equal widths mean a fixed pitch.
bool Monospaced(const QFont& font) {
  const QFontMetrics fm(font);
  return fm.horizontalAdvance(QStringLiteral("iiii")) == fm.horizontalAdvance(QStringLiteral("MMMM"));
}

// True when the row's first cell lies wholly inside the viewport. Both rectangles are in viewport
// coordinates, and a row without a valid rectangle counts as not visible.
bool RowVisible(const TQtMainWindow& win, int gridRow) {
  const QRect r = win.DasmView()->visualRect(win.Listing()->IndexOf(gridRow, 0));
  return r.isValid() && win.DasmView()->viewport()->rect().contains(r);
}

// Recording is left off here, so boxes and prompts come up as real modal dialogs, which a test has
// to answer through AnswerModals. A test that wants them recorded sets Win.Record itself.
struct NavGui : ::testing::Test {
  TempDir Dir;
  TRecordingWindow Win;
  NavGui() { Win.show(); }
  ~NavGui() override {
    if (!Win.Ending()) Win.close();
  }
};

}  // namespace

TEST_F(NavGui, GoToSelectsAndScrollsToTheRowOrShowsTheError) {
  Win.Frm().FormShow(WriteArm(Dir, 3000));
  // The header row and 3000 code words.
  ASSERT_EQ(Win.Frm().Doc().Grid().RowCount(), 3001);

  QString title, label;
  AnswerModals({[&](QWidget* w) {
    auto* in = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(in, nullptr);
    title = in->windowTitle();
    label = in->labelText();
    // 136EA - 11000 = 26EA, or 9962 bytes, and 9962 / 4 = 2490 with 2 left over. An address inside
    // a word selects that word, and the header row shifts it to grid row 2491.
    in->setTextValue("136EA");  // inside word 2490 (code at 00011000)
    in->accept();
  }});
  Win.Action(actGoToAddress)->trigger();
  EXPECT_EQ(title, "Goto Address");
  EXPECT_EQ(label, "Please Enter the address you would like to jump to");
  EXPECT_EQ(Win.Frm().Doc().Grid().Row(), 2491);
  EXPECT_EQ(Win.Listing()->CurrentGridRow(), 2491);
  EXPECT_TRUE(RowVisible(Win, 2491)) << "the row is scrolled into view";

  QString error;
  // Two dialogs follow one another here, the prompt and then the error box, so two handlers are
  // queued in that order.
  AnswerModals({[](QWidget* w) {
                  auto* in = qobject_cast<QInputDialog*>(w);
                  ASSERT_NE(in, nullptr);
                  // The 0x prefix is refused although 11000 is a valid address. Had it been
                  // accepted, the selection would have moved to row 1, which the last check rules
                  // out.
                  in->setTextValue("0x11000");
                  in->accept();
                },
                [&](QWidget* w) {
                  auto* box = qobject_cast<QMessageBox*>(w);
                  ASSERT_NE(box, nullptr);
                  error = box->text();
                  box->accept();
                }});
  Win.Action(actGoToAddress)->trigger();
  EXPECT_EQ(error, "The address entered is invalid.");
  EXPECT_EQ(Win.Frm().Doc().Grid().Row(), 2491);
}

TEST_F(NavGui, SearchDialogIsModelessAndKeepsItsState) {
  // The "not found" message at the end is read from Recorded, so it must not come up as a modal
  // box.
  Win.Record = true;
  Win.Frm().FormShow(WriteArm(Dir, 500));
  TfrmMain& frm = Win.Frm();
  // Three hits in the comment column, at known distances. The cells are set directly in the grid,
  // so the window has to be told of the change by RowsChanged.
  for (int r : {40, 90, 300}) frm.Doc().Grid().SetCell(3, r, "a Marker here");
  Win.RowsChanged(1, 500);
  // The search goes on from the current row; starting at row 1 makes row 40 the first hit.
  frm.Doc().Grid().SetRow(1);
  Win.CurrentRowChanged();

  auto* dlg = Win.findChild<QDialog*>("frmSearch");
  // The dialog already exists, hidden, before the first search, so the pointer stays good through
  // all the hiding and showing below.
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(dlg->isVisible());
  Win.Action(actSearch)->trigger();
  ASSERT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->isModal());
  EXPECT_EQ(dlg->windowTitle(), "Search");
  EXPECT_TRUE(dlg->windowFlags() & Qt::Tool);
  // A few pixels are allowed for rounding when the two centres are computed.
  EXPECT_LE((dlg->frameGeometry().center() - Win.frameGeometry().center()).manhattanLength(), 4)
      << "centred on the main window";
  auto* group = dlg->findChild<QGroupBox*>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Search Disassembly");

  struct Box {
    const char* Name;
    const char* Caption;
    bool Checked;
  } boxes[] = {{"cbSearchOffsets", "Search Offsets", true}, {"cbSearchByteCode", "Search Byte Codes", true},
               {"cbSearchDis", "Search Disassembly", true}, {"cbSearchComments", "Search Comments", true},
               {"cbCaseSens", "Case Sensitive", false},     {"cbBackwards", "Search Backwards", false}};
  for (const auto& b : boxes) {
    auto* cb = dlg->findChild<QCheckBox*>(b.Name);
    ASSERT_NE(cb, nullptr) << b.Name;
    EXPECT_EQ(cb->text(), b.Caption);
    EXPECT_EQ(cb->isChecked(), b.Checked) << b.Name;
  }
  auto* edt = dlg->findChild<QLineEdit*>("edtSearch");
  auto* btnSearch = dlg->findChild<QPushButton*>("btnSearch");
  auto* cancel = dlg->findChild<QPushButton*>("Button1");
  ASSERT_TRUE(edt && btnSearch && cancel);
  EXPECT_EQ(btnSearch->text(), "&Search");
  EXPECT_TRUE(btnSearch->isDefault());
  EXPECT_EQ(cancel->text(), "Cancel");

  QTest::keyClicks(edt, "marker");
  // The logic object has the text as soon as it is typed, before any button is pressed.
  EXPECT_EQ(frm.SearchForm()->edtSearch, "marker");
  QTest::mouseClick(btnSearch, Qt::LeftButton);
  // The lower-case text finds "Marker" because Case Sensitive is off.
  EXPECT_EQ(frm.Doc().Grid().Row(), 40);
  EXPECT_EQ(Win.Listing()->CurrentGridRow(), 40);
  EXPECT_TRUE(dlg->isVisible()) << "a hit leaves the dialog open";

  // Options are written at once and Search Next reads them with the dialog hidden.
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  Win.Action(actSearchNext)->trigger();
  EXPECT_EQ(frm.Doc().Grid().Row(), 90);
  EXPECT_FALSE(dlg->isVisible());
  dlg->findChild<QCheckBox*>("cbCaseSens")->setChecked(true);
  EXPECT_TRUE(frm.SearchForm()->cbCaseSens);
  Win.Action(actSearchNext)->trigger();
  // With case counted, "marker" no longer matches the "Marker" in row 300, so the search fails and
  // leaves the selection at row 90.
  EXPECT_EQ(frm.Doc().Grid().Row(), 90);
  ASSERT_FALSE(Win.Recorded.empty());
  EXPECT_EQ(Win.Recorded.back().Kind, "info");
  EXPECT_EQ(Win.Recorded.back().Text, "'marker' was not found.");

  Win.Action(actSearch)->trigger();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(edt->text(), "marker") << "the text is kept";
  EXPECT_TRUE(dlg->findChild<QCheckBox*>("cbCaseSens")->isChecked());
}

// The export dialog's widgets over a logic object of their own.
TEST(ExportDialogGui, ControlsWriteTheLogicAtOnce) {
  FakeWindow win;
  TDasmGrid grid;
  // The callback supplies the code range that addresses are checked against: 16 bytes from 11000,
  // so 11000 to 1100F.
  TfrmExport logic(grid, win, [] { return TCodeRange{0x11000, 16}; });
  QWidget parent;
  // The dialog has a parent and a unique_ptr. It is declared after both parent and logic, so it is
  // deleted first; it then leaves the parent's list of children and is not deleted twice.
  std::unique_ptr<QDialog> dlg(CreateExportDialog(&parent, logic));
  EXPECT_EQ(dlg->windowTitle(), "Export to file");
  EXPECT_TRUE(dlg->windowFlags() & Qt::Tool);
  ASSERT_NE(dlg->findChild<QGroupBox*>(), nullptr);
  EXPECT_EQ(dlg->findChild<QGroupBox*>()->title(), "Export to file");
  auto* text = dlg->findChild<QRadioButton*>("radTextFile");
  auto* html = dlg->findChild<QRadioButton*>("radHTML");
  auto* range = dlg->findChild<QCheckBox*>("cbRange");
  auto* start = dlg->findChild<QLineEdit*>("edtStart");
  auto* end = dlg->findChild<QLineEdit*>("edtEnd");
  auto* label1 = dlg->findChild<QLabel*>("Label1");
  auto* path = dlg->findChild<QLabel*>("lblPath");
  auto* exportBtn = dlg->findChild<QPushButton*>("btnExport");
  auto* cancelBtn = dlg->findChild<QPushButton*>("btnCancel");
  // All the controls are checked in one place, so the lines below can use the pointers freely.
  ASSERT_TRUE(text && html && range && start && end && label1 && path && exportBtn && cancelBtn);
  EXPECT_EQ(text->text(), "&Text File");
  EXPECT_EQ(html->text(), "&HTML File");
  EXPECT_EQ(range->text(), "Enter a range to export");
  EXPECT_EQ(label1->text(), "Start Address");
  EXPECT_EQ(path->text(), "Export Location: ");
  EXPECT_EQ(exportBtn->text(), "E&xport");
  EXPECT_TRUE(exportBtn->isDefault());
  EXPECT_EQ(cancelBtn->text(), "&Cancel");
  EXPECT_TRUE(html->isChecked());
  EXPECT_FALSE(text->isChecked() || range->isChecked());
  EXPECT_FALSE(start->isEnabled() || end->isEnabled() || label1->isEnabled());

  range->setChecked(true);
  // Ticking the box changes two things in the logic, the option and the state of the range fields,
  // and the widgets follow the second.
  EXPECT_TRUE(logic.cbRange && logic.RangeFieldsEnabled);
  EXPECT_TRUE(start->isEnabled() && end->isEnabled() && label1->isEnabled());
  // Choosing one radio button clears the other, and the logic holds a flag for each, so both have
  // to be updated.
  text->setChecked(true);
  EXPECT_TRUE(logic.radTextFile);
  EXPECT_FALSE(logic.radHTML);
  start->setText("0x11000");
  // The first address after the range: 11000 + 16 bytes = 11010. It is well formed but out of
  // range, while the start text fails for its prefix, so the two fields give two different
  // messages.
  end->setText("11010");
  EXPECT_EQ(logic.edtStart, "0x11000");

  // Both fields rejected: two messages, no save prompt.
  exportBtn->click();
  EXPECT_EQ(win.Texts(), (std::vector<std::string>{"The address entered is invalid.", "The address is out of range."}));
  EXPECT_TRUE(win.SaveDialogs.empty());

  // With the range off, the texts left in the fields are not examined: the export below succeeds
  // although both would be refused.
  range->setChecked(false);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(start->text(), "0x11000") << "texts stay while disabled";

  TempDir dir;
  win.Messages.clear();
  // Queued before the click, since the export asks for its file while the click is being handled.
  win.SaveDialogAnswers.push_back(dir.File("x.txt"));
  exportBtn->click();
  EXPECT_EQ(path->toolTip(), QString::fromStdString("Export Location: " + dir.File("x.txt")));
  EXPECT_EQ(win.Texts(), std::vector<std::string>{"The export completed succesfully"});
}

// A long export path is elided in the middle; the dialog keeps its width and
// its buttons stay inside it.
TEST(ExportDialogGui, LongPathKeepsTheDialogsWidth) {
  FakeWindow win;
  TDasmGrid grid;
  TfrmExport logic(grid, win, [] { return TCodeRange{0x11000, 16}; });
  std::unique_ptr<QDialog> dlg(CreateExportDialog(nullptr, logic));
  dlg->show();
  // The width is measured on the laid-out dialog, so it has to be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  const int width = dlg->width();
  auto* path = dlg->findChild<QLabel*>("lblPath");
  auto* exportBtn = dlg->findChild<QPushButton*>("btnExport");
  auto* cancelBtn = dlg->findChild<QPushButton*>("btnCancel");
  ASSERT_TRUE(path && exportBtn && cancelBtn);

  TempDir dir;
  // Two folder names of 120 characters make the path far wider than the label, while each name
  // stays below the usual limit of 255.
  const std::string folder = dir.File(std::string(120, 'd') + "/" + std::string(120, 'e'));
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/listing.txt";
  win.SaveDialogAnswers.push_back(file);
  exportBtn->click();
  ASSERT_EQ(win.Texts(), std::vector<std::string>{"The export completed succesfully"});
  // A changed label text asks for a new layout through an event. It has to be processed, or the
  // old width would be compared with itself.
  QCoreApplication::processEvents();

  EXPECT_EQ(dlg->width(), width);
  // The tool tip keeps the path in full, while the label shows its beginning, an ellipsis and the
  // file name.
  EXPECT_EQ(path->toolTip(), QString::fromStdString("Export Location: " + file));
  EXPECT_TRUE(path->text().startsWith("Export Location: /")) << path->text().toStdString();
  EXPECT_TRUE(path->text().endsWith("/listing.txt")) << path->text().toStdString();
  EXPECT_TRUE(path->text().contains(QChar(0x2026)));
  EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->contentsRect().width());
  for (QWidget* button : {static_cast<QWidget*>(exportBtn), static_cast<QWidget*>(cancelBtn)})
    EXPECT_TRUE(dlg->rect().contains(button->geometry())) << button->objectName().toStdString();
}

// The Assemble and Go To prompts edit in the listing's font; every prompt is
// wide enough for its title beside the title bar's buttons.
TEST_F(NavGui, PromptsShowCodeInTheListingsFontAndFitTheirTitles) {
  Win.Frm().FormShow(WriteArm(Dir, 40));
  Win.DasmView()->selectRow(3);
  // Holds what is read from a prompt while it is open, since the dialog is gone by the time the
  // values are compared.
  struct Seen {
    QString Title;
    QFont Font;
    int Width = 0;
  };
  std::vector<Seen> seen;
  auto look = [&](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    seen.push_back({w->windowTitle(), edit->font(), w->width()});
    // Rejecting ends the command at its prompt: nothing is assembled, no row is selected and no
    // upload starts.
    qobject_cast<QDialog*>(w)->reject();
  };
  QTemporaryDir config;
  // Points lookups of the user's configuration folder to an empty one, so that settings stored on
  // the machine do not shape the prompts.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  // One handler for each of the three actions below. A further dialog would be reported as
  // unexpected.
  AnswerModals({look, look, look});
  for (int action : {actAssembleCMD, actGoToAddress, actUpload}) Win.Action(action)->trigger();
  qunsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(seen.size(), 3u);
  const QFont listing = Win.DasmView()->font();
  EXPECT_EQ(seen[0].Title, "Assemble");
  EXPECT_EQ(seen[1].Title, "Goto Address");
  EXPECT_EQ(seen[2].Title, "Upload EXE to Pocket PC and Execute...");
  // The first two entries are the Assemble and Go To prompts, as the titles above confirm.
  for (int i : {0, 1}) {
    EXPECT_EQ(seen[i].Font.family(), listing.family()) << i;
    EXPECT_TRUE(Monospaced(seen[i].Font)) << i;
  }
  EXPECT_FALSE(Monospaced(seen[2].Font)) << "a path is text";
  for (const Seen& s : seen) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The title and room for an icon and three buttons of a title bar.
    EXPECT_GE(s.Width, QFontMetrics(bold).horizontalAdvance(s.Title) + 100) << s.Title.toStdString();
  }
}

// A box that the start-up open shows comes up over the main window once the
// window is on screen, centred on it.
TEST(StartUpGui, BoxOfTheStartUpOpenIsCentredOnTheShownWindow) {
  TempDir dir;
  {
    TRecordingWindow early;
    early.Record = true;
    // Asked for before show(). The missing file makes the open visible as an error box, so an
    // empty Recorded means that the open has not run yet.
    early.StartWhenShown(dir.File("missing.exe"));
    // Every event queued so far runs; a start that did not wait for the
    // window would be among them.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(early.Recorded.empty()) << "nothing before the window is on screen";
    early.show();
    // Well before the fallback for a platform that never says.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !early.Recorded.empty(); }, 1000));
    EXPECT_EQ(early.Recorded[0].Kind, "error");
    early.close();
  }
  // This window does not record, so the same error comes up as a real box whose position can be
  // measured.
  TRecordingWindow win;
  win.move(40, 30);
  win.show();
  win.StartWhenShown(dir.File("missing.exe"));
  bool exposed = false;
  QPoint boxCentre, windowCentre;
  QString text;
  AnswerModals({[&](QWidget* w) {
    // The positions are taken inside the handler, because the box can be measured only while it is
    // open.
    exposed = win.windowHandle() && win.windowHandle()->isExposed();
    boxCentre = w->frameGeometry().center();
    windowCentre = win.frameGeometry().center();
    text = qobject_cast<QMessageBox*>(w)->text();
    qobject_cast<QDialog*>(w)->accept();
  }});
  // Waiting runs the event loop in which the open, the box and the handler all take place. The
  // text is set by the handler and so doubles as the sign that it ran.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 5000));
  EXPECT_TRUE(text.endsWith("could not be opened.")) << text.toStdString();
  EXPECT_TRUE(exposed);
  EXPECT_LE((boxCentre - windowCentre).manhattanLength(), 4);
  win.close();
}

// Text typed in the window is the locale's text: the cell, the view, the
// search and the export see the characters typed, not "?".
TEST_F(NavGui, TypedTextReachesTheCellTheSearchAndTheExportAsTyped) {
  Win.Frm().FormShow(WriteArm(Dir, 50));
  TfrmMain& frm = Win.Frm();
  frm.Doc().Grid().SetRow(7);
  Win.CurrentRowChanged();
  const QString typed = QString::fromUtf8("Привет, мир – «ok» €");
  // The grid holds 8-bit text, so the cell and the exported file are compared with these bytes,
  // while the view is compared with the QString.
  const std::string bytes = typed.toUtf8().toStdString();

  // A lone surrogate has no 8-bit form: the error, then the prompt again with it.
  QString again;
  // One action brings up three dialogs: the prompt, the error for text that cannot be converted,
  // and the prompt again.
  AnswerModals({[](QWidget* w) {
                  auto* in = qobject_cast<QInputDialog*>(w);
                  ASSERT_NE(in, nullptr);
                  in->setTextValue(QString(QChar(0xD800)) + "x");
                  in->accept();
                },
                [](QWidget* w) {
                  auto* box = qobject_cast<QMessageBox*>(w);
                  ASSERT_NE(box, nullptr);
                  EXPECT_EQ(box->text().toStdString(), plat::kMsgNotLocaleText);
                  box->accept();
                },
                [&](QWidget* w) {
                  auto* in = qobject_cast<QInputDialog*>(w);
                  ASSERT_NE(in, nullptr);
                  again = in->textValue();
                  in->setTextValue(typed);
                  in->accept();
                }});
  Win.Action(actAddComment)->trigger();
  // The refused text is offered again, so the user can correct it without typing it anew.
  EXPECT_EQ(again, QString(QChar(0xD800)) + "x");
  EXPECT_EQ(frm.Doc().Grid().Cell(3, 7), bytes);
  EXPECT_EQ(Win.Listing()->CellText(7, 3), typed);

  // Moved away from row 7, so that the search has to find the row and cannot pass by staying where
  // it is.
  frm.Doc().Grid().SetRow(1);
  Win.CurrentRowChanged();
  Win.Action(actSearch)->trigger();
  auto* dlg = Win.findChild<QDialog*>("frmSearch");
  ASSERT_NE(dlg, nullptr);
  dlg->findChild<QLineEdit*>("edtSearch")->setText(QString::fromUtf8("мир"));
  QTest::mouseClick(dlg->findChild<QPushButton*>("btnSearch"), Qt::LeftButton);
  EXPECT_EQ(frm.Doc().Grid().Row(), 7);
  dlg->close();

  // The export's writer, as the dialog runs it (without its closing box).
  const std::string out = Dir.File("out.txt");
  // Opened in binary mode so that the line ends written, carriage return and line feed, reach the
  // file unchanged on any platform.
  std::FILE* f = std::fopen(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The first and last row are both 7 and the range includes its ends, so one row follows the
  // heading line, its four columns separated by tabs.
  EXPECT_TRUE(WriteListing(frm.Doc().Grid(), TExportFormat::Text, 7, 7, f));
  std::fclose(f);
  const auto written = pebuild::ReadBytes(out);
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "File exported by Quenfit BETA 0.4\r\n" + frm.Doc().Grid().Cell(0, 7) + "\t" + frm.Doc().Grid().Cell(1, 7) +
                "\t" + frm.Doc().Grid().Cell(2, 7) + "\t" + bytes + "\r\n");
}

// The real save prompt of an HTML export after a text export: the same folder
// and name, with the HTML extension, in the prompt's name field.
TEST_F(NavGui, HtmlSavePromptOffersTheTextExportsNameAsHtml) {
  Win.Frm().FormShow(WriteArm(Dir, 8));
  ASSERT_NE(Win.Frm().ExportForm(), nullptr);
  TfrmExport& logic = *Win.Frm().ExportForm();
  // The two flags are separate members. Without the dialog's radio buttons to keep them opposite,
  // the test sets both.
  logic.radTextFile = true;
  logic.radHTML = false;
  const QString text = QString::fromStdString(Dir.File("listing.txt"));
  AnswerModals({[&](QWidget* w) {
                  auto* files = qobject_cast<QFileDialog*>(w);
                  ASSERT_NE(files, nullptr);
                  files->selectFile(text);
                  // QFileDialog declares accept() as protected, so it is called through the base
                  // class, where it is public.
                  static_cast<QDialog*>(files)->accept();
                },
                [](QWidget* w) { static_cast<QDialog*>(w)->accept(); }});  // "completed"
  logic.btnExportClick();
  ASSERT_TRUE(QFile::exists(text));

  logic.radTextFile = false;
  logic.radHTML = true;
  QString offered, folder, filter;
  AnswerModals({[&](QWidget* w) {
    auto* files = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(files, nullptr);
    // The object name of the name field in Qt's own file dialog.
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    offered = name->text();
    folder = files->directory().absolutePath();
    filter = files->selectedNameFilter();
    files->reject();
  }});
  logic.btnExportClick();
  // The name comes from the text export just made: listing.txt keeps its folder and stem and
  // changes its extension. This is why the first export has to complete before the second prompt
  // is opened.
  EXPECT_EQ(offered, "listing.html");
  EXPECT_EQ(folder, QString::fromStdString(Dir.Path()));
  EXPECT_EQ(filter, "HTML File");
}
