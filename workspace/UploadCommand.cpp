// "Upload EXE to Pocket PC and Execute...": copies the open file, as it is on
// disk, to a device path and starts it there.
#include "device/MyRAPI.h"
#include "platform/Settings.h"
#include "workspace/Quenfit_U.h"
#include "workspace/core/Branding.h"

namespace {
const char* const kUploadKey = brand::kSettingsKey;
const char* const kUploadValue = "LastUpload";
}  // namespace

void TfrmMain::actUploadExecute() {
  TMyRAPI rapi;
  std::string path;
  plat::ReadUserString(kUploadKey, kUploadValue, path);  // missing: empty
  if (!Win.InputQuery(Actions[actUpload].Caption,
                      "Please enter the path on Pocket PC to copy file to\re.g. '\\Windows\\Test.exe'", path))
    return;
  // Stored whatever comes next; a failure to store is not reported.
  plat::WriteUserString(kUploadKey, kUploadValue, path);

  if (!rapi.Connect()) {
    Win.ShowError("Could not connect to the CE device");
  } else {
    Image().Seek(0);
    Win.SetCursor(TCursorShape::HourGlass);
    Win.ProcessMessages();
    if (rapi.UploadAndRun(Image().FileHandle, path) == kUploadOk)
      Win.ShowInfo("The file has been copied to the CE device and executed successfully.");
    else
      Win.ShowError("Failed to copy the file to the CE device");
  }
  Win.SetCursor(TCursorShape::Default);
}
