#include "workspace/Quenfit_U.h"
void TfrmMain::actAddToExplorerExecute() {}
void TfrmMain::actHelpExecute() {}
void TfrmMain::actAboutExecute() {}
