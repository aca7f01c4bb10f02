// The analysis list windows beside the main window: the functions, the
// strings and the imports of the file. Each shows the logic's rows (its
// filter and sort order too) and hands the user's choice back to it.
#pragma once

#include <QDialog>
#include <vector>

#include "workspace/Window.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class TfrmMain;

class TAnalysisWindow : public QDialog {
 public:
  TAnalysisWindow(QWidget* parent, TfrmMain& frm, TAnalysisList list);
  // Asks the logic for the rows again (a new file, a rename, a new filter).
  void Refresh();
  QTreeWidget* List() const { return list_; }
  QLineEdit* Filter() const { return filter_; }
  QPushButton* ReferencesButton() const { return references_; }

 private:
  int CurrentItem() const;

  TfrmMain& frm_;
  TAnalysisList kind_;
  QLineEdit* filter_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* references_ = nullptr;
  std::vector<int> items_;
  int sortColumn_ = -1;  // -1: the logic's order (by address, the import table's)
  bool descending_ = false;
};
