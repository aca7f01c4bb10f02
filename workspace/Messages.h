// What the main window's commands and dialogs tell the user.
#pragma once

#include <string>

// The export.
inline constexpr const char* kMsgChooseFormat = "Please select either Text or HTML";
inline constexpr const char* kMsgExportDone = "The export completed succesfully";
inline std::string MsgCannotCreate(const std::string& path, const std::string& reason) {
  return "Cannot create file \"" + path + "\". " + reason;
}
// The search.
inline std::string MsgNotFound(const std::string& needle) { return "'" + needle + "' was not found."; }
// The general error handler.
inline constexpr const char* kMsgOutOfMemory = "There is not enough memory to go on.";
inline constexpr const char* kMsgUnexpectedError = "The command ended with an unexpected error.";
