// The application's general error handler: every command runs under it. The
// conversion error ends the command and is shown in an error box.
#pragma once

#include <utility>

#include "disassembler/TextConv.h"
#include "workspace/core/Window.h"

template <class F>
void RunCommand(IMainWindow& win, F&& command) {
  try {
    std::forward<F>(command)();
  } catch (const EConvertError& e) {
    win.ShowError(e.what());
  }
}
