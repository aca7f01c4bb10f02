// The main window: the widgets over TfrmMain. It owns the logic and the three
// dialogs, which live from start-up to the end of the run. MainWindow.cpp
// builds and styles the widgets and passes their events to the logic;
// MainWindowAdapter.cpp is the window interface the logic talks to.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "workspace/MainForm.h"
#include "workspace/Window.h"

class QAction;
class QDialog;
class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTableView;
class QDragEnterEvent;
class QDropEvent;
class QToolBar;
class TDasmListing;
class TNameValueModel;
class TPatchesWindow;
class TReferencesWindow;
class TAnalysisWindow;

class TQtMainWindow : public QMainWindow, public IMainWindow {
  Q_OBJECT
 public:
  explicit TQtMainWindow(QWidget* parent = nullptr);
  ~TQtMainWindow() override;

  TfrmMain& Frm() { return frm_; }
  // Runs the start-up (FormShow with the first argument) once the shown
  // window is on screen, so that a box of its open is centred on the window
  // where the window manager put it.
  void StartWhenShown(const std::string& firstArg);
  QAction* Action(int index) const { return actions_[static_cast<std::size_t>(index)]; }
  QTableView* DasmView() const { return dasmView_; }
  TDasmListing* Listing() const { return listing_; }
  QTableView* HeadersView() const { return headersView_; }
  QTableView* SectionsView() const { return sectionsView_; }
  QStackedWidget* Panels() const { return stack_; }
  QPlainTextEdit* Memo() const { return memo_; }
  QProgressBar* Gauge() const { return gauge_; }
  QToolBar* ToolBar() const { return toolBar_; }
  QMenu* DasmMenu() const { return mnuDasm_; }
  QMenu* HeadersMenu() const { return mnuHeaders_; }
  QMenu* SectionsMenu() const { return mnuSections_; }
  TReferencesWindow* ReferencesWindow() const { return refsDlg_; }
  TPatchesWindow* PatchesWindow() const { return patchesDlg_; }
  TAnalysisWindow* AnalysisWindow(TAnalysisList list) const { return analysisDlgs_[static_cast<std::size_t>(list)]; }
  QMenu* RecentMenu() const { return mnuRecent_; }
  // The status bar's fields, in order: address, file offset, section,
  // function, rows, decoder, state.
  QLabel* StatusField(int index) const { return statusFields_.at(static_cast<std::size_t>(index)); }
  static constexpr int kStatusFieldCount = 7;
  // How long news stays in the status bar.
  static constexpr int kStatusMessageMs = 10000;

  // The window's size, place and state and the listing's column widths from
  // the user's settings; from then on they are stored when the window closes.
  void RestorePlacement();
  void SavePlacement();

