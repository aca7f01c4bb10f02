// A window without a user for the fuzz targets: every message is counted and
// dropped. The targets open their file without the dialog.
#pragma once

#include <string>

#include "workspace/ConsoleWindow.h"

class TSilentWindow : public TConsoleWindow {
 public:
  int MessagesShown = 0;

  void ShowError(const std::string&) override { ++MessagesShown; }
  void ShowInfo(const std::string&) override { ++MessagesShown; }
  void ShowMessage(const std::string&, const std::string&, TMsgIcon) override { ++MessagesShown; }
};
