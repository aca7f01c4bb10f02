// The notes of the open file: loading them after the fill, saving every
// change at once, the comments and the journal of patches.
#include "base/TextConv.h"
#include "workspace/MainForm.h"

bool TfrmMain::RowAddress(int row, std::uint64_t& address) const {
  // A row without an offset text is no listing row (a file without a listing).
  if (row < 1 || row >= lsvDasm.RowCount() || lsvDasm.Cell(0, row).empty()) return false;
  address = CurrentImage->CodeStart() + 4ull * static_cast<std::uint64_t>(row - 1);
  return true;
}

bool TfrmMain::FileWord(std::uint64_t address, std::uint32_t& word) const {
  const TBinFile& image = *CurrentImage;
  if (!image.MappedView || address < image.CodeStart()) return false;
  const std::uint64_t pos = address - image.CodeStart() + image.CodeOffset;
  if (pos + 4 > image.MappedSize()) return false;
  const std::uint8_t* b = image.MappedView + pos;
  word = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  // A page cut from the file read as zeros: no word of the file.
  return !image.ViewLost();
}

disasm::TDecoded TfrmMain::DecodeWord(std::uint32_t word, std::uint64_t address, std::string* text) const {
  char out[disasm::kMaxRowText];
  const disasm::TDecoded d = ListingDecoder->Decode(word, address, out);
  if (text) text->assign(out, d.Length);
  return d;
}

void TfrmMain::RowPatched(int row, const std::string& byteCode, const std::string& text) {
  lsvDasm.SetCell(1, row, byteCode);
  lsvDasm.SetCell(2, row, text);
  Win.GridRowsChanged(row, row);
  std::uint64_t address = 0;
  std::uint32_t word = 0;
  if (!RowAddress(row, address) || !FileWord(address, word)) return;
  const disasm::TDecoded d = DecodeWord(word, address, nullptr);
  Targets.Replace(row, d.HasTarget, d.Target);
}

void TfrmMain::ResetFileState() {
  History.Clear();
  Targets.Clear();
  // Comments belong to their file: none carries over to the next listing.
  lsvDasm.ClearColumn(3);
  Win.GridRowsChanged(1, lsvDasm.RowCount() - 1);
  Notes = TNotes{};
  NotesPath.clear();
  NotesWritable = false;
  NotesWriteFailedShown = false;
  NotesWriteAgreed = false;
  Redo = TUndoRecord{};
  ByteUndo = ByteRedo = TByteUndo{};
  LastPatchUnsaved = false;
  fileHash_.clear();
  ReferencesRow = 0;
  ReferenceRows.clear();
  Win.ReferencesChanged();
  Win.PatchesChanged();
}

std::string TfrmMain::FileHash() {
  if (fileHash_.empty()) fileHash_ = HashOfBytes(CurrentImage->MappedView, CurrentImage->MappedSize());
  return fileHash_;
}

void TfrmMain::LoadNotes() {
  NotesPath = NotesPathFor(RealPath);
  std::string detail;
  const TNotesRead result = ReadNotesFile(NotesPath, Notes, detail);
  if (result == TNotesRead::Missing) {
    NotesWritable = true;
    return;
  }
  if (result != TNotesRead::Ok) {
    // Left alone, so nothing the user wrote is lost by saving over it.
    Win.ShowError(NotesReadMessage(result, NotesPath, detail));
    return;
  }
  NotesWritable = true;
  Win.MemoAppend("Notes: \"" + NotesPath + "\", " + std::to_string(Notes.Comments.size()) + " comments, " +
                 std::to_string(Notes.Patches.size()) + " patches.");
  if (Notes.FileSize != CurrentImage->MappedSize() || Notes.FileHash != FileHash()) Win.MemoAppend(kMemoNotesStale);
  const int lastRow = lsvDasm.RowCount() - 1;
  for (const auto& [address, text] : Notes.Comments) {
    int row = 0;
    if (AddressToRow(address, CodeRange(), lastRow, row) == TAddressCheck::Ok) lsvDasm.SetCell(3, row, text);
  }
  if (!Notes.Comments.empty()) Win.GridRowsChanged(1, lastRow);
  Win.PatchesChanged();
}

std::string_view TfrmMain::CommentAt(std::uint64_t rowAddress) const {
  // LoadNotes puts each comment on the row of its word, in address order, so
  // the last of the word's four addresses wins.
  auto it = Notes.Comments.lower_bound(rowAddress + 4);
  if (it == Notes.Comments.begin()) return {};
  --it;
  return it->first >= rowAddress ? std::string_view(it->second) : std::string_view{};
}

bool TfrmMain::SaveNotes() {
  if (!NotesWritable || NotesPath.empty() || !NotesWriteAllowed()) return false;
  Notes.FileSize = CurrentImage->MappedSize();
  Notes.FileHash = FileHash();
  std::string error;
  if (WriteNotesFile(NotesPath, Notes, error)) return true;
  if (!NotesWriteFailedShown) Win.ShowError(NotesWriteMessage(NotesPath, error));
  NotesWriteFailedShown = true;
  return false;
}

bool TfrmMain::SetComment(int row, const std::string& text) {
  if (row < 1) return true;  // the column titles
  lsvDasm.SetCell(3, row, text);
  Win.GridRowsChanged(row, row);
  std::uint64_t address = 0;
  if (!RowAddress(row, address)) return false;
  auto it = Notes.Comments.find(address);
  if (text.empty()) {
    if (it == Notes.Comments.end()) return NotesWritable;
    Notes.Comments.erase(it);
  } else {
    if (it != Notes.Comments.end() && it->second == text) return NotesWritable;
    Notes.Comments[address] = text;
  }
  return SaveNotes();
}

void TfrmMain::Journal(const char* kind, std::uint64_t address, const std::string& before, const std::string& after,
                       const std::string& line) {
  Notes.Patches.push_back({PatchTimeNow(), address, before, after, kind, line});
  fileHash_.clear();  // the file's bytes changed
  SaveNotes();
  Win.PatchesChanged();
}
