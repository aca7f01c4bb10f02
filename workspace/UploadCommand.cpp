// "Upload EXE to Pocket PC and Execute...": copies the open file, as it is on
// disk, to a device path and starts it there.
#include <array>

#include "base/Branding.h"
#include "device/UploadJob.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "workspace/MainForm.h"

namespace {
const char* const kUploadKey = brand::kSettingsKey;
const char* const kUploadValue = "LastUpload";

// Open, Exit and another upload are disabled while an upload runs: the
// window answers meanwhile, and the copy must see the file it started with.
class TUploadRunning {
 public:
  explicit TUploadRunning(TfrmMain& frm) : frm_(frm) {
    frm_.SetUploadRunning(true);
    for (std::size_t i = 0; i < kHeld.size(); ++i) {
      was_[i] = frm_.Action(kHeld[i]).Enabled;
      frm_.SetActionEnabled(kHeld[i], false);
    }
  }
  ~TUploadRunning() {
    for (std::size_t i = 0; i < kHeld.size(); ++i) frm_.SetActionEnabled(kHeld[i], was_[i]);
    frm_.SetUploadRunning(false);
  }
  TUploadRunning(const TUploadRunning&) = delete;
  TUploadRunning& operator=(const TUploadRunning&) = delete;

 private:
  static constexpr std::array<int, 3> kHeld = {actOpen, actExit, actUpload};
  TfrmMain& frm_;
  std::array<bool, 3> was_{};
};

}  // namespace

void IMainWindow::ShowUpload(TUploadJob& job) {
  while (!job.Wait(std::chrono::milliseconds(100))) {
  }
}

void TfrmMain::actUploadExecute() {
  std::string path;
  plat::ReadUserString(kUploadKey, kUploadValue, path);  // missing: empty
  if (!win_.AskText(Action(actUpload).Caption,
                    "Please enter the path on Pocket PC to copy file to\re.g. '\\Windows\\Test.exe'", path))
    return;
  // A path the device would get with replacement characters is refused first.
  if (!plat::IsLocaleText(path)) {
    win_.ShowError(plat::kMsgNotLocaleText);
    return;
  }
  // Stored whatever comes next; a failure to store is not reported.
  plat::WriteUserString(kUploadKey, kUploadValue, path);
  if (!DevicePathRooted(path)) {
    win_.ShowError(kMsgUploadPathNotRooted);
    return;
  }

  TUploadRunning running(*this);
  // A descriptor of its own, from the start of the file: neither an Open
  // while the upload runs nor any reader of the image moves or closes it.
  TUploadJob job(plat::ReopenReadOnly(Image().FileHandle), path);
  if (job.Start()) win_.ShowUpload(job);
  if (job.Result() == kUploadOk)
    win_.ShowInfo(kMsgUploadDone);
  else if (job.Report().Step == TUploadStep::Cancelled)
    win_.ShowInfo(job.Message());
  else
    win_.ShowError(job.Message());
  win_.SetCursor(TCursorShape::Default);
}

bool TfrmMain::FormCloseQuery() {
  if (!uploadRunning_) return true;
  win_.ShowInfo(kMsgUploadRunning);
  return false;
}
