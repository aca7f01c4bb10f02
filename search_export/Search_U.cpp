#include "search_export/Search_U.h"
TfrmSearch::TfrmSearch(TDasmGrid& grid, IMainWindow& win) : grid_(grid), win_(win) {}
void TfrmSearch::btnSearchClick() {}
void TfrmSearch::Button1Click() {}
int TfrmSearch::FindRow() const { return -1; }
