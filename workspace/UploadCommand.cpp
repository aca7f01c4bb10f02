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
    frm_.UploadRunning = true;
    for (std::size_t i = 0; i < kHeld.size(); ++i) {
      was_[i] = frm_.Actions[static_cast<std::size_t>(kHeld[i])].Enabled;
      Set(kHeld[i], false);
    }
  }
  ~TUploadRunning() {
    for (std::size_t i = 0; i < kHeld.size(); ++i) Set(kHeld[i], was_[i]);
    frm_.UploadRunning = false;
  }
  TUploadRunning(const TUploadRunning&) = delete;
  TUploadRunning& operator=(const TUploadRunning&) = delete;

 private:
  static constexpr std::array<int, 3> kHeld = {actOpen, actExit, actUpload};
  void Set(int action, bool enabled) {
    frm_.Actions[static_cast<std::size_t>(action)].Enabled = enabled;
    frm_.Win.ActionChanged(action);
  }
  TfrmMain& frm_;
  std::array<bool, 3> was_{};
};

}  // namespace

void IMainWindow::FollowUpload(TUploadJob& job) {
  while (!job.Wait(std::chrono::milliseconds(100))) {
  }
}

void TfrmMain::actUploadExecute() {
  std::string path;
  plat::ReadUserString(kUploadKey, kUploadValue, path);  // missing: empty
  if (!Win.InputQuery(Actions[actUpload].Caption,
                      "Please enter the path on Pocket PC to copy file to\re.g. '\\Windows\\Test.exe'", path))
    return;
  // A path the device would get with replacement characters is refused first.
  if (!plat::IsLocaleText(path)) {
    Win.ShowError(plat::kMsgNotLocaleText);
    return;
  }
  // Stored whatever comes next; a failure to store is not reported.
  plat::WriteUserString(kUploadKey, kUploadValue, path);
  if (!DevicePathRooted(path)) {
    Win.ShowError(kMsgUploadPathNotRooted);
    return;
  }

  TUploadRunning running(*this);
  // A descriptor of its own, from the start of the file: neither an Open
  // while the upload runs nor any reader of the image moves or closes it.
  TUploadJob job(plat::ReopenReadOnly(Image().FileHandle), path);
  if (job.Start()) Win.FollowUpload(job);
  if (job.Result() == kUploadOk)
    Win.ShowInfo(kMsgUploadDone);
  else if (job.Report().Step == TUploadStep::Cancelled)
    Win.ShowInfo(job.Message());
  else
    Win.ShowError(job.Message());
  Win.SetCursor(TCursorShape::Default);
}

bool TfrmMain::FormCloseQuery() {
  if (!UploadRunning) return true;
  Win.ShowInfo(kMsgUploadRunning);
  return false;
}
