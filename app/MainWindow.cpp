/*
 * Builds the main window around the logic object frm_ and carries events between the two. User
 * input arrives through Qt actions, context menus, filtered events or drops and goes to frm_,
 * mostly by Execute or Command; methods such as HexChanged and ShowStatus redraw from the logic's
 * current state. Construction runs in a fixed order: actions, then the menus and tool bar that
 * share them, then the panels, then the logic's start-up and the dialogs. terminated_, set in
 * closeEvent, tells delayed handlers that the logic has been closed. Start-up work waits until the
 * window is on screen.
 */
#include "app/MainWindow.h"

#include "app/AnalysisWindows.h"
#include "app/ListWindows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include "app/Colours.h"
#include "app/DasmListing.h"
#include "app/DasmModel.h"
#include "app/Delegates.h"
#include "app/Dialogs.h"
#include "app/HexView.h"
#include "app/NameValueModel.h"
#include "app/QtText.h"
#include "app/ViewIcons.h"
#include "base/Branding.h"
#include "platform/Settings.h"
#include "workspace/About.h"
#include "workspace/ErrorHandler.h"
#include "workspace/ExportForm.h"
#include "workspace/SearchForm.h"

namespace {

using namespace colours;

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(
      QStringLiteral("QLabel { background: black; color: white; font-weight: bold; padding: 3px 4px; }"));
  return label;
}

}  // namespace

// frm_ is a member and exists before this body runs, so BuildActions can read names from it. The
// views are complete before FormCreate and LoadOptions run. The logic's three dialog objects are
// made next and handed over by AttachDialogs, and only then do the Qt dialogs wrap them.
TQtMainWindow::TQtMainWindow(QWidget* parent) : QMainWindow(parent), frm_(*this) {
  setWindowTitle(qtext::Latin(brand::kProgramTitle));
  setObjectName(QStringLiteral("frmMain"));

  BuildActions();
  BuildMenus();
  BuildToolBar();

  stack_ = new QStackedWidget(this);
  stack_->setObjectName(QStringLiteral("views"));
  QPalette dark = stack_->palette();
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::WindowText, Qt::white);
  stack_->setPalette(dark);
  stack_->setAutoFillBackground(true);

  pnlDebugger_ = BuildDebuggerPanel();
  pnlHeaders_ = BuildListPanel(qtext::WithoutAccelerators(QStringLiteral("Headers")), headersView_, headersModel_,
                               frm_.Doc().HeaderRows());
  pnlSections_ = BuildListPanel(qtext::WithoutAccelerators(QStringLiteral("Sections && Imports")), sectionsView_,
                                sectionsModel_, frm_.Doc().SectionRows());
  pnlHeaders_->setObjectName(QStringLiteral("pnlHeaders"));
  pnlSections_->setObjectName(QStringLiteral("pnlSections"));
  stack_->addWidget(pnlDebugger_);
  stack_->addWidget(pnlHeaders_);
  stack_->addWidget(pnlSections_);
  pnlHex_ = BuildHexPanel();
  stack_->addWidget(pnlHex_);
  stack_->setCurrentWidget(pnlDebugger_);
  setCentralWidget(stack_);
  BuildListMenus();
  BuildStatusBar();
  setAcceptDrops(true);

  resize(720, 520);

  // The main window first, then the three dialogs, in this order.
  frm_.FormCreate();
  frm_.LoadOptions();
  frmAbout_ = std::make_unique<TfrmAbout>(*this);
  // The code range is passed as a function, so it is read when the export form asks, for the file
  // open at that time.
  frmExport_ = std::make_unique<TfrmExport>(frm_.Doc().Grid(), *this, [this] { return frm_.Doc().CodeRange(); });
  frmSearch_ = std::make_unique<TfrmSearch>(frm_.Doc().Grid(), *this);
  frm_.AttachDialogs(frmAbout_.get(), frmExport_.get(), frmSearch_.get());
  aboutDlg_ = CreateAboutDialog(this, *frmAbout_);
  exportDlg_ = CreateExportDialog(this, *frmExport_);
  searchDlg_ = CreateSearchDialog(this, *frmSearch_);
  refsDlg_ = new TReferencesWindow(this, frm_);
  patchesDlg_ = new TPatchesWindow(this, frm_);
  // The enum value is the slot in analysisDlgs_, so the literal indices 0 to 2 used below and in
  // closeEvent rely on these three values.
  for (TAnalysisList l : {TAnalysisList::Functions, TAnalysisList::Strings, TAnalysisList::Imports})
    analysisDlgs_[static_cast<std::size_t>(l)] = new TAnalysisWindow(this, frm_, l);
  for (QDialog* d : std::initializer_list<QDialog*>{aboutDlg_, exportDlg_, searchDlg_, refsDlg_, patchesDlg_,
                                                    analysisDlgs_[0], analysisDlgs_[1], analysisDlgs_[2]})
    if (d) d->hide();
  // Esc in a list window closes it and returns to the listing.
  for (QDialog* d :
       std::initializer_list<QDialog*>{refsDlg_, patchesDlg_, analysisDlgs_[0], analysisDlgs_[1], analysisDlgs_[2]})
    connect(d, &QDialog::rejected, this, [this] {
      // rejected is also sent when closeEvent closes a visible list window; by then the main
      // window is ending and must not take the focus back.
      if (terminated_) return;
      activateWindow();
      raise();
      dasmView_->setFocus(Qt::OtherFocusReason);
    });
}

