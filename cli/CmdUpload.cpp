// upload FILE DEVICE-PATH: the upload command for scripts. The file is read
// as it is on disk; the stored last upload path is left alone.
#include <unistd.h>

#include "cli/CliSupport.h"
#include "device/UploadJob.h"
#include "platform/PlatformFile.h"
#include "platform/TextCodec.h"

namespace {
// "sent 12288 of 20000 bytes", over the line before on a terminal (spaces
// cover what a longer one left).
void ShowProgress(const TUploadStatus& s) {
  static std::size_t shown = 0;
  char line[128];
  int n =
      std::snprintf(line, sizeof line, "%s: %s %llu of %llu bytes", kProgramName, s.Connected ? "sent" : "connecting,",
                    static_cast<unsigned long long>(s.Written), static_cast<unsigned long long>(s.Total));
  const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::fprintf(stderr, "\r%s%*s", line, static_cast<int>(shown > length ? shown - length : 0), "");
  shown = length;
  std::fflush(stderr);
}
}  // namespace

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
  if (!DevicePathRooted(devicePath)) {
    Report(devicePath, kMsgUploadPathNotRooted);
    return kExitFailed;
  }
  plat::FileHandle handle = plat::OpenExistingReadOnly(file);
  if (handle == plat::INVALID_FILE_HANDLE) {
    Report(file, plat::ErrorText(plat::LastError()));
    return kExitFailed;
  }
  const bool progress = !cl.Has("quiet") && ::isatty(2);
  TUploadJob job(handle, devicePath);
  if (job.Start()) {
    if (progress) ShowProgress(job.Status());
    while (!job.Wait(std::chrono::milliseconds(200)))
      if (progress) ShowProgress(job.Status());
    if (progress) {
      ShowProgress(job.Status());
      std::fputc('\n', stderr);
    }
  }
  if (job.Result() != kUploadOk) {
    Report(file, job.Message());
    return kExitFailed;
  }
  std::fprintf(stdout, "%s\n", kMsgUploadDone);
  return kExitOk;
}
