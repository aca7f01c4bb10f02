// A window without a user, for quenfit-cli and the benchmarks: messages go to
// stderr (or stdout for information), prompts and dialogs are cancelled,
// events never run.
#pragma once

#include <string>

#include "workspace/Window.h"

class TConsoleWindow : public IMainWindow {
 public:
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) override;
  bool AskYesNo(const std::string&) override { return false; }
  bool AskText(const std::string&, const std::string&, std::string&) override { return false; }
  bool AskOpenFile(std::string&) override { return false; }
  bool AskSaveFile(const TSaveDialogOptions&, std::string&) override { return false; }
  void ClearMemo() override {}
  void AppendMemo(const std::string&) override {}
  void SetMemoSuspended(bool) override {}
  void ListChanged(TListView) override {}
  void RowCountChanged() override {}
  void RowsChanged(int, int) override {}
  void CurrentRowChanged() override {}
  void ActionChanged(int) override {}
  int SelectedRow(TListView) override { return -1; }
  int VisibleRowCount() override { return 0; }
  bool ToolBarVisible() override { return false; }
  bool Ending() override { return false; }
  void ShowProgress() override {}
  void SetProgress(int) override {}
  void ShowPanel(TPanel) override {}
  void ShowDialog(TDialog) override {}
  void HideDialog(TDialog) override {}
  void ShowHelp(const std::string&) override {}
  void ShowUrl(const std::string&) override {}
  void SetCaption(const std::string&) override {}
  void SetToolBarVisible(bool) override {}
  void SetClipboardText(const std::string&) override {}
  void SetCursor(TCursorShape) override {}
  void RunPendingEvents() override {}
  void CloseWindow() override {}

  int Errors = 0;  // error messages shown
  // Put before every message on stderr (quenfit-cli: its name and the file).
  std::string MessagePrefix;
};