TQtMainWindow::~TQtMainWindow() {
  // The Qt dialogs refer to the logic objects: they go first.
  for (TAnalysisWindow* d : analysisDlgs_) delete d;
  delete patchesDlg_;
  delete refsDlg_;
  delete searchDlg_;
  delete exportDlg_;
  delete aboutDlg_;
  // So do the views: hiding them on the way out still asks the models for
  // texts, and the models read the logic, which members' destruction removes
  // before the widget's own.
  delete takeCentralWidget();
  // The override cursor belongs to the application, not the window, so one still set would outlive
  // it.
  if (waitCursor_) QApplication::restoreOverrideCursor();
}

// Puts a logic call under the general error handler; used by slots here that call a logic method
// directly instead of going through Execute.
void TQtMainWindow::Command(const std::function<void()>& command) { RunCommand(*this, command); }

// The index i ties the two sides together: entry i of the logic's action table, slot i of actions_
// and the number given to Execute are the same action. The act constants used by the menus index
// this array too.
void TQtMainWindow::BuildActions() {
  for (int i = 0; i < kActionCount; ++i) {
    auto* a = new QAction(this);
    a->setObjectName(qtext::Latin(frm_.Action(static_cast<std::size_t>(i)).Name));
    // Window-wide, so Space and ";" reach the action while the grid has focus.
    a->setShortcutContext(Qt::WindowShortcut);
    // Holding the key down runs the command once instead of repeating it.
    a->setAutoRepeat(false);
    actions_[static_cast<std::size_t>(i)] = a;
    // Attached to the window itself, so the shortcut works even for an action that no menu holds.
    addAction(a);
    ActionChanged(i);
    connect(a, &QAction::triggered, this, [this, i] {
      // The command may close the window, so terminated_ is read after it, not before.
      frm_.Execute(i);
      if (!terminated_) ActionChanged(i);  // Qt toggled a checkable one itself
    });
  }
}

