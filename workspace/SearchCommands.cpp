#include "workspace/MainForm.h"
#include "workspace/SearchForm.h"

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
