// TMyRAPI: one upload to a Windows CE device. Connect, then copy a local file
// to a device path and start it there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/rapi.h"
#include "platform/Event.h"
#include "platform/PlatformFile.h"

// UploadAndRun's results; any other value is the system's error code of a
// failed read of the local file.
enum : std::uint32_t {
  kUploadOk = 0,
  kUploadBadLocalHandle = 1,
  kUploadCannotCreate = 2,
  kUploadWriteFailed = 3,
  kUploadCannotStart = 4,
};

// What the upload command tells the user.
inline constexpr const char* kMsgUploadNoDevice = "Could not connect to the CE device";
inline constexpr const char* kMsgUploadDone = "The file has been copied to the CE device and executed successfully.";
inline constexpr const char* kMsgUploadFailed = "Failed to copy the file to the CE device";
inline constexpr const char* kMsgUploadRunning = "Please wait until the upload has ended.";

// How long Connect waits for the device to answer.
inline constexpr std::uint32_t kConnectTimeoutMs = 5000;
// The copy's read and write size.
inline constexpr std::size_t kUploadChunk = 8193;

class TMyRAPI {
 public:
  // True when the device answered within the time-out. After a failed attempt
  // the connection is ended; after a successful one it stays up.
  bool Connect();
  // Copies the local file from its current position to the end, as it is on
  // disk, to devicePath (8-bit text), replacing a file there, and starts it.
  std::uint32_t UploadAndRun(plat::FileHandle localFile, const std::string& devicePath);

  // A new object starts with everything zero, so without a library the event
  // stays empty and the wait fails at once.
  rapi::TRapiInit RapiInit{};
  std::uint32_t ConnectTimeoutMs = kConnectTimeoutMs;
  // How Connect waits for the answer; the tests stand in for the clock here.
  std::function<std::uint32_t(plat::EventHandle event, std::uint32_t timeoutMs)> WaitForAnswer = plat::WaitForEvent;
  std::uint32_t WaitResult = 0;
};