// The menus hold the same QAction objects as the tool bar and the listing's context menu, so a
// change of text, check mark or enabled state shows in all those places at once.
void TQtMainWindow::BuildMenus() {
  auto act = [&](int i) { return actions_[static_cast<std::size_t>(i)]; };
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->addAction(act(actOpen));
  file->addAction(act(actOpenReadOnly));
  mnuRecent_ = file->addMenu(QStringLiteral("Open &Recent"));
  mnuRecent_->setObjectName(QStringLiteral("mnuRecent"));
  RecentFilesChanged();
  file->addAction(act(actExport));
  file->addAction(act(actPatches));
  file->addSeparator();
  file->addAction(act(actExit));
  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->addAction(act(actShowDasm));
  view->addAction(act(actShowHeaders));
  view->addAction(act(actShowSections));
  view->addAction(act(actShowHex));
  view->addSeparator();
  view->addAction(act(actFunctions));
  view->addAction(act(actStrings));
  view->addAction(act(actImports));
  view->addSeparator();
  view->addAction(act(actShowToolBar));
  QMenu* go = bar->addMenu(QStringLiteral("&GoTo"));
  go->addAction(act(actGoToAddress));
  go->addAction(act(actGoToEntry));
  go->addAction(act(actSearchNext));
  go->addAction(act(actSearch));
  go->addSeparator();
  go->addAction(act(actFollow));
  go->addAction(act(actBack));
  go->addAction(act(actForward));
  go->addAction(act(actReferences));
  go->addSeparator();
  go->addAction(act(actHexGoToOffset));
  go->addAction(act(actHexGoToAddress));
  bar->addMenu(QStringLiteral("&Upload"))->addAction(act(actUpload));
  QMenu* options = bar->addMenu(QStringLiteral("&Options"));
  options->addAction(act(actAddToExplorer));
  options->addAction(act(actFullDecoding));
  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->addAction(act(actAbout));
  help->addAction(act(actHelp));

  mnuDasm_ = new QMenu(this);
  mnuDasm_->setObjectName(QStringLiteral("mnuDasm"));
  mnuDasm_->addAction(act(actAssembleCMD));
  mnuDasm_->addAction(act(actGoToAddress));
  mnuDasm_->addAction(act(actSearchNext));
  mnuDasm_->addAction(act(actAddComment));
  mnuDasm_->addAction(act(actRename));
  mnuDasm_->addAction(act(actFollow));
  mnuDasm_->addAction(act(actReferences));
  mnuDasm_->addSeparator();
  mnuDasm_->addAction(act(actCopy));
  mnuDasm_->addAction(act(actCopyAddress));
  mnuDasm_->addAction(act(actCopyBytes));
  mnuDasm_->addSeparator();
  mnuDasm_->addAction(act(actExport));
  mnuDasm_->addAction(act(actUpload));
  mnuDasm_->addAction(act(actRevert));
  mnuDasm_->addAction(act(actRedo));
}

void TQtMainWindow::BuildToolBar() {
  toolBar_ = new QToolBar(QStringLiteral("ControlBar1"), this);
  // saveState and restoreState find a tool bar by its object name, so changing the name loses the
  // stored state.
  toolBar_->setObjectName(QStringLiteral("ControlBar1"));
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  // Qt's own ways to hide the bar, its context menu and the toggle entry, are switched off, which
  // leaves actShowToolBar as the switch.
  toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolBar_->toggleViewAction()->setVisible(false);
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolBar_->setIconSize(QSize(20, 20));
  const struct {
    int action;
    TPanel panel;
    const char* name;
  } buttons[] = {{actShowDasm, TPanel::Debugger, "btnDebugger"},
                 {actShowHeaders, TPanel::Headers, "btnHeaders"},
                 {actShowSections, TPanel::Sections, "btnSections"}};
  for (const auto& b : buttons) {
    QAction* a = actions_[static_cast<std::size_t>(b.action)];
    a->setIcon(ViewIcon(b.panel));
    toolBar_->addAction(a);
    if (QWidget* w = toolBar_->widgetForAction(a)) w->setObjectName(qtext::Latin(b.name));
  }
  addToolBar(Qt::TopToolBarArea, toolBar_);
}

QWidget* TQtMainWindow::BuildHexPanel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("pnlHex"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* status = new QLabel(panel);
  status->setObjectName(QStringLiteral("lblHexStatus"));
  // The label is made first because the view's constructor already calls Refresh, which writes to
  // it.
  hexView_ = new THexView(frm_, status, panel);
  layout->addWidget(hexView_, 1);
  layout->addWidget(status);
  auto* menu = new QMenu(hexView_);
  menu->setObjectName(QStringLiteral("mnuHex"));
  for (int i : {actHexOverwrite, actHexGoToOffset, actHexGoToAddress, actRevert, actRedo})
    menu->addAction(actions_[static_cast<std::size_t>(i)]);
  hexView_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the position in viewport coordinates, so the viewport, not the view,
  // maps it to the screen; the listing and the list panels do the same.
  connect(hexView_, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& pos) { menu->exec(hexView_->viewport()->mapToGlobal(pos)); });
  return panel;
}

void TQtMainWindow::HexChanged() {
  if (hexView_) hexView_->Refresh();
}

