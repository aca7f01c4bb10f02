#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/DasmModel.h"
#include "app/Dialogs.h"
#include "app/NameValueModel.h"
#include "search_export/Export_U.h"
#include "search_export/Search_U.h"
#include "workspace/About_U.h"
#include "workspace/core/Branding.h"
#include "workspace/core/ErrorHandler.h"

namespace {

// The logic's texts are 8-bit. Cell texts are the file's bytes (Latin-1 here);
// window texts also carry paths, which on this platform are UTF-8, so those
// are read as UTF-8 when they are valid UTF-8.
QString Latin(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

QString WindowText(const std::string& s) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
  if (utf8.hasError()) return Latin(s);
  return text;
}

std::string FromPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString ToPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// "&&" shows a single "&"; a lone "&" only marks the accelerator.
QString WithoutAccelerators(const QString& caption) {
  QString out;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      if (i + 1 < caption.size() && caption[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// "Text File|*.txt|HTML File|*.html" as Qt name filters. The pattern part is
// hidden in the dialog (HideNameFilterDetails), so the user sees the label as
// written, even one like "Executable Files (*.exe,*.dll,*.app)".
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = Latin(filter).split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    out << parts[i] + QStringLiteral(" (") + patterns.simplified() + u')';
  }
  return out;
}

const QColor kCream(0xFF, 0xFB, 0xF0);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kGridLine(0x90, 0x90, 0x90);

// Pictures for the three view buttons, drawn here rather than shipped.
QIcon ViewIcon(TPanel panel) {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  switch (panel) {
    case TPanel::Debugger: {  // a listing: address column and code lines
      p.fillRect(2, 2, 16, 16, kCream);
      p.setPen(QColor(0x40, 0x40, 0x40));
      p.drawRect(2, 2, 15, 15);
      p.fillRect(3, 3, 14, 3, kSilver);
      for (int y = 8; y <= 15; y += 2) {
        p.fillRect(4, y, 4, 1, kNavy);
        p.fillRect(10, y, 2 + (y * 3) % 6, 1, Qt::black);
      }
      p.fillRect(3, 11, 14, 2, QColor(0x33, 0x66, 0xCC));
      break;
    }
    case TPanel::Headers: {  // a page with a header block on top
      p.setPen(QColor(0x40, 0x40, 0x40));
      p.setBrush(Qt::white);
      p.drawRect(4, 1, 12, 17);
      p.fillRect(5, 2, 11, 5, QColor(0x30, 0x80, 0x30));
      p.setPen(Qt::white);
      p.drawText(QRect(5, 1, 11, 7), Qt::AlignCenter, QStringLiteral("PE"));
      for (int y = 9; y <= 16; y += 2) p.fillRect(6, y, 8, 1, kNavy);
      break;
    }
    case TPanel::Sections: {  // stacked section blocks
      const QColor colours[] = {QColor(0xCC, 0x55, 0x33), QColor(0xDD, 0xAA, 0x22), QColor(0x33, 0x88, 0xCC)};
      p.setPen(QColor(0x30, 0x30, 0x30));
      for (int k = 0; k < 3; ++k) {
        p.setBrush(colours[k]);
        p.drawRect(2 + k * 2, 2 + k * 5, 13, 5);
      }
      break;
    }
  }
  return QIcon(pm);
}

// Only vertical lines between the listing's columns, and no focus frame.
class TGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);
    painter->fillRect(QRect(opt.rect.right() - 1, opt.rect.top(), 2, opt.rect.height()), kGridLine);
  }
};

class TPlainDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);
  }
};

// The listing view. Typing does not search it: a search over millions of
// rows that finds nothing would freeze the window.
class TDasmView : public QTableView {
 public:
  using QTableView::QTableView;
  void keyboardSearch(const QString&) override {}
};

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("QLabel { background: black; color: white; font-weight: bold; padding: 3px 4px; }"));
  return label;
}

}  // namespace

