#include "device/MyRAPI.h"

#include <vector>

#include "platform/TextCodec.h"

namespace {
constexpr rapi::Dword kGenericWrite = 0x40000000;
constexpr rapi::Dword kFileShareRead = 1;
constexpr rapi::Dword kCreateAlways = 2;
constexpr rapi::Dword kFileAttributeNormal = 0x80;
// Reported for a failed read that left no error code, so it never reads as success.
constexpr std::uint32_t kReadFaultWithoutCode = 30;  // the system's "read fault"
}  // namespace

bool TMyRAPI::Connect() {
  RapiInit.cbSize = sizeof(rapi::TRapiInit);
  rapi::CeRapiInitEx(&RapiInit);  // the record tells the outcome
  WaitResult = WaitForAnswer(RapiInit.heRapiInit, ConnectTimeoutMs);
  if (WaitResult == plat::kWaitSignalled && RapiInit.hrRapiInit >= 0) return true;
  rapi::CeRapiUninit();
  return false;
}

std::uint32_t TMyRAPI::UploadAndRun(plat::FileHandle localFile, const std::string& devicePath) {
  if (localFile == plat::INVALID_FILE_HANDLE) return kUploadBadLocalHandle;
  const std::u16string path = plat::AnsiToUtf16(devicePath);
  const auto* widePath = reinterpret_cast<const rapi::CeChar*>(path.c_str());
  rapi::CeHandle device = rapi::CeCreateFile(widePath, kGenericWrite, kFileShareRead, nullptr, kCreateAlways,
                                             kFileAttributeNormal, rapi::CeHandle{});
  if (device == rapi::kInvalidCeHandle) return kUploadCannotCreate;

  std::vector<std::uint8_t> buffer(kUploadChunk);
  for (;;) {
    std::int64_t got = plat::ReadFile(localFile, buffer.data(), buffer.size());
    if (got < 0) {
      int code = plat::LastError();
      rapi::CeCloseHandle(device);
      return code != 0 ? static_cast<std::uint32_t>(code) : kReadFaultWithoutCode;
    }
    // The end of the file is written too, as a write of 0 bytes.
    rapi::Dword written = 0;
    if (!rapi::CeWriteFile(device, buffer.data(), static_cast<rapi::Dword>(got), &written, nullptr)) {
      rapi::CeCloseHandle(device);
      return kUploadWriteFailed;
    }
    if (got == 0) break;
  }
  rapi::CeCloseHandle(device);

  const rapi::CeChar noCommandLine[1] = {0};
  if (!rapi::CeCreateProcess(widePath, noCommandLine, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr))
    return kUploadCannotStart;
  return kUploadOk;
}
