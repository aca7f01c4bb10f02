#include "search_export/Search_U.h"
#include "workspace/Quenfit_U.h"

void TfrmMain::actSearchExecute() { Win.ShowSearchDialog(); }

// Repeats the search with the dialog's text and options, shown or not.
void TfrmMain::actSearchNextExecute() {
  if (!frmSearch || frmSearch->edtSearch.empty()) {
    Win.ShowSearchDialog();
    return;
  }
  frmSearch->btnSearchClick();
}

void TfrmMain::actExportExecute() { Win.ShowExportDialog(); }