TQtMainWindow::TQtMainWindow(QWidget* parent) : QMainWindow(parent), frm_(*this) {
  setWindowTitle(QString::fromLatin1(brand::kProgramTitle));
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
  pnlHeaders_ = BuildListPanel(WithoutAccelerators(QStringLiteral("Headers")), headersView_, headersModel_,
                               frm_.lsvHeaders);
  pnlSections_ = BuildListPanel(WithoutAccelerators(QStringLiteral("Sections && Imports")), sectionsView_,
                                sectionsModel_, frm_.lsvSections);
  pnlHeaders_->setObjectName(QStringLiteral("pnlHeaders"));
  pnlSections_->setObjectName(QStringLiteral("pnlSections"));
  stack_->addWidget(pnlDebugger_);
  stack_->addWidget(pnlHeaders_);
  stack_->addWidget(pnlSections_);
  stack_->setCurrentWidget(pnlDebugger_);
  setCentralWidget(stack_);
  BuildListMenus();

  resize(720, 520);

  // The main window first, then the three dialogs, in this order.
  frm_.FormCreate();
  frmAbout_ = std::make_unique<TfrmAbout>(*this);
  frmExport_ = std::make_unique<TfrmExport>(frm_.lsvDasm, *this, [this] { return frm_.CodeRange(); });
  frmSearch_ = std::make_unique<TfrmSearch>(frm_.lsvDasm, *this);
  frm_.AttachDialogs(frmAbout_.get(), frmExport_.get(), frmSearch_.get());
  aboutDlg_ = CreateAboutDialog(this, *frmAbout_);
  exportDlg_ = CreateExportDialog(this, *frmExport_);
  searchDlg_ = CreateSearchDialog(this, *frmSearch_);
  for (QDialog* d : {aboutDlg_, exportDlg_, searchDlg_})
    if (d) d->hide();
}

TQtMainWindow::~TQtMainWindow() {
  // The Qt dialogs refer to the logic objects: they go first.
  delete searchDlg_;
  delete exportDlg_;
  delete aboutDlg_;
  // So do the views: hiding them on the way out still asks the models for
  // texts, and the models read the logic, which members' destruction removes
  // before the widget's own.
  delete takeCentralWidget();
  if (waitCursor_) QApplication::restoreOverrideCursor();
}

void TQtMainWindow::Command(const std::function<void()>& command) { RunCommand(*this, command); }

void TQtMainWindow::BuildActions() {
  for (int i = 0; i < kActionCount; ++i) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(frm_.Actions[static_cast<std::size_t>(i)].Name));
    // Window-wide, so Space and ";" reach the action while the grid has focus.
    a->setShortcutContext(Qt::WindowShortcut);
    a->setAutoRepeat(false);
    actions_[static_cast<std::size_t>(i)] = a;
    addAction(a);
    ActionChanged(i);
    connect(a, &QAction::triggered, this, [this, i] {
      frm_.Execute(i);
      if (!terminated_) ActionChanged(i);  // Qt toggled a checkable one itself
    });
  }
}

void TQtMainWindow::ActionChanged(int actionIndex) {
  if (actionIndex < 0 || actionIndex >= kActionCount) return;
  QAction* a = actions_[static_cast<std::size_t>(actionIndex)];
  if (!a) return;
  const TAction& t = frm_.Actions[static_cast<std::size_t>(actionIndex)];
  const QString caption = Latin(t.Caption);
  if (a->text() != caption) a->setText(caption);
  QList<QKeySequence> keys;
  if (!t.ShortCut.empty()) keys << QKeySequence(Latin(t.ShortCut), QKeySequence::PortableText);
  if (!t.SecondaryShortCut.empty()) keys << QKeySequence(Latin(t.SecondaryShortCut), QKeySequence::PortableText);
  if (a->shortcuts() != keys) a->setShortcuts(keys);
  const QString tip = t.Hint.empty() ? WithoutAccelerators(caption) : Latin(t.Hint);
  if (a->toolTip() != tip) a->setToolTip(tip);
  if (!t.Hint.empty() && a->statusTip() != tip) a->setStatusTip(tip);
  a->setCheckable(t.Checkable);
  if (t.Checkable) a->setChecked(t.Checked);
  a->setEnabled(t.Enabled);
}

