// TfrmMain: the main window's logic, its actions and captions over the open
// document (TDocument): start-up, Open, navigation, patching, upload, help. It
// reaches the screen only through IMainWindow.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "document/Document.h"
#include "workspace/Analysis.h"
#include "workspace/RecentFiles.h"
#include "workspace/Window.h"

class TfrmSearch;
class TfrmExport;
class TfrmAbout;

enum TActionIndex : int {
  actGoToAddress,
  actUpload,
  actAssembleCMD,
  actOpen,
  actExit,
  actShowDasm,
  actShowHeaders,
  actShowSections,
  actAddComment,
  actAbout,
  actAddToExplorer,
  actRevert,
  actHelp,
  actShowToolBar,
  actExport,
  actSearchNext,
  actSearch,
  actFollow,
  actBack,
  actForward,
  actReferences,
  actPatches,
  actFullDecoding,
  actCopy,
  actCopyAddress,
  actCopyBytes,
  actFunctions,
  actStrings,
  actImports,
  actGoToEntry,
  actRename,
  actRedo,
  actOpenReadOnly,
  actShowHex,
  actHexGoToOffset,
  actHexGoToAddress,
  actHexOverwrite,
  kActionCount
};

class TfrmMain;

struct TAction {
  const char* Name;
  std::string Caption;
  std::string ShortCut;           // as Qt's portable key text ("F5", "Ctrl+Z", "Space")
  std::string SecondaryShortCut;  // ";" for Add Comment
  std::string Hint;
  bool Enabled = true;
  bool Checked = false;
  bool Checkable = false;
  void (TfrmMain::*Execute)() = nullptr;
};

// The main window's logic over one document: the actions and their
// captions, the prompts and boxes of the window, the references list.
class TfrmMain : private IDocumentListener {
 public:
  explicit TfrmMain(IMainWindow& win);
  ~TfrmMain() override;

  // The dialogs, created after the main window (About, Export, Search).
  void AttachDialogs(TfrmAbout* about, TfrmExport* exportDlg, TfrmSearch* search);

  void FormCreate();
  // commandLineArg: the first command-line argument, "" when there is none.
  void FormShow(const std::string& commandLineArg);
  // False while the window may not close (an upload runs), after saying why.
  bool FormCloseQuery();
  void FormClose();

  // Runs an action's handler under the general error handler.
  void Execute(int actionIndex);
  const TAction& Action(int actionIndex) const { return actions_[static_cast<std::size_t>(actionIndex)]; }
  const std::array<TAction, kActionCount>& Actions() const { return actions_; }
  void SetActionEnabled(int actionIndex, bool enabled);
  void SetActionChecked(int actionIndex, bool checked);

  // Opens a file without the file dialog, under the general error handler;
  // false when an error ended it. Options.FullDecoding is the action's.
  bool Open(TOpenOptions options);
  // The file the Open dialog offers next.
  const std::string& OpenDialogFileName() const { return openDialogFileName_; }

