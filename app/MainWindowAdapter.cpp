// The window interface over the widgets: what the logic tells the window.
#include "app/MainWindow.h"

#include "app/AnalysisWindows.h"
#include "app/HexView.h"
#include "app/ListWindows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include "app/DasmListing.h"
#include "app/Dialogs.h"
#include "app/NameValueModel.h"
#include "app/QtText.h"
#include "app/WindowPlacement.h"
#include "base/Branding.h"

namespace {
// The Alt letter of each action's menu item: the "&" goes before its first
// occurrence in the caption, unless the caption has one of its own. Unique
// within each menu and within the listing's pop-up menu.
constexpr std::pair<int, char> kMnemonics[] = {
    {actOpen, 'O'},          {actExport, 'E'},         {actPatches, 'P'},      {actShowDasm, 'D'},
    {actShowHeaders, 'H'},   {actShowSections, 'S'},   {actShowToolBar, 'T'},  {actGoToAddress, 'G'},
    {actSearchNext, 'N'},    {actSearch, 'S'},         {actFollow, 'F'},       {actBack, 'B'},
    {actForward, 'o'},       {actReferences, 'R'},     {actUpload, 'p'},       {actAddToExplorer, 'A'},
    {actFullDecoding, 'D'},  {actAbout, 'A'},          {actAssembleCMD, 'A'},  {actAddComment, 'm'},
    {actRevert, 'U'},        {actCopy, 'C'},           {actCopyAddress, 'd'},  {actCopyBytes, 'B'},
    {actFunctions, 'F'},     {actStrings, 'r'},        {actImports, 'I'},      {actGoToEntry, 'E'},
    {actRename, 's'},        {actOpenReadOnly, 'l'},   {actRedo, 'o'},         {actShowHex, 'x'},
    {actHexGoToOffset, 'i'}, {actHexGoToAddress, 'd'}, {actHexOverwrite, 'w'},
};

char MnemonicOf(int action) {
  for (const auto& [index, letter] : kMnemonics)
    if (index == action) return letter;
  return 0;
}

QString WithMnemonic(const QString& caption, char letter) {
  if (!letter ||
      qtext::WithoutAccelerators(caption) != QString(caption).replace(QStringLiteral("&&"), QStringLiteral("&")))
    return caption;
  // Past the "&&" pairs, which stand for one "&" each.
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      ++i;
      continue;
    }
    if (caption[i] == QLatin1Char(letter)) return caption.left(i) + u'&' + caption.mid(i);
  }
  return caption;
}
}  // namespace

void TQtMainWindow::ActionChanged(int actionIndex) {
  if (actionIndex < 0 || actionIndex >= kActionCount) return;
  QAction* a = actions_[static_cast<std::size_t>(actionIndex)];
  if (!a) return;
  const TAction& t = frm_.Action(static_cast<std::size_t>(actionIndex));
  const QString caption = WithMnemonic(qtext::Latin(t.Caption), MnemonicOf(actionIndex));
  if (a->text() != caption) a->setText(caption);
  QList<QKeySequence> keys;
  if (!t.ShortCut.empty()) keys << QKeySequence(qtext::Latin(t.ShortCut), QKeySequence::PortableText);
  if (!t.SecondaryShortCut.empty()) keys << QKeySequence(qtext::Latin(t.SecondaryShortCut), QKeySequence::PortableText);
  if (a->shortcuts() != keys) a->setShortcuts(keys);
  const QString tip = t.Hint.empty() ? qtext::WithoutAccelerators(caption) : qtext::Latin(t.Hint);
  if (a->toolTip() != tip) a->setToolTip(tip);
  if (!t.Hint.empty() && a->statusTip() != tip) a->setStatusTip(tip);
  a->setCheckable(t.Checkable);
  if (t.Checkable) a->setChecked(t.Checked);
  a->setEnabled(t.Enabled);
  if (!statusFields_[0]) return;  // before the status bar is built
  StatusSoon();
}

// ---- memo

void TQtMainWindow::ClearMemo() { memo_->clear(); }

void TQtMainWindow::AppendMemo(const std::string& line) {
  memo_->appendPlainText(qtext::WindowText(line));
  // The newest line is the one to read.
  memo_->moveCursor(QTextCursor::End);
  memo_->ensureCursorVisible();
}