void TQtMainWindow::BuildMenus() {
  auto act = [&](int i) { return actions_[static_cast<std::size_t>(i)]; };
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->addAction(act(actOpen));
  file->addAction(act(actExport));
  file->addSeparator();
  file->addAction(act(actExit));
  QMenu* view = bar->addMenu(QStringLiteral("View"));
  view->addAction(act(actShowDasm));
  view->addAction(act(actShowHeaders));
  view->addAction(act(actShowSections));
  view->addSeparator();
  view->addAction(act(actShowToolBar));
  QMenu* go = bar->addMenu(QStringLiteral("GoTo"));
  go->addAction(act(actGoToAddress));
  go->addAction(act(actSearchNext));
  go->addAction(act(actSearch));
  bar->addMenu(QStringLiteral("Upload"))->addAction(act(actUpload));
  bar->addMenu(QStringLiteral("Options"))->addAction(act(actAddToExplorer));
  QMenu* help = bar->addMenu(QStringLiteral("Help"));
  help->addAction(act(actAbout));
  help->addAction(act(actHelp));

  mnuDasm_ = new QMenu(this);
  mnuDasm_->setObjectName(QStringLiteral("mnuDasm"));
  mnuDasm_->addAction(act(actAssembleCMD));
  mnuDasm_->addAction(act(actGoToAddress));
  mnuDasm_->addAction(act(actSearchNext));
  mnuDasm_->addAction(act(actAddComment));
  mnuDasm_->addSeparator();
  mnuDasm_->addAction(act(actExport));
  mnuDasm_->addAction(act(actUpload));
  mnuDasm_->addAction(act(actRevert));
}

void TQtMainWindow::BuildToolBar() {
  toolBar_ = new QToolBar(QStringLiteral("ControlBar1"), this);
  toolBar_->setObjectName(QStringLiteral("ControlBar1"));
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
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
    if (QWidget* w = toolBar_->widgetForAction(a)) w->setObjectName(QString::fromLatin1(b.name));
  }
  addToolBar(Qt::TopToolBarArea, toolBar_);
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

  dasmView_ = new TDasmView;
  dasmView_->setObjectName(QStringLiteral("lsvDasm"));
  dasmView_->setFont(mono);
  dasmView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dasmView_->setSelectionMode(QAbstractItemView::SingleSelection);
  dasmView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dasmView_->setTabKeyNavigation(false);
  dasmView_->setShowGrid(false);
  dasmView_->setWordWrap(false);
  dasmView_->setCornerButtonEnabled(false);
  dasmView_->setItemDelegate(new TGridDelegate(dasmView_));
  dasmView_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  dasmView_->setStyleSheet(QStringLiteral(
      "QTableView { background: #FFFBF0; color: black; selection-background-color: #000080;"
      " selection-color: white; border: none; }"
      "QHeaderView { background: #C0C0C0; }"
      "QHeaderView::section { background: #C0C0C0; color: black; border: none;"
      " border-right: 2px solid #909090; padding: 0px 3px; }"));
  // Sizes before the model: at millions of rows every later change costs.
  QHeaderView* vh = dasmView_->verticalHeader();
  vh->setSectionResizeMode(QHeaderView::Fixed);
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

  dasmModel_ = new TDasmModel(frm_.lsvDasm, dasmView_);
  dasmView_->setModel(dasmModel_);
  // A little wider than 64, 64 and 152, so that the texts fit in this font
  // with room to spare, long operand lists included.
  const int widths[TDasmGrid::ColCount] = {70, 70, 200, 125};
  for (int c = 0; c < TDasmGrid::ColCount; ++c) dasmView_->setColumnWidth(c, widths[c]);

  connect(dasmView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (current.isValid()) OnDasmCurrentChanged(current.row());
          });
  dasmView_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(dasmView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { mnuDasm_->exec(dasmView_->viewport()->mapToGlobal(pos)); });
  dasmView_->viewport()->installEventFilter(this);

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
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #FFFBF0; color: #000080; border: none; }"));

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
  splitter->addWidget(dasmView_);
  splitter->addWidget(bottom);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  // Room for the three start-up lines in this font (47 pixels held three in
  // the original's smaller one).
  const QFontMetrics memoMetrics(memo_->font());
  const int memoHeight = std::max(47, 3 * memoMetrics.lineSpacing() + 2 * memo_->frameWidth() +
                                          2 * int(memo_->document()->documentMargin()) + 4);
  memo_->setMinimumHeight(memoHeight);
  splitter->setSizes({400, memoHeight});
  layout->addWidget(splitter);
  return panel;
}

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
  view->setStyleSheet(QStringLiteral(
      "QTableView { background: #FFFBF0; color: #000080; gridline-color: #C0C0C0;"
      " selection-background-color: #000080; selection-color: white; border: none; }"
      "QTableView::item:hover:!selected { background: #E8E0C8; }"));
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

