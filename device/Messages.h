// What the upload tells the user; its own messages come after the first four texts.
#pragma once

inline constexpr const char* kMsgUploadNoDevice = "Could not connect to the CE device";
inline constexpr const char* kMsgUploadDone = "The file has been copied to the CE device and executed successfully.";
inline constexpr const char* kMsgUploadFailed = "Failed to copy the file to the CE device";
inline constexpr const char* kMsgUploadRunning = "Please wait until the upload has ended.";
inline constexpr const char* kMsgUploadNotStarted = "The file has been copied, but it could not be started";
inline constexpr const char* kMsgUploadCancelled = "The upload was cancelled";
// A device path starts at the device's root.
inline constexpr const char* kMsgUploadPathNotRooted =
    "The path on the device must start with a backslash, e.g. '\\Windows\\Test.exe'.";
