// TfrmExport: the export dialog's logic and the listing writers.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/PlatformFile.h"
#include "workspace/core/RowArithmetic.h"

class TDasmGrid;
class IMainWindow;

enum class TExportFormat { Text, Html };

inline constexpr const char* kMsgExportFailed = "The export failed";

// Takes the listing's bytes in blocks; false when they could not be written.
using TListingSink = std::function<bool(const char* data, std::size_t count)>;

// Writes rows first..last of the grid (no row when first > last) in the text
// or HTML format, every line ended by CR LF. False when a write failed.
bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, const TListingSink& out);
bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, std::FILE* out);

enum class TExportResult {
  Written,
  CannotCreate,  // nothing written; error holds the system's reason
  Failed,        // a write failed; any earlier file of that name is as it was
};
// Writes the listing to a new file that replaces path only once complete.
// The open executable (openFile, when valid) is never the target, under any
// of its names.
TExportResult ExportListingToFile(const TDasmGrid& grid, TExportFormat format, int first, int last,
                                  const std::string& path, plat::FileHandle openFile, int& error);

class TfrmExport {
 public:
  // codeRange gives the current image's code range at the time of the call.
  TfrmExport(TDasmGrid& grid, IMainWindow& win, std::function<TCodeRange()> codeRange);

  bool radTextFile = false;
  bool radHTML = true;
  bool cbRange = false;
  bool RangeFieldsEnabled = false;  // Label1, Label2, edtStart, edtEnd
  std::string edtStart;
  std::string edtEnd;
  std::string lblPath = "Export Location: ";
  std::string sdExportFileName;  // the save prompt's file name, kept between uses

  void cbRangeClick();
  void btnExportClick();
  void btnCancelClick();
  // The row of an address text; false for no row (its message already shown).
  bool AddressToRow(const std::string& text, int& row);
  void ExportListing(TExportFormat format, const std::string& path, int firstRow, int lastRow);

  IMainWindow& Win() const { return win_; }
  // The file the main window has open, which no export may overwrite.
  void SetOpenFile(std::function<plat::FileHandle()> openFile) { openFile_ = std::move(openFile); }

 private:
  TDasmGrid& grid_;
  IMainWindow& win_;
  std::function<TCodeRange()> codeRange_;
  std::function<plat::FileHandle()> openFile_;
};
