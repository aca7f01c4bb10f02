// The Qt dialogs over the dialog logic. Each is created once at start-up by
// the main window and lives until the end.
#pragma once

#include <string>

class QDialog;
class QIcon;
class QPalette;
class QString;
class QWidget;
class TfrmAbout;
class TfrmExport;
class TfrmSearch;

// The chip with the "Q": every window's icon and the About box's picture.
QIcon ApplicationIcon();

QDialog* CreateAboutDialog(QWidget* parent, TfrmAbout& logic);
QDialog* CreateExportDialog(QWidget* parent, TfrmExport& logic);
QDialog* CreateSearchDialog(QWidget* parent, TfrmSearch& logic);
// The help system: shows the document at path in the program's help window,
// or reports that it is missing.
void ShowHelpWindow(QWidget* parent, const std::string& path);
// The help document's colours for a palette.
QString HelpStyleSheet(const QPalette& palette);
