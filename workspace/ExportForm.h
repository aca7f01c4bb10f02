// TfrmExport: the export dialog's logic.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "listing/ListingWriter.h"
#include "listing/RowArithmetic.h"
#include "platform/PlatformFile.h"

class TDasmGrid;
class IMainWindow;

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
  // The open file: the first export offers its name in its folder.
  std::string OpenPath;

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
