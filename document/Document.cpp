#include "document/Document.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "arm/Assembler.h"
#include "base/TextConv.h"
#include "document/Messages.h"
#include "listing/RowProducer.h"
#include "platform/PlatformFile.h"

namespace {

int GaugeValue(int row, std::uint32_t codeSize) {
  // Rounded to the nearest integer, halves to the even neighbour; never past
  // the end of the bar.
  const double value = std::nearbyint(double(row) / (double(codeSize) / 4.0) * 1000.0);
  return value < kGaugeMax ? static_cast<int>(value) : kGaugeMax;
}

std::string ByteCodeOf(std::uint32_t word) { return TRowCode::FromValue(word).Text(); }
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

TCodeRange TDocument::CodeRange() const {
  const TRowLayout rows = ImageCodeLayout(*image_);
  return {rows.Start, image_->CodeSize, rows.RowBytes};
}

TCodeRows TDocument::ListingRows() const {
  if (!image_->IsArm()) return {};
  return ImageCodeRows(*image_);
}

int TDocument::LastListingRow() const {
  return listingWanted_ ? grid_.RowCount() - 1 : static_cast<int>(ListingRows().Count());
}

void TDocument::Close() {
  // A change a failed save kept: its last chance.
  if (notes_.Pending()) {
    std::string message;
    if (!notes_.Flush(message)) out_.Error(message);
  }
  listingDecoder_ = &disasm::ClassicDecoder();
  decoders_.Release();
  image_->CloseFile();
}

TOpenResult TDocument::Open(const TOpenOptions& options) {
  openBegun_ = std::chrono::steady_clock::now();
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
    // Another program's Open may make it meanwhile: then that one is the backup.
    if (!plat::FileExists(ori) && !plat::CopyFileTo(path, ori, /*failIfExists=*/true) && !plat::FileExists(ori))
      out_.Error(kMsgOriFailed);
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
  out_.FileOpened(path);
  out_.Memo("Opened File: \"" + path + "\"");

  if (!image.ReadHeaders()) {
    out_.Notice(kSorry, kMsgNoHeaderInfo, false);
    return TOpenResult::Failed;
  }
  if (image.HasMZHeader) out_.Memo(kMsgFoundMZ);
  if (image.HasPEHeader) out_.Memo(kMsgFoundPE);

  if (image.HasPEHeader) {
    if (!image.ReadSections()) out_.Notice(kSorry, kMsgNoSectionInfo, false);
    if (!image.ReadImports()) out_.Notice(kSorry, kMsgNoImportInfo, false);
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
  const std::uint64_t fill = ++fillSerial_;
  struct TFillEnd {
    int& next;
    ~TFillEnd() { next = 0; }
  } fillEnd{fillNextRow_};
  fillNextRow_ = 1;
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
  if (indexed) targets_.Reserve(1 + held);

  // Pending events run whenever about 15 ms of work have passed, not after
  // every row: an event pass per row would cost more than the listing itself.
  using Clock = std::chrono::steady_clock;
  const auto kSlice = fillEventSlice_;
  auto sliceEnd = std::max(openBegun_ + kSlice, Clock::now());
  int firstUnshown = 1;

  int lastListed = 0;
  bool lost = false, superseded = false;
  char text[disasm::kMaxRowText];
  // The image, its rows and the decoder change only in an event pass: they
  // are looked up again after each.
  const TBinFile* image = nullptr;
  std::optional<TRowProducer> producer;
  const auto lookUp = [&] {
    image = image_.get();
    // Chosen afresh with the image: a new one needs the full decoder's view of it.
    listingDecoder_ = &decoders_.For(*image, imageSerial_, fullDecoding_);
    producer.emplace(ImageCodeRows(*image), *listingDecoder_);
  };
  // The full decoder first reads the whole code for its names and data, in
  // slices like the rows.
  // An event pass. An Open run from it has listed its own file (or it was
  // cancelled or failed): this fill stops where it is; a refill (Full ARM
  // Decoding switched) has listed every row again: this one ends as it is.
  enum class TPass { Go, Stop, Superseded };
  const auto pass = [&] {
    out_.FillPause();
    if (out_.Ending()) return TPass::Stop;
    if (openSerial_ != serial) {
      out_.FillEnded();
      return TPass::Stop;
    }
    return fillSerial_ != fill ? TPass::Superseded : TPass::Go;
  };
  constexpr std::uint32_t kAnalysisStep = 1u << 16;
  while (fullDecoding_ && !decoders_.Analyse(*image_, imageSerial_, kAnalysisStep)) {
    if (Clock::now() < sliceEnd) continue;
    const TPass p = pass();
    if (p == TPass::Stop) return;
    if (p == TPass::Superseded) {
      superseded = true;
      break;
    }
    sliceEnd = Clock::now() + kSlice;
  }
  if (!superseded) lookUp();
  for (std::uint32_t w = 0; !superseded && w < producer->Rows(); ++w) {
    const int r = static_cast<int>(w) + 1;
    const TProducedRow row = producer->Produce(w + 1, text);
    // A page that the file no longer backs read as zeros: another program
    // cut the file shorter. The fill stops there and keeps its rows.
    if (image->ViewLost()) {
      lost = true;
      break;
    }
    grid_.SetListingRow(r, row.Place.Address, row.Code, row.Text);
    if (image == indexed) targets_.Add(r, row.HasTarget, row.Target);
    lastListed = r;

    if ((w & 255) == 255 && Clock::now() >= sliceEnd) {
      out_.FillProgress(GaugeValue(r, image_->CodeSize));
      out_.RowsChanged(firstUnshown, r);
      firstUnshown = r + 1;
      fillNextRow_ = r + 1;
      const TPass p = pass();
      if (p == TPass::Stop) return;
      if (p == TPass::Superseded) {
        superseded = true;
        break;
      }
      lookUp();
      sliceEnd = Clock::now() + kSlice;
    }
  }
  fillNextRow_ = 0;  // every row is listed: a patch from here on indexes its own
  if (lost) {
    grid_.SetRowCount(lastListed + 1);
    out_.RowCountChanged();
  }
  if (lastListed > 0 && !superseded) out_.FillProgress(GaugeValue(lastListed, image_->CodeSize));
  if (lastListed >= firstUnshown) out_.RowsChanged(firstUnshown, lastListed);
  out_.FillPause();
  if (out_.Ending()) return;

  out_.FillEnded();
  if (openSerial_ != serial) return;
  if (lost)
    out_.FileLost();
  else if (!silent)
    out_.Notice(kInfoCaption, kMsgDisassemblyComplete, false);
}

const disasm::IWordDecoder& TDocument::ChosenDecoder() { return decoders_.For(*image_, imageSerial_, fullDecoding_); }

bool TDocument::RowAddress(int row, std::uint64_t& address) const {
  // A row without an offset text is no listing row (a file without a listing).
  if (row < 1 || row >= grid_.RowCount() || grid_.Cell(0, row).empty()) return false;
  address = ImageCodeLayout(*image_).Place(static_cast<std::uint32_t>(row)).Address;
  return true;
}

bool TDocument::FileWord(std::uint64_t address, std::uint32_t& word) const {
  const TBinFile& image = *image_;
  if (!image.MappedView || address < image.CodeStart()) return false;
  const TRowLayout rows = ImageCodeLayout(image);
  const std::uint64_t pos = rows.FilePos(address);
  if (pos + rows.RowBytes > image.MappedSize()) return false;
  word = TRowCode(image.MappedView + pos, rows.RowBytes).Word();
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
  return targets_.RowsTargeting(address, ImageCodeLayout(*image_).RowBytes);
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
  if (!plat::CopyOpenFileTo(image_->FileHandle, path_ + ".bak", /*failIfExists=*/false)) out_.Error(kMsgBackupFailed);
}

// False for a file that another program replaced, cut or changed under the
// word since it was read: it gets neither a backup nor a patch.
bool TDocument::Unchanged(std::string_view offset, std::string_view shownCode) {
  return !image_->IsWritable() || StillShowsWord(*image_, offset, shownCode);
}

TPatchOutcome TDocument::Assemble(int row, const std::string& line, std::string& refusal) {
  const std::string offset = grid_.Cell(0, row);
  const armasm::TAssembly assembled =
      armasm::Assemble(line, offset, fullDecoding_ ? armasm::TInstructionSet::Full : armasm::TInstructionSet::Classic,
                       [this](std::string_view name) { return decoders_.Context().AddressOfName(name); });
  const std::string& code = assembled.Code;
  if (code.empty()) {
    refusal = assembled.Message;
    return TPatchOutcome::InvalidInstruction;
  }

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
  // The full listing reads the word written as it reads every other word;
  // the classic one shows the line as typed.
  std::string shownText = line;
  std::uint32_t written = 0;
  if (fullDecoding_ && journalled && FileWord(address, written)) DecodeWord(written, address, &shownText);
  RowPatched(row, code, shownText);
  if (journalled) Journal("assemble", address, ByteCodeOf(before), code, line);
  return outcome;
}

TPatchOutcome TDocument::Undo() {
  // An empty record (nothing patched in this file) ends here with the
  // conversion error of its empty offset text.
  const std::uint64_t address = OffsetTextToAddress(undo_.Offset);
  // The patched row, whether or not it is still selected; none for an address
  // outside the code, which PatchWord refuses.
  TRowLayout rows = ImageCodeLayout(*image_);
  rows.Rows = static_cast<std::uint32_t>(grid_.RowCount() - 1);
  const std::uint32_t r = rows.RowOf(address);
  const bool listed = r != 0;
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
  if (index < 0 || static_cast<std::size_t>(index) >= notes_.Patches().size()) return false;
  const TPatchEntry& e = notes_.Patches()[static_cast<std::size_t>(index)];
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
  const TPatchEntry e = notes_.Patches()[static_cast<std::size_t>(index)];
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
  // A fill that has yet to list the row indexes it then.
  if (fillNextRow_ > 0 && row >= fillNextRow_) return;
  std::uint64_t address = 0;
  std::uint32_t word = 0;
  disasm::TDecoded d;
  if (RowAddress(row, address) && FileWord(address, word)) d = DecodeWord(word, address, nullptr);
  targets_.Replace(row, d.HasTarget, d.Target);
}

// The notes: loaded after the fill, every change saved at once.

void TDocument::ResetFileState() {
  history_.Clear();
  targets_.Clear();
  // Comments belong to their file: none carries over to the next listing.
  grid_.ClearColumn(3);
  out_.CommentsChanged(1, grid_.RowCount() - 1);
  notes_.Close();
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
  std::string detail;
  const std::string path = NotesPathFor(path_);
  const TNotesRead result = notes_.Open(path, detail);
  if (result == TNotesRead::Missing) {
    SetNotesState(TNotesState::Kept);
    out_.PatchesChanged();  // none yet, but a front may follow them now
    return;
  }
  if (result != TNotesRead::Ok) {
    // Left alone, so nothing the user wrote is lost by saving over it.
    out_.Error(NotesReadMessage(result, path, detail));
    SetNotesState(TNotesState::LeftAlone);
    return;
  }
  SetNotesState(TNotesState::Kept);
  const TNotes& notes = notes_.Data();
  out_.Memo("Notes: \"" + path + "\", " + std::to_string(notes.Comments.size() + notes.Duplicates.size()) +
            " comments, " + std::to_string(notes.Patches.size()) + " patches.");
  if (notes.FileSize != image_->MappedSize() || notes.FileHash != FileHash()) out_.Memo(kMemoNotesStale);
  const int lastRow = grid_.RowCount() - 1;
  const std::uint64_t start = image_->CodeStart();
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
    grid_.SetCell(3, row, text);
    shown = row;
  }
  if (inside)
    out_.Memo("Notes: " + std::to_string(inside) +
              " comments are at addresses inside a row; each belongs to the row that holds it.");
  if (hidden)
    out_.Memo("Notes: " + std::to_string(hidden) +
              " comments share a row or an address with another; the row shows the first, all are kept.");
  if (!notes.Comments.empty()) out_.CommentsChanged(1, lastRow);
  out_.PatchesChanged();
}

void TDocument::RefreshNotes() {
  if (!notes_.Writable() || !image_) return;
  if (notes_.Refresh()) ShowNotesChanges();
}

void TDocument::ShowNotesChanges() {
  const TNotesStore::TChanges changes = notes_.TakeChanges();
  const int lastRow = grid_.RowCount() - 1;
  int first = lastRow + 1, last = 0;
  for (std::uint64_t address : changes.Comments) {
    int row = 0;
    std::uint64_t rowAddress = 0;
    if (AddressToRow(address, CodeRange(), lastRow, row) != TAddressCheck::Ok || !RowAddress(row, rowAddress)) continue;
    const auto it = RowComment(notes_.Data(), rowAddress, 4);
    grid_.SetCell(3, row, it == notes_.Comments().end() ? std::string() : it->second);
    first = std::min(first, row);
    last = std::max(last, row);
  }
  if (first <= last) out_.CommentsChanged(first, last);
  if (changes.Labels) {
    std::map<std::uint64_t, std::string> changed = decoders_.Labels();
    for (const auto& [address, name] : notes_.Labels()) changed[address] = name;
    SetLabels(notes_.Labels());
    std::vector<std::uint64_t> addresses;
    for (const auto& [address, name] : changed) addresses.push_back(address);
    out_.LabelsChanged(addresses);
  }
  if (!changes.Journal) return;
  // Another program's patches: their rows show the file's bytes.
  const auto& patches = notes_.Patches();
  for (std::size_t i = changes.JournalFrom; i < patches.size(); ++i) {
    const TPatchEntry& e = patches[i];
    int row = 0;
    std::uint32_t word = 0;
    if (!PatchRevertable(static_cast<int>(i)) ||
        AddressToRow(e.Address, CodeRange(), lastRow, row) != TAddressCheck::Ok || grid_.Cell(1, row) == e.After ||
        !FileWord(e.Address, word))
      continue;
    std::string text;
    DecodeWord(word, e.Address, &text);
    RowPatched(row, e.After, text);
  }
  out_.PatchesChanged();
}

std::string_view TDocument::CommentAt(std::uint64_t rowAddress) const {
  const auto it = RowComment(notes_.Data(), rowAddress, 4);
  return it == notes_.Comments().end() ? std::string_view{} : std::string_view(it->second);
}

bool TDocument::NotesSaved(bool saved, const std::string& message) {
  ShowNotesChanges();
  if (saved) {
    SetNotesState(TNotesState::Kept);
    return true;
  }
  if (!message.empty() && !notesWriteFailedShown_) out_.Error(message);
  notesWriteFailedShown_ = notesWriteFailedShown_ || !message.empty();
  if (notes_.Writable()) SetNotesState(TNotesState::WriteFailed);
  return false;
}

void TDocument::SetNotesState(TNotesState state) {
  if (state == notesState_) return;
  notesState_ = state;
  out_.NotesStateChanged(state);
}

bool TDocument::SetComment(int row, const std::string& typed) {
  if (row < 1) return true;  // the column titles
  std::string text = typed;
  if (const char* refused = CommentRefusal(text)) {
    out_.Error(refused);
    return false;
  }
  grid_.SetCell(3, row, text);
  out_.CommentsChanged(row, row);
  std::uint64_t address = 0;
  if (!RowAddress(row, address)) return false;
  notes_.SetFileFacts(image_->MappedSize(), FileHash());
  std::string message;
  return NotesSaved(notes_.SetComment(address, 4, text, message), message);
}

void TDocument::Journal(const char* kind, std::uint64_t address, const std::string& before, const std::string& after,
                        const std::string& line) {
  fileHash_.clear();  // the file's bytes changed
  if (notes_.Writable()) notes_.SetFileFacts(image_->MappedSize(), FileHash());
  std::string message;
  NotesSaved(notes_.AppendJournal({PatchTimeNow(), address, before, after, kind, line}, message), message);
  out_.PatchesChanged();
}

bool TDocument::SetLabel(std::uint64_t address, const std::string& name) {
  std::string message;
  const bool saved = notes_.SetLabel(address, name, message);
  SetLabels(notes_.Labels());
  return NotesSaved(saved, message);
}

void TDocument::SetLabels(std::map<std::uint64_t, std::string> labels) {
  // The full decoder is made again with the names: the listing reads through the new one.
  const bool full = listingDecoder_ != &disasm::ClassicDecoder();
  decoders_.SetLabels(imageSerial_, std::move(labels));
  if (full) listingDecoder_ = &decoders_.For(*image_, imageSerial_, true);
}

void TDocument::RedecodeRow(std::uint64_t address) {
  int row = 0;
  std::uint32_t word = 0;
  if (AddressToRow(address, CodeRange(), grid_.RowCount() - 1, row) != TAddressCheck::Ok || !FileWord(address, word))
    return;
  std::string text;
  DecodeWord(word, address, &text);
  grid_.SetCell(2, row, text);
  out_.RowsChanged(row, row);
}
