#include "assembler/Patch.h"
#include "platform/PlatformFile.h"
#include "workspace/Quenfit_U.h"

namespace {
constexpr const char* kAssemblePrompt =
    "Please enter a string in ARM assembler.\r"
    "Please use hex values for constants and addresses for now (:";

// A failed flush is not reported: the bytes are in the file's pages all the
// same. A write that was refused is.
bool Reported(IMainWindow& win, TPatchResult result) {
  switch (result) {
    case TPatchResult::ReadOnly:
      win.ShowError(kMsgPatchReadOnly);
      return false;
    case TPatchResult::OutsideCode:
      win.ShowError(kMsgPatchOutside);
      return false;
    default:
      return true;
  }
}
}  // namespace

void TfrmMain::actAssembleCMDExecute() {
  const int row = lsvDasm.Row();
  std::string line = lsvDasm.Cell(2, row);
  if (!Win.InputQuery("Assemble", kAssemblePrompt, line)) return;

  const std::string offset = lsvDasm.Cell(0, row);
  const std::string code = Image().AssembleLine(line, offset);
  if (code.empty()) {
    Win.ShowError(kMsgInvalidInstruction);
    return;
  }

  // Rewritten before every patch: it holds the file as it was before the latest one.
  if (!plat::CopyFileTo(OpenDialogFileName, OpenDialogFileName + ".bak", /*failIfExists=*/false))
    Win.ShowError("Creating the backup failed.");

  if (!Reported(Win, PatchWord(Image(), offset, code))) return;

  Undo = TUndoRecord{offset, lsvDasm.Cell(1, row), lsvDasm.Cell(2, row)};
  lsvDasm.SetCell(1, row, code);
  lsvDasm.SetCell(2, row, line);
  Win.GridRowsChanged(row, row);
}

void TfrmMain::actRevertExecute() {
  // An empty record (nothing patched in this file) ends here with the
  // conversion error of its empty offset text.
  if (!Reported(Win, PatchWord(Image(), Undo.Offset, Undo.ByteCode))) return;

  // The patched row, whether or not it is still selected. PatchWord took the
  // address, so it lies inside the code.
  const std::uint64_t address = OffsetTextToAddress(Undo.Offset);
  const std::uint64_t r = (address - Image().CodeStart()) / 4 + 1;
  if (r >= static_cast<std::uint64_t>(lsvDasm.RowCount())) return;
  const int row = static_cast<int>(r);
  lsvDasm.SetCell(1, row, Undo.ByteCode);
  lsvDasm.SetCell(2, row, Undo.Disassembly);
  Win.GridRowsChanged(row, row);
}