QWidget* TQtMainWindow::BuildDebuggerPanel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("pnlDebugger"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  const int rowHeight = QFontMetrics(mono).height() + 1;

  listing_ = new TDasmListing(frm_.Doc().Grid());
  // The model counts listing rows from 0, while grid row 0 holds the column titles, so the row
  // goes up by one: the first listing row asks about grid row 1.
  listing_->Model()->Patched = [this](int listingRow) { return frm_.RowPatchedSinceOpen(listingRow + 1); };
  dasmView_ = listing_->View();
  dasmView_->setObjectName(QStringLiteral("lsvDasm"));
  dasmView_->setFont(mono);
  QFont bold = mono;
  bold.setBold(true);
  listing_->Model()->Bold = bold;
  listing_->Model()->FunctionStart = [this](int row) { return frm_.RowFunctionStart(row); };
  dasmView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dasmView_->setSelectionMode(QAbstractItemView::SingleSelection);
  dasmView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dasmView_->setTabKeyNavigation(false);
  dasmView_->setShowGrid(false);
  dasmView_->setWordWrap(false);
  dasmView_->setCornerButtonEnabled(false);
  dasmView_->setItemDelegate(new TGridDelegate(dasmView_));
  dasmView_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // On the listing as a whole, so that its scroll bar is drawn as the view's own was.
  listing_->setStyleSheet(QStringLiteral("QTableView { background: %1; color: black; selection-background-color: %2;"
                                         " selection-color: white; border: none; }"
                                         "QHeaderView { background: %3; }"
                                         "QHeaderView::section { background: %3; color: black; border: none;"
                                         " border-right: 2px solid %4; padding: 0px 3px; }")
                              .arg(Css(kCream), Css(kNavy), Css(kSilver), Css(kGridLine)));
  QHeaderView* vh = dasmView_->verticalHeader();
  vh->setSectionResizeMode(QHeaderView::Fixed);
  // Lowered so that a larger minimum from the style cannot hold the rows above rowHeight.
  vh->setMinimumSectionSize(1);
  vh->setDefaultSectionSize(rowHeight);
  vh->hide();
  QHeaderView* hh = dasmView_->horizontalHeader();
  hh->setFont(mono);
  hh->setSectionsClickable(false);
  hh->setHighlightSections(false);
  hh->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  hh->setSectionResizeMode(QHeaderView::Interactive);
  hh->setStretchLastSection(false);
  hh->setMinimumSectionSize(8);
  hh->setFixedHeight(rowHeight + 3);

  // The columns exist only from here on; a width set before the model would have no column to act
  // on.
  dasmView_->setModel(listing_->Model());
  // Offset and byte code as wide as their hex digits (nine for an address
  // past 32 bits), the comment room for a short sentence; the Disassembly
  // column takes the rest of the window.
  const QFontMetrics cells(mono);
  // Example: with characters 7 pixels wide the margin is 8 + 7 = 15, the offset column 9 * 7 + 15
  // = 78 and the comment column 7 * 32 + 15 = 239. The first two columns also never start narrower
  // than their header's size hint.
  const int margin = 2 * 3 + 2 + cells.averageCharWidth();
  dasmView_->setColumnWidth(
      0, std::max(cells.horizontalAdvance(QStringLiteral("000000000")) + margin, hh->sectionSizeHint(0)));
  dasmView_->setColumnWidth(
      1, std::max(cells.horizontalAdvance(QStringLiteral("00000000")) + margin, hh->sectionSizeHint(1)));
  dasmView_->setColumnWidth(3, cells.averageCharWidth() * 32 + margin);
  // Comes last, as it gives column 2 what the other three leave.
  listing_->FillWidth();

  connect(listing_, &TDasmListing::RowChosen, this, [this](int gridRow) {
    // The grid's row is set at once, because commands such as actFollow start from it; the status
    // text follows from the event loop, so a quick run of rows redraws it once.
    frm_.Doc().Grid().SetRow(gridRow);
    StatusSoon();
  });
  dasmView_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(dasmView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { mnuDasm_->exec(dasmView_->viewport()->mapToGlobal(pos)); });
  // For the wheel handling in eventFilter. The application-wide filter below sees the viewport's
  // events first; one it consumes stops there, so a notch is not counted twice.
  dasmView_->viewport()->installEventFilter(this);
  // Every widget's key presses, to give the listing's keys their one meaning.
  qApp->installEventFilter(this);
  // A double-click on a row follows its branch, as Return does; queued, so
  // the view has finished with the click before the selection moves.
  connect(
      listing_, &TDasmListing::RowDoubleClicked, this,
      [this](int gridRow) {
        if (terminated_) return;
        frm_.Doc().Grid().SetRow(gridRow);
        frm_.Execute(actFollow);
      },
      Qt::QueuedConnection);

  gauge_ = new QProgressBar;
  gauge_->setObjectName(QStringLiteral("Gauge"));
  gauge_->setRange(0, kGaugeMax);
  gauge_->setValue(0);
  gauge_->setTextVisible(true);
  gauge_->setFormat(QStringLiteral("%p%"));
  gauge_->setAlignment(Qt::AlignCenter);
  gauge_->setFixedHeight(15);
  gauge_->hide();

  memo_ = new QPlainTextEdit;
  memo_->setObjectName(QStringLiteral("mmDebugInfo"));
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Long lines wrap: each line's start stays in sight.
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; }").arg(Css(kCream), Css(kNavy)));

  auto* bottom = new QWidget;
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->setSpacing(0);
  bottomLayout->addWidget(gauge_);
  bottomLayout->addWidget(memo_, 1);

  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  splitter->setHandleWidth(3);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(listing_);
  splitter->addWidget(bottom);
  // When the window grows, the listing takes the extra height and the lower part keeps its size.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  // Room for the three start-up lines in this font, and never under 47 pixels.
  const QFontMetrics memoMetrics(memo_->font());
  // With 15 pixels a line, no frame and a document margin of 4 this is 45 + 0 + 8 + 4 = 57. With
  // 11 pixels a line the sum is 45, and the floor of 47 holds.
  const int memoHeight = std::max(
      47, 3 * memoMetrics.lineSpacing() + 2 * memo_->frameWidth() + 2 * int(memo_->document()->documentMargin()) + 4);
  memo_->setMinimumHeight(memoHeight);
  splitter->setSizes({400, memoHeight});
  layout->addWidget(splitter);
  return panel;
}

