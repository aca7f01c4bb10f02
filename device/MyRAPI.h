// TMyRAPI: one upload to a Windows CE device. Connect, then copy a local file
// to a device path and start it there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/Messages.h"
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

// Which step of an upload failed, and what is known of it: the message names it.
enum class TUploadStep {
  None,
  Library,    // Detail: the loader's error, or the entry point missing
  Refused,    // Code: the connection's result (HRESULT)
  NoAnswer,   // Code: the time-out in milliseconds
  LocalFile,  // the local handle is not valid
  Create,     // Code: the device's error
  Read,       // Code: the system's error
  Write,      // Code: the device's error
  ShortWrite,
  Close,  // Code: the device's error
  Start,  // Code: the device's error
  Stalled,
  Cancelled,  // Removed: the part sent was deleted from the device
};

struct TUploadReport {
  TUploadStep Step = TUploadStep::None;
  std::uint32_t Code = 0;
  std::uint64_t Written = 0;  // bytes the device took
  std::uint64_t Total = 0;    // bytes to send
  std::string Detail;
  bool Removed = false;
  bool NothingSent = false;  // cancelled while connecting
};

// The message for a failed (or cancelled) upload: the upload command's text
// first, then what failed. Stalled: timeoutText says how long nothing came.
std::string UploadFailureText(const TUploadReport& report, const std::string& devicePath,
                              const std::string& timeoutText = "");
// True for a path the device can take: it starts at the device's root.
bool DevicePathRooted(const std::string& devicePath);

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

  // Called with the bytes the device took so far, after the device file was
  // created, after each write and after the close. Cancel: the device file is
  // closed and deleted; Drop: nothing more is sent (the connection was let
  // go). Either way UploadAndRun gives kUploadWriteFailed.
  enum class TGoOn { Yes, Cancel, Drop };
  std::function<TGoOn(std::uint64_t written)> Progress;
  // What the last Connect or UploadAndRun found; Step None after a success.
  TUploadReport Report;

  // A new object starts with everything zero, so without a library the event
  // stays empty and the wait fails at once.
  rapi::TRapiInit RapiInit{};
  std::uint32_t ConnectTimeoutMs = kConnectTimeoutMs;
  // How Connect waits for the answer; the tests stand in for the clock here.
  std::function<std::uint32_t(plat::EventHandle event, std::uint32_t timeoutMs)> WaitForAnswer = plat::WaitForEvent;
  std::uint32_t WaitResult = 0;
};
