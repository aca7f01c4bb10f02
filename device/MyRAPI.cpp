/*
 * Copies an open local file to a Windows CE device through the Remote API, starts it there and
 * puts the outcome into words. Connect has to succeed first; UploadAndRun then reads the file in
 * chunks from its current position, writes them to a new device file, closes it and creates the
 * process. Both methods clear Report at their start and leave in it the failed step, with the code
 * or byte counts that belong to it. UploadFailureText turns that record into the user's message.
 * Between the writes the Progress callback decides whether the copy goes on.
 */
#include "device/MyRAPI.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/TextCodec.h"

namespace {
constexpr rapi::Dword kGenericWrite = 0x40000000;
constexpr rapi::Dword kFileShareRead = 1;
// An existing file at the device path is replaced, and its old content is gone as soon as the
// create call succeeds.
constexpr rapi::Dword kCreateAlways = 2;
constexpr rapi::Dword kFileAttributeNormal = 0x80;
// Reported for a failed read that left no error code, so it never reads as success.
constexpr std::uint32_t kReadFaultWithoutCode = 30;  // the system's "read fault"

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Code 0 means the device named no reason, so the bracket is left out instead of showing "device
// error 0".
std::string DeviceError(std::uint32_t code) {
  return code ? " (device error " + std::to_string(code) + ")" : std::string();
}

std::string OfTotal(const TUploadReport& r) { return std::to_string(r.Written) + " of " + std::to_string(r.Total); }
}  // namespace

bool DevicePathRooted(const std::string& devicePath) { return !devicePath.empty() && devicePath[0] == '\\'; }

// The meaning of r.Code depends on the step: an HRESULT for Refused, milliseconds for NoAnswer, a
// local system error for Read, and a device error for Create, Write, Close and Start. A new step
// needs its own case, or it gets the general text at the end.
std::string UploadFailureText(const TUploadReport& r, const std::string& devicePath, const std::string& timeoutText) {
  const std::string noDevice = std::string(kMsgUploadNoDevice) + ": ";
  const std::string failed = std::string(kMsgUploadFailed) + ": ";
  switch (r.Step) {
    case TUploadStep::None:
      return kMsgUploadDone;
    case TUploadStep::Library:
      return noDevice + "the Remote API library cannot be used (" + r.Detail + ").";
    case TUploadStep::Refused:
      return noDevice + "the connection failed (" + Hex(r.Code) + ").";
    case TUploadStep::NoAnswer:
      return noDevice + "no answer within " + std::to_string(r.Code) + " ms.";
    case TUploadStep::LocalFile:
      return failed + "the local file is not open.";
    case TUploadStep::Create:
      return failed + "the file " + devicePath + " cannot be created on the device" + DeviceError(r.Code) + ".";
    case TUploadStep::Read:
      return failed + "the local file cannot be read (" + plat::ErrorText(static_cast<int>(r.Code)) + ").";
    case TUploadStep::Write:
      return failed + "a write failed after " + OfTotal(r) + " bytes" + DeviceError(r.Code) + ".";
    case TUploadStep::ShortWrite:
      return failed + "the device wrote " + OfTotal(r) + " bytes.";
    case TUploadStep::Close:
      return failed + "the file on the device cannot be closed" + DeviceError(r.Code) + ".";
    case TUploadStep::Start:
      return std::string(kMsgUploadNotStarted) + ": the device refused to start " + devicePath + DeviceError(r.Code) +
             ".";
    case TUploadStep::Stalled:
      return failed + "the device stopped answering after " + OfTotal(r) + " bytes (nothing for " + timeoutText +
             "); the connection was ended.";
    case TUploadStep::Cancelled:
      if (r.NothingSent) return std::string(kMsgUploadCancelled) + " before anything was sent.";
      return std::string(kMsgUploadCancelled) + " after " + OfTotal(r) + " bytes; " +
             (r.Removed ? "the file was deleted from the device." : "the part sent is left on the device.");
  }
  return kMsgUploadFailed;
}

bool TMyRAPI::Connect() {
  Report = {};
  RapiInit.cbSize = sizeof(rapi::TRapiInit);
  rapi::CeRapiInitEx(&RapiInit);  // the record tells the outcome
  WaitResult = WaitForAnswer(RapiInit.heRapiInit, ConnectTimeoutMs);
  // The signal says only that the attempt has ended. A negative HRESULT, such as 0x80004005, is a
  // failure.
  if (WaitResult == plat::kWaitSignalled && RapiInit.hrRapiInit >= 0) return true;
  if (WaitResult == plat::kWaitSignalled) {
    Report.Step = TUploadStep::Refused;
    Report.Code = static_cast<std::uint32_t>(RapiInit.hrRapiInit);
  } else if (WaitResult == plat::kWaitTimeout) {
    Report.Step = TUploadStep::NoAnswer;
    Report.Code = ConnectTimeoutMs;
  } else {
    Report.Step = TUploadStep::Library;
    Report.Detail = rapi::RapiLoadError();
    if (Report.Detail.empty()) Report.Detail = "it has neither CeRapiInitEx nor CeRapiInit";
  }
  // Every failed attempt is released here, after its result has been taken from RapiInit. After a
  // success the connection stays open for UploadAndRun.
  rapi::CeRapiUninit();
  return false;
}

