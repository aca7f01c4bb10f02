#include "workspace/MainForm.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "arm/WordDecoder.h"
#include "base/Branding.h"
#include "document/Patch.h"
#include "listing/RowProducer.h"
#include "platform/PlatformFile.h"
#include "workspace/About.h"
#include "workspace/ErrorHandler.h"
#include "workspace/ExportForm.h"
#include "workspace/SearchForm.h"

namespace {
constexpr int kFileActions[] = {actGoToAddress, actUpload, actAssembleCMD, actAddComment,
                                actRevert,      actExport, actSearchNext,  actSearch};
// Enabled and disabled with the file actions.
constexpr int kNavActions[] = {actFollow,  actBack,        actForward,   actReferences, actPatches,
                               actCopy,    actCopyAddress, actCopyBytes, actFunctions,  actStrings,
                               actImports, actGoToEntry,   actRename};
const char* const kSorry = "Sorry ):";
}  // namespace

TfrmMain::TfrmMain(IMainWindow& win) : Win(win), CurrentImage(std::make_unique<TBinFile>()) { InitActions(); }

TfrmMain::~TfrmMain() = default;

void TfrmMain::InitActions() {
  auto set = [&](int i, const char* name, std::string caption, std::string shortcut, std::string hint,
                 void (TfrmMain::*fn)()) {
    TAction& a = Actions[static_cast<std::size_t>(i)];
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
  Actions[actOpen].SecondaryShortCut = "Ctrl+O";
  set(actExit, "actExit", "E&xit", "Alt+X", "", &TfrmMain::actExitExecute);
  set(actShowDasm, "actShowDasm", "Disassembler", "Alt+1", "Show Disassembler", &TfrmMain::actShowDasmExecute);
  set(actShowHeaders, "actShowHeaders", "Headers", "Alt+2", "Show MZ and PE Headers", &TfrmMain::actShowHeadersExecute);
  set(actShowSections, "actShowSections", "Sections && Imports", "Alt+3", "Show Section Table and Imports",
      &TfrmMain::actShowSectionsExecute);
  set(actAddComment, "actAddComment", "Add Comment...", "", "", &TfrmMain::actAddCommentExecute);
  Actions[actAddComment].SecondaryShortCut = ";";
  set(actAbout, "actAbout", "About...", "", "", &TfrmMain::actAboutExecute);
  set(actAddToExplorer, "actAddToExplorer", "Add To Explorer", "", "", &TfrmMain::actAddToExplorerExecute);
  set(actRevert, "actRevert", "Undo Assemble", "Ctrl+Z", "", &TfrmMain::actRevertExecute);
  set(actHelp, "actHelp", "&Help", "F1", "", &TfrmMain::actHelpExecute);
  set(actShowToolBar, "actShowToolBar", "Show Tool Bar", "", "", &TfrmMain::actShowToolBarExecute);
  Actions[actShowToolBar].Checkable = true;
  Actions[actShowToolBar].Checked = true;
  set(actExport, "actExport", "Export to file...", "", "", &TfrmMain::actExportExecute);
  set(actSearchNext, "actSearchNext", "Search Next", "F3", "", &TfrmMain::actSearchNextExecute);
  set(actSearch, "actSearch", "Search...", "Ctrl+F", "", &TfrmMain::actSearchExecute);
  set(actFollow, "actFollow", "Follow", "Return", "Go to the target of the row's instruction",
      &TfrmMain::actFollowExecute);
  Actions[actFollow].SecondaryShortCut = "Enter";
  set(actBack, "actBack", "Back", "Alt+Left", "", &TfrmMain::actBackExecute);
  set(actForward, "actForward", "Forward", "Alt+Right", "", &TfrmMain::actForwardExecute);
  set(actReferences, "actReferences", "References...", "Ctrl+R", "List the rows that refer to this row",
      &TfrmMain::actReferencesExecute);
  set(actPatches, "actPatches", "Patches...", "", "List the patches made in this file", &TfrmMain::actPatchesExecute);
  set(actFullDecoding, "actFullDecoding", "Full ARM Decoding", "", "", &TfrmMain::actFullDecodingExecute);
  Actions[actFullDecoding].Checkable = true;
  set(actCopy, "actCopy", "Copy", "Ctrl+C", "Copy the selected rows as text", &TfrmMain::actCopyExecute);
  set(actCopyAddress, "actCopyAddress", "Copy Address", "", "Copy the addresses of the selected rows",
      &TfrmMain::actCopyAddressExecute);
  set(actCopyBytes, "actCopyBytes", "Copy Bytes", "", "Copy the byte codes of the selected rows",
      &TfrmMain::actCopyBytesExecute);
  InitAnalysisActions();
}

void TfrmMain::AttachDialogs(TfrmAbout* about, TfrmExport* exportDlg, TfrmSearch* search) {
  frmAbout = about;
  frmExport = exportDlg;
  frmSearch = search;
  if (frmExport)
    frmExport->SetOpenFile(
        [this] { return CurrentImage->IsOpen ? CurrentImage->FileHandle : plat::INVALID_FILE_HANDLE; });
  if (frmSearch) frmSearch->OnJump = [this](int from, int to) { RecordJump(from, to); };
}

void TfrmMain::Execute(int actionIndex) {
  if (actionIndex < 0 || actionIndex >= kActionCount) return;
  TAction& a = Actions[static_cast<std::size_t>(actionIndex)];
  if (!a.Enabled || !a.Execute) return;
  RunCommand(Win, [&] {
    RefreshNotes();
    (this->*a.Execute)();
  });
}

void TfrmMain::SetFileActionsEnabled(bool enabled) {
  for (int i : kFileActions) {
    Actions[static_cast<std::size_t>(i)].Enabled = enabled;
    Win.ActionChanged(i);
  }
  for (int i : kNavActions) {
    Actions[static_cast<std::size_t>(i)].Enabled = enabled;
    Win.ActionChanged(i);
  }
}

TCodeRange TfrmMain::CodeRange() const {
  const TRowLayout rows = ImageCodeLayout(*CurrentImage);
  return {rows.Start, CurrentImage->CodeSize, rows.RowBytes};
}

TCodeRows TfrmMain::ListingRows() const {
  if (!CurrentImage->IsArm()) return {};
  return ImageCodeRows(*CurrentImage);
}

int TfrmMain::LastListingRow() const {
  return ListingWanted ? lsvDasm.RowCount() - 1 : static_cast<int>(ListingRows().Count());
}

void TfrmMain::FormCreate() {
  CurrentImage = std::make_unique<TBinFile>();
  HelpFile = brand::kHelpFileName;
  lsvDasm.SetCell(0, 0, "Offset");
  lsvDasm.SetCell(1, 0, "Bytecode");
  lsvDasm.SetCell(2, 0, "Disassembly");
  lsvDasm.SetCell(3, 0, "Comment");
  Win.GridRowCountChanged();
  Win.MemoClear();
  Win.MemoAppend(std::string(brand::kVersionTitle) + " by " + brand::kMakerName + ", If useful Please DONATE " +
                 brand::kWebAddress + " ");
  Win.MemoAppend("Please note: Not all ARM instructions are supported yet!");
  Win.MemoAppend("Please note: There are more Options! Right Click!");
}

void TfrmMain::FormShow(const std::string& commandLineArg) {
  SetFileActionsEnabled(false);
  if (frmAbout) frmAbout->lbl1 = brand::kVersionTitle;
  if (commandLineArg.empty()) return;
  SilentOpen = true;
  OpenDialogFileName = commandLineArg;
  RunCommand(Win, [&] { actOpenExecute(); });
  SilentOpen = false;
}

void TfrmMain::FormClose() {
  // A change a failed save kept: its last chance.
  if (Notes.Pending()) {
    std::string message;
    if (!Notes.Flush(message)) Win.ShowError(message);
  }
  ListingDecoder = &disasm::ClassicDecoder();
  Decoders.Release();
  CurrentImage->CloseFile();
}

void TfrmMain::actExitExecute() { Win.CloseMainWindow(); }

void TfrmMain::actShowDasmExecute() { Win.BringToFront(TPanel::Debugger); }

void TfrmMain::actShowHeadersExecute() { Win.BringToFront(TPanel::Headers); }

void TfrmMain::actShowSectionsExecute() { Win.BringToFront(TPanel::Sections); }

void TfrmMain::actShowToolBarExecute() {
  Win.SetToolBarVisible(!Win.ToolBarVisible());
  Actions[actShowToolBar].Checked = Win.ToolBarVisible();
  Win.ActionChanged(actShowToolBar);
}

void TfrmMain::actOpenExecute() {
  OpenBegun = std::chrono::steady_clock::now();
  const bool silent = std::exchange(SilentOpen, false);
  const bool given = std::exchange(PathGiven, false);

  // A cancelled dialog or a missing file leaves the open file and its
  // actions as they were.
  if (silent || given) {
    if (!plat::FileExists(OpenDialogFileName)) {
      Win.ShowError(MsgFileNotOpened(OpenDialogFileName));
      return;
    }
  } else if (!Win.ExecuteOpenDialog(OpenDialogFileName)) {
    return;
  }
  SetFileActionsEnabled(false);
  const std::string path = OpenDialogFileName;
  // From here on this Open replaces whatever a fill under it was listing.
  const std::uint64_t serial = ++OpenSerial;

  if (!ReadOnlyOpen) {
    const std::string ori = path + ".ori";
    // Another program's Open may make it meanwhile: then that one is the backup.
    if (!plat::FileExists(ori) && !plat::CopyFileTo(path, ori, /*failIfExists=*/true) && !plat::FileExists(ori))
      Win.ShowError("Creating the backup .ori file failed.");
  }

  lsvSections.clear();
  Win.ListChanged(TListView::Sections);
  lsvHeaders.clear();
  Win.ListChanged(TListView::Headers);

  lsvDasm.SetRowCount(2);
  lsvDasm.SetRow(1);
  lsvDasm.SetCell(0, 1, "");
  lsvDasm.SetCell(1, 1, "");
  lsvDasm.SetCell(2, 1, "");
  Win.GridRowCountChanged();
  Win.GridRowsChanged(1, 1);  // the row may have been there, with the old file's texts
  Win.GridCurrentRowChanged();

  // The undo record belongs to the file it was made in; a new file starts without one.
  Undo = TUndoRecord{};
  // So do the history, the index, the comments and the notes.
  ResetFileState();
  // Until the fill chooses again: nothing may read the old image's view, the
  // full decoder's threads included.
  ListingDecoder = &disasm::ClassicDecoder();
  Decoders.Release();
  CurrentImage = std::make_unique<TBinFile>();
  ++ImageSerial;
  TBinFile& image = *CurrentImage;

  if (!(ReadOnlyOpen ? image.OpenFileReadOnly(path) : image.OpenFile(path))) {
    Win.ShowError(MsgFileNotOpened(path));
    return;
  }
  Win.SetCaption(std::string(brand::kProgramTitle) + " - " + path);
  if (frmExport) frmExport->OpenPath = path;
  if (KeepRecentFiles && !ReadOnlyOpen) {
    Recent.Add(path);
    Recent.Save();
    Win.RecentFilesChanged();
  }
  Win.MemoAppend("Opened File: \"" + path + "\"");

  if (!image.ReadHeaders()) {
    Win.ShowMessage(kSorry, "Could not retrieve all Header Information.", TMsgIcon::Information);
    return;
  }
  if (image.HasMZHeader) Win.MemoAppend("Found an MZ Header.");
  if (image.HasPEHeader) Win.MemoAppend("Found a PE Header.");

  if (image.HasPEHeader) {
    if (!image.ReadSections())
      Win.ShowMessage(kSorry, "Could not retrieve all Section Information.", TMsgIcon::Information);
    if (!image.ReadImports())
      Win.ShowMessage(kSorry, "Could not retrieve all Import Information.", TMsgIcon::Information);
    image.FindCodeSection();
  }
  if (image.PEHeader.FileHeader.NumberOfSections != 0)
    Win.MemoAppend("Number Of Sections: " + std::to_string(image.PEHeader.FileHeader.NumberOfSections));

  if (image.HasMZHeader) AppendMZRows(image, lsvHeaders);
  if (image.HasPEHeader) AppendPERows(image, lsvHeaders);
  Win.ListChanged(TListView::Headers);
  AppendSectionRows(image, lsvSections);
  AppendImportRows(image, lsvSections);
  Win.ListChanged(TListView::Sections);

  if (image.IsArm()) {
    if (ListingWanted) {
      try {
        FillListing(silent);
      } catch (...) {
        // Out of memory, say: the rows listed and the headers read stay usable.
        Win.MemoSetUpdating(false);
        if (OpenSerial == serial) SetFileActionsEnabled(true);
        throw;
      }
      // An Open run from the fill's event pass has stopped this fill, and
      // set the views, the notes and the actions for its own file.
      if (OpenSerial != serial) return;
      if (!Win.Terminated()) {
        LoadNotes();
        ApplyLabels();
      }
    }
  } else {
    Win.ShowMessage(kSorry, kMsgNotArm, TMsgIcon::Information);
  }

  if (OpenSerial == serial) SetFileActionsEnabled(true);
}

namespace {
int GaugeValue(int row, std::uint32_t codeSize) {
  // Rounded to the nearest integer, halves to the even neighbour; never past
  // the end of the bar.
  const double value = std::nearbyint(double(row) / (double(codeSize) / 4.0) * 1000.0);
  return value < kGaugeMax ? static_cast<int>(value) : kGaugeMax;
}
}  // namespace

void TfrmMain::FillListing(bool silentOpen) {
  if (!CurrentImage->HasPEHeader) return;
  const std::uint64_t serial = OpenSerial;
  const std::uint64_t fill = ++fillSerial_;
  struct TFillEnd {
    int& next;
    ~TFillEnd() { next = 0; }
  } fillEnd{fillNextRow_};
  fillNextRow_ = 1;
  Win.ShowGauge();
  // On every way out, an exception's too.
  struct GaugeHider {
    IMainWindow& Win;
    ~GaugeHider() { Win.HideGauge(); }
  } hideGauge{Win};
  Win.MemoSetUpdating(true);

  // Only whole words inside the mapped file are listed. Room is made for the
  // words the file holds bytes for: a sparse file may claim far more, and
  // those rows get room as they are written.
  lsvDasm.SetRowCount(1 + static_cast<int>(CurrentImage->MappedCodeWords()));
  const std::size_t held = CurrentImage->HeldCodeWords();
  lsvDasm.ReserveRows(1 + held);
  lsvDasm.ReserveText(held * 24);
  Win.GridRowCountChanged();
  Targets.Clear();
  const TBinFile* indexed = IndexTargets ? CurrentImage.get() : nullptr;
  if (indexed) Targets.Reserve(1 + held);

  // Pending events run whenever about 15 ms of work have passed, not after
  // every row: an event pass per row would cost more than the listing itself.
  using Clock = std::chrono::steady_clock;
  const auto kSlice = FillEventSlice;
  auto sliceEnd = std::max(OpenBegun + kSlice, Clock::now());
  int firstUnshown = 1;

  int lastListed = 0;
  bool lost = false, superseded = false;
  char text[disasm::kMaxRowText];
  // The image, its rows and the decoder change only in an event pass: they
  // are looked up again after each.
  const TBinFile* image = nullptr;
  std::optional<TRowProducer> producer;
  const auto lookUp = [&] {
    image = CurrentImage.get();
    // Chosen afresh with the image: a new one needs the full decoder's view of it.
    ListingDecoder = &Decoders.For(*image, ImageSerial, FullDecoding());
    producer.emplace(ImageCodeRows(*image), *ListingDecoder);
  };
  lookUp();
  for (std::uint32_t w = 0; w < producer->Rows(); ++w) {
    const int r = static_cast<int>(w) + 1;
    const TProducedRow row = producer->Produce(w + 1, text);
    // A page that the file no longer backs read as zeros: another program
    // cut the file shorter. The fill stops there and keeps its rows.
    if (image->ViewLost()) {
      lost = true;
      break;
    }
    lsvDasm.SetListingRow(r, row.Place.Address, row.Code, row.Text);
    if (image == indexed) Targets.Add(r, row.HasTarget, row.Target);
    lastListed = r;

    if ((w & 255) == 255 && Clock::now() >= sliceEnd) {
      Win.SetGauge(GaugeValue(r, CurrentImage->CodeSize));
      Win.GridRowsChanged(firstUnshown, r);
      firstUnshown = r + 1;
      fillNextRow_ = r + 1;
      Win.ProcessMessages();
      if (Win.Terminated()) return;
      // An Open ran from the event pass: its own fill has listed its file
      // (or it was cancelled or failed); this one stops where it is.
      if (OpenSerial != serial) {
        Win.MemoSetUpdating(false);
        return;
      }
      // A refill (Full ARM Decoding switched) listed every row again.
      if (fillSerial_ != fill) {
        superseded = true;
        break;
      }
      lookUp();
      sliceEnd = Clock::now() + kSlice;
    }
  }
  fillNextRow_ = 0;  // every row is listed: a patch from here on indexes its own
  if (lost) {
    lsvDasm.SetRowCount(lastListed + 1);
    Win.GridRowCountChanged();
  }
  if (lastListed > 0 && !superseded) Win.SetGauge(GaugeValue(lastListed, CurrentImage->CodeSize));
  if (lastListed >= firstUnshown) Win.GridRowsChanged(firstUnshown, lastListed);
  Win.ProcessMessages();
  if (Win.Terminated()) return;

  Win.MemoSetUpdating(false);
  if (OpenSerial != serial) return;
  if (lost)
    Win.ShowError(kMsgFileChanged);
  else if (!silentOpen)
    Win.ShowMessage("Info...", "Disassembly Complete", TMsgIcon::Information);
}
