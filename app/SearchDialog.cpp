#include <QDialog>

#include "app/Dialogs.h"

// Placeholder until the search dialog lands.
QDialog* CreateSearchDialog(QWidget* parent, TfrmSearch&) { return new QDialog(parent); }
