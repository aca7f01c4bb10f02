#include <QDialog>

#include "app/Dialogs.h"

// Placeholder until the about dialog lands.
QDialog* CreateAboutDialog(QWidget* parent, TfrmAbout&) { return new QDialog(parent); }
