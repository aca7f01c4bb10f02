// What an Open keeps beside the file: the ".ori" copy of it before any patch,
// and the rules of a file opened read-only.
#include "document/Notes.h"
#include "document/RealPath.h"
#include "platform/PlatformFile.h"
#include "workspace/MainForm.h"

void TfrmMain::MakeOriginalCopy() {
  const std::string ori = RealPath + ".ori";
  if (plat::FileExists(ori)) return;
  // A journal of patches means the file is no longer the one before them: a
  // copy of it now would pass a patched file off as the original.
  TNotes notes;
  std::string detail;
  if (ReadNotesFile(NotesPathFor(RealPath), notes, detail) == TNotesRead::Ok && !notes.Patches.empty()) {
    Win.MemoAppend(kMsgOriSkipped);
    return;
  }
  if (!plat::CopyFileTo(RealPath, ori, /*failIfExists=*/true)) Win.ShowError("Creating the backup .ori file failed.");
}

void TfrmMain::actOpenReadOnlyExecute() {
  ReadOnlyNext = true;
  actOpenExecute();
  // A cancelled dialog leaves the flag to the next Open otherwise.
  ReadOnlyNext = false;
}

bool TfrmMain::NotesWriteAllowed() {
  if (!UserReadOnly || NotesWriteAgreed) return true;
  NotesWriteAgreed = Win.Confirm(kMsgAskNotesWrite);
  return NotesWriteAgreed;
}