  void actOpenExecute();
  // Opens path as Open does, without the file dialog (a recent file, a file
  // dropped on the window).
  void OpenFile(const std::string& path);
  // File > Open Recent: entry index of Recent; a file gone is said so and
  // leaves the list.
  void OpenRecent(int index);
  void ClearRecentFiles();
  void actExitExecute();
  void actShowDasmExecute();
  void actShowHeadersExecute();
  void actShowSectionsExecute();
  void actShowToolBarExecute();
  // Navigation, comments and copying.
  void actGoToAddressExecute();
  void actAddCommentExecute();
  void lsvDasmMouseWheelDown();
  void lsvDasmMouseWheelUp();
  void CopyValue1Click();
  void CopyValueasDecimal1Click();
  void mnuSectionCopyClick();
  void CopyValueasDecimal2Click();
  // The selected listing rows: as the export's text lines, their addresses,
  // their byte codes; one line each.
  void actCopyExecute();
  void actCopyAddressExecute();
  void actCopyBytesExecute();
  // Following targets, the history of jumps, the references list.
  void actFollowExecute();
  void actBackExecute();
  void actForwardExecute();
  void actReferencesExecute();
  // An entry of the references list was chosen.
  void ReferenceChosen(int index);
  // The row the references list was asked about, and the rows referring to it.
  int ReferencesRow() const { return referencesRow_; }
  const std::vector<int>& ReferenceRows() const { return referenceRows_; }
  // Patching.
  void actAssembleCMDExecute();
  // The Assemble command's work once the line is known, its errors shown.
  TPatchOutcome Assemble(int row, const std::string& line);
  void actRevertExecute();
  // Writes again what the last Undo Assemble undid.
  void actRedoExecute();
  // The hex view: the whole file, a cursor at a file offset, the bytes patched since the Open.
  void actShowHexExecute();
  void actHexGoToOffsetExecute();
  void actHexGoToAddressExecute();
  // Overwrites bytes at the cursor: hex digit pairs, or a text in double quotes.
  void actHexOverwriteExecute();
  // Offset, address and section of the cursor, for the hex view's status line.
  std::string HexStatus() const;
  std::uint64_t HexOffset() const { return doc_.HexOffset(); }
  void SetHexOffset(std::uint64_t offset) { doc_.SetHexOffset(offset); }
  bool BytePatched(std::uint64_t offset) const { return doc_.BytePatched(offset); }
  bool RowPatchedSinceOpen(int row) const { return doc_.RowPatchedSinceOpen(row); }
  // The Patches window's entry index was chosen: its row becomes the current one.
  void PatchChosen(int index);
  // Opens a file as Open does, never writing to it or beside it unasked.
  void actOpenReadOnlyExecute();
  // Overwrites bytes at a file offset with Assemble's safety net; its errors
  // shown. False when nothing was written.
  bool PatchFileBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                      const std::vector<std::uint8_t>& expected = {});
  // The patch journal of the open file: list, revert.
  void actPatchesExecute();
  void RevertPatch(int index);
  // Search and export.
  void actSearchExecute();
  void actSearchNextExecute();
  void actExportExecute();
  // Device upload.
  void actUploadExecute();
  // While an upload runs, Open, Exit and Upload are disabled, and the window
  // refuses to close.
  bool UploadRunning() const { return uploadRunning_; }
  void SetUploadRunning(bool running) { uploadRunning_ = running; }
  // Shell verb, help and About box.
  void actAddToExplorerExecute();
  void actHelpExecute();
  void actAboutExecute();
  const std::string& HelpFile() const { return helpFile_; }

  // Options.
  // The analysis of the image (workspace/AnalysisCommands.cpp): its
  // functions, strings and imports, the names of addresses, Go To a name.
  void actFunctionsExecute();
  void actStringsExecute();
  void actImportsExecute();
  void actGoToEntryExecute();
  void actRenameExecute();
  // Made for the open image at its first use (and after a Full ARM Decoding fill).
  const TImageAnalysis& Analysis();
  // The same, with the window's events between its slices.
  void AnalyseInSlices();
  bool AnalysisReady() const { return analysed_.Serial != 0 && analysed_.Serial == doc_.ImageSerial(); }
  const TImageAnalysis& Analysed() const { return analysed_; }
  // The rows of a list window: filter keeps the rows one of whose cells
  // holds it (in any case); sorted by a column, numbers as numbers.
  TListRows AnalysisRows(TAnalysisList list, const std::string& filter, int sortColumn, bool descending);
  // Return on an entry (its index in the analysis): jumps to it.
  void AnalysisItemChosen(TAnalysisList list, int item);
  // References on an entry: the rows that reach it, in the References window.
  void AnalysisItemReferences(TAnalysisList list, int item);
  // What the references list is of when it is not a row (a string, an
  // import): the window's title names it; "" for a row.
  const std::string& ReferencesTarget() const { return referencesTarget_; }
  // The name the user or the file gives address ("" for none); names from the file escaped.
  std::string NameOf(std::uint64_t address) const;
  // Go To's names (functions, labels, exports, imports), sorted.
  std::vector<std::string> GoToNames();
  // A listing row that starts a function (with Full ARM Decoding): its name.
  std::string RowFunctionStart(int row) const;
  // Names address (an empty name removes the name): checked, saved in the
  // notes, shown at once. False when refused or not saved (said why).
  bool SetLabel(std::uint64_t address, const std::string& name);
  // After the notes are read: their names go to the listing.
  void ApplyLabels();

  void actFullDecodingExecute();
  bool FullDecoding() const { return Action(actFullDecoding).Checked; }
  // Chooses the decoder for the fills to come; refills nothing.
  void SetFullDecoding(bool on);
  // Reads the options the user chose in an earlier session (the window's start).
  void LoadOptions();
  // Shows what other programs changed in the open file's notes (the window
  // calls it when it gets the focus).
  void RefreshNotes() { doc_.RefreshNotes(); }

  // Enables or disables the eight file actions together.
  void SetFileActionsEnabled(bool enabled);

  // What the status bar shows of the current row and the open file; a
  // field is "" when it does not apply.
  struct TStatusFields {
    std::string Address, Offset, Section, Function, Rows, Decoder, State;
  };
  TStatusFields StatusFields() const;
  // The files opened last, for File > Open Recent.
  const TRecentFiles& Recent() const { return recent_; }

  // The window the logic shows itself in.
  IMainWindow& Window() { return win_; }
  // The open file, its rows and notes.
  TDocument& Doc() { return doc_; }
  const TDocument& Doc() const { return doc_; }
  TBinFile& Image() { return doc_.Image(); }
  const TBinFile& Image() const { return doc_.Image(); }
  TfrmSearch* SearchForm() const { return frmSearch_; }
  TfrmExport* ExportForm() const { return frmExport_; }

 private:
  void CopyValue(TListView list, bool asDecimal);
  // The selected rows, first <= last, inside the listing; false for none.
  bool SelectedRows(int& first, int& last);
  void InitActions();
  void InitAnalysisActions();
  // The rows whose text names address, decoded again.
  void RedecodeRowsNaming(std::uint64_t address);
  // The listing row of an address of the code, 0 for none.
  int RowOfAddress(std::uint64_t address) const;
  void ShowRowsAsReferences(const std::string& target, const std::vector<std::uint64_t>& addresses);
  // A patched word: the references the analysis keeps of it and to it.
  void AnalysisWordChanged(std::uint64_t address);
  // Shows the message of an outcome that wrote nothing; true for Patched.
  bool Reported(TPatchOutcome outcome);
  // False, after saying so, for a file open read-only.
  bool Writable();
  // Assembles line into row's word and shows why when it writes nothing.
  TPatchOutcome AssembleReported(int row, const std::string& line);

  // The document's events, shown in the window.
  void Memo(const std::string& line) override;
  void Error(const std::string& text) override;
  void Notice(const std::string& caption, const std::string& text, bool isError) override;
  void OpenStarted() override;
  void FileOpened(const std::string& path) override;
  void FileReady() override;
  void FileLost() override;
  void HeaderRowsChanged() override;
  void SectionRowsChanged() override;
  void RowCountChanged() override;
  void RowsChanged(int firstRow, int lastRow) override;
  void CommentsChanged(int firstRow, int lastRow) override;
  void CurrentRowChanged() override;
  void CurrentRowJumped() override;
  void PatchesChanged() override;
  void FileClosed() override;
  void NotesStateChanged(TNotesState state) override;
  void FillStarted() override;
  void FillProgress(int value) override;
  void FillPause() override;
  void FillEnded() override;
  void FillStopped() override;
  bool Ending() override;
  void LabelsChanged(const std::vector<std::uint64_t>& addresses) override;
  bool Ask(const std::string& text) override;
  void HexChanged() override;

  IMainWindow& win_;
  TDocument doc_;
  // Set by Open Read-Only for its own Open only.
  bool readOnlyNext_ = false;
  bool uploadRunning_ = false;
  std::string openDialogFileName_;  // the file dialog's file name: the last file asked for
  TRecentFiles recent_;
  // Set by LoadOptions: a front that reads the user's settings keeps the
  // recent files in them too; the others leave the settings alone.
  bool keepRecentFiles_ = false;
  std::string helpFile_;
  std::array<TAction, kActionCount> actions_;
  int referencesRow_ = 0;
  std::vector<int> referenceRows_;
  std::string referencesTarget_;
  TImageAnalysis analysed_;

  TfrmAbout* frmAbout_ = nullptr;
  TfrmExport* frmExport_ = nullptr;
  TfrmSearch* frmSearch_ = nullptr;
};

// The prompts that take an instruction or an address: the window shows them in
// the listing's font.
inline constexpr const char* kAssembleTitle = "Assemble";
inline constexpr const char* kGoToTitle = "Goto Address";
