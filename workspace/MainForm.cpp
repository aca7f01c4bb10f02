/*
 * Ties the window, the document and the dialogs together. A command arrives in Execute as an
 * action index, which selects the entry InitActions filled, and its member function runs under
 * RunCommand, so an exception ends in an error box. The document reports back through the event
 * methods further down, many of which pass straight on to win_. OpenStarted switches the file
 * actions off and FileReady switches them on again.
 */
#include "workspace/MainForm.h"

#include <utility>

#include "base/Branding.h"
#include "document/Patch.h"
#include "document/RealPath.h"
#include "listing/RowProducer.h"
#include "platform/PlatformFile.h"
#include "workspace/About.h"
#include "workspace/ErrorHandler.h"
#include "workspace/ExportForm.h"
#include "workspace/SearchForm.h"

namespace {
// Actions in neither list, such as actOpen and actExit, are not touched by SetFileActionsEnabled
// and so remain usable without a file.
constexpr int kFileActions[] = {actGoToAddress, actUpload,        actAssembleCMD,    actAddComment,
                                actRevert,      actExport,        actSearchNext,     actSearch,
                                actRedo,        actHexGoToOffset, actHexGoToAddress, actHexOverwrite};
// Enabled and disabled with the file actions.
constexpr int kNavActions[] = {actFollow,  actBack,        actForward,   actReferences, actPatches,
                               actCopy,    actCopyAddress, actCopyBytes, actFunctions,  actStrings,
                               actImports, actGoToEntry,   actRename};
}  // namespace

// The document receives this form as the target of its events, so Memo, FileOpened and the others
// below are called by doc_.
TfrmMain::TfrmMain(IMainWindow& win) : win_(win), doc_(*this) { InitActions(); }

TfrmMain::~TfrmMain() = default;

