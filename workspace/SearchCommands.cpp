#include "workspace/Quenfit_U.h"
void TfrmMain::actSearchExecute() {}
void TfrmMain::actSearchNextExecute() {}
void TfrmMain::actExportExecute() {}
