#include "workspace/Quenfit_U.h"
void TfrmMain::actUploadExecute() {}
