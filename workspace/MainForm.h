// TfrmMain: the main window's logic. Start-up, Open and the header views, the
// listing fill, navigation, patching, upload, help. It reaches the screen only
// through IMainWindow.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "arm/WordDecoder.h"
#include "document/NavHistory.h"
#include "document/Notes.h"
#include "listing/Grid.h"
#include "listing/HeaderRows.h"
#include "listing/ListingDecoder.h"
#include "listing/ListingStream.h"
#include "listing/RowArithmetic.h"
#include "listing/TargetIndex.h"
#include "pe/BinFile.h"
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

// The offset, byte-code and disassembly texts of the row last patched.
struct TUndoRecord {
  std::string Offset;
  std::string ByteCode;
  std::string Disassembly;
};

class TfrmMain {
 public:
  explicit TfrmMain(IMainWindow& win);
  ~TfrmMain();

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
  // Makes row the current row as a jump: the row left can be gone back to.
  void JumpTo(int row);
  // A jump made elsewhere (a search hit) from row `from` to row `to`.
  void RecordJump(int from, int to);
  // An entry of the references list was chosen.
  void ReferenceChosen(int index);
  // The rows whose target lies in row's word, in address order.
  std::vector<int> RowsReferring(int row) const;
  // Patching.
  void actAssembleCMDExecute();
  void actRevertExecute();
  // The patch journal of the open file: list, revert.
  void actPatchesExecute();
  // True when the file's bytes at the entry's address are still its "after" bytes.
  bool PatchRevertable(int index) const;
  void RevertPatch(int index);
  // Comments: sets (an empty text removes) the comment of a listing row and
  // saves the notes. False when the notes could not be saved (reported).
  bool SetComment(int row, const std::string& text);
  // Search and export.
  void actSearchExecute();
  void actSearchNextExecute();
  void actExportExecute();
  // Device upload.
  void actUploadExecute();
  // Shell verb, help and About box.
  void actAddToExplorerExecute();
  void actHelpExecute();
  void actAboutExecute();

  // The analysis of the image (workspace/AnalysisCommands.cpp): its
  // functions, strings and imports, the names of addresses, Go To a name.
  void actFunctionsExecute();
  void actStringsExecute();
  void actImportsExecute();
  void actGoToEntryExecute();
  void actRenameExecute();
  // Made for the open image at its first use (and after a Full ARM Decoding fill).
  const TImageAnalysis& Analysis();
  // The same, with the window's events between its slices (after a fill).
  void AnalyseInSlices();
  bool AnalysisReady() const { return Analysed.Serial != 0 && Analysed.Serial == ImageSerial; }
  // The rows of a list window: filter keeps the rows one of whose cells
  // holds it (in any case); sorted by a column, numbers as numbers.
  TListRows AnalysisRows(TAnalysisList list, const std::string& filter, int sortColumn, bool descending);
  // Return on an entry (its index in the analysis): jumps to it.
  void AnalysisItemChosen(TAnalysisList list, int item);
  // References on an entry: the rows that reach it, in the References window.
  void AnalysisItemReferences(TAnalysisList list, int item);
  // The name the user or the file gives address ("" for none).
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
  // Another program changed the names in the notes: the listing shows them.
  void ShowLabelChanges();

  // Options.
  void actFullDecodingExecute();
  bool FullDecoding() const { return Actions[actFullDecoding].Checked; }
  // Chooses the decoder for the fills to come; refills nothing.
  void SetFullDecoding(bool on);
  // Reads the options the user chose in an earlier session (the window's start).
  void LoadOptions();

  // The listing fill, run by Open for an ARM file, and again in place by
  // the decoding option. silentOpen: no closing box (the command-line open,
  // the refill).
  void FillListing(bool silentOpen);
  // The decoder of the open image's rows, as the option chooses it.
  const disasm::IWordDecoder& ChosenDecoder();

  // Enables or disables the eight file actions together.
  void SetFileActionsEnabled(bool enabled);

  // What the status bar shows of the current row and the open file; a
  // field is "" when it does not apply.
  struct TStatusFields {
    std::string Address, Offset, Section, Function, Rows, Decoder, State;
  };
  TStatusFields StatusFields() const;

  TBinFile& Image() { return *CurrentImage; }
  const TBinFile& Image() const { return *CurrentImage; }
  TCodeRange CodeRange() const;
  // The words the fill lists (none for a file that gets no listing), for a
  // front that writes the listing from them.
  TCodeRows ListingRows() const;
  // The last row of the listing: of the grid, or of ListingRows when the
  // Open left the grid unfilled.
  int LastListingRow() const;
  // The notes' comment that the fill's Open shows on the row at rowAddress.
  std::string_view CommentAt(std::uint64_t rowAddress) const;
  // Reads the open file's notes, as the fill's Open does after the fill.
  void LoadNotes();
  // Shows what other programs changed in the notes since they were read;
  // each command starts with it, and the window calls it when it gets the focus.
  void RefreshNotes();

