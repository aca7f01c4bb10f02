// Another program changes the open file between two commands: it cuts the
// file at any length (and may grow it back with zeros). Then an export onto
// the file itself, Follow, a patch, the journal's revert of it and Undo
// Assemble run. None may end the program; the export never writes the file,
// a patch never goes into a file cut shorter, and whatever a patch wrote its
// reverts take back.
// Input: the cut length (4 bytes, little-endian; the top bit grows the file
// back to its size), the row to patch (2 bytes), then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "fuzz/SilentWindow.h"
#include "workspace/ExportForm.h"
#include "workspace/MainForm.h"

namespace {

using namespace fuzzfiles;

// The window of a user who answers every prompt: the patch's line, the
// export's file name (the open file itself) and Yes to overwriting it.
class TAnsweringWindow : public TSilentWindow {
 public:
  std::string SaveAnswer;
  bool AskText(const std::string&, const std::string&, std::string& value) override {
    value = "MOV R0, #1";
    return true;
  }
  bool AskSaveFile(const TSaveDialogOptions&, std::string& fileName) override {
    fileName = SaveAnswer;
    return true;
  }
  bool AskYesNo(const std::string&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeInputFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 6 || size > (1u << 20)) return 0;
  std::uint32_t cut;
  std::uint16_t row;
  std::memcpy(&cut, input, 4);
  std::memcpy(&row, input + 4, 2);
  const std::uint8_t* data = input + 6;
  const std::size_t fileSize = size - 6;
  RemoveInputFiles();
  if (!WriteAll(gPath, data, fileSize)) std::abort();

  TAnsweringWindow win;
  win.SaveAnswer = gPath;
  TfrmMain frm(win);
  TfrmExport exportDlg(frm.Doc().Grid(), win, [&] { return frm.Doc().CodeRange(); });
  frm.AttachDialogs(nullptr, &exportDlg, nullptr);
  frm.FormCreate();
  frm.FormShow("");
  frm.Open({.Path = gPath});

  // The other program.
  const bool regrow = (cut & 0x80000000u) != 0;
  const std::uint64_t length = std::min<std::uint64_t>(cut & 0x7FFFFFFFu, fileSize);
  const bool changed = length < fileSize;
  if (changed) {
    if (::truncate(gPath.c_str(), static_cast<off_t>(length)) != 0) std::abort();
    if (regrow && ::truncate(gPath.c_str(), static_cast<off_t>(fileSize)) != 0) std::abort();
  }
  const std::vector<std::uint8_t> before = ReadAll(gPath);

  // Onto the open file: refused. (A file that did not open is no open file.)
  if (frm.Image().IsOpen) {
    exportDlg.btnExportClick();
    if (ReadAll(gPath) != before) __builtin_trap();
  }

  frm.Doc().Grid().SetRow(row);
  frm.Execute(actFollow);
  frm.Execute(actAssembleCMD);
  // A file shorter than the view is never the one opened: no patch.
  if (changed && !regrow && ReadAll(gPath) != before) __builtin_trap();
  // The journal's revert of the patch, then Undo Assemble: both put the old
  // word back.
  frm.RevertPatch(0);
  frm.Execute(actRevert);
  frm.FormClose();
  // A changed file gets nothing written into it; an unchanged one got the
  // patch and its undo, which leave it as it was.
  if (ReadAll(gPath) != before) __builtin_trap();
  return 0;
}