void TQtMainWindow::SetMemoSuspended(bool suspended) {
  memo_->setUpdatesEnabled(!suspended);
  if (!suspended) memo_->viewport()->update();
}

// ---- header views

void TQtMainWindow::FitListColumns(QTableView* view) {
  // "Name" as wide as its longest text in the view's font, every row counted
  // (resizing to contents looks only at the rows on screen); "Value" at least 100.
  int name = view->horizontalHeader()->sectionSizeHint(0);
  for (int r = 0, n = view->model()->rowCount(); r < n; ++r)
    name = std::max(name, view->sizeHintForIndex(view->model()->index(r, 0)).width());
  view->setColumnWidth(0, name + (view->showGrid() ? 1 : 0));
  view->resizeColumnToContents(1);
  view->setColumnWidth(1, std::max(view->columnWidth(1), 100));
}

void TQtMainWindow::ListChanged(TListView list) {
  if (list == TListView::References || list == TListView::Patches) {
    if (list == TListView::References && refsDlg_) refsDlg_->Refresh();
    if (list == TListView::Patches) {
      if (patchesDlg_) patchesDlg_->Refresh();
      // Told when the notes were read or closed, too.
      WatchNotes();
    }
    return;
  }
  QTableView* view = list == TListView::Headers ? headersView_ : sectionsView_;
  (list == TListView::Headers ? headersModel_ : sectionsModel_)->Reload();
  FitListColumns(view);
}

int TQtMainWindow::SelectedRow(TListView list) {
  if (list != TListView::Headers && list != TListView::Sections) return -1;
  QTableView* view = list == TListView::Headers ? headersView_ : sectionsView_;
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// ---- listing grid

void TQtMainWindow::RowCountChanged() {
  listing_->RowCountChanged();
  StatusSoon();
}

void TQtMainWindow::RowsChanged(int firstRow, int lastRow) {
  listing_->RowsChanged(firstRow, lastRow);
  StatusSoon();
}

void TQtMainWindow::CurrentRowChanged() {
  listing_->ResetAnchor();
  listing_->ShowCurrent(true);
  StatusSoon();
}

void TQtMainWindow::CurrentRowJumped() {
  listing_->ResetAnchor();
  listing_->ShowJumpTarget();
  StatusSoon();
  SearchDialogOffCurrentRow();
  FocusListing();
}

bool TQtMainWindow::SelectedRows(int& first, int& last) {
  listing_->SelectedRows(first, last);
  return true;
}

// The listing has the keyboard again after a jump chosen in a list window,
// so the arrow keys move the listing; the search dialog keeps it for the
// next search.
void TQtMainWindow::FocusListing() {
  QWidget* active = QApplication::activeWindow();
  const bool analysis = std::find(analysisDlgs_.begin(), analysisDlgs_.end(), active) != analysisDlgs_.end();
  if (active != refsDlg_ && active != patchesDlg_ && !analysis) return;
  activateWindow();
  raise();
  dasmView_->setFocus(Qt::OtherFocusReason);
}

void TQtMainWindow::SearchDialogOffCurrentRow() {
  if (!searchDlg_ || !searchDlg_->isVisible()) return;
  const int row = frm_.Doc().Grid().Row();
  QRect rowRect = listing_->RowRect(row);
  if (!listing_->IndexOf(row, 0).isValid()) return;
  rowRect = QRect(dasmView_->viewport()->mapToGlobal(rowRect.topLeft()), rowRect.size());
  QRect dlg = searchDlg_->frameGeometry();
  if (!dlg.intersects(rowRect)) return;
  // Below the row when it fits on the screen, else above it.
  const QScreen* screen = searchDlg_->screen();
  const QRect room = screen ? screen->availableGeometry() : QRect();
  const int gap = rowRect.height();
  QRect below = dlg;
  below.moveTop(rowRect.bottom() + gap);
  QRect above = dlg;
  above.moveBottom(rowRect.top() - gap);
  const QRect to = room.isNull() || room.contains(below) || !room.contains(above) ? below : above;
  searchDlg_->move(searchDlg_->pos() + (to.topLeft() - dlg.topLeft()));
}

void TQtMainWindow::RecentFilesChanged() {
  if (!mnuRecent_) return;
  mnuRecent_->clear();
  const auto& paths = frm_.Recent().Paths();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const QString path = qtext::ToPath(paths[i]);
    // "&1" to "&9", then "1&0"; the path cut in the middle when long.
    const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
    QString shown = fontMetrics().elidedText(path, Qt::ElideMiddle, fontMetrics().averageCharWidth() * 60);
    shown.replace(u'&', QStringLiteral("&&"));
    QAction* a = mnuRecent_->addAction(number + u' ' + shown);
    a->setToolTip(path);
    a->setStatusTip(path);
    connect(a, &QAction::triggered, this, [this, index = int(i)] { Command([&] { frm_.OpenRecent(index); }); });
  }
  if (!paths.empty()) mnuRecent_->addSeparator();
  QAction* clear = mnuRecent_->addAction(QStringLiteral("&Clear List"));
  clear->setObjectName(QStringLiteral("actClearRecent"));
  clear->setEnabled(!paths.empty());
  connect(clear, &QAction::triggered, this, [this] { Command([this] { frm_.ClearRecentFiles(); }); });
  mnuRecent_->setEnabled(true);
}