// view and model are output parameters: the constructor passes its own members, and both are set
// before this returns. The model is a child of its view and goes with it.
QWidget* TQtMainWindow::BuildListPanel(const QString& heading, QTableView*& view, TNameValueModel*& model,
                                       const TNameValueRows& rows) {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Heading(heading, panel));

  view = new QTableView;
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(true);
  view->setWordWrap(false);
  view->setMouseTracking(true);  // hot tracking
  view->setItemDelegate(new TPlainDelegate(view));
  view->setStyleSheet(QStringLiteral("QTableView { background: %1; color: %2; gridline-color: %3;"
                                     " selection-background-color: %2; selection-color: white; border: none; }"
                                     "QTableView::item:hover:!selected { background: %4; }")
                          .arg(Css(kCream), Css(kNavy), Css(kSilver), Css(kHover)));
  QHeaderView* vh = view->verticalHeader();
  vh->hide();
  vh->setSectionResizeMode(QHeaderView::Fixed);
  vh->setDefaultSectionSize(view->fontMetrics().height() + 4);
  model = new TNameValueModel(rows, view);
  view->setModel(model);
  QHeaderView* hh = view->horizontalHeader();
  hh->setSectionsClickable(false);
  hh->setHighlightSections(false);
  hh->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  hh->setStretchLastSection(true);
  view->setColumnWidth(0, 150);
  view->setColumnWidth(1, 100);
  layout->addWidget(view, 1);
  return panel;
}

// The two menus differ only in their name, their view and the two logic methods they call, so
// those methods come in as member pointers. The slots capture them, the menu and the view by
// value, because build's own variables are gone by the time of a click.
void TQtMainWindow::BuildListMenus() {
  auto build = [this](QTableView* view, const char* name, void (TfrmMain::*copy)(), void (TfrmMain::*decimal)()) {
    auto* menu = new QMenu(this);
    menu->setObjectName(qtext::Latin(name));
    QAction* a = menu->addAction(QStringLiteral("&Copy Value"));
    connect(a, &QAction::triggered, this, [this, copy] { Command([this, copy] { (frm_.*copy)(); }); });
    QAction* d = menu->addAction(QStringLiteral("Copy Value as &Decimal"));
    connect(d, &QAction::triggered, this, [this, decimal] { Command([this, decimal] { (frm_.*decimal)(); }); });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [menu, view](const QPoint& pos) { menu->exec(view->viewport()->mapToGlobal(pos)); });
    return menu;
  };
  mnuHeaders_ = build(headersView_, "mnuHeaders", &TfrmMain::CopyValue1Click, &TfrmMain::CopyValueasDecimal1Click);
  mnuSections_ =
      build(sectionsView_, "mnuSections", &TfrmMain::mnuSectionCopyClick, &TfrmMain::CopyValueasDecimal2Click);
}