void TQtMainWindow::BuildListMenus() {
  auto build = [this](QTableView* view, const char* name, void (TfrmMain::*copy)(), void (TfrmMain::*decimal)()) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::fromLatin1(name));
    QAction* a = menu->addAction(QStringLiteral("&Copy Value"));
    connect(a, &QAction::triggered, this, [this, copy] { Command([this, copy] { (frm_.*copy)(); }); });
    QAction* d = menu->addAction(QStringLiteral("Copy Value as &Decimal"));
    connect(d, &QAction::triggered, this, [this, decimal] { Command([this, decimal] { (frm_.*decimal)(); }); });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [menu, view](const QPoint& pos) { menu->exec(view->viewport()->mapToGlobal(pos)); });
    return menu;
  };
  mnuHeaders_ =
      build(headersView_, "mnuHeaders", &TfrmMain::CopyValue1Click, &TfrmMain::CopyValueasDecimal1Click);
  mnuSections_ =
      build(sectionsView_, "mnuSections", &TfrmMain::mnuSectionCopyClick, &TfrmMain::CopyValueasDecimal2Click);
}

// ---- memo

void TQtMainWindow::MemoClear() { memo_->clear(); }

void TQtMainWindow::MemoAppend(const std::string& line) {
  memo_->appendPlainText(WindowText(line));
  // The newest line is the one to read.
  memo_->moveCursor(QTextCursor::End);
  memo_->ensureCursorVisible();
}

void TQtMainWindow::MemoSetUpdating(bool suspended) {
  memo_->setUpdatesEnabled(!suspended);
  if (!suspended) memo_->viewport()->update();
}

// ---- header views

void TQtMainWindow::FitListColumns(QTableView* view) {
  // "Name" as wide as its texts but at most 150, "Value" at least 100.
  view->resizeColumnToContents(0);
  view->setColumnWidth(0, std::min(view->columnWidth(0), 150));
  view->resizeColumnToContents(1);
  view->setColumnWidth(1, std::max(view->columnWidth(1), 100));
}

void TQtMainWindow::ListChanged(TListView list) {
  QTableView* view = list == TListView::Headers ? headersView_ : sectionsView_;
  (list == TListView::Headers ? headersModel_ : sectionsModel_)->Reload();
  FitListColumns(view);
}

int TQtMainWindow::ListSelectedRow(TListView list) {
  QTableView* view = list == TListView::Headers ? headersView_ : sectionsView_;
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// ---- listing grid

void TQtMainWindow::GridRowCountChanged() {
  dasmModel_->RowCountChanged();
  SelectGridRow(false);
}

void TQtMainWindow::GridRowsChanged(int firstRow, int lastRow) { dasmModel_->RowsChanged(firstRow, lastRow); }

void TQtMainWindow::GridCurrentRowChanged() { SelectGridRow(true); }

void TQtMainWindow::SelectGridRow(bool scroll) {
  const int gridRow = frm_.lsvDasm.Row();
  const int modelRow = gridRow - 1;
  syncingGrid_ = true;
  QItemSelectionModel* sel = dasmView_->selectionModel();
  if (modelRow < 0 || modelRow >= dasmModel_->rowCount()) {
    // The header row (after a search backwards past the first row) is not a
    // model row: nothing is selected, the listing shows its top.
    sel->clear();
    if (scroll) dasmView_->scrollToTop();
  } else {
    const int col = std::max(sel->currentIndex().column(), 0);
    const QModelIndex index = dasmModel_->index(modelRow, col);
    if (sel->currentIndex() != index || !sel->isRowSelected(modelRow, QModelIndex()))
      sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll) dasmView_->scrollTo(index, QAbstractItemView::EnsureVisible);
  }
  syncingGrid_ = false;
}