int TQtMainWindow::VisibleRowCount() { return std::max(dasmView_->viewport()->height() / listing_->RowHeight(), 0); }

// ---- gauge, caption, views, tool bar

void TQtMainWindow::ShowProgress() { gauge_->show(); }

void TQtMainWindow::HideProgress() { gauge_->hide(); }

// The bar paints in the next event pass with the rest of the window: its
// own repaint on the spot (a progress bar's way) was the longest wait of a fill.
void TQtMainWindow::SetProgress(int value) {
  gauge_->setUpdatesEnabled(false);
  gauge_->setValue(std::clamp(value, 0, kGaugeMax));
  gauge_->setUpdatesEnabled(true);
}

void TQtMainWindow::SetCaption(const std::string& caption) { setWindowTitle(qtext::WindowText(caption)); }

void TQtMainWindow::ShowPanel(TPanel panel) {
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
    case TPanel::Hex:
      stack_->setCurrentWidget(pnlHex_);
      hexView_->Refresh();
      break;
  }
}

void TQtMainWindow::SetToolBarVisible(bool visible) { toolBar_->setVisible(visible); }

// isHidden, not isVisible: the answer must not depend on whether the window
// itself is on screen yet.
bool TQtMainWindow::ToolBarVisible() { return !toolBar_->isHidden(); }

// ---- file dialogs

namespace {

// Room for the file dialog's side bar and its columns of name, size, type and
// date, in the dialog's font.
QSize FileDialogSize(const QFontMetrics& fm) { return {fm.averageCharWidth() * 120, fm.height() * 30}; }

// A title bar holds the title in a bold font and, beside it, the window's icon
// and its buttons: about eight lines' height of room.
int PromptWidthForTitle(const QString& title, const QFont& font) {
  QFont bold(font);
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(title) + 8 * QFontMetrics(font).height();
}

// "Text File|*.txt|HTML File|*.html" as Qt name filters. The pattern part is
// hidden in the dialog (HideNameFilterDetails), so the user sees the label as
// written, even one like "Executable Files (*.exe,*.dll,*.app)".
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = qtext::Latin(filter).split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    out << parts[i] + QStringLiteral(" (") + patterns.simplified() + u')';
  }
  return out;
}

