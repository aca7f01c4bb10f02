// Byte patches of the open file: anywhere in it, with Assemble's safety net.
#include "base/TextConv.h"
#include "document/BytePatch.h"
#include "platform/PlatformFile.h"
#include "workspace/MainForm.h"

bool TfrmMain::PatchFileBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                              const std::vector<std::uint8_t>& expected, const char* kind) {
  TBinFile& image = Image();
  if (image.MappedView && !image.IsWritable()) {
    Win.ShowError(kMsgOpenReadOnly);
    return false;
  }
  std::vector<TWordChange> changes;
  if (!WordChanges(image, offset, bytes, changes)) {
    const std::uint64_t size = image.MappedSize();
    const bool inside = offset <= size && bytes.size() <= size - offset;
    Win.ShowError(inside ? kMsgBytesUnmapped : kMsgBytesOutside);
    return false;
  }
  // Neither a backup nor a write for a file that changed since it was read.
  if (!image.StillAsOpened() ||
      (!expected.empty() &&
       (expected.size() != bytes.size() || !std::equal(expected.begin(), expected.end(), image.MappedView + offset)))) {
    Win.ShowError(kMsgFileChanged);
    return false;
  }
  const TByteUndo record{
      offset, std::vector<std::uint8_t>(image.MappedView + offset, image.MappedView + offset + bytes.size()), bytes};
  const bool backedUp = plat::CopyOpenFileTo(image.FileHandle, RealPath + ".bak", /*failIfExists=*/false);
  if (!backedUp) Win.ShowError("Creating the backup failed.");
  switch (PatchBytes(image, offset, bytes, expected)) {
    case TPatchResult::Written:
    case TPatchResult::FlushFailed:
      break;
    case TPatchResult::ReadOnly:
      Win.ShowError(kMsgOpenReadOnly);
      return false;
    case TPatchResult::OutsideCode:
      Win.ShowError(kMsgBytesOutside);
      return false;
    case TPatchResult::FileChanged:
      Win.ShowError(kMsgFileChanged);
      return false;
  }
  PatchSaved(backedUp);
  MarkPatched(offset, bytes.size());
  // A new patch replaces what Undo and Redo had; an undo's own write is set by UndoBytes.
  ByteUndo = record;
  ByteRedo = TByteUndo{};
  Undo = TUndoRecord{};
  Redo = TUndoRecord{};
  const int lastRow = lsvDasm.RowCount() - 1;
  for (const TWordChange& c : changes) {
    std::string text;
    int row = 0;
    std::uint64_t rowAddress = 0;
    std::uint32_t word = 0;
    // The listing's row of the word, read again from the file: its word may
    // straddle two of the journal's when the code does not start on a multiple of 4.
    if (AddressToRow(c.Address, CodeRange(), lastRow, row) == TAddressCheck::Ok && RowAddress(row, rowAddress) &&
        FileWord(rowAddress, word)) {
      DecodeWord(word, rowAddress, &text);
      std::string code(8, '0');
      for (int k = 0; k < 4; ++k) code.replace(2 * k, 2, conv::IntToHex((word >> (8 * k)) & 0xFF, 2));
      RowPatched(row, code, text);
    }
    Journal(kind, c.Address, c.Before, c.After, text);
  }
  return true;
}

bool TfrmMain::UndoBytes(bool redo) {
  TByteUndo& from = redo ? ByteRedo : ByteUndo;
  if (!from.Active()) return false;
  const TByteUndo taken = from;
  // Written only over the bytes the patch (or the undo) left there.
  if (!PatchFileBytes(taken.Offset, redo ? taken.After : taken.Before, redo ? taken.Before : taken.After,
                      redo ? "redo" : "undo"))
    return true;
  ByteUndo = redo ? taken : TByteUndo{};
  ByteRedo = redo ? TByteUndo{} : taken;
  return true;
}
