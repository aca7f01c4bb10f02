// The application's general error handler: every command runs under it. Any
// error that ends a command is shown in one error box: the conversion error
// with its own text, a failed allocation as running out of memory.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/TextConv.h"
#include "workspace/Messages.h"
#include "workspace/Window.h"

// True when the command ran to its end.
template <class F>
bool RunCommand(IMainWindow& win, F&& command) {
  try {
    std::forward<F>(command)();
    return true;
  } catch (const EConvertError& e) {
    win.ShowError(e.what());
  } catch (const std::bad_alloc&) {
    win.ShowError(kMsgOutOfMemory);
  } catch (const std::length_error&) {
    // A container asked for more than it can hold: memory by another name.
    win.ShowError(kMsgOutOfMemory);
  } catch (const std::exception& e) {
    win.ShowError(e.what());
  } catch (...) {
    win.ShowError(kMsgUnexpectedError);
  }
  return false;
}
