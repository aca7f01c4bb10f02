// The notes of the open file: loading them after the fill, saving every
// change at once, the comments and the journal of patches.
#include "base/TextConv.h"
#include "listing/RowProducer.h"
#include "workspace/MainForm.h"

bool TfrmMain::RowAddress(int row, std::uint64_t& address) const {
  // A row without an offset text is no listing row (a file without a listing).
  if (row < 1 || row >= lsvDasm.RowCount() || lsvDasm.Cell(0, row).empty()) return false;
  address = ImageCodeLayout(*CurrentImage).Place(static_cast<std::uint32_t>(row)).Address;
  return true;
}

bool TfrmMain::FileWord(std::uint64_t address, std::uint32_t& word) const {
  const TBinFile& image = *CurrentImage;
  if (!image.MappedView || address < image.CodeStart()) return false;
  const TRowLayout rows = ImageCodeLayout(image);
  const std::uint64_t pos = rows.FilePos(address);
  if (pos + rows.RowBytes > image.MappedSize()) return false;
  word = TRowCode(image.MappedView + pos, rows.RowBytes).Word();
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
  // A fill that has yet to list the row indexes it then.
  if (fillNextRow_ > 0 && row >= fillNextRow_) return;
  std::uint64_t address = 0;
  std::uint32_t word = 0;
  disasm::TDecoded d;
  if (RowAddress(row, address) && FileWord(address, word)) d = DecodeWord(word, address, nullptr);
  Targets.Replace(row, d.HasTarget, d.Target);
  if (address) AnalysisWordChanged(address);
}

void TfrmMain::ResetFileState() {
  History.Clear();
  Targets.Clear();
  // Comments belong to their file: none carries over to the next listing.
  lsvDasm.ClearColumn(3);
  Win.GridRowsChanged(1, lsvDasm.RowCount() - 1);
  Notes.Close();
  NotesWriteFailedShown = false;
  fileHash_.clear();
  ReferencesRow = 0;
  ReferencesTarget.clear();
  ReferenceRows.clear();
  Win.ReferencesChanged();
  Win.PatchesChanged();
}

std::string TfrmMain::FileHash() {
  if (fileHash_.empty()) fileHash_ = HashOfBytes(CurrentImage->MappedView, CurrentImage->MappedSize());
  return fileHash_;
}

void TfrmMain::LoadNotes() {
  std::string detail;
  const std::string path = NotesPathFor(OpenDialogFileName);
  const TNotesRead result = Notes.Open(path, detail);
  if (result == TNotesRead::Missing) {
    Win.PatchesChanged();  // none yet, but a front may follow them now
    return;
  }
  if (result != TNotesRead::Ok) {
    // Left alone, so nothing the user wrote is lost by saving over it.
    Win.ShowError(NotesReadMessage(result, path, detail));
    return;
  }
  const TNotes& notes = Notes.Data();
  Win.MemoAppend("Notes: \"" + path + "\", " + std::to_string(notes.Comments.size() + notes.Duplicates.size()) +
                 " comments, " + std::to_string(notes.Patches.size()) + " patches.");
  if (notes.FileSize != CurrentImage->MappedSize() || notes.FileHash != FileHash()) Win.MemoAppend(kMemoNotesStale);
  const int lastRow = lsvDasm.RowCount() - 1;
  const std::uint64_t start = CurrentImage->CodeStart();
  std::size_t inside = 0, hidden = notes.Duplicates.size();
  int shown = 0;
  for (const auto& [address, text] : notes.Comments) {
    int row = 0;
    if (AddressToRow(address, CodeRange(), lastRow, row) != TAddressCheck::Ok) continue;
    if ((address - start) % 4 != 0) ++inside;
    // The first comment of a row is the one it shows; the rest stay in the notes.
    if (row == shown) {
      ++hidden;
      continue;
    }
    lsvDasm.SetCell(3, row, text);
    shown = row;
  }
  if (inside)
    Win.MemoAppend("Notes: " + std::to_string(inside) +
                   " comments are at addresses inside a row; each belongs to the row that holds it.");
  if (hidden)
    Win.MemoAppend("Notes: " + std::to_string(hidden) +
                   " comments share a row or an address with another; the row shows the first, all are kept.");
  if (!notes.Comments.empty()) Win.GridRowsChanged(1, lastRow);
  Win.PatchesChanged();
}