std::uint32_t TMyRAPI::UploadAndRun(plat::FileHandle localFile, const std::string& devicePath) {
  Report = {};
  if (localFile == plat::INVALID_FILE_HANDLE) {
    Report.Step = TUploadStep::LocalFile;
    return kUploadBadLocalHandle;
  }
  std::uint64_t size = 0;
  std::int64_t at = plat::FilePosition(localFile);
  // Only what lies after the current position counts: at position 4096 of 20000 bytes the total is
  // 15904. An unknown size does not stop the upload.
  if (plat::GetFileSize(localFile, size) && at >= 0 && static_cast<std::uint64_t>(at) < size)
    Report.Total = size - static_cast<std::uint64_t>(at);
  // widePath points into this string, which therefore has to live until the last remote call
  // below.
  const std::u16string path = plat::AnsiToUtf16(devicePath);
  const auto* widePath = reinterpret_cast<const rapi::CeChar*>(path.c_str());
  rapi::CeHandle device = rapi::CeCreateFile(widePath, kGenericWrite, kFileShareRead, nullptr, kCreateAlways,
                                             kFileAttributeNormal, rapi::CeHandle{});
  if (device == rapi::kInvalidCeHandle) {
    Report.Step = TUploadStep::Create;
    Report.Code = rapi::CeGetLastError();
    return kUploadCannotCreate;
  }
  // Callers pass CeGetLastError() as an argument, so the code is fetched before CeCloseHandle can
  // change it.
  auto fail = [&](TUploadStep step, std::uint32_t code, std::uint32_t result) {
    Report.Step = step;
    Report.Code = code;
    rapi::CeCloseHandle(device);
    return result;
  };
  // What Progress wants: Yes, or the result to give at once.
  auto stop = [&]() -> std::optional<std::uint32_t> {
    const TGoOn goOn = Progress ? Progress(Report.Written) : TGoOn::Yes;
    if (goOn == TGoOn::Yes) return std::nullopt;
    Report.Step = TUploadStep::Cancelled;
    if (goOn == TGoOn::Cancel) {
      // The file is closed before it is deleted, since an open file cannot be deleted. Once the
      // copy has closed it, the handle is invalid and this close is skipped.
      if (device != rapi::kInvalidCeHandle) rapi::CeCloseHandle(device);
      Report.Removed = rapi::CeDeleteFile(widePath) != 0;
    }
    return kUploadWriteFailed;
  };
  // Asked once before the first byte, so a cancel made during the connection takes effect here.
  if (auto r = stop()) return *r;

  std::vector<std::uint8_t> buffer(kUploadChunk);
  for (;;) {
    std::int64_t got = plat::ReadFile(localFile, buffer.data(), buffer.size());
    if (got < 0) {
      int code = plat::LastError();
      std::uint32_t result = code != 0 ? static_cast<std::uint32_t>(code) : kReadFaultWithoutCode;
      return fail(TUploadStep::Read, result, result);
    }
    // The end of the file is written too, as a write of 0 bytes.
    rapi::Dword written = 0;
    // With full chunks of 4096 bytes, a file of 20000 would take four writes of 4096, one of 3616
    // and the last of 0.
    if (!rapi::CeWriteFile(device, buffer.data(), static_cast<rapi::Dword>(got), &written, nullptr))
      return fail(TUploadStep::Write, rapi::CeGetLastError(), kUploadWriteFailed);
    // A device that took less than it was given has not got the file.
    Report.Written += std::min<std::uint64_t>(written, static_cast<std::uint64_t>(got));
    if (written != static_cast<rapi::Dword>(got)) {
      if (Report.Total < Report.Written) Report.Total = Report.Written;
      return fail(TUploadStep::ShortWrite, 0, kUploadWriteFailed);
    }
    if (got == 0) break;
    if (auto r = stop()) return *r;
  }
  if (Report.Total < Report.Written) Report.Total = Report.Written;  // the file grew while it was read
  if (!rapi::CeCloseHandle(device)) {
    Report.Step = TUploadStep::Close;
    Report.Code = rapi::CeGetLastError();
    return kUploadWriteFailed;
  }
  // Marks the handle as closed, so that a cancel in the next call deletes the file without closing
  // it twice.
  device = rapi::kInvalidCeHandle;
  // The last chance to cancel: the copy is complete, but the program has not been started yet.
  if (auto r = stop()) return *r;

  const rapi::CeChar noCommandLine[1] = {0};
  if (!rapi::CeCreateProcess(widePath, noCommandLine, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr)) {
    Report.Step = TUploadStep::Start;
    Report.Code = rapi::CeGetLastError();
    return kUploadCannotStart;
  }
  return kUploadOk;
}
