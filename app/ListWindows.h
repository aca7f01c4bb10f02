// The two modeless list windows beside the main window: the rows referring to
// a row, and the file's patch journal. Both show the logic's rows and hand
// the user's choice back to it under the general error handler.
#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;
class TfrmMain;

class TReferencesWindow : public QDialog {
 public:
  TReferencesWindow(QWidget* parent, TfrmMain& frm);
  // Shows the logic's rows again.
  void Refresh();
  QTreeWidget* List() const { return list_; }

 private:
  TfrmMain& frm_;
  QTreeWidget* list_ = nullptr;
};

class TPatchesWindow : public QDialog {
 public:
  TPatchesWindow(QWidget* parent, TfrmMain& frm);
  void Refresh();
  QTreeWidget* List() const { return list_; }
  QPushButton* RevertButton() const { return revert_; }

 private:
  void SelectionChanged();

  TfrmMain& frm_;
  QTreeWidget* list_ = nullptr;
  QPushButton* revert_ = nullptr;
};