void TfrmMain::InitActions() {
  // Fills the entry at the action's own index, so the order of the calls below does not matter.
  // Second shortcuts and check marks are not parameters; they are set on the entry after its call.
  auto set = [&](int i, const char* name, std::string caption, std::string shortcut, std::string hint,
                 void (TfrmMain::*fn)()) {
    TAction& a = actions_[static_cast<std::size_t>(i)];
    a.Name = name;
    a.Caption = std::move(caption);
    a.ShortCut = std::move(shortcut);
    a.Hint = std::move(hint);
    a.Execute = fn;
  };
  set(actGoToAddress, "actGoToAddress", "Go To Offset...", "F5", "", &TfrmMain::actGoToAddressExecute);
  set(actUpload, "actUpload", "Upload EXE to Pocket PC and Execute...", "F9", "", &TfrmMain::actUploadExecute);
  set(actAssembleCMD, "actAssembleCMD", "Assemble...", "Space", "", &TfrmMain::actAssembleCMDExecute);
  set(actOpen, "actOpen", "Open...", "F2", "", &TfrmMain::actOpenExecute);
  actions_[actOpen].SecondaryShortCut = "Ctrl+O";
  set(actExit, "actExit", "E&xit", "Alt+X", "", &TfrmMain::actExitExecute);
  set(actShowDasm, "actShowDasm", "Disassembler", "Alt+1", "Show Disassembler", &TfrmMain::actShowDasmExecute);
  set(actShowHeaders, "actShowHeaders", "Headers", "Alt+2", "Show MZ and PE Headers", &TfrmMain::actShowHeadersExecute);
  set(actShowSections, "actShowSections", "Sections && Imports", "Alt+3", "Show Section Table and Imports",
      &TfrmMain::actShowSectionsExecute);
  set(actAddComment, "actAddComment", "Add Comment...", "", "", &TfrmMain::actAddCommentExecute);
  actions_[actAddComment].SecondaryShortCut = ";";
  set(actAbout, "actAbout", "About...", "", "", &TfrmMain::actAboutExecute);
  set(actAddToExplorer, "actAddToExplorer", "Add To Explorer", "", "", &TfrmMain::actAddToExplorerExecute);
  set(actRevert, "actRevert", "Undo Assemble", "Ctrl+Z", "", &TfrmMain::actRevertExecute);
  set(actHelp, "actHelp", "&Help", "F1", "", &TfrmMain::actHelpExecute);
  set(actShowToolBar, "actShowToolBar", "Show Tool Bar", "", "", &TfrmMain::actShowToolBarExecute);
  actions_[actShowToolBar].Checkable = true;
  actions_[actShowToolBar].Checked = true;
  set(actExport, "actExport", "Export to file...", "", "", &TfrmMain::actExportExecute);
  set(actSearchNext, "actSearchNext", "Search Next", "F3", "", &TfrmMain::actSearchNextExecute);
  set(actSearch, "actSearch", "Search...", "Ctrl+F", "", &TfrmMain::actSearchExecute);
  set(actFollow, "actFollow", "Follow", "Return", "Go to the target of the row's instruction",
      &TfrmMain::actFollowExecute);
  actions_[actFollow].SecondaryShortCut = "Enter";
  set(actBack, "actBack", "Back", "Alt+Left", "", &TfrmMain::actBackExecute);
  set(actForward, "actForward", "Forward", "Alt+Right", "", &TfrmMain::actForwardExecute);
  set(actReferences, "actReferences", "References...", "Ctrl+R", "List the rows that refer to this row",
      &TfrmMain::actReferencesExecute);
  set(actPatches, "actPatches", "Patches...", "", "List the patches made in this file", &TfrmMain::actPatchesExecute);
  set(actFullDecoding, "actFullDecoding", "Full ARM Decoding", "", "", &TfrmMain::actFullDecodingExecute);
  actions_[actFullDecoding].Checkable = true;
  set(actCopy, "actCopy", "Copy", "Ctrl+C", "Copy the selected rows as text", &TfrmMain::actCopyExecute);
  set(actCopyAddress, "actCopyAddress", "Copy Address", "", "Copy the addresses of the selected rows",
      &TfrmMain::actCopyAddressExecute);
  set(actCopyBytes, "actCopyBytes", "Copy Bytes", "", "Copy the byte codes of the selected rows",
      &TfrmMain::actCopyBytesExecute);
  set(actRedo, "actRedo", "Redo Assemble", "Ctrl+Y", "", &TfrmMain::actRedoExecute);
  actions_[actRedo].SecondaryShortCut = "Ctrl+Shift+Z";
  set(actShowHex, "actShowHex", "Hex", "Alt+4", "Show the file's bytes", &TfrmMain::actShowHexExecute);
  set(actHexGoToOffset, "actHexGoToOffset", "Go To File Offset...", "Ctrl+G", "", &TfrmMain::actHexGoToOffsetExecute);
  set(actHexGoToAddress, "actHexGoToAddress", "Go To Address...", "Ctrl+Shift+G", "",
      &TfrmMain::actHexGoToAddressExecute);
  set(actHexOverwrite, "actHexOverwrite", "Overwrite Bytes...", "Ctrl+B", "", &TfrmMain::actHexOverwriteExecute);
  set(actOpenReadOnly, "actOpenReadOnly", "Open Read-Only...", "", "Open a file without writing to it or beside it",
      &TfrmMain::actOpenReadOnlyExecute);
  InitAnalysisActions();
}

// Each dialog may be null. The pointers are only stored, and the callbacks capture this form, so
// it has to outlive any use the dialogs make of them.
void TfrmMain::AttachDialogs(TfrmAbout* about, TfrmExport* exportDlg, TfrmSearch* search) {
  frmAbout_ = about;
  frmExport_ = exportDlg;
  frmSearch_ = search;
  if (frmExport_)
    frmExport_->SetOpenFile([this] { return Image().IsOpen ? Image().FileHandle : plat::INVALID_FILE_HANDLE; });
  if (frmSearch_) frmSearch_->OnJump = [this](int from, int to) { doc_.RecordJump(from, to); };
}

void TfrmMain::Execute(int actionIndex) {
  if (actionIndex < 0 || actionIndex >= kActionCount) return;
  TAction& a = actions_[static_cast<std::size_t>(actionIndex)];
  // A disabled action is ignored without a message, so a shortcut pressed with no file open does
  // nothing.
  if (!a.Enabled || !a.Execute) return;
  RunCommand(win_, [&] {
    // Refreshed inside RunCommand and before the command: an exception here is shown like any
    // other, and the command then does not run on stale notes.
    doc_.RefreshNotes();
    (this->*a.Execute)();
  });
}

