// "Upload EXE to Pocket PC and Execute...": copies the open file, as it is on
// disk, to a device path and starts it there.
#include <array>

#include "base/Branding.h"
#include "device/MyRAPI.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "workspace/MainForm.h"

namespace {
const char* const kUploadKey = brand::kSettingsKey;
const char* const kUploadValue = "LastUpload";

// Open, Exit and another upload are disabled while an upload runs: its event
// pass could run them, and the copy must see the file it started with.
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

void TfrmMain::actUploadExecute() {
  TMyRAPI rapi;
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

  TUploadRunning running(*this);
  if (!rapi.Connect()) {
    Win.ShowError(kMsgUploadNoDevice);
  } else {
    // A descriptor of its own, from the start of the file: neither an Open in
    // the event pass nor any reader of the image moves or closes it.
    plat::FileHandle file = plat::ReopenReadOnly(Image().FileHandle);
    Win.SetCursor(TCursorShape::HourGlass);
    Win.ProcessMessages();
    std::uint32_t result = rapi.UploadAndRun(file, path);
    plat::CloseFile(file);
    if (result == kUploadOk)
      Win.ShowInfo(kMsgUploadDone);
    else
      Win.ShowError(kMsgUploadFailed);
  }
  Win.SetCursor(TCursorShape::Default);
}

bool TfrmMain::FormCloseQuery() {
  if (!UploadRunning) return true;
  Win.ShowInfo(kMsgUploadRunning);
  return false;
}
