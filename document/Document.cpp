#include "document/Document.h"

#include <cmath>
#include <utility>

#include "arm/Assembler.h"
#include "base/TextConv.h"
#include "platform/PlatformFile.h"

namespace {
const char* const kSorry = "Sorry ):";
constexpr const char* kMsgPatchNotRevertable =
    "This patch can no longer be reverted: the file no longer holds the bytes it wrote.";

int GaugeValue(int row, std::uint32_t codeSize) {
  // Rounded to the nearest integer, halves to the even neighbour; never past
  // the end of the bar.
  const double value = std::nearbyint(double(row) / (double(codeSize) / 4.0) * 1000.0);
  return value < kGaugeMax ? static_cast<int>(value) : kGaugeMax;
}

std::string ByteCodeOf(std::uint32_t word) {
  char text[8];
  for (int k = 0; k < 4; ++k) conv::PutHex(text + 2 * k, (word >> (8 * k)) & 0xFF, 2);
  return std::string(text, 8);
}
}  // namespace

const char* PatchOutcomeMessage(TPatchOutcome outcome) {
  switch (outcome) {
    case TPatchOutcome::InvalidInstruction:
      return kMsgInvalidInstruction;
    case TPatchOutcome::ReadOnly:
      return kMsgPatchReadOnly;
    case TPatchOutcome::OutsideCode:
      return kMsgPatchOutside;
    case TPatchOutcome::FileChanged:
      return kMsgFileChanged;
    case TPatchOutcome::NotRevertable:
      return kMsgPatchNotRevertable;
    case TPatchOutcome::Patched:
      break;
  }
  return nullptr;
}

TDocument::TDocument(IDocumentListener& listener) : out_(listener), image_(std::make_unique<TBinFile>()) {}

TDocument::~TDocument() = default;

TCodeRange TDocument::CodeRange() const { return {image_->CodeStart(), image_->CodeSize}; }

TCodeWords TDocument::ListingWords() const {
  const TBinFile& image = *image_;
  if (!image.IsArm()) return {};
  const std::uint32_t words = image.MappedCodeWords();
  return {words ? image.MappedView + image.CodeOffset : nullptr, words, image.CodeStart()};
}

int TDocument::LastListingRow() const {
  return listingWanted_ ? grid_.RowCount() - 1 : static_cast<int>(ListingWords().Count);
}

void TDocument::Close() {
  listingDecoder_ = &disasm::ClassicDecoder();
  decoders_.Release();
  image_->CloseFile();
}

TOpenResult TDocument::Open(const TOpenOptions& options) {
  listingWanted_ = options.ListingWanted;
  fullDecoding_ = options.FullDecoding;
  readOnly_ = options.ReadOnly;
  if (!options.Chosen && !plat::FileExists(options.Path)) {
    out_.Error(MsgFileNotOpened(options.Path));
    return TOpenResult::Failed;
  }
  out_.OpenStarted();
  const std::string path = options.Path;
  // From here on this Open replaces whatever a fill under it was listing.
  const std::uint64_t serial = ++openSerial_;
  path_ = path;

  if (!options.ReadOnly) {
    const std::string ori = path + ".ori";
    if (!plat::FileExists(ori) && !plat::CopyFileTo(path, ori, /*failIfExists=*/true))
      out_.Error("Creating the backup .ori file failed.");
  }

  sections_.clear();
  out_.SectionRowsChanged();
  headers_.clear();
  out_.HeaderRowsChanged();

  grid_.SetRowCount(2);
  grid_.SetRow(1);
  grid_.SetCell(0, 1, "");
  grid_.SetCell(1, 1, "");
  grid_.SetCell(2, 1, "");
  out_.RowCountChanged();
  out_.RowsChanged(1, 1);  // the row may have been there, with the old file's texts
  out_.CurrentRowChanged();

  // The undo record belongs to the file it was made in; a new file starts without one.
  undo_ = TUndoRecord{};
  // So do the history, the index, the comments and the notes.
  ResetFileState();
  // Until the fill chooses again: nothing may read the old image's view, the
  // full decoder's threads included.
  listingDecoder_ = &disasm::ClassicDecoder();
  decoders_.Release();
  image_ = std::make_unique<TBinFile>();
  ++imageSerial_;
  TBinFile& image = *image_;

  if (!(options.ReadOnly ? image.OpenFileReadOnly(path) : image.OpenFile(path))) {
    out_.Error(MsgFileNotOpened(path));
    return TOpenResult::Failed;
  }
  if (!image.Seek(0)) {
    out_.Notice(kSorry, "The file position could not be set.", /*isError=*/true);
    return TOpenResult::Failed;
  }
  out_.FileOpened(path);
  out_.Memo("Opened File: \"" + path + "\"");

  if (!image.ReadHeaders()) {
    out_.Notice(kSorry, "Could not retrieve all Header Information.", false);
    return TOpenResult::Failed;
  }
  if (image.HasMZHeader) out_.Memo("Found an MZ Header.");
  if (image.HasPEHeader) out_.Memo("Found a PE Header.");

  if (image.HasPEHeader) {
    if (!image.ReadSections()) out_.Notice(kSorry, "Could not retrieve all Section Information.", false);
    if (!image.ReadImports()) out_.Notice(kSorry, "Could not retrieve all Import Information.", false);
    image.FindCodeSection();
  }
  if (image.PEHeader.FileHeader.NumberOfSections != 0)
    out_.Memo("Number Of Sections: " + std::to_string(image.PEHeader.FileHeader.NumberOfSections));

  if (image.HasMZHeader) AppendMZRows(image, headers_);
  if (image.HasPEHeader) AppendPERows(image, headers_);
  out_.HeaderRowsChanged();
  AppendSectionRows(image, sections_);
  AppendImportRows(image, sections_);
  out_.SectionRowsChanged();

  if (image.IsArm()) {
    if (options.ListingWanted) {
      try {
        FillListing(options.Silent);
      } catch (...) {
        // Out of memory, say: the rows listed and the headers read stay usable.
        out_.FillEnded();
        if (openSerial_ == serial) out_.FileReady();
        throw;
      }
      // An Open run from the fill's event pass has stopped this fill, and
      // set the views, the notes and the actions for its own file.
      if (openSerial_ != serial) return TOpenResult::Superseded;
      if (!out_.Ending()) LoadNotes();
    }
  } else {
    out_.Notice(kSorry, kMsgNotArm, false);
  }

  if (openSerial_ != serial) return TOpenResult::Superseded;
  out_.FileReady();
  return TOpenResult::Opened;
}