void TfrmMain::RefreshNotes() {
  if (!Notes.Writable() || !CurrentImage) return;
  if (Notes.Refresh()) ShowNotesChanges();
}

void TfrmMain::ShowNotesChanges() {
  const TNotesStore::TChanges changes = Notes.TakeChanges();
  const int lastRow = lsvDasm.RowCount() - 1;
  int first = lastRow + 1, last = 0;
  for (std::uint64_t address : changes.Comments) {
    int row = 0;
    std::uint64_t rowAddress = 0;
    if (AddressToRow(address, CodeRange(), lastRow, row) != TAddressCheck::Ok || !RowAddress(row, rowAddress)) continue;
    const auto it = RowComment(Notes.Data(), rowAddress, 4);
    lsvDasm.SetCell(3, row, it == Notes.Comments().end() ? std::string() : it->second);
    first = std::min(first, row);
    last = std::max(last, row);
  }
  if (first <= last) Win.GridRowsChanged(first, last);
  if (changes.Labels) ShowLabelChanges();
  if (!changes.Journal) return;
  // Another program's patches: their rows show the file's bytes.
  const auto& patches = Notes.Patches();
  for (std::size_t i = changes.JournalFrom; i < patches.size(); ++i) {
    const TPatchEntry& e = patches[i];
    int row = 0;
    std::uint32_t word = 0;
    if (!PatchRevertable(static_cast<int>(i)) ||
        AddressToRow(e.Address, CodeRange(), lastRow, row) != TAddressCheck::Ok || lsvDasm.Cell(1, row) == e.After ||
        !FileWord(e.Address, word))
      continue;
    std::string text;
    DecodeWord(word, e.Address, &text);
    RowPatched(row, e.After, text);
  }
  Win.PatchesChanged();
}

std::string_view TfrmMain::CommentAt(std::uint64_t rowAddress) const {
  const auto it = RowComment(Notes.Data(), rowAddress, 4);
  return it == Notes.Comments().end() ? std::string_view{} : std::string_view(it->second);
}

bool TfrmMain::NotesSaved(bool saved, const std::string& message) {
  ShowNotesChanges();
  if (saved) return true;
  if (!message.empty() && !NotesWriteFailedShown) Win.ShowError(message);
  NotesWriteFailedShown = NotesWriteFailedShown || !message.empty();
  return false;
}

bool TfrmMain::SetComment(int row, const std::string& typed) {
  if (row < 1) return true;  // the column titles
  std::string text = typed;
  if (const char* refused = CommentRefusal(text)) {
    Win.ShowError(refused);
    return false;
  }
  lsvDasm.SetCell(3, row, text);
  Win.GridRowsChanged(row, row);
  std::uint64_t address = 0;
  if (!RowAddress(row, address)) return false;
  Notes.SetFileFacts(CurrentImage->MappedSize(), FileHash());
  std::string message;
  return NotesSaved(Notes.SetComment(address, 4, text, message), message);
}

void TfrmMain::Journal(const char* kind, std::uint64_t address, const std::string& before, const std::string& after,
                       const std::string& line) {
  fileHash_.clear();  // the file's bytes changed
  if (Notes.Writable()) Notes.SetFileFacts(CurrentImage->MappedSize(), FileHash());
  std::string message;
  NotesSaved(Notes.AppendJournal({PatchTimeNow(), address, before, after, kind, line}, message), message);
  Win.PatchesChanged();
}
