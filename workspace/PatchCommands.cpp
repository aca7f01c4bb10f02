#include "workspace/Quenfit_U.h"
void TfrmMain::actAssembleCMDExecute() {}
void TfrmMain::actRevertExecute() {}