// ---- events into the logic

void TQtMainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  // The order here must match the texts array in ShowStatus: label i shows text i.
  const char* names[kStatusFieldCount] = {"stAddress", "stOffset",  "stSection", "stFunction",
                                          "stRows",    "stDecoder", "stState"};
  for (int i = 0; i < kStatusFieldCount; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(qtext::Latin(names[i]));
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(4, 0, 4, 0);
    bar->addPermanentWidget(label);
    statusFields_[static_cast<std::size_t>(i)] = label;
  }
  ShowStatus();
}

// Joins many requests into one update: the first sets the flag and starts a zero timer, later ones
// return until it fires. Ten row changes within one event pass redraw the status once.
void TQtMainWindow::StatusSoon() {
  if (statusPending_) return;
  statusPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before ShowStatus, so a request made during the update starts a new timer instead of
    // being lost.
    statusPending_ = false;
    if (!terminated_) ShowStatus();
  });
}

void TQtMainWindow::ShowStatus() {
  // Held in a local, because texts keeps pointers into it.
  const TfrmMain::TStatusFields f = frm_.StatusFields();
  const std::string* texts[kStatusFieldCount] = {&f.Address, &f.Offset,  &f.Section, &f.Function,
                                                 &f.Rows,    &f.Decoder, &f.State};
  for (int i = 0; i < kStatusFieldCount; ++i) {
    QLabel* label = statusFields_[static_cast<std::size_t>(i)];
    const QString text = qtext::WindowText(*texts[i]);
    if (label->text() != text) label->setText(text);
    // An empty field takes no room (the function field until functions are known).
    label->setVisible(!text.isEmpty());
  }
  FitCommentColumn();
}

// The Comment column wide enough for the longest comment of the file (up to
// half the listing), once per file and whenever the comments change; it
// never narrows a width the user chose.
void TQtMainWindow::FitCommentColumn() {
  // The file's serial, the number of comments and their total length form a key that is cheap to
  // build, as this runs on each status update. The slower measuring with font metrics happens only
  // when the key differs from the last one.
  std::size_t length = 0;
  for (const auto& [address, text] : frm_.Doc().Notes().Comments()) length += text.size();
  const auto key = std::tuple{frm_.Doc().OpenSerial(), frm_.Doc().Notes().Comments().size(), length};
  if (key == commentsFitted_) return;
  commentsFitted_ = key;
  const QFontMetrics fm(dasmView_->font());
  int widest = 0;
  for (const auto& [address, text] : frm_.Doc().Notes().Comments())
    widest = std::max(widest, fm.horizontalAdvance(qtext::WindowText(text)));
  const int margin = 2 * 3 + 2 + fm.averageCharWidth();
  // With a widest comment of 300, a margin of 15 and a viewport of 700, the smaller of 315 and 350
  // is 315; in a viewport of 500 the cap gives 250.
  const int want = std::min(widest + margin, dasmView_->viewport()->width() / 2);
  if (want > dasmView_->columnWidth(3)) dasmView_->setColumnWidth(3, want);
}

// ---- placement

namespace {
const std::string kWindowKey = std::string(brand::kSettingsKey) + "Window\\";

// Binary values are kept as Base64 text, since the store takes strings. A value not found gives an
// empty array, which RestorePlacement takes as nothing to restore.
QByteArray StoredBytes(const char* name) {
  std::string value;
  if (!plat::ReadUserString(kWindowKey, name, value)) return {};
  return QByteArray::fromBase64(QByteArray::fromStdString(value));
}
void StoreBytes(const char* name, const QByteArray& bytes) {
  plat::WriteUserString(kWindowKey, name, bytes.toBase64().toStdString());
}
}  // namespace

