/*
 * Sets up the export dialog's logic object, which keeps references to the grid and the main
 * window, so both must outlive it.
 */
#include "search_export/Export_U.h"
// Placeholder bodies until the export dialog lands.
TfrmExport::TfrmExport(TDasmGrid& grid, IMainWindow& win, std::function<TCodeRange()> codeRange)
    : grid_(grid), win_(win), codeRange_(std::move(codeRange)) {}
void TfrmExport::cbRangeClick() {}
void TfrmExport::btnExportClick() {}
void TfrmExport::btnCancelClick() {}
bool TfrmExport::AddressToRow(const std::string&, int&) { return false; }
void TfrmExport::ExportListing(TExportFormat, const std::string&, int, int) {}