void TDocument::FillListing(bool silent) {
  if (!image_->HasPEHeader) return;
  const std::uint64_t serial = openSerial_;
  out_.FillStarted();
  // On every way out, an exception's too.
  struct TStopped {
    IDocumentListener& Out;
    ~TStopped() { Out.FillStopped(); }
  } stopped{out_};

  // Only whole words inside the mapped file are listed. Room is made for the
  // words the file holds bytes for: a sparse file may claim far more, and
  // those rows get room as they are written.
  grid_.SetRowCount(1 + static_cast<int>(image_->MappedCodeWords()));
  const std::size_t held = image_->HeldCodeWords();
  grid_.ReserveRows(1 + held);
  grid_.ReserveText(held * 24);
  out_.RowCountChanged();
  targets_.Clear();
  const TBinFile* indexed = indexTargets_ ? image_.get() : nullptr;

  // Pending events run whenever about 15 ms of work have passed, not after
  // every row: an event pass per row would cost more than the listing itself.
  using Clock = std::chrono::steady_clock;
  const auto kSlice = fillEventSlice_;
  auto sliceEnd = Clock::now() + kSlice;
  int firstUnshown = 1;

  int lastListed = 0;
  bool lost = false;
  char text[disasm::kMaxRowText];
  // The image, its word count and the decoder change only in an event pass:
  // they are looked up again after each.
  const TBinFile* image = nullptr;
  std::uint32_t words = 0;
  const auto lookUp = [&] {
    image = image_.get();
    words = image->MappedCodeWords();
    // Chosen afresh with the image: a new one needs the full decoder's view of it.
    listingDecoder_ = &decoders_.For(*image, imageSerial_, fullDecoding_);
  };
  lookUp();
  for (std::uint32_t w = 0; w < words; ++w) {
    const int r = static_cast<int>(w) + 1;

    const std::uint64_t address = image->CodeStart() + 4ull * w;
    const std::uint8_t* bytes = image->MappedView + image->CodeOffset + 4ull * w;
    const disasm::TDecoded d = listingDecoder_->Decode(image->CodeWord(w), address, text);
    // A page that the file no longer backs read as zeros: another program
    // cut the file shorter. The fill stops there and keeps its rows.
    if (image->ViewLost()) {
      lost = true;
      break;
    }
    grid_.SetListingRow(r, address, bytes, std::string_view(text, d.Length));
    if (image == indexed) targets_.Add(r, d.HasTarget, d.Target);
    lastListed = r;

    if ((w & 255) == 255 && Clock::now() >= sliceEnd) {
      out_.FillProgress(GaugeValue(r, image_->CodeSize));
      out_.RowsChanged(firstUnshown, r);
      firstUnshown = r + 1;
      out_.FillPause();
      if (out_.Ending()) return;
      // An Open ran from the event pass: its own fill has listed its file
      // (or it was cancelled or failed); this one stops where it is.
      if (openSerial_ != serial) {
        out_.FillEnded();
        return;
      }
      lookUp();
      sliceEnd = Clock::now() + kSlice;
    }
  }
  if (lost) {
    grid_.SetRowCount(lastListed + 1);
    out_.RowCountChanged();
  }
  targets_.Trim();
  if (lastListed > 0) out_.FillProgress(GaugeValue(lastListed, image_->CodeSize));
  if (lastListed >= firstUnshown) out_.RowsChanged(firstUnshown, lastListed);
  out_.FillPause();
  if (out_.Ending()) return;

  out_.FillEnded();
  if (openSerial_ != serial) return;
  if (lost)
    out_.FileLost();
  else if (!silent)
    out_.Notice("Info...", "Disassembly Complete", false);
}