  // IMainWindow
  void ClearMemo() override;
  void AppendMemo(const std::string& line) override;
  void SetMemoSuspended(bool suspended) override;
  void ListChanged(TListView list) override;
  int SelectedRow(TListView list) override;
  void RowCountChanged() override;
  void RowsChanged(int firstRow, int lastRow) override;
  void CurrentRowChanged() override;
  int VisibleRowCount() override;
  void CurrentRowJumped() override;
  bool SelectedRows(int& first, int& last) override;
  void RecentFilesChanged() override;
  void ShowProgress() override;
  void SetProgress(int value) override;
  void HideProgress() override;
  void SetCaption(const std::string& caption) override;
  void ShowPanel(TPanel panel) override;
  void SetToolBarVisible(bool visible) override;
  bool ToolBarVisible() override;
  void ActionChanged(int actionIndex) override;
  bool AskOpenFile(std::string& fileName) override;
  bool AskSaveFile(const TSaveDialogOptions& options, std::string& fileName) override;
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) override;
  bool AskYesNo(const std::string& text) override;
  bool AskText(const std::string& title, const std::string& prompt, std::string& value) override;
  void RunPendingEvents() override;
  bool Ending() override { return terminated_; }
  void CloseWindow() override;
  void SetClipboardText(const std::string& text) override;
  void SetCursor(TCursorShape shape) override;
  void ShowDialog(TDialog dialog) override;
  void HideDialog(TDialog dialog) override;
  void ShowHelp(const std::string& path) override;
  void ShowUrl(const std::string& url) override;
  void ShowAnalysisList(TAnalysisList list) override;
  void AnalysisChanged() override;
  bool AskTextNames(const std::string& title, const std::string& prompt, std::string& value,
                    const std::vector<std::string>& names) override;
  void HexChanged() override;
  // UploadDialog.cpp
  void ShowUpload(TUploadJob& job) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Back in the window: the notes other programs changed meanwhile show.
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QMenu* createPopupMenu() override { return nullptr; }

 private:
  void ShowSearchDialog();
  void ShowListWindow(QDialog* list, int minWidth);
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  QWidget* BuildDebuggerPanel();
  QWidget* BuildListPanel(const QString& heading, QTableView*& view, TNameValueModel*& model,
                          const TNameValueRows& rows);
  void BuildListMenus();
  void BuildStatusBar();
  // The status bar's fields for the current row, at the next event pass.
  void StatusSoon();
  void ShowStatus();
  void FitCommentColumn();
  // Moves the search dialog off the current row, when it covers it.
  void SearchDialogOffCurrentRow();
  // The listing takes the keyboard back from a list window (after a jump).
  void FocusListing();
  void FitListColumns(QTableView* view);
  // Whether a key press is one of the listing's keys that a text field, a
  // button or a menu would take for itself (Space, ";", Return, Ctrl+Z).
  bool IsListingKey(const QKeyEvent& key) const;
  void Command(const std::function<void()>& command);
  void RunStart();

  TfrmMain frm_;
  std::unique_ptr<TfrmAbout> frmAbout_;
  std::unique_ptr<TfrmExport> frmExport_;
  std::unique_ptr<TfrmSearch> frmSearch_;

  std::array<QAction*, kActionCount> actions_{};
  QToolBar* toolBar_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* pnlDebugger_ = nullptr;
  QWidget* pnlHeaders_ = nullptr;
  QWidget* pnlSections_ = nullptr;
  QWidget* pnlHex_ = nullptr;
  class THexView* hexView_ = nullptr;
  QWidget* BuildHexPanel();
  QTableView* dasmView_ = nullptr;
  TDasmListing* listing_ = nullptr;
  QTableView* headersView_ = nullptr;
  TNameValueModel* headersModel_ = nullptr;
  QTableView* sectionsView_ = nullptr;
  TNameValueModel* sectionsModel_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QMenu* mnuDasm_ = nullptr;
  QMenu* mnuHeaders_ = nullptr;
  QMenu* mnuSections_ = nullptr;
  QMenu* mnuRecent_ = nullptr;
  std::array<QLabel*, kStatusFieldCount> statusFields_{};
  bool statusPending_ = false;
  bool placementKept_ = false;
  // The comments the Comment column was last fitted to: open serial, count, length.
  std::tuple<std::uint64_t, std::size_t, std::size_t> commentsFitted_{0, 0, 0};

  QDialog* aboutDlg_ = nullptr;
  QDialog* exportDlg_ = nullptr;
  QDialog* searchDlg_ = nullptr;
  TReferencesWindow* refsDlg_ = nullptr;
  TPatchesWindow* patchesDlg_ = nullptr;
  std::array<TAnalysisWindow*, 3> analysisDlgs_{};
  // The names the next prompt completes from (AskTextNames).
  const std::vector<std::string>* promptNames_ = nullptr;
  bool searchPlaced_ = false;

  bool terminated_ = false;
  // The open file's folder, where other programs write and replace its notes:
  // a change there shows them at once.
  void WatchNotes();
  class QFileSystemWatcher* notesWatcher_ = nullptr;
  bool startPending_ = false;
  std::string startArg_;
  bool waitCursor_ = false;
  int wheelRest_ = 0;  // wheel movement short of a whole notch
};