// Sets placementKept_ even when nothing is stored yet. closeEvent saves the placement only with
// this flag set, so a window that was never placed from the settings does not overwrite them.
void TQtMainWindow::RestorePlacement() {
  placementKept_ = true;
  if (const QByteArray g = StoredBytes("Geometry"); !g.isEmpty()) restoreGeometry(g);
  if (const QByteArray st = StoredBytes("State"); !st.isEmpty()) restoreState(st);
  if (const QByteArray c = StoredBytes("Columns"); !c.isEmpty()) {
    QHeaderView* hh = dasmView_->horizontalHeader();
    const QList<int> widths = [&] {
      QList<int> w;
      // A part that is no number becomes 0, which falls under the minimum section size in the
      // check below and leaves that column alone.
      for (const QByteArray& part : c.split(',')) w << part.toInt();
      return w;
    }();
    // With "80,90,300,240" columns 0, 1 and 3 become 80, 90 and 240; column 2 is passed over
    // because FillWidth gives it the rest. A shorter list sets just the columns it covers.
    for (int col = 0; col < std::min<int>(int(widths.size()), hh->count()); ++col)
      if (col != 2 && widths[col] >= hh->minimumSectionSize() && widths[col] < 4000)
        hh->resizeSection(col, widths[col]);
    listing_->FillWidth();
  }
  // restoreState may have hidden or shown the bar without the logic knowing, so the check mark is
  // set from the bar itself.
  frm_.SetActionChecked(actShowToolBar, ToolBarVisible());
}

void TQtMainWindow::SavePlacement() {
  StoreBytes("Geometry", saveGeometry());
  StoreBytes("State", saveState());
  QByteArray widths;
  QHeaderView* hh = dasmView_->horizontalHeader();
  // Column 2 is written too, though not applied on restore, so that each width stays at its
  // column's place in the list.
  for (int col = 0; col < hh->count(); ++col) widths += (col ? "," : "") + QByteArray::number(hh->sectionSize(col));
  StoreBytes("Columns", widths);
}

// ---- a file dropped on the window

namespace {
// The one local file of a drop; "" for anything else.
QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  // A folder is a local path as well; isFile refuses it.
  return QFileInfo(path).isFile() ? path : QString();
}
}  // namespace

void TQtMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // The action's state is asked too, so that a drop is not offered while the logic has Open
  // disabled.
  if (!DroppedFile(event->mimeData()).isEmpty() && frm_.Action(actOpen).Enabled)
    event->acceptProposedAction();
  else
    event->ignore();
}

void TQtMainWindow::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // After the drop has ended: the Open runs its own event passes.
  QTimer::singleShot(0, this, [this, file = qtext::FromPath(path)] {
    // The path was copied into this slot, as the drop event and its data are gone by the time it
    // runs.
    if (!terminated_) Command([&] { frm_.OpenFile(file); });
  });
}

// Tells eventFilter which key presses belong to the listing: plain keys, and Ctrl+Z and Ctrl+Y,
// that match a one-step shortcut in actions_. Any other combination with Ctrl or Alt is refused
// and takes its usual course, so a text field keeps its own Ctrl+C.
bool TQtMainWindow::IsListingKey(const QKeyEvent& key) const {
  // Shift is dropped here and from the shortcut below, since some keyboards need it to type a
  // character such as ";". The keypad flag goes too, so a digit matches from either block.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (key.key() >= Qt::Key_F1 && key.key() <= Qt::Key_F35) return false;  // no field types these
  // Undo and Redo Assemble: the memo's own undo keys.
  const bool ctrlZ = mods == Qt::ControlModifier && (key.key() == Qt::Key_Z || key.key() == Qt::Key_Y);
  if (mods != Qt::NoModifier && !ctrlZ) return false;
  for (const QAction* a : actions_) {
    if (!a) continue;
    for (const QKeySequence& k : a->shortcuts()) {
      if (k.count() != 1) continue;
      const Qt::KeyboardModifiers want = k[0].keyboardModifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
      if (k[0].key() == key.key() && want == mods) return true;
    }
  }
  return false;
}

