#include "assembler/Patch.h"
#include "disassembler/TextConv.h"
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

// Rewritten before every patch: it holds the file as it was before the latest one.
void MakeBackup(IMainWindow& win, const std::string& path) {
  if (!plat::CopyFileTo(path, path + ".bak", /*failIfExists=*/false)) win.ShowError("Creating the backup failed.");
}

std::string ByteCodeOf(std::uint32_t word) {
  char text[8];
  for (int k = 0; k < 4; ++k) conv::PutHex(text + 2 * k, (word >> (8 * k)) & 0xFF, 2);
  return std::string(text, 8);
}

constexpr const char* kMsgPatchNotRevertable =
    "This patch can no longer be reverted: the file no longer holds the bytes it wrote.";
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

  MakeBackup(Win, OpenDialogFileName);

  // The row's address as the write will read it; a malformed one is the
  // write's own conversion error, raised there.
  std::uint64_t address = 0;
  std::uint32_t before = 0;
  const bool journalled =
      conv::IsHexDigits(offset) && offset.size() <= 9 && FileWord(address = OffsetTextToAddress(offset), before);
  if (!Reported(Win, PatchWord(Image(), offset, code))) return;

  Undo = TUndoRecord{offset, lsvDasm.Cell(1, row), lsvDasm.Cell(2, row)};
  RowPatched(row, code, line);
  if (journalled) Journal("assemble", address, ByteCodeOf(before), code, line);
}

void TfrmMain::actRevertExecute() {
  // An empty record (nothing patched in this file) ends here with the
  // conversion error of its empty offset text.
  std::uint32_t before = 0;
  const bool journalled = !Undo.Offset.empty() && FileWord(OffsetTextToAddress(Undo.Offset), before);
  if (!Reported(Win, PatchWord(Image(), Undo.Offset, Undo.ByteCode))) return;

  // The patched row, whether or not it is still selected. PatchWord took the
  // address, so it lies inside the code.
  const std::uint64_t address = OffsetTextToAddress(Undo.Offset);
  if (journalled) Journal("undo", address, ByteCodeOf(before), Undo.ByteCode, Undo.Disassembly);
  const std::uint64_t r = (address - Image().CodeStart()) / 4 + 1;
  if (r >= static_cast<std::uint64_t>(lsvDasm.RowCount())) return;
  RowPatched(static_cast<int>(r), Undo.ByteCode, Undo.Disassembly);
}

void TfrmMain::actPatchesExecute() { Win.ShowPatches(); }

bool TfrmMain::PatchRevertable(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Notes.Patches.size()) return false;
  const TPatchEntry& e = Notes.Patches[static_cast<std::size_t>(index)];
  std::uint32_t word = 0;
  int row = 0;
  return AddressToRow(e.Address, CodeRange(), lsvDasm.RowCount() - 1, row) == TAddressCheck::Ok &&
         FileWord(e.Address, word) && ByteCodeOf(word) == e.After;
}

void TfrmMain::RevertPatch(int index) {
  if (!PatchRevertable(index)) {
    Win.ShowError(kMsgPatchNotRevertable);
    return;
  }
  const TPatchEntry e = Notes.Patches[static_cast<std::size_t>(index)];
  int row = 0;
  AddressToRow(e.Address, CodeRange(), lsvDasm.RowCount() - 1, row);
  MakeBackup(Win, OpenDialogFileName);
  if (!Reported(Win, PatchWord(Image(), lsvDasm.Cell(0, row), e.Before))) return;
  std::uint32_t word = 0;
  FileWord(e.Address, word);
  std::string text;
  DecodeWord(word, e.Address, &text);
  RowPatched(row, e.Before, text);
  Journal("revert", e.Address, e.After, e.Before, text);
}