// Preselects fileName, runs the dialog and takes the chosen file. At its
// default size the dialog cuts its columns: it opens wide enough for name,
// size, type and date.
bool RunFileDialog(QFileDialog& dlg, std::string& fileName) {
  dlg.resize(FileDialogSize(dlg.fontMetrics()).expandedTo(dlg.sizeHint()));
  // Size, type and date as wide as their texts; the name takes the rest.
  if (auto* details = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  if (!fileName.empty()) {
    const QFileInfo info(qtext::ToPath(fileName));
    if (info.dir().exists()) dlg.setDirectory(info.absolutePath());
    dlg.selectFile(info.fileName());
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  fileName = qtext::FromPath(dlg.selectedFiles().first());
  return true;
}
}  // namespace

bool TQtMainWindow::AskOpenFile(std::string& fileName) {
  QFileDialog dlg(this, QStringLiteral("Open Executable File..."));
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  dlg.setOption(QFileDialog::ReadOnly, false);
  dlg.setNameFilters(NameFilters("Executable Files (*.exe,*.dll,*.app)|*.exe;*.dll;*.app|All files (*)|*"));
  dlg.setDefaultSuffix(QStringLiteral("exe"));
  dlg.setSizeGripEnabled(true);
  return RunFileDialog(dlg, fileName);
}

bool TQtMainWindow::AskSaveFile(const TSaveDialogOptions& options, std::string& fileName) {
  QFileDialog dlg(this, qtext::Latin(options.Title));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // The export asks about an existing file itself.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  dlg.setFilter(dlg.filter() | QDir::Hidden);
  const QStringList filters = NameFilters(options.Filter);
  dlg.setNameFilters(filters);
  if (options.FilterIndex >= 1 && options.FilterIndex <= filters.size())
    dlg.selectNameFilter(filters[options.FilterIndex - 1]);
  QString ext = qtext::Latin(options.DefaultExt);
  while (ext.startsWith(u'*') || ext.startsWith(u'.')) ext.remove(0, 1);
  dlg.setDefaultSuffix(ext);
  return RunFileDialog(dlg, fileName);
}

// ---- boxes and prompts

void TQtMainWindow::ShowError(const std::string& text) {
  QMessageBox::critical(this, QStringLiteral("Error"), qtext::WindowText(text));
}

void TQtMainWindow::ShowInfo(const std::string& text) {
  statusBar()->showMessage(qtext::WindowText(text), kStatusMessageMs);
  QMessageBox::information(this, qtext::Latin(brand::kProgramTitle), qtext::WindowText(text));
}

void TQtMainWindow::ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) {
  // The news stays readable in the status bar after the box is gone.
  if (icon == TMsgIcon::Information) statusBar()->showMessage(qtext::WindowText(text), kStatusMessageMs);
  QMessageBox box(icon == TMsgIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                  qtext::WindowText(caption), qtext::WindowText(text), QMessageBox::Ok, this);
  box.exec();
}