const disasm::IWordDecoder& TDocument::ChosenDecoder() { return decoders_.For(*image_, imageSerial_, fullDecoding_); }

bool TDocument::RowAddress(int row, std::uint64_t& address) const {
  // A row without an offset text is no listing row (a file without a listing).
  if (row < 1 || row >= grid_.RowCount() || grid_.Cell(0, row).empty()) return false;
  address = image_->CodeStart() + 4ull * static_cast<std::uint64_t>(row - 1);
  return true;
}

bool TDocument::FileWord(std::uint64_t address, std::uint32_t& word) const {
  const TBinFile& image = *image_;
  if (!image.MappedView || address < image.CodeStart()) return false;
  const std::uint64_t pos = address - image.CodeStart() + image.CodeOffset;
  if (pos + 4 > image.MappedSize()) return false;
  const std::uint8_t* b = image.MappedView + pos;
  word = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  // A page cut from the file read as zeros: no word of the file.
  return !image.ViewLost();
}

disasm::TDecoded TDocument::DecodeWord(std::uint32_t word, std::uint64_t address, std::string* text) const {
  char out[disasm::kMaxRowText];
  const disasm::TDecoded d = listingDecoder_->Decode(word, address, out);
  if (text) text->assign(out, d.Length);
  return d;
}

std::vector<int> TDocument::RowsReferring(int row) const {
  std::uint64_t address = 0;
  if (!RowAddress(row, address)) return {};
  return targets_.RowsTargeting(address, 4);
}

// Navigation.

void TDocument::RecordJump(int from, int to) {
  if (from != to) history_.Record(from);
}

void TDocument::JumpTo(int row) {
  RecordJump(grid_.Row(), row);
  grid_.SetRow(row);
  out_.CurrentRowJumped();
}

void TDocument::MoveTo(int row) {
  grid_.SetRow(row);
  out_.CurrentRowChanged();
}

TFollowResult TDocument::Follow() {
  std::uint64_t address = 0;
  std::uint32_t word = 0;
  if (!RowAddress(grid_.Row(), address)) return TFollowResult::NoTarget;
  if (!FileWord(address, word)) return image_->ViewLost() ? TFollowResult::FileLost : TFollowResult::NoTarget;
  const disasm::TDecoded d = DecodeWord(word, address, nullptr);
  if (!d.HasTarget) return TFollowResult::NoTarget;
  int target = 0;
  if (AddressToRow(d.Target, CodeRange(), grid_.RowCount() - 1, target) != TAddressCheck::Ok)
    return TFollowResult::OutOfRange;
  JumpTo(target);
  return TFollowResult::Jumped;
}

bool TDocument::Back() {
  const int row = history_.Back(grid_.Row());
  if (row < 0) return false;
  grid_.SetRow(row);
  out_.CurrentRowJumped();
  return true;
}

bool TDocument::Forward() {
  const int row = history_.Forward(grid_.Row());
  if (row < 0) return false;
  grid_.SetRow(row);
  out_.CurrentRowJumped();
  return true;
}

// Patching.

// A failed flush is not reported: the bytes are in the file's pages all the
// same. A write that was refused is.
TPatchOutcome TDocument::Written(TPatchResult result) {
  switch (result) {
    case TPatchResult::ReadOnly:
      return TPatchOutcome::ReadOnly;
    case TPatchResult::OutsideCode:
      return TPatchOutcome::OutsideCode;
    case TPatchResult::FileChanged:
      return TPatchOutcome::FileChanged;
    default:
      return TPatchOutcome::Patched;
  }
}

