/*
 * Turns the export dialog's fields into one call of ExportListingToFile: btnExportClick settles
 * the rows, the format and the path in that order, then ExportListing asks about an existing file,
 * writes and reports. A step that fails or is declined returns early and leaves the dialog up; a
 * finished export or Cancel hides it. The code range and the open file's handle come through
 * callbacks, so they are those of the moment of use.
 */
#include "workspace/ExportForm.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "listing/Grid.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformFile.h"
#include "workspace/Messages.h"
#include "workspace/Window.h"

namespace {
constexpr const char* kSaveTitle = "Export File As";
constexpr const char* kSaveFilter = "Text File|*.txt|HTML File|*.html";

// A name typed without an extension gets the default one.
std::string WithDefaultExt(const std::string& path, const std::string& ext) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // Only dots after the last separator count: "/a.b/out" becomes "/a.b/out.txt". A path that is
  // empty or ends in a separator has no name to extend and is returned as it is.
  if (path.find('.', nameStart) != std::string::npos || nameStart >= path.size()) return path;
  return path + "." + ext;
}

// The name offered again after an export in the other format: its extension
// is that format's, and the chosen one's is meant. Other extensions stay.
std::string WithFormatExt(const std::string& path, const std::string& ext) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  std::string old = path.substr(dot + 1);
  for (char& c : old) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (old != "txt" && old != "html" && old != "htm") return path;
  // "list.txt" becomes "list.html" for HTML, while "list.htm" is HTML already and stays.
  if (old == ext || (old == "htm" && ext == "html")) return path;
  return path.substr(0, dot + 1) + ext;
}

// "/dir/app.exe" -> "/dir/app.txt"; a name without an extension gets one.
std::string WithNewExt(const std::string& path, const std::string& ext) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot in a folder name or at the start of the file name begins no extension: "/d/.cfg" gives
  // "/d/.cfg.txt".
  const std::string stem = dot == std::string::npos || dot <= nameStart ? path : path.substr(0, dot);
  return stem + "." + ext;
}
}  // namespace

TfrmExport::TfrmExport(TDasmGrid& grid, IMainWindow& win, std::function<TCodeRange()> codeRange)
    : grid_(grid), win_(win), codeRange_(std::move(codeRange)) {}

void TfrmExport::cbRangeClick() { RangeFieldsEnabled = cbRange; }

void TfrmExport::btnCancelClick() { win_.HideDialog(TDialog::Export); }

bool TfrmExport::AddressToRow(const std::string& text, int& row) {
  const TAddressCheck check = AddressToRowCheck(text, codeRange_(), grid_.RowCount() - 1, row);
  // An empty field yields no row and shows no message here, unlike the rejections below.
  if (check == TAddressCheck::Empty) return false;
  if (const char* rejected = AddressCheckMessage(check)) {
    win_.ShowError(rejected);
    return false;
  }
  return true;
}

void TfrmExport::btnExportClick() {
  int first = 0, last = grid_.RowCount() - 1;
  if (cbRange) {
    // Both fields report before the export ends; only the conversion error
    // stops at the first.
    const bool haveFirst = AddressToRow(edtStart, first);
    const bool haveLast = AddressToRow(edtEnd, last);
    if (!haveFirst || !haveLast) return;
  }

  TSaveDialogOptions prompt;
  prompt.Title = kSaveTitle;
  prompt.Filter = kSaveFilter;
  TExportFormat format;
  if (radTextFile) {
    format = TExportFormat::Text;
    prompt.FilterIndex = 1;
    prompt.DefaultExt = "txt";
  } else if (radHTML) {
    format = TExportFormat::Html;
    prompt.FilterIndex = 2;
    prompt.DefaultExt = "html";
  } else {
    win_.ShowError(kMsgChooseFormat);
    return;
  }

  // With no earlier export the name is empty, passes through WithFormatExt unchanged and is then
  // built from OpenPath.
  std::string path = WithFormatExt(sdExportFileName, prompt.DefaultExt);
  if (path.empty() && !OpenPath.empty()) path = WithNewExt(OpenPath, prompt.DefaultExt);
  if (!win_.AskSaveFile(prompt, path) || path.empty()) return;
  path = WithDefaultExt(path, prompt.DefaultExt);
  // Kept before anything is written, so a declined or failed export offers the same name next
  // time.
  sdExportFileName = path;
  lblPath = "Export Location: " + path;
  ExportListing(format, path, first, last);
}

void TfrmExport::ExportListing(TExportFormat format, const std::string& path, int firstRow, int lastRow) {
  if (plat::FileExists(path) && !win_.AskYesNo("The file specified already exists, overite?")) return;

  int err = 0;
  // The handle goes to the writer along with the path, because the open file must not become the
  // target. Without a callback no file counts as open.
  const plat::FileHandle openFile = openFile_ ? openFile_() : plat::INVALID_FILE_HANDLE;
  switch (ExportListingToFile(grid_, format, firstRow, lastRow, path, openFile, err)) {
    case TExportResult::CannotCreate:
      win_.ShowError(MsgCannotCreate(path, std::strerror(err)));
      return;
    case TExportResult::Failed:
      win_.ShowError(kMsgExportFailed);
      return;
    case TExportResult::Written:
      break;
  }
  win_.ShowInfo(kMsgExportDone);
  win_.HideDialog(TDialog::Export);
}