// Needs a valid action index, as the range test is in Execute only. The state is stored before the
// window is told, so a window that reads it back gets the new value.
void TfrmMain::SetActionEnabled(int actionIndex, bool enabled) {
  actions_[static_cast<std::size_t>(actionIndex)].Enabled = enabled;
  win_.ActionChanged(actionIndex);
}

void TfrmMain::SetActionChecked(int actionIndex, bool checked) {
  actions_[static_cast<std::size_t>(actionIndex)].Checked = checked;
  win_.ActionChanged(actionIndex);
}

void TfrmMain::SetFileActionsEnabled(bool enabled) {
  for (int i : kFileActions) SetActionEnabled(i, enabled);
  for (int i : kNavActions) SetActionEnabled(i, enabled);
}

void TfrmMain::FormCreate() {
  helpFile_ = brand::kHelpFileName;
  TDasmGrid& grid = doc_.Grid();
  // Row 0 of the grid holds the column headings.
  grid.SetCell(0, 0, "Offset");
  grid.SetCell(1, 0, "Bytecode");
  grid.SetCell(2, 0, "Disassembly");
  grid.SetCell(3, 0, "Comment");
  win_.RowCountChanged();
  win_.ClearMemo();
  win_.AppendMemo(std::string(brand::kVersionTitle) + " by " + brand::kMakerName + ", If useful Please DONATE " +
                  brand::kWebAddress + " ");
  win_.AppendMemo("Please note: Not all ARM instructions are supported yet!");
  win_.AppendMemo("Please note: There are more Options! Right Click!");
}

void TfrmMain::FormShow(const std::string& commandLineArg) {
  // This has to precede the open below: done afterwards, it would switch off again what FileReady
  // had switched on.
  SetFileActionsEnabled(false);
  if (frmAbout_) frmAbout_->lbl1 = brand::kVersionTitle;
  if (commandLineArg.empty()) return;
  TOpenOptions options;
  options.Path = commandLineArg;
  options.Silent = true;
  // Goes through Open rather than doc_.Open, because no Execute is around this call to catch an
  // exception.
  Open(std::move(options));
}

void TfrmMain::FormClose() { doc_.Close(); }

void TfrmMain::actExitExecute() { win_.CloseWindow(); }

void TfrmMain::actShowDasmExecute() { win_.ShowPanel(TPanel::Debugger); }

void TfrmMain::actShowHeadersExecute() { win_.ShowPanel(TPanel::Headers); }

void TfrmMain::actShowSectionsExecute() { win_.ShowPanel(TPanel::Sections); }

void TfrmMain::actShowToolBarExecute() {
  win_.SetToolBarVisible(!win_.ToolBarVisible());
  // The mark is read back from the window instead of being flipped, so it shows what the window
  // really did with the request.
  SetActionChecked(actShowToolBar, win_.ToolBarVisible());
}

// The entry for opens that do not come from an action, with its own RunCommand. The result says
// that no exception ended the open, not that a file is now open: doc_.Open's outcome is not looked
// at. FullDecoding in the caller's options is replaced by the current setting.
bool TfrmMain::Open(TOpenOptions options) {
  options.FullDecoding = FullDecoding();
  return RunCommand(win_, [&] {
    // Kept so that the next open dialog starts from this file.
    openDialogFileName_ = options.Path;
    doc_.Open(options);
  });
}

void TfrmMain::actOpenExecute() {
  // A cancelled dialog leaves the open file and its actions as they were.
  if (!win_.AskOpenFile(openDialogFileName_)) return;
  TOpenOptions options;
  options.Path = openDialogFileName_;
  options.Chosen = true;
  options.FullDecoding = FullDecoding();
  // Taken and cleared in one step, so the request for read-only covers this open and not the one
  // after it. The exchange happens before doc_.Open, so an exception there cannot leave the flag
  // set.
  options.UserReadOnly = std::exchange(readOnlyNext_, false);
  // Called directly, since this command already runs under the RunCommand of Execute.
  doc_.Open(options);
}