// Rewritten before every patch: it holds the file as it was before the
// latest one. Copied from the open file itself, the one the patch goes into.
void TDocument::MakeBackup() {
  if (!plat::CopyOpenFileTo(image_->FileHandle, path_ + ".bak", /*failIfExists=*/false))
    out_.Error("Creating the backup failed.");
}

// False for a file that another program replaced, cut or changed under the
// word since it was read: it gets neither a backup nor a patch.
bool TDocument::Unchanged(std::string_view offset, std::string_view shownCode) {
  return !image_->IsWritable() || StillShowsWord(*image_, offset, shownCode);
}

TPatchOutcome TDocument::Assemble(int row, const std::string& line) {
  const std::string offset = grid_.Cell(0, row);
  const std::string code = armasm::AssembleLine(line, offset);
  if (code.empty()) return TPatchOutcome::InvalidInstruction;

  const std::string shown = grid_.Cell(1, row);
  if (!Unchanged(offset, shown)) return TPatchOutcome::FileChanged;
  MakeBackup();

  // The bytes the write replaces, for the journal; a row without an address
  // ends in the write's own conversion error.
  std::uint64_t address = 0;
  std::uint32_t before = 0;
  const bool journalled = RowAddress(row, address) && FileWord(address, before);
  const TPatchOutcome outcome = Written(PatchWord(*image_, offset, code, shown));
  if (outcome != TPatchOutcome::Patched) return outcome;

  undo_ = TUndoRecord{offset, grid_.Cell(1, row), grid_.Cell(2, row)};
  RowPatched(row, code, line);
  if (journalled) Journal("assemble", address, ByteCodeOf(before), code, line);
  return outcome;
}

TPatchOutcome TDocument::Undo() {
  // An empty record (nothing patched in this file) ends here with the
  // conversion error of its empty offset text.
  const std::uint64_t address = OffsetTextToAddress(undo_.Offset);
  // The patched row, whether or not it is still selected; none for an address
  // outside the code, which PatchWord refuses.
  const std::uint64_t r = (address - image_->CodeStart()) / 4 + 1;
  const bool listed = address >= image_->CodeStart() && r < static_cast<std::uint64_t>(grid_.RowCount());
  std::uint32_t before = 0;
  const bool journalled = FileWord(address, before);
  const TPatchOutcome outcome =
      Written(PatchWord(*image_, undo_.Offset, undo_.ByteCode, listed ? grid_.Cell(1, static_cast<int>(r)) : ""));
  if (outcome != TPatchOutcome::Patched) return outcome;
  if (journalled) Journal("undo", address, ByteCodeOf(before), undo_.ByteCode, undo_.Disassembly);
  if (listed) RowPatched(static_cast<int>(r), undo_.ByteCode, undo_.Disassembly);
  return outcome;
}

bool TDocument::PatchRevertable(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= notes_.Patches.size()) return false;
  const TPatchEntry& e = notes_.Patches[static_cast<std::size_t>(index)];
  std::uint32_t word = 0;
  int row = 0;
  return AddressToRow(e.Address, CodeRange(), grid_.RowCount() - 1, row) == TAddressCheck::Ok &&
         FileWord(e.Address, word) && ByteCodeOf(word) == e.After;
}

TPatchOutcome TDocument::RevertPatch(int index) {
  // A file cut or replaced since it was opened says so, whatever its bytes
  // at the entry now read as.
  if (image_->IsWritable() && !image_->StillAsOpened()) return TPatchOutcome::FileChanged;
  if (!PatchRevertable(index)) return TPatchOutcome::NotRevertable;
  const TPatchEntry e = notes_.Patches[static_cast<std::size_t>(index)];
  int row = 0;
  AddressToRow(e.Address, CodeRange(), grid_.RowCount() - 1, row);
  const std::string offset = grid_.Cell(0, row);
  if (!Unchanged(offset, e.After)) return TPatchOutcome::FileChanged;
  MakeBackup();
  const TPatchOutcome outcome = Written(PatchWord(*image_, offset, e.Before, e.After));
  if (outcome != TPatchOutcome::Patched) return outcome;
  std::uint32_t word = 0;
  FileWord(e.Address, word);
  std::string text;
  DecodeWord(word, e.Address, &text);
  RowPatched(row, e.Before, text);
  Journal("revert", e.Address, e.After, e.Before, text);
  return outcome;
}

