// What an Open keeps beside the file: the ".ori" copy of it before any patch,
// and the rules of a file opened read-only.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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
  // Another program's Open may make it meanwhile: then that one is the backup.
  if (!CopyOriginal(ori) && !plat::FileExists(ori)) Win.ShowError("Creating the backup .ori file failed.");
}

bool TfrmMain::CopyOriginal(const std::string& ori) {
  const std::uint64_t size = CurrentImage->MappedSize();
  if (size < OriginalThreadBytes) return plat::CopyFileTo(RealPath, ori, /*failIfExists=*/true);
  // A large file is copied off the window's thread: the window stays usable
  // and the gauge shows how far the copy has come.
  std::atomic<std::uint64_t> copied{0};
  bool ok = false, finished = false;
  std::mutex m;
  std::condition_variable cv;
  std::thread copier([&, from = RealPath] {
    const bool result = plat::CopyFileTo(from, ori, /*failIfExists=*/true, &copied);
    const std::lock_guard<std::mutex> lock(m);
    ok = result;
    finished = true;
    cv.notify_one();
  });
  Win.ShowGauge();
  for (;;) {
    Win.SetGauge(
        static_cast<int>(static_cast<double>(copied.load(std::memory_order_relaxed)) / double(size) * kGaugeMax));
    Win.ProcessMessages();
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, FillEventSlice, [&] { return finished; })) break;
  }
  copier.join();
  Win.HideGauge();
  return ok;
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