// The document's events.

void TfrmMain::Memo(const std::string& line) { win_.AppendMemo(line); }
void TfrmMain::Error(const std::string& text) { win_.ShowError(text); }
void TfrmMain::Notice(const std::string& caption, const std::string& text, bool isError) {
  win_.ShowMessage(caption, text, isError ? TMsgIcon::Error : TMsgIcon::Information);
}
void TfrmMain::OpenStarted() { SetFileActionsEnabled(false); }
void TfrmMain::FileOpened(const std::string& path) {
  win_.SetCaption(std::string(brand::kProgramTitle) + " - " + path + (doc_.Image().IsWritable() ? "" : " (read-only)"));
  if (frmExport_) frmExport_->OpenPath = path;
  // A document opened read-only leaves no entry in the recent files.
  if (keepRecentFiles_ && !doc_.ReadOnly()) {
    recent_.Add(path);
    recent_.Save();
    win_.RecentFilesChanged();
  }
}
void TfrmMain::FileReady() {
  // The counterpart of OpenStarted: an open that ends without reaching this event leaves the file
  // actions off.
  SetFileActionsEnabled(true);
  ApplyLabels();
}
void TfrmMain::FileLost() { win_.ShowError(kMsgFileChanged); }
void TfrmMain::HeaderRowsChanged() { win_.ListChanged(TListView::Headers); }
void TfrmMain::SectionRowsChanged() { win_.ListChanged(TListView::Sections); }
void TfrmMain::RowCountChanged() { win_.RowCountChanged(); }
void TfrmMain::RowsChanged(int firstRow, int lastRow) { win_.RowsChanged(firstRow, lastRow); }
void TfrmMain::CommentsChanged(int firstRow, int lastRow) { win_.RowsChanged(firstRow, lastRow); }
void TfrmMain::CurrentRowChanged() { win_.CurrentRowChanged(); }
void TfrmMain::CurrentRowJumped() { win_.CurrentRowJumped(); }
// The list may be empty, and back() needs at least one entry, hence the test before the last patch
// is used.
void TfrmMain::PatchesChanged() {
  win_.ListChanged(TListView::Patches);
  // The word the last entry wrote: what the analysis says reaches it.
  if (!doc_.Notes().Patches().empty()) AnalysisWordChanged(doc_.Notes().Patches().back().Address);
}
// The rows found belong to the file just closed. They are cleared before the window is told, so
// that it redraws an empty list.
void TfrmMain::FileClosed() {
  referencesRow_ = 0;
  referencesTarget_.clear();
  referenceRows_.clear();
  win_.ListChanged(TListView::References);
}
// The window has no view of it: the messages of a read or a save that failed say it.
void TfrmMain::NotesStateChanged(TNotesState) {}
// Suspends the memo for the length of the fill. FillEnded resumes it, while the progress display
// stays until FillStopped, so the two events are not interchangeable.
void TfrmMain::FillStarted() {
  win_.ShowProgress();
  win_.SetMemoSuspended(true);
}
void TfrmMain::FillProgress(int value) { win_.SetProgress(value); }
// Lets the window handle waiting events in the middle of a fill, so other methods of this form may
// run before the fill is over.
void TfrmMain::FillPause() { win_.RunPendingEvents(); }
void TfrmMain::FillEnded() { win_.SetMemoSuspended(false); }
void TfrmMain::FillStopped() { win_.HideProgress(); }
bool TfrmMain::Ending() { return win_.Ending(); }
bool TfrmMain::Ask(const std::string& text) { return win_.AskYesNo(text); }
void TfrmMain::HexChanged() { win_.HexChanged(); }

void TfrmMain::actOpenReadOnlyExecute() {
  // Passed through a member because an action's function takes no arguments; actOpenExecute moves
  // it into UserReadOnly once a file has been chosen.
  readOnlyNext_ = true;
  actOpenExecute();
  // A cancelled dialog leaves the flag to the next Open otherwise.
  readOnlyNext_ = false;
}
