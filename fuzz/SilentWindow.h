// A window without a user for the fuzz targets: the file dialog answers with
// one path, every message is counted and dropped.
#pragma once

#include <string>

#include "workspace/ConsoleWindow.h"

class TSilentWindow : public TConsoleWindow {
 public:
  std::string OpenAnswer;
  int MessagesShown = 0;

  bool ExecuteOpenDialog(std::string& fileName) override {
    fileName = OpenAnswer;
    return true;
  }
  void ShowError(const std::string&) override { ++MessagesShown; }
  void ShowInfo(const std::string&) override { ++MessagesShown; }
  void ShowMessage(const std::string&, const std::string&, TMsgIcon) override { ++MessagesShown; }
};