// Three paths lead to RunStart: a zero timer if the window is already exposed or has no handle,
// the Expose event seen by eventFilter, and the two-second timer. startPending_ lets the first of
// them through and turns the rest into no-ops.
void TQtMainWindow::StartWhenShown(const std::string& firstArg) {
  startArg_ = firstArg;
  startPending_ = true;
  if (!windowHandle()) create();  // to watch it from before it is shown
  QWindow* handle = windowHandle();
  if (!handle || handle->isExposed()) {
    QTimer::singleShot(0, this, &TQtMainWindow::RunStart);
    return;
  }
  handle->installEventFilter(this);
  // A platform that never reports the window on screen still starts.
  QTimer::singleShot(2000, this, &TQtMainWindow::RunStart);
}

// From inside the event loop, so that a listing fill started here can let
// events run and the window paints while it grows.
void TQtMainWindow::RunStart() {
  // Later Expose events still come in through the application-wide filter and call this again; the
  // test ends those calls.
  if (!startPending_) return;
  startPending_ = false;
  if (QWindow* handle = windowHandle()) handle->removeEventFilter(this);
  frm_.FormShow(startArg_);
}

bool TQtMainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Before a key becomes a shortcut, its widget is asked whether it wants it.
  // In the main window the listing's keys are the listing's, whatever has
  // the focus (the memo would take Ctrl+Z and Space); in any other window (a
  // dialog, the search dialog above all, or a menu) they keep their meaning
  // there and never reach the listing.
  if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
      IsListingKey(*static_cast<QKeyEvent*>(event))) {
    // For a ShortcutOverride, ignore lets Qt go on and fire the shortcut, while accept turns the
    // key into an ordinary press for the widget. Space in the memo thus reaches the listing's
    // action, but in the search dialog it types a space. Returning true keeps the widget from
    // changing the answer.
    if (static_cast<QWidget*>(watched)->window() == this)
      event->ignore();
    else
      event->accept();
    return true;
  }
  // Expose is also sent when the window stops being visible, hence the isExposed test. The timer
  // lets this event finish, so the window can paint before the start-up work begins.
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
    QTimer::singleShot(0, this, &TQtMainWindow::RunStart);
  if (event->type() == QEvent::Wheel && watched == dasmView_->viewport()) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int dy = wheel->angleDelta().y();
    if (dy == 0) return false;  // sideways: let the view scroll
    // Whole notches move the selection; the view never scrolls by itself.
    if ((wheelRest_ > 0) != (dy > 0)) wheelRest_ = 0;
    // Fine-grained wheels send parts of a notch, and 120 units make a whole one: three events of
    // 50 add up to 150, which is one step with 30 kept. A change of direction drops the remainder,
    // so it does not eat into the first turn back.
    wheelRest_ += dy;
    while (wheelRest_ >= 120) {
      wheelRest_ -= 120;
      Command([this] { frm_.lsvDasmMouseWheelUp(); });
    }
    while (wheelRest_ <= -120) {
      wheelRest_ += 120;
      Command([this] { frm_.lsvDasmMouseWheelDown(); });
    }
    event->accept();
    // Returned also while the sum is below a notch; otherwise the view would scroll on the partial
    // turn.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TQtMainWindow::changeEvent(QEvent* event) {
  // ActivationChange comes for losing activation too; isActiveWindow picks the gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !terminated_)
    Command([this] { frm_.RefreshNotes(); });
  QMainWindow::changeEvent(event);
}

void TQtMainWindow::closeEvent(QCloseEvent* event) {
  // The logic may refuse; at this point nothing has been saved or closed, so the window simply
  // stays open.
  if (!terminated_ && !frm_.FormCloseQuery()) {
    event->ignore();
    return;
  }
  if (!terminated_) {
    if (placementKept_) SavePlacement();
    frm_.FormClose();
    // Set before the dialogs are closed below: the list windows' rejected slot then returns at
    // once, and delayed work such as a pending status update, drop or double-click finds it set
    // and leaves the logic alone. A second close event skips the whole block.
    terminated_ = true;
  }
  for (QDialog* d : std::initializer_list<QDialog*>{searchDlg_, exportDlg_, aboutDlg_, refsDlg_, patchesDlg_,
                                                    analysisDlgs_[0], analysisDlgs_[1], analysisDlgs_[2]})
    if (d && d->isVisible()) d->close();
  event->accept();
}
