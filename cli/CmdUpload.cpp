// upload FILE DEVICE-PATH: the upload command for scripts. The file is read
// as it is on disk; the stored last upload path is left alone.
#include "cli/CliSupport.h"
#include "device/MyRAPI.h"
#include "platform/PlatformFile.h"
#include "platform/TextCodec.h"

int CmdUpload(const TCommandLine& cl) {
  const std::string& file = cl.Operands[0];
  SetSubject(file);
  if (file.empty()) return UsageError(cl.Command, "FILE is empty");
  if (!NoStream(file)) return kExitFailed;
  const std::string& devicePath = cl.Operands[1];
  if (!plat::IsLocaleText(devicePath)) {
    Report(devicePath, plat::kMsgNotLocaleText);
    return kExitFailed;
  }
  plat::FileHandle handle = plat::OpenExistingReadOnly(file);
  if (handle == plat::INVALID_FILE_HANDLE) {
    Report(file, plat::ErrorText(plat::LastError()));
    return kExitFailed;
  }
  TMyRAPI rapi;
  int status = kExitFailed;
  if (!rapi.Connect()) {
    Report(file, kMsgUploadNoDevice);
  } else if (rapi.UploadAndRun(handle, devicePath) == kUploadOk) {
    std::fprintf(stdout, "%s\n", kMsgUploadDone);
    status = kExitOk;
  } else {
    Report(file, kMsgUploadFailed);
  }
  plat::CloseFile(handle);
  return status;
}
