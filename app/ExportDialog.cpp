#include <QDialog>

#include "app/Dialogs.h"

// Placeholder until the export dialog lands.
QDialog* CreateExportDialog(QWidget* parent, TfrmExport&) { return new QDialog(parent); }
