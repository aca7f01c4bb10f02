// A window without a user, for quenfit-cli and the benchmarks: messages go to
// stderr (or stdout for information), prompts and dialogs are cancelled,
// events never run.
#pragma once

#include <string>

#include "workspace/Window.h"

class TConsoleWindow : public IMainWindow {
 public:
  void MemoClear() override {}
  void MemoAppend(const std::string&) override {}
  void MemoSetUpdating(bool) override {}
  void ListChanged(TListView) override {}
  int ListSelectedRow(TListView) override { return -1; }
  void GridRowCountChanged() override {}
  void GridRowsChanged(int, int) override {}
  void GridCurrentRowChanged() override {}
  int GridVisibleRows() override { return 0; }
  void ShowGauge() override {}
  void SetGauge(int) override {}
  void SetCaption(const std::string&) override {}
  void BringToFront(TPanel) override {}
  void SetToolBarVisible(bool) override {}
  bool ToolBarVisible() override { return false; }
  void ActionChanged(int) override {}
  bool ExecuteOpenDialog(std::string&) override { return false; }
  bool ExecuteSaveDialog(const TSaveDialogOptions&, std::string&) override { return false; }
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) override;
  bool Confirm(const std::string&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  void ProcessMessages() override {}
  bool Terminated() override { return false; }
  void CloseMainWindow() override {}
  void SetClipboardText(const std::string&) override {}
  void SetCursor(TCursorShape) override {}
  void ShowSearchDialog() override {}
  void HideSearchDialog() override {}
  void ShowExportDialog() override {}
  void CloseExportDialog() override {}
  void ShowAboutBox() override {}
  void ShowHelp(const std::string&) override {}
  void OpenUrl(const std::string&) override {}

  int Errors = 0;  // error messages shown
  // Put before every message on stderr (quenfit-cli: its name and the file).
  std::string MessagePrefix;
};