void TQtMainWindow::OnDasmCurrentChanged(int modelRow) {
  if (syncingGrid_) return;
  frm_.lsvDasm.SetRow(modelRow + 1);
}

int TQtMainWindow::GridVisibleRows() {
  const int rowHeight = std::max(dasmView_->verticalHeader()->defaultSectionSize(), 1);
  return std::max(dasmView_->viewport()->height() / rowHeight, 0);
}

bool TQtMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && watched == dasmView_->viewport()) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int dy = wheel->angleDelta().y();
    if (dy == 0) return false;  // sideways: let the view scroll
    // Whole notches move the selection; the view never scrolls by itself.
    if ((wheelRest_ > 0) != (dy > 0)) wheelRest_ = 0;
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
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- gauge, caption, views, tool bar

void TQtMainWindow::ShowGauge() { gauge_->show(); }

void TQtMainWindow::SetGauge(int value) { gauge_->setValue(std::clamp(value, 0, kGaugeMax)); }

void TQtMainWindow::SetCaption(const std::string& caption) { setWindowTitle(WindowText(caption)); }

void TQtMainWindow::BringToFront(TPanel panel) {
  switch (panel) {
    case TPanel::Debugger:
      stack_->setCurrentWidget(pnlDebugger_);
      break;
    case TPanel::Headers:
      stack_->setCurrentWidget(pnlHeaders_);
      break;
    case TPanel::Sections:
      stack_->setCurrentWidget(pnlSections_);
      break;
  }
}

void TQtMainWindow::SetToolBarVisible(bool visible) { toolBar_->setVisible(visible); }

// isHidden, not isVisible: the answer must not depend on whether the window
// itself is on screen yet.
bool TQtMainWindow::ToolBarVisible() { return !toolBar_->isHidden(); }

// ---- file dialogs

namespace {
// Preselects fileName, runs the dialog and takes the chosen file.
bool RunFileDialog(QFileDialog& dlg, std::string& fileName) {
  if (!fileName.empty()) {
    const QFileInfo info(ToPath(fileName));
    if (info.dir().exists()) dlg.setDirectory(info.absolutePath());
    dlg.selectFile(info.fileName());
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  fileName = FromPath(dlg.selectedFiles().first());
  return true;
}
}  // namespace

bool TQtMainWindow::ExecuteOpenDialog(std::string& fileName) {
  if (Record) {
    Recorded.push_back({"open", "Open Executable File...", fileName});
    if (OpenAnswers.empty()) return false;
    fileName = OpenAnswers.front();
    OpenAnswers.erase(OpenAnswers.begin());
    return true;
  }
  QFileDialog dlg(this, QStringLiteral("Open Executable File..."));
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  dlg.setOption(QFileDialog::ReadOnly, false);
  dlg.setNameFilters(NameFilters("Executable Files (*.exe,*.dll,*.app)|*.exe;*.dll;*.app"));
  dlg.setDefaultSuffix(QStringLiteral("exe"));
  dlg.setSizeGripEnabled(true);
  return RunFileDialog(dlg, fileName);
}

bool TQtMainWindow::ExecuteSaveDialog(const TSaveDialogSpec& options, std::string& fileName) {
  if (Record) {
    Recorded.push_back({"save", options.Title, fileName});
    if (SaveAnswers.empty()) return false;
    fileName = SaveAnswers.front();
    SaveAnswers.erase(SaveAnswers.begin());
    return true;
  }
  QFileDialog dlg(this, Latin(options.Title));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // The export asks about an existing file itself.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  dlg.setFilter(dlg.filter() | QDir::Hidden);
  const QStringList filters = NameFilters(options.Filter);
  dlg.setNameFilters(filters);
  if (options.FilterIndex >= 1 && options.FilterIndex <= filters.size()) dlg.selectNameFilter(filters[options.FilterIndex - 1]);
  QString ext = Latin(options.DefaultExt);
  while (ext.startsWith(u'*') || ext.startsWith(u'.')) ext.remove(0, 1);
  dlg.setDefaultSuffix(ext);
  return RunFileDialog(dlg, fileName);
}

// ---- boxes and prompts

void TQtMainWindow::ShowError(const std::string& text) {
  if (Record) return Recorded.push_back({"error", "Error", text});
  QMessageBox::critical(this, QStringLiteral("Error"), WindowText(text));
}

void TQtMainWindow::ShowInfo(const std::string& text) {
  if (Record) return Recorded.push_back({"info", brand::kProgramTitle, text});
  QMessageBox::information(this, QString::fromLatin1(brand::kProgramTitle), WindowText(text));
}

void TQtMainWindow::ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) {
  if (Record) return Recorded.push_back({"box", caption, text});
  QMessageBox box(icon == TMsgIcon::Error ? QMessageBox::Critical : QMessageBox::Information, WindowText(caption),
                  WindowText(text), QMessageBox::Ok, this);
  box.exec();
}

