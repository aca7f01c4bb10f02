#include "arm/Assembler.h"
#include "base/TextConv.h"
#include "document/Patch.h"
#include "platform/PlatformFile.h"
#include "workspace/MainForm.h"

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
    case TPatchResult::FileChanged:
      win.ShowError(kMsgFileChanged);
      return false;
    default:
      return true;
  }
}

// Rewritten before every patch: it holds the file as it was before the
// latest one. Copied from the open file itself, the one the patch goes into.
void MakeBackup(IMainWindow& win, const TBinFile& image, const std::string& path) {
  if (!plat::CopyOpenFileTo(image.FileHandle, path + ".bak", /*failIfExists=*/false))
    win.ShowError("Creating the backup failed.");
}

// False, with the message, for a file that another program replaced, cut or
// changed under the word since it was read: it gets neither a backup nor a patch.
bool Unchanged(IMainWindow& win, const TBinFile& image, std::string_view offset, std::string_view shownCode) {
  if (!image.IsWritable() || StillShowsWord(image, offset, shownCode)) return true;
  win.ShowError(kMsgFileChanged);
  return false;
}

std::string ByteCodeOf(std::uint32_t word) { return TRowCode::FromValue(word).Text(); }

constexpr const char* kMsgPatchNotRevertable =
    "This patch can no longer be reverted: the file no longer holds the bytes it wrote.";
}  // namespace

void TfrmMain::actAssembleCMDExecute() {
  const int row = lsvDasm.Row();
  // The instruction the row shows, without the note the full listing adds.
  std::string line(armasm::InstructionText(lsvDasm.Cell(2, row)));
  if (!Win.InputQuery(kAssembleTitle, kAssemblePrompt, line)) return;

  const std::string offset = lsvDasm.Cell(0, row);
  const armasm::TAssembly assembled =
      armasm::Assemble(line, offset, FullDecoding() ? armasm::TInstructionSet::Full : armasm::TInstructionSet::Classic,
                       [this](std::string_view name) { return Decoders.Context().AddressOfName(name); });
  const std::string& code = assembled.Code;
  if (code.empty()) {
    Win.ShowError(assembled.Message);
    return;
  }

  const std::string shown = lsvDasm.Cell(1, row);
  if (!Unchanged(Win, Image(), offset, shown)) return;
  MakeBackup(Win, Image(), OpenDialogFileName);

  // The bytes the write replaces, for the journal; a row without an address
  // ends in the write's own conversion error.
  std::uint64_t address = 0;
  std::uint32_t before = 0;
  const bool journalled = RowAddress(row, address) && FileWord(address, before);
  if (!Reported(Win, PatchWord(Image(), offset, code, shown))) return;

  Undo = TUndoRecord{offset, lsvDasm.Cell(1, row), lsvDasm.Cell(2, row)};
  // The full listing reads the word written as it reads every other word;
  // the classic one shows the line as typed.
  std::string shownText = line;
  std::uint32_t written = 0;
  if (FullDecoding() && journalled && FileWord(address, written)) DecodeWord(written, address, &shownText);
  RowPatched(row, code, shownText);
  if (journalled) Journal("assemble", address, ByteCodeOf(before), code, line);
}

void TfrmMain::actRevertExecute() {
  // An empty record (nothing patched in this file) ends here with the
  // conversion error of its empty offset text.
  const std::uint64_t address = OffsetTextToAddress(Undo.Offset);
  // The patched row, whether or not it is still selected; none for an address
  // outside the code, which PatchWord refuses.
  TRowLayout rows = ImageCodeLayout(Image());
  rows.Rows = static_cast<std::uint32_t>(lsvDasm.RowCount() - 1);
  const std::uint32_t r = rows.RowOf(address);
  const bool listed = r != 0;
  std::uint32_t before = 0;
  const bool journalled = FileWord(address, before);
  if (!Reported(Win,
                PatchWord(Image(), Undo.Offset, Undo.ByteCode, listed ? lsvDasm.Cell(1, static_cast<int>(r)) : "")))
    return;
  if (journalled) Journal("undo", address, ByteCodeOf(before), Undo.ByteCode, Undo.Disassembly);
  if (listed) RowPatched(static_cast<int>(r), Undo.ByteCode, Undo.Disassembly);
}

void TfrmMain::actPatchesExecute() { Win.ShowPatches(); }

bool TfrmMain::PatchRevertable(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Notes.Patches().size()) return false;
  const TPatchEntry& e = Notes.Patches()[static_cast<std::size_t>(index)];
  std::uint32_t word = 0;
  int row = 0;
  return AddressToRow(e.Address, CodeRange(), lsvDasm.RowCount() - 1, row) == TAddressCheck::Ok &&
         FileWord(e.Address, word) && ByteCodeOf(word) == e.After;
}

void TfrmMain::RevertPatch(int index) {
  // A file cut or replaced since it was opened says so, whatever its bytes
  // at the entry now read as.
  if (Image().IsWritable() && !Image().StillAsOpened()) {
    Win.ShowError(kMsgFileChanged);
    return;
  }
  if (!PatchRevertable(index)) {
    Win.ShowError(kMsgPatchNotRevertable);
    return;
  }
  const TPatchEntry e = Notes.Patches()[static_cast<std::size_t>(index)];
  int row = 0;
  AddressToRow(e.Address, CodeRange(), lsvDasm.RowCount() - 1, row);
  const std::string offset = lsvDasm.Cell(0, row);
  if (!Unchanged(Win, Image(), offset, e.After)) return;
  MakeBackup(Win, Image(), OpenDialogFileName);
  if (!Reported(Win, PatchWord(Image(), offset, e.Before, e.After))) return;
  std::uint32_t word = 0;
  FileWord(e.Address, word);
  std::string text;
  DecodeWord(word, e.Address, &text);
  RowPatched(row, e.Before, text);
  Journal("revert", e.Address, e.After, e.Before, text);
}
