#include "workspace/MainForm.h"
#include "workspace/SearchForm.h"

void TfrmMain::actSearchExecute() { win_.ShowDialog(TDialog::Search); }

// Repeats the search with the dialog's text and options, shown or not.
void TfrmMain::actSearchNextExecute() {
  if (!frmSearch_ || frmSearch_->edtSearch.empty()) {
    win_.ShowDialog(TDialog::Search);
    return;
  }
  frmSearch_->btnSearchClick();
}

void TfrmMain::actExportExecute() { win_.ShowDialog(TDialog::Export); }