bool TQtMainWindow::Confirm(const std::string& text) {
  if (Record) {
    Recorded.push_back({"confirm", brand::kProgramTitle, text});
    return false;
  }
  return QMessageBox::question(this, QString::fromLatin1(brand::kProgramTitle), WindowText(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool TQtMainWindow::InputQuery(const std::string& title, const std::string& prompt, std::string& value) {
  if (Record) {
    Recorded.push_back({"prompt", title, prompt});
    return false;
  }
  QString label = Latin(prompt);
  label.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  label.replace(u'\r', u'\n');
  bool ok = false;
  const QString text = QInputDialog::getText(this, Latin(title), label, QLineEdit::Normal, Latin(value), &ok);
  if (!ok) return false;
  value = text.toLatin1().toStdString();
  return true;
}

// ---- application

void TQtMainWindow::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TQtMainWindow::CloseMainWindow() { close(); }

void TQtMainWindow::closeEvent(QCloseEvent* event) {
  if (!terminated_) {
    frm_.FormClose();
    terminated_ = true;
  }
  for (QDialog* d : {searchDlg_, exportDlg_, aboutDlg_})
    if (d && d->isVisible()) d->close();
  event->accept();
}

void TQtMainWindow::SetClipboardText(const std::string& text) { QGuiApplication::clipboard()->setText(Latin(text)); }

void TQtMainWindow::SetCursor(TCursorShape shape) {
  if (shape == TCursorShape::HourGlass && !waitCursor_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor_ = true;
  } else if (shape == TCursorShape::Default && waitCursor_) {
    QApplication::restoreOverrideCursor();
    waitCursor_ = false;
  }
}

// ---- dialogs

void TQtMainWindow::ShowSearchDialog() {
  if (!searchDlg_) return;
  if (!searchPlaced_) {
    searchDlg_->adjustSize();
    QRect r = searchDlg_->frameGeometry();
    r.moveCenter(frameGeometry().center());
    searchDlg_->move(r.topLeft());
    searchPlaced_ = true;
  }
  searchDlg_->show();
  searchDlg_->raise();
  searchDlg_->activateWindow();
}

void TQtMainWindow::HideSearchDialog() {
  if (searchDlg_) searchDlg_->hide();
}

void TQtMainWindow::ShowExportDialog() {
  if (exportDlg_) exportDlg_->exec();
}

void TQtMainWindow::CloseExportDialog() {
  if (exportDlg_) exportDlg_->accept();
}

void TQtMainWindow::ShowAboutBox() {
  if (aboutDlg_) aboutDlg_->exec();
}

void TQtMainWindow::ShowHelp(const std::string& path) { ShowHelpWindow(this, path); }

void TQtMainWindow::OpenUrl(const std::string& url) {
  QDesktopServices::openUrl(QUrl(WindowText(url)));
}