bool TQtMainWindow::AskYesNo(const std::string& text) {
  return QMessageBox::question(this, qtext::Latin(brand::kProgramTitle), qtext::WindowText(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool TQtMainWindow::AskText(const std::string& title, const std::string& prompt, std::string& value) {
  QString label = qtext::Latin(prompt);
  label.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  label.replace(u'\r', u'\n');
  QInputDialog dlg(this);
  dlg.setObjectName(QStringLiteral("dlgPrompt"));
  dlg.setWindowTitle(qtext::Latin(title));
  dlg.setLabelText(label);
  QString text = qtext::WindowText(value);
  dlg.setTextValue(text);  // makes the line edit
  // Instructions and addresses line up in the listing's font, at the size of
  // the prompt's text.
  if (title == kAssembleTitle || title == kGoToTitle)
    if (auto* edit = dlg.findChild<QLineEdit*>()) {
      QFont code = dasmView_->font();
      code.setPointSizeF(edit->font().pointSizeF());
      edit->setFont(code);
    }
  // Names complete as they are typed, any part of them.
  if (promptNames_ && !promptNames_->empty())
    if (auto* edit = dlg.findChild<QLineEdit*>()) {
      QStringList names;
      names.reserve(static_cast<qsizetype>(promptNames_->size()));
      for (const std::string& n : *promptNames_) names << qtext::WindowText(n);
      auto* completer = new QCompleter(names, edit);
      completer->setObjectName(QStringLiteral("cmpNames"));
      completer->setCaseSensitivity(Qt::CaseInsensitive);
      completer->setFilterMode(Qt::MatchContains);
      edit->setCompleter(completer);
    }
  // A text the logic cannot hold is said so, and the prompt comes back with it.
  for (;;) {
    dlg.setTextValue(text);
    // Wide enough for its whole title, which the window manager would cut. (Its
    // layout owns the minimum size, so the size itself is set.)
    dlg.adjustSize();
    const int wide = PromptWidthForTitle(dlg.windowTitle(), dlg.font());
    if (dlg.width() < wide) dlg.resize(wide, dlg.height());
    if (dlg.exec() != QDialog::Accepted) return false;
    text = dlg.textValue();
    std::string typed;
    if (qtext::FromWindowText(text, typed)) {
      value = typed;
      return true;
    }
    ShowError(plat::kMsgNotLocaleText);
  }
}

// ---- application

void TQtMainWindow::RunPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TQtMainWindow::CloseWindow() { close(); }

void TQtMainWindow::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(qtext::WindowText(text));
}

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

// The two lists open beside the main window, placed the first time only:
// after that, where the user put one is the user's.
void TQtMainWindow::ShowListWindow(QDialog* list, int minWidth) {
  if (!list->isVisible() && !list->property("placed").toBool()) {
    PlaceBeside(list, this, minWidth);
    list->setProperty("placed", true);
  }
  list->show();
  list->raise();
  list->activateWindow();
}

void TQtMainWindow::ShowDialog(TDialog dialog) {
  switch (dialog) {
    case TDialog::Search:
      ShowSearchDialog();
      break;
    case TDialog::Export:
      if (exportDlg_) exportDlg_->exec();
      break;
    case TDialog::About:
      if (aboutDlg_) aboutDlg_->exec();
      break;
    case TDialog::References:
      if (!refsDlg_) return;
      refsDlg_->Refresh();
      ShowListWindow(refsDlg_, 300);
      break;
    case TDialog::Patches:
      if (!patchesDlg_) return;
      patchesDlg_->Refresh();
      ShowListWindow(patchesDlg_, 480);
      break;
  }
}

void TQtMainWindow::ShowAnalysisList(TAnalysisList list) {
  TAnalysisWindow* d = analysisDlgs_[static_cast<std::size_t>(list)];
  if (!d) return;
  d->Refresh();
  ShowListWindow(d, 420);
  d->Filter()->setFocus(Qt::OtherFocusReason);
}

void TQtMainWindow::AnalysisChanged() {
  for (TAnalysisWindow* d : analysisDlgs_)
    if (d && d->isVisible()) d->Refresh();
}

bool TQtMainWindow::AskTextNames(const std::string& title, const std::string& prompt, std::string& value,
                                 const std::vector<std::string>& names) {
  promptNames_ = &names;
  struct Reset {
    const std::vector<std::string>*& Names;
    ~Reset() { Names = nullptr; }
  } reset{promptNames_};
  return AskText(title, prompt, value);
}

void TQtMainWindow::WatchNotes() {
  const std::string& notes = frm_.Doc().Notes().Path();
  const QString folder =
      frm_.Doc().Notes().Writable() && !notes.empty() ? QFileInfo(qtext::ToPath(notes)).absolutePath() : QString();
  if (!notesWatcher_) {
    if (folder.isEmpty()) return;
    notesWatcher_ = new QFileSystemWatcher(this);
    connect(notesWatcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
      if (!terminated_) Command([this] { frm_.RefreshNotes(); });
    });
  }
  const QStringList watched = notesWatcher_->directories();
  if (watched == QStringList{folder} || (folder.isEmpty() && watched.isEmpty())) return;
  if (!watched.isEmpty()) notesWatcher_->removePaths(watched);
  if (!folder.isEmpty()) notesWatcher_->addPath(folder);
}

void TQtMainWindow::HideDialog(TDialog dialog) {
  switch (dialog) {
    case TDialog::Search:
      if (searchDlg_) searchDlg_->hide();
      break;
    case TDialog::Export:
      if (exportDlg_) exportDlg_->accept();
      break;
    case TDialog::About:
      if (aboutDlg_) aboutDlg_->accept();
      break;
    case TDialog::References:
      if (refsDlg_) refsDlg_->hide();
      break;
    case TDialog::Patches:
      if (patchesDlg_) patchesDlg_->hide();
      break;
  }
}

void TQtMainWindow::ShowHelp(const std::string& path) { ShowHelpWindow(this, path); }

void TQtMainWindow::ShowUrl(const std::string& url) { QDesktopServices::openUrl(QUrl(qtext::WindowText(url))); }
