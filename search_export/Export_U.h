// TfrmExport: the export dialog's logic and the listing writers.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "workspace/core/RowArithmetic.h"

class TDasmGrid;
class IMainWindow;

enum class TExportFormat { Text, Html };

inline constexpr const char* kMsgExportFailed = "The export failed";

// Writes rows first..last of the grid (no row when first > last) in the text
// or HTML format, every line ended by CR LF. False when a write failed.
bool WriteListing(const TDasmGrid& grid, TExportFormat format, int first, int last, std::FILE* out);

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

 private:
  TDasmGrid& grid_;
  IMainWindow& win_;
  std::function<TCodeRange()> codeRange_;
};