void TDocument::RowPatched(int row, const std::string& byteCode, const std::string& text) {
  grid_.SetCell(1, row, byteCode);
  grid_.SetCell(2, row, text);
  out_.RowsChanged(row, row);
  std::uint64_t address = 0;
  std::uint32_t word = 0;
  if (!RowAddress(row, address) || !FileWord(address, word)) return;
  const disasm::TDecoded d = DecodeWord(word, address, nullptr);
  targets_.Replace(row, d.HasTarget, d.Target);
}

// The notes: loaded after the fill, every change saved at once.

void TDocument::ResetFileState() {
  history_.Clear();
  targets_.Clear();
  // Comments belong to their file: none carries over to the next listing.
  grid_.ClearColumn(3);
  out_.CommentsChanged(1, grid_.RowCount() - 1);
  notes_ = TNotes{};
  notesPath_.clear();
  notesWritable_ = false;
  notesWriteFailedShown_ = false;
  fileHash_.clear();
  out_.FileClosed();
  SetNotesState(TNotesState::None);
  out_.PatchesChanged();
}

std::string TDocument::FileHash() {
  if (fileHash_.empty()) fileHash_ = HashOfBytes(image_->MappedView, image_->MappedSize());
  return fileHash_;
}

void TDocument::LoadNotes() {
  notesPath_ = NotesPathFor(path_);
  std::string detail;
  const TNotesRead result = ReadNotesFile(notesPath_, notes_, detail);
  if (result == TNotesRead::Missing) {
    notesWritable_ = true;
    SetNotesState(TNotesState::Kept);
    return;
  }
  if (result != TNotesRead::Ok) {
    // Left alone, so nothing the user wrote is lost by saving over it.
    out_.Error(NotesReadMessage(result, notesPath_, detail));
    SetNotesState(TNotesState::LeftAlone);
    return;
  }
  notesWritable_ = true;
  SetNotesState(TNotesState::Kept);
  out_.Memo("Notes: \"" + notesPath_ + "\", " + std::to_string(notes_.Comments.size()) + " comments, " +
            std::to_string(notes_.Patches.size()) + " patches.");
  if (notes_.FileSize != image_->MappedSize() || notes_.FileHash != FileHash()) out_.Memo(kMemoNotesStale);
  const int lastRow = grid_.RowCount() - 1;
  for (const auto& [address, text] : notes_.Comments) {
    int row = 0;
    if (AddressToRow(address, CodeRange(), lastRow, row) == TAddressCheck::Ok) grid_.SetCell(3, row, text);
  }
  if (!notes_.Comments.empty()) out_.CommentsChanged(1, lastRow);
  out_.PatchesChanged();
}

std::string_view TDocument::CommentAt(std::uint64_t rowAddress) const {
  // LoadNotes puts each comment on the row of its word, in address order, so
  // the last of the word's four addresses wins.
  auto it = notes_.Comments.lower_bound(rowAddress + 4);
  if (it == notes_.Comments.begin()) return {};
  --it;
  return it->first >= rowAddress ? std::string_view(it->second) : std::string_view{};
}

bool TDocument::SaveNotes() {
  if (!notesWritable_ || notesPath_.empty()) return false;
  notes_.FileSize = image_->MappedSize();
  notes_.FileHash = FileHash();
  std::string error;
  if (WriteNotesFile(notesPath_, notes_, error)) {
    SetNotesState(TNotesState::Kept);
    return true;
  }
  if (!notesWriteFailedShown_) out_.Error(NotesWriteMessage(notesPath_, error));
  notesWriteFailedShown_ = true;
  SetNotesState(TNotesState::WriteFailed);
  return false;
}

void TDocument::SetNotesState(TNotesState state) {
  if (state == notesState_) return;
  notesState_ = state;
  out_.NotesStateChanged(state);
}

bool TDocument::SetComment(int row, const std::string& text) {
  if (row < 1) return true;  // the column titles
  grid_.SetCell(3, row, text);
  out_.CommentsChanged(row, row);
  std::uint64_t address = 0;
  if (!RowAddress(row, address)) return false;
  auto it = notes_.Comments.find(address);
  if (text.empty()) {
    if (it == notes_.Comments.end()) return notesWritable_;
    notes_.Comments.erase(it);
  } else {
    if (it != notes_.Comments.end() && it->second == text) return notesWritable_;
    notes_.Comments[address] = text;
  }
  return SaveNotes();
}

void TDocument::Journal(const char* kind, std::uint64_t address, const std::string& before, const std::string& after,
                        const std::string& line) {
  notes_.Patches.push_back({PatchTimeNow(), address, before, after, kind, line});
  fileHash_.clear();  // the file's bytes changed
  SaveNotes();
  out_.PatchesChanged();
}
