/*
 * Every handler here is empty; the constructor just binds the window.
 */
#include "workspace/About_U.h"
TfrmAbout::TfrmAbout(IMainWindow& win) : win_(win) {}
void TfrmAbout::lbl11Click() {}
void TfrmAbout::lbl11MouseEnter() {}
void TfrmAbout::lbl11MouseLeave() {}
void TfrmAbout::btnOkClick() {}
