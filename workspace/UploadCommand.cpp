// "Upload EXE to Pocket PC and Execute...": copies the open file, as it is on
// disk, to a device path and starts it there.
#include "device/MyRAPI.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "workspace/Quenfit_U.h"

namespace {
const char* const kUploadKey = "\\SOFTWARE\\Quenfit\\";
const char* const kUploadValue = "LastUpload";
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

  if (!rapi.Connect()) {
    Win.ShowError(kMsgUploadNoDevice);
  } else {
    Image().Seek(0);
    Win.SetCursor(TCursorShape::HourGlass);
    Win.ProcessMessages();
    if (rapi.UploadAndRun(Image().FileHandle, path) == kUploadOk)
      Win.ShowInfo(kMsgUploadDone);
    else
      Win.ShowError(kMsgUploadFailed);
  }
  Win.SetCursor(TCursorShape::Default);
}
