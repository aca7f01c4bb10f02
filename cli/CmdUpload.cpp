// upload FILE DEVICE-PATH: the upload command for scripts. The file is read
// as it is on disk; the stored last upload path is left alone.
#include <cstdio>

#include "cli/Cli.h"
#include "device/MyRAPI.h"
#include "platform/PlatformFile.h"

int CmdUpload(const TArgs& args) {
  if (args.size() != 2 || args[0].empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  plat::FileHandle file = plat::OpenExistingReadOnly(args[0]);
  if (file == plat::INVALID_FILE_HANDLE) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), plat::ErrorText(plat::LastError()).c_str());
    return kExitFailed;
  }
  TMyRAPI rapi;
  int status = kExitFailed;
  if (!rapi.Connect()) {
    std::fprintf(stderr, "%s\n", kMsgUploadNoDevice);
  } else if (rapi.UploadAndRun(file, args[1]) == kUploadOk) {
    std::fprintf(stdout, "%s\n", kMsgUploadDone);
    status = kExitOk;
  } else {
    std::fprintf(stderr, "%s\n", kMsgUploadFailed);
  }
  plat::CloseFile(file);
  return status;
}
