// TfrmMain: the main window's logic. Start-up, Open and the header views, the
// listing fill, navigation, patching, upload, help. It reaches the screen only
// through IMainWindow.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "image/BinFile_U.h"
#include "workspace/ListingDecoder.h"
#include "workspace/core/Grid.h"
#include "workspace/core/HeaderRows.h"
#include "workspace/core/RowArithmetic.h"
#include "workspace/core/Window.h"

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
  actFullDecoding,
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
  void FormClose();

  // Runs an action's handler under the general error handler.
  void Execute(int actionIndex);

  void actOpenExecute();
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
  // Patching.
  void actAssembleCMDExecute();
  void actRevertExecute();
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

  // Options.
  void actFullDecodingExecute();
  bool FullDecoding() const { return Actions[actFullDecoding].Checked; }
  // Chooses the decoder for the fills to come; refills nothing.
  void SetFullDecoding(bool on);
  // Reads the options the user chose in an earlier session (the window's start).
  void LoadOptions();

  // The listing fill, run by Open for an ARM file; announce: the message at its end.
  void FillListing(bool announce = true);

  // Enables or disables the eight file actions together.
  void SetFileActionsEnabled(bool enabled);

  TBinFile& Image() { return *CurrentImage; }
  const TBinFile& Image() const { return *CurrentImage; }
  TCodeRange CodeRange() const;

  IMainWindow& Win;
  std::unique_ptr<TBinFile> CurrentImage;
  std::uint64_t ImageSerial = 0;  // counts the images CurrentImage has held
  bool SilentOpen = false;
  // While an upload runs, Open, Exit and Upload are disabled, and the window
  // refuses to close.
  bool UploadRunning = false;
  // A front without a user (quenfit-cli's read-only commands) opens the file
  // read-only and makes no ".ori" backup.
  bool ReadOnlyOpen = false;
  // False: the Open stops after the header views (quenfit-cli's header commands).
  bool ListingWanted = true;
  std::string OpenDialogFileName;  // the file dialog's file name: the open file's path
  std::string HelpFile;
  TDasmGrid lsvDasm;
  TNameValueRows lsvHeaders;
  TNameValueRows lsvSections;
  std::array<TAction, kActionCount> Actions;
  TPanel FrontPanel = TPanel::Debugger;
  // The fill's start value; Go To writes the row it selects here. The fill
  // always lists from the first word (see FillListing).
  std::int64_t DasmStart = 0;
  TUndoRecord Undo;
  // How much fill work runs between two passes of pending events.
  std::chrono::milliseconds FillEventSlice{15};
  TListingDecoder ListingDecoder;

  TfrmAbout* frmAbout = nullptr;
  TfrmExport* frmExport = nullptr;
  TfrmSearch* frmSearch = nullptr;

 private:
  void CopyValue(TListView list, bool asDecimal);
  void InitActions();
};

inline constexpr int kGaugeMax = 1000;

inline std::string MsgFileNotOpened(const std::string& path) { return "The file " + path + " could not be opened."; }
