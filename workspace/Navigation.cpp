#include "workspace/Quenfit_U.h"
// Placeholder bodies until the navigation commands land.
void TfrmMain::actGoToAddressExecute() {}
void TfrmMain::actAddCommentExecute() {}
void TfrmMain::lsvDasmMouseWheelDown() {}
void TfrmMain::lsvDasmMouseWheelUp() {}
void TfrmMain::CopyValue1Click() {}
void TfrmMain::CopyValueasDecimal1Click() {}
void TfrmMain::mnuSectionCopyClick() {}
void TfrmMain::CopyValueasDecimal2Click() {}
void TfrmMain::CopyValue(TListView, bool) {}
