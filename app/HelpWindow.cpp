#include "app/Dialogs.h"

// Placeholder until the help window lands.
void ShowHelpWindow(QWidget*, const std::string&) {}