  IMainWindow& Win;
  std::unique_ptr<TBinFile> CurrentImage;
  std::uint64_t ImageSerial = 0;  // counts the images CurrentImage has held
  // Set by the command-line open for its own Open only: the Open takes it
  // and clears it at once, so an Open run from that Open's fill asks for its
  // file as usual.
  bool SilentOpen = false;
  // Counts the Opens that got a file to open: a fill or an Open that finds it
  // changed after an event pass knows that a later Open has taken over the
  // views and the actions.
  std::uint64_t OpenSerial = 0;
  // While an upload runs, Open, Exit and Upload are disabled, and the window
  // refuses to close.
  bool UploadRunning = false;
  // A front without a user (quenfit-cli's read-only commands) opens the file
  // read-only and makes no ".ori" backup.
  bool ReadOnlyOpen = false;
  // False: the Open stops after the header views (quenfit-cli's header commands).
  bool ListingWanted = true;
  std::string OpenDialogFileName;  // the file dialog's file name: the open file's path
  // Set by OpenFile for its own Open only: the path is given, no dialog.
  bool PathGiven = false;
  TRecentFiles Recent;
  // Set by LoadOptions: a front that reads the user's settings keeps the
  // recent files in them too; the others leave the settings alone.
  bool KeepRecentFiles = false;
  std::string HelpFile;
  TDasmGrid lsvDasm;
  TNameValueRows lsvHeaders;
  TNameValueRows lsvSections;
  std::array<TAction, kActionCount> Actions;
  TUndoRecord Undo;
  TNavHistory History;
  // The rows with a target, built by the fill; kept up to date by patches.
  TTargetIndex Targets;
  // Whether the fill builds Targets; the fill benchmark measures it off and on.
  bool IndexTargets = true;
  // The decoder of the listing's rows; the fill, Follow and the patch
  // commands all read rows through it. The fill sets it from Decoders: the
  // classic decoder, or with Full ARM Decoding the full one over the image.
  const disasm::IWordDecoder* ListingDecoder = &disasm::ClassicDecoder();
  TListingDecoder Decoders;
  // The notes of the open file and where they live (no path while there is
  // none: before an Open, for a file without a listing). Not writable after
  // a notes file could not be read: it is left alone.
  TNotesStore Notes;
  bool NotesWriteFailedShown = false;
  // The references list: the row asked about and the rows referring to it.
  int ReferencesRow = 0;
  std::vector<int> ReferenceRows;
  // What the references list is of when it is not a row (a string, an
  // import): the window's title names it; "" for a row.
  std::string ReferencesTarget;
  TImageAnalysis Analysed;
  // How much fill work runs between two passes of pending events.
  std::chrono::milliseconds FillEventSlice{15};
  // When the last Open began: its reading before the fill counts into the
  // fill's first slice.
  std::chrono::steady_clock::time_point OpenBegun;

  TfrmAbout* frmAbout = nullptr;
  TfrmExport* frmExport = nullptr;
  TfrmSearch* frmSearch = nullptr;

 private:
  void CopyValue(TListView list, bool asDecimal);
  // The selected rows, first <= last, inside the listing; false for none.
  bool SelectedRows(int& first, int& last);
  void InitActions();
  void InitAnalysisActions();
  // The address of a listing row, false for a row without one.
  bool RowAddress(int row, std::uint64_t& address) const;
  // The word of the open file at a listing row's address, as the processor reads it.
  bool FileWord(std::uint64_t address, std::uint32_t& word) const;
  disasm::TDecoded DecodeWord(std::uint32_t word, std::uint64_t address, std::string* text) const;
  // A patched row: its texts and its entry in the target index.
  void RowPatched(int row, const std::string& byteCode, const std::string& text);
  // A patched word: the references the analysis keeps of it and to it.
  void AnalysisWordChanged(std::uint64_t address);
  // The rows whose text names address, decoded again.
  void RedecodeRowsNaming(std::uint64_t address);
  // The listing row of an address of the code, 0 for none.
  int RowOfAddress(std::uint64_t address) const;
  void ShowRowsAsReferences(const std::string& target, const std::vector<std::uint64_t>& addresses);
  void ResetFileState();
  // Shows a failed save's message, once for the file; false after one.
  bool NotesSaved(bool saved, const std::string& message);
  // Puts on the grid's rows the comments other writers changed.
  void ShowNotesChanges();
  void Journal(const char* kind, std::uint64_t address, const std::string& before, const std::string& after,
               const std::string& line);
  std::string FileHash();
  std::string fileHash_;  // of the open file as it is now; "" until asked
  // Counts the fills: a fill that finds it changed after an event pass knows
  // that a refill run from there has listed and indexed every row again.
  std::uint64_t fillSerial_ = 0;
  // The first row the running fill has yet to list, 0 while none runs: the
  // fill indexes a row patched beyond it when it gets there.
  int fillNextRow_ = 0;
};

inline constexpr int kGaugeMax = 1000;
// The prompts that take an instruction or an address: the window shows them in
// the listing's font.
inline constexpr const char* kAssembleTitle = "Assemble";
inline constexpr const char* kGoToTitle = "Goto Address";

inline constexpr const char* kMsgNotArm = "Currently Quenfit only supports ARM CPUs";

inline std::string MsgFileNotOpened(const std::string& path) { return "The file " + path + " could not be opened."; }
