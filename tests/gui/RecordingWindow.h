// The real main window with its boxes, prompts and file dialogs recorded
// instead of shown while Record is set: confirmations and the file dialogs
// answer No/cancel, prompts take the next of PromptAnswers or are cancelled.
// Unset, the real ones come up.
#pragma once

#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "base/Branding.h"

struct TRecordedBox {
  std::string Kind;  // "error", "info", "box", "confirm", "prompt", "open", "save"
  std::string Caption;
  std::string Text;
};

class TRecordingWindow : public TQtMainWindow {
 public:
  bool Record = false;
  std::vector<TRecordedBox> Recorded;
  std::vector<std::string> PromptAnswers;

  bool AskOpenFile(std::string& fileName) override {
    if (!Record) return TQtMainWindow::AskOpenFile(fileName);
    Recorded.push_back({"open", "Open Executable File...", fileName});
    return false;
  }
  bool AskSaveFile(const TSaveDialogOptions& options, std::string& fileName) override {
    if (!Record) return TQtMainWindow::AskSaveFile(options, fileName);
    Recorded.push_back({"save", options.Title, fileName});
    return false;
  }
  void ShowError(const std::string& text) override {
    if (!Record) return TQtMainWindow::ShowError(text);
    Recorded.push_back({"error", "Error", text});
  }
  void ShowInfo(const std::string& text) override {
    if (!Record) return TQtMainWindow::ShowInfo(text);
    Recorded.push_back({"info", brand::kProgramTitle, text});
  }
  void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) override {
    if (!Record) return TQtMainWindow::ShowMessage(caption, text, icon);
    Recorded.push_back({"box", caption, text});
  }
  bool AskYesNo(const std::string& text) override {
    if (!Record) return TQtMainWindow::AskYesNo(text);
    Recorded.push_back({"confirm", brand::kProgramTitle, text});
    return false;
  }
  bool AskText(const std::string& title, const std::string& prompt, std::string& value) override {
    if (!Record) return TQtMainWindow::AskText(title, prompt, value);
    Recorded.push_back({"prompt", title, prompt});
    if (PromptAnswers.empty()) return false;
    value = PromptAnswers.front();
    PromptAnswers.erase(PromptAnswers.begin());
    return true;
  }
};
