/*
 * Counts an error for each ShowError and each ShowMessage with the error icon, whose caption is
 * dropped; information goes to stdout without MessagePrefix.
 */
#include "workspace/ConsoleWindow.h"

#include <cstdio>

void TConsoleWindow::ShowError(const std::string& text) {
  ++Errors;
  std::fprintf(stderr, "%s%s\n", MessagePrefix.c_str(), text.c_str());
}

void TConsoleWindow::ShowInfo(const std::string& text) { std::fprintf(stdout, "%s\n", text.c_str()); }

void TConsoleWindow::ShowMessage(const std::string&, const std::string& text, TMsgIcon icon) {
  if (icon == TMsgIcon::Error) ++Errors;
  std::fprintf(stderr, "%s%s\n", MessagePrefix.c_str(), text.c_str());
}
