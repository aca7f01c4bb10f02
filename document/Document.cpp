#include "document/Document.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "arm/Assembler.h"
#include "base/TextConv.h"
#include "document/BytePatch.h"
#include "document/Messages.h"
#include "document/RealPath.h"
#include "listing/RowProducer.h"
#include "listing/RowsAhead.h"
#include "platform/PlatformFile.h"

namespace {

int GaugeValue(int row, std::uint32_t codeSize) {
  // Rounded to the nearest integer, halves to the even neighbour; never past
  // the end of the bar.
  const double value = std::nearbyint(double(row) / (double(codeSize) / 4.0) * 1000.0);
  return value < kGaugeMax ? static_cast<int>(value) : kGaugeMax;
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
    case TPatchOutcome::NothingToUndo:
      return kMsgNothingToUndo;
    case TPatchOutcome::NothingToRedo:
      return kMsgNothingToRedo;
    case TPatchOutcome::BytesOutside:
      return kMsgBytesOutside;
    case TPatchOutcome::BytesUnmapped:
      return kMsgBytesUnmapped;
    case TPatchOutcome::Patched:
      break;
  }
  return nullptr;
}

TDocument::TDocument(IDocumentListener& listener) : out_(listener), image_(std::make_unique<TBinFile>()) {}

TDocument::~TDocument() = default;

TCodeRange TDocument::CodeRange() const {
  const TRowLayout rows = Layout();
  return {rows.Start, image_->CodeSize, rows.RowBytes, rows.Table};
}

TRowLayout TDocument::Layout() const {
  TRowLayout layout = ImageCodeLayout(*image_, fullDecoding_ ? decoders_.RowTable(imageSerial_) : nullptr);
  // Thumb code whose analysis is under way: no rows yet.
  if (fullDecoding_ && !decoders_.RowsKnown(*image_, imageSerial_)) layout.Rows = 0;
  return layout;
}

void TDocument::PrepareListing() {
  if (image_->IsListable(fullDecoding_)) ChosenDecoder();
}

std::unique_ptr<TRowsAhead> TDocument::MakeRowsAhead(const TCodeRows& rows) const {
  // Thumb-2 code throughout: mostly Thumb rows, which one decoder would read
  // alone. ARM code with Thumb functions among it reads faster through the
  // full decoder's words decoded ahead while the rows are stored.
  if (!fullDecoding_ || !rows.Layout.Table || !rows.Count() || !image_->IsThumb2()) return nullptr;
  const disasm::TDecodeContext* context = &decoders_.Context();
  const TBinFile* image = image_.get();
  return std::make_unique<TRowsAhead>(
      rows, [context] { return disasm::MakeFullDecoder(context); },
      [this, image] { return decoders_.NewThumbDecoder(*image); });
}

const disasm::IThumbDecoder* TDocument::ThumbDecoder() const {
  return fullDecoding_ ? decoders_.Thumb(imageSerial_) : nullptr;
}

TCodeRows TDocument::ListingRows() const {
  if (!image_->IsListable(fullDecoding_)) return {};
  const TRowLayout layout = Layout();
  return {layout.Rows ? image_->MappedView : nullptr, layout};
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
  realPath_ = path;  // until the file is open and its links are followed

  sections_.clear();
  out_.SectionRowsChanged();
  headers_.clear();
  out_.HeaderRowsChanged();

  EmptyListing();
  out_.CurrentRowChanged();

  // The undo record belongs to the file it was made in; a new file starts without one.
  undo_ = TUndoRecord{};
  redo_ = TUndoRecord{};
  byteUndo_ = byteRedo_ = TByteUndo{};
  lastPatchUnsaved_ = false;
  notesWriteAgreed_ = false;
  userReadOnly_ = options.UserReadOnly;
  // Coloured until the next Open.
  patchedBytes_.clear();
  hexOffset_ = 0;
  out_.HexChanged();
  // So do the history, the index, the comments and the notes.
  ResetFileState();
  // Until the fill chooses again: nothing may read the old image's view, the
  // full decoder's threads included.
  listingDecoder_ = &disasm::ClassicDecoder();
  decoders_.Release();
  image_ = std::make_unique<TBinFile>();
  ++imageSerial_;
  TBinFile& image = *image_;

  // A file that cannot be opened for writing is still read.
  const bool readOnly = options.ReadOnly || options.UserReadOnly;
  if (!(readOnly ? image.OpenFileReadOnly(path) : image.OpenFile(path) || image.OpenFileReadOnly(path))) {
    out_.Error(MsgFileNotOpened(path));
    return TOpenResult::Failed;
  }
  realPath_ = RealPathOf(path);
  if (image.IsWritable() && options.OriginalCopy) {
    MakeOriginalCopy();
    // The copy's event passes may have run another Open (this image is gone
    // then) or closed the window.
    if (openSerial_ != serial) return TOpenResult::Superseded;
    if (out_.Ending()) return TOpenResult::Failed;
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

  if (image.IsListable(fullDecoding_)) {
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

void TDocument::EmptyListing() {
  grid_.SetRowCount(2);
  grid_.SetRow(1);
  grid_.SetCell(0, 1, "");
  grid_.SetCell(1, 1, "");
  grid_.SetCell(2, 1, "");
  out_.RowCountChanged();
  out_.RowsChanged(1, 1);  // the row may have been there, with the old file's texts
}

void TDocument::FillListing(bool silent) {
  if (!image_->HasPEHeader) return;
  if (!image_->IsListable(fullDecoding_)) {
    // Thumb code with the classic decoder: no listing, as at an Open.
    EmptyListing();
    grid_.ClearColumn(3);
    targets_.Clear();
    out_.CommentsChanged(1, 1);
    out_.Notice(kSorry, kMsgNotArm, false);
    return;
  }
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
  std::optional<TAheadRowProducer> producer;
  std::unique_ptr<TRowsAhead> ahead;
  std::uint64_t aheadGeneration = 0;
  const auto lookUp = [&] {
    image = image_.get();
    // Chosen afresh with the image: a new one needs the full decoder's view of it.
    listingDecoder_ = &decoders_.For(*image, imageSerial_, fullDecoding_);
    const TCodeRows rows = ListingRows();
    // Made again when the decoder is (a new image, names that changed in an
    // event pass).
    if (!ahead || aheadGeneration != decoders_.Generation()) {
      aheadGeneration = decoders_.Generation();
      ahead = MakeRowsAhead(rows);
    }
    producer.emplace(rows, *listingDecoder_, ThumbDecoder(), ahead.get());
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
  // Thumb code among the words: the rows are known now.
  const bool tabled = !superseded && Layout().Table;
  if (tabled) {
    grid_.SetRowCount(1 + static_cast<int>(producer->Rows()));
    grid_.ReserveRows(1 + std::size_t{producer->Rows()});
    out_.RowCountChanged();
  }
  // The gauge counts words: a Thumb row is half of one.
  const auto gauge = [&](int r, const TRowPlace& place) {
    return tabled ? GaugeValue(static_cast<int>((place.Address - image_->CodeStart()) / 4) + 1, image_->CodeSize)
                  : GaugeValue(r, image_->CodeSize);
  };
  TRowPlace lastPlace;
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
    lastPlace = row.Place;

    if ((w & 255) == 255 && Clock::now() >= sliceEnd) {
      out_.FillProgress(gauge(r, row.Place));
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
  if (lastListed > 0 && !superseded) out_.FillProgress(gauge(lastListed, lastPlace));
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
  address = Layout().Place(static_cast<std::uint32_t>(row)).Address;
  return true;
}

std::uint32_t TDocument::RowSizeAt(std::uint64_t address) const {
  const TRowLayout layout = Layout();
  if (!layout.Table) return layout.RowBytes;
  const std::uint32_t r = layout.RowOf(address);
  const TRowPlace place = layout.Place(r);
  return r && place.Address == address ? place.Size : kArmRowBytes;
}

bool TDocument::FileCode(std::uint64_t address, TRowCode& code, std::uint32_t size) const {
  const TBinFile& image = *image_;
  if (!image.MappedView || address < image.CodeStart()) return false;
  const TRowLayout rows = ImageCodeLayout(image);
  const std::uint64_t pos = rows.FilePos(address);
  if (size == 0) size = RowSizeAt(address);
  if (pos + size > image.MappedSize()) return false;
  code = TRowCode(image.MappedView + pos, size);
  // A page cut from the file read as zeros: no word of the file.
  return !image.ViewLost();
}

std::uint32_t TDocument::EntryBytes(const TPatchEntry& e) { return CodeTextBytes(e.After); }

void TDocument::RedecodeRows(std::uint64_t address, std::uint32_t count, std::string* firstText) {
  const int lastRow = grid_.RowCount() - 1;
  int first = 0, last = 0;
  if (AddressToRow(address, CodeRange(), lastRow, first) != TAddressCheck::Ok) return;
  if (AddressToRow(address + count - 1, CodeRange(), lastRow, last) != TAddressCheck::Ok) last = first;
  for (int r = first; r <= last; ++r) {
    std::uint64_t rowAddress = 0;
    TRowCode code;
    if (!RowAddress(r, rowAddress) || !FileCode(rowAddress, code)) continue;
    std::string text;
    DecodeRow(code, rowAddress, &text);
    RowPatched(r, code.Text(), text);
    if (r == first && firstText) *firstText = text;
  }
}

disasm::TDecoded TDocument::DecodeRow(const TRowCode& code, std::uint64_t address, std::string* text) const {
  char out[disasm::kMaxRowText];
  disasm::TDecoded d;
  const TRowLayout layout = Layout();
  const disasm::IThumbDecoder* thumb = ThumbDecoder();
  const std::uint32_t r = layout.Table ? layout.RowOf(address) : 0;
  if (thumb && r && layout.Place(r).Thumb) {
    // A row read alone gets a decoder of its own: the listing's keeps its
    // own IT state.
    const std::unique_ptr<disasm::IThumbDecoder> alone =
        ThumbDecoderAt(ListingRows(), r, [this] { return decoders_.NewThumbDecoder(*image_); });
    std::size_t size = 0;
    std::uint8_t bytes[TRowCode::kMaxBytes];
    for (std::size_t k = 0; k < code.Size(); ++k) bytes[k] = code.Byte(k);
    d = alone->Decode(bytes, code.Size(), address, out, size);
  } else {
    d = listingDecoder_->Decode(code.Word(), address, out);
  }
  if (text) text->assign(out, d.Length);
  return d;
}

std::vector<int> TDocument::RowsReferring(int row) const {
  std::uint64_t address = 0;
  if (!RowAddress(row, address)) return {};
  return targets_.RowsTargeting(address, Layout().Place(static_cast<std::uint32_t>(row)).Size);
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
  TRowCode code;
  if (!RowAddress(grid_.Row(), address)) return TFollowResult::NoTarget;
  if (!FileCode(address, code)) return image_->ViewLost() ? TFollowResult::FileLost : TFollowResult::NoTarget;
  const disasm::TDecoded d = DecodeRow(code, address, nullptr);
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
bool TDocument::MakeBackup() {
  if (plat::CopyOpenFileTo(image_->FileHandle, realPath_ + ".bak", /*failIfExists=*/false)) return true;
  out_.Error(kMsgBackupFailed);
  return false;
}

void TDocument::PatchSaved(bool backedUp) {
  lastPatchUnsaved_ = !backedUp;
  if (!backedUp) out_.Memo(kMemoNoBackup);
}

// False for a file that another program replaced, cut or changed under the
// word since it was read: it gets neither a backup nor a patch.
bool TDocument::Unchanged(std::string_view offset, std::string_view shownCode) {
  return !image_->IsWritable() || StillShowsWord(*image_, offset, shownCode);
}

TPatchOutcome TDocument::Assemble(int row, const std::string& line, std::string& refusal) {
  if (image_->MappedView && !image_->IsWritable()) return TPatchOutcome::ReadOnly;
  const std::string offset = grid_.Cell(0, row);
  std::uint64_t rowAddress = 0;
  const TRowPlace place = Layout().Place(static_cast<std::uint32_t>(row));
  const bool thumbRow = RowAddress(row, rowAddress) && place.Thumb;
  const armasm::TInstructionSet set =
      thumbRow        ? (image_->IsThumb2() ? armasm::TInstructionSet::Thumb2 : armasm::TInstructionSet::Thumb)
      : fullDecoding_ ? armasm::TInstructionSet::Full
                      : armasm::TInstructionSet::Classic;
  const armasm::TAssembly assembled = armasm::Assemble(
      line, offset, set, [this](std::string_view name) { return decoders_.Context().AddressOfName(name); });
  const std::string& code = assembled.Code;
  if (code.empty()) {
    refusal = assembled.Message;
    return TPatchOutcome::InvalidInstruction;
  }
  // A Thumb row takes an instruction of its own size: any other would cut the
  // next row, or leave half of this one.
  if (thumbRow && code.size() != 2 * std::size_t{place.Size}) {
    refusal = MsgRowSizeDiffers(code.size() / 2, place.Size);
    return TPatchOutcome::InvalidInstruction;
  }

  const std::string shown = grid_.Cell(1, row);
  if (!Unchanged(offset, shown)) return TPatchOutcome::FileChanged;
  const bool backedUp = MakeBackup();

  // The bytes the write replaces, for the journal; a row without an address
  // ends in the write's own conversion error.
  std::uint64_t address = 0;
  TRowCode before;
  const bool journalled = RowAddress(row, address) && FileCode(address, before);
  const TPatchOutcome outcome = Written(PatchWord(*image_, offset, code, shown));
  if (outcome != TPatchOutcome::Patched) return outcome;

  undo_ = TUndoRecord{offset, grid_.Cell(1, row), grid_.Cell(2, row)};
  redo_ = TUndoRecord{};
  byteUndo_ = byteRedo_ = TByteUndo{};
  // The full listing reads the word written as it reads every other word;
  // the classic one shows the line as typed.
  std::string shownText = line;
  TRowCode written;
  if (fullDecoding_ && journalled && FileCode(address, written)) DecodeRow(written, address, &shownText);
  RowPatched(row, code, shownText);
  PatchSaved(backedUp);
  if (journalled) Journal("assemble", address, before.Text(), code, line);
  return outcome;
}

TPatchOutcome TDocument::Undo() {
  if (image_->MappedView && !image_->IsWritable()) return TPatchOutcome::ReadOnly;
  if (const auto bytes = UndoBytes(false)) return *bytes;
  if (undo_.Offset.empty()) return TPatchOutcome::NothingToUndo;
  const std::uint64_t address = OffsetTextToAddress(undo_.Offset);
  // The patched row, whether or not it is still selected; none for an address
  // outside the code, which PatchWord refuses.
  TRowLayout rows = Layout();
  rows.Rows = static_cast<std::uint32_t>(grid_.RowCount() - 1);
  const std::uint32_t r = rows.RowOf(address);
  const bool listed = r != 0;
  TRowCode before;
  const bool journalled = FileCode(address, before);
  const TPatchOutcome outcome =
      Written(PatchWord(*image_, undo_.Offset, undo_.ByteCode, listed ? grid_.Cell(1, static_cast<int>(r)) : ""));
  if (outcome != TPatchOutcome::Patched) return outcome;
  // What Redo writes back: the bytes and the row's text this undo replaced.
  const TUndoRecord undone{undo_.Offset, before.Text(), listed ? grid_.Cell(2, static_cast<int>(r)) : std::string()};
  const TUndoRecord record = undo_;
  // Undone once: a second Undo has nothing left to undo, and Redo writes this one back.
  undo_ = TUndoRecord{};
  redo_ = journalled ? undone : TUndoRecord{};
  if (journalled) Journal("undo", address, before.Text(), record.ByteCode, record.Disassembly);
  if (listed) RowPatched(static_cast<int>(r), record.ByteCode, record.Disassembly);
  return outcome;
}

TPatchOutcome TDocument::Redo() {
  if (image_->MappedView && !image_->IsWritable()) return TPatchOutcome::ReadOnly;
  if (const auto bytes = UndoBytes(true)) return *bytes;
  if (redo_.Offset.empty()) return TPatchOutcome::NothingToRedo;
  const std::uint64_t address = OffsetTextToAddress(redo_.Offset);
  TRowLayout rows = Layout();
  rows.Rows = static_cast<std::uint32_t>(grid_.RowCount() - 1);
  const std::uint32_t r = rows.RowOf(address);
  const bool listed = r != 0;
  TRowCode before;
  if (!FileCode(address, before)) return TPatchOutcome::OutsideCode;
  const std::string shown = listed ? grid_.Cell(1, static_cast<int>(r)) : "";
  if (!Unchanged(redo_.Offset, shown)) return TPatchOutcome::FileChanged;
  const bool backedUp = MakeBackup();
  const TPatchOutcome outcome = Written(PatchWord(*image_, redo_.Offset, redo_.ByteCode, shown));
  if (outcome != TPatchOutcome::Patched) return outcome;
  const TUndoRecord redone = redo_;
  undo_ = TUndoRecord{redone.Offset, before.Text(), listed ? grid_.Cell(2, static_cast<int>(r)) : ""};
  redo_ = TUndoRecord{};
  if (listed) RowPatched(static_cast<int>(r), redone.ByteCode, redone.Disassembly);
  PatchSaved(backedUp);
  Journal("redo", address, before.Text(), redone.ByteCode, redone.Disassembly);
  return outcome;
}

TPatchOutcome TDocument::PatchFileBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                                        const std::vector<std::uint8_t>& expected, const char* kind) {
  TBinFile& image = *image_;
  if (image.MappedView && !image.IsWritable()) return TPatchOutcome::ReadOnly;
  std::vector<TWordChange> changes;
  if (!WordChanges(image, offset, bytes, changes)) {
    const std::uint64_t size = image.MappedSize();
    const bool inside = offset <= size && bytes.size() <= size - offset;
    return inside ? TPatchOutcome::BytesUnmapped : TPatchOutcome::BytesOutside;
  }
  // Neither a backup nor a write for a file that changed since it was read.
  if (!image.StillAsOpened() ||
      (!expected.empty() &&
       (expected.size() != bytes.size() || !std::equal(expected.begin(), expected.end(), image.MappedView + offset))))
    return TPatchOutcome::FileChanged;
  const TByteUndo record{
      offset, std::vector<std::uint8_t>(image.MappedView + offset, image.MappedView + offset + bytes.size()), bytes};
  const bool backedUp = MakeBackup();
  switch (PatchBytes(image, offset, bytes, expected)) {
    case TPatchResult::Written:
    case TPatchResult::FlushFailed:
      break;
    case TPatchResult::ReadOnly:
      return TPatchOutcome::ReadOnly;
    case TPatchResult::OutsideCode:
      return TPatchOutcome::BytesOutside;
    case TPatchResult::FileChanged:
      return TPatchOutcome::FileChanged;
  }
  PatchSaved(backedUp);
  MarkPatched(offset, bytes.size());
  // A new patch replaces what Undo and Redo had; an undo's own write is set by UndoBytes.
  byteUndo_ = record;
  byteRedo_ = TByteUndo{};
  undo_ = TUndoRecord{};
  redo_ = TUndoRecord{};
  for (const TWordChange& c : changes) {
    std::string text;
    // The listing's rows of the word, read again from the file: a row may
    // straddle two of the journal's words when the code does not start on a
    // multiple of 4, and a word hold two Thumb rows.
    RedecodeRows(c.Address, 4, &text);
    Journal(kind, c.Address, c.Before, c.After, text);
  }
  return TPatchOutcome::Patched;
}

std::optional<TPatchOutcome> TDocument::UndoBytes(bool redo) {
  TByteUndo& from = redo ? byteRedo_ : byteUndo_;
  if (!from.Active()) return std::nullopt;
  const TByteUndo taken = from;
  // Written only over the bytes the patch (or the undo) left there.
  const TPatchOutcome outcome = PatchFileBytes(taken.Offset, redo ? taken.After : taken.Before,
                                               redo ? taken.Before : taken.After, redo ? "redo" : "undo");
  if (outcome != TPatchOutcome::Patched) return outcome;
  byteUndo_ = redo ? taken : TByteUndo{};
  byteRedo_ = redo ? TByteUndo{} : taken;
  return outcome;
}

bool TDocument::BytePatched(std::uint64_t offset) const {
  for (const auto& [at, count] : patchedBytes_)
    if (offset >= at && offset - at < count) return true;
  return false;
}

bool TDocument::RowPatchedSinceOpen(int row) const {
  if (patchedBytes_.empty() || row < 1 || row >= grid_.RowCount() || grid_.Cell(0, row).empty()) return false;
  const TRowPlace place = Layout().Place(static_cast<std::uint32_t>(row));
  for (std::uint64_t k = 0; k < place.Size; ++k)
    if (BytePatched(place.FilePos + k)) return true;
  return false;
}

void TDocument::MarkPatched(std::uint64_t offset, std::uint64_t count) {
  if (count == 0) return;
  if (!BytePatched(offset) || !BytePatched(offset + count - 1)) patchedBytes_.emplace_back(offset, count);
  out_.HexChanged();
}

void TDocument::SetHexOffset(std::uint64_t offset) {
  hexOffset_ = offset;
  out_.HexChanged();
}

void TDocument::MakeOriginalCopy() {
  const std::string ori = realPath_ + ".ori";
  if (plat::FileExists(ori)) return;
  // A journal of patches means the file is no longer the one before them: a
  // copy of it now would pass a patched file off as the original.
  TNotes notes;
  std::string detail;
  if (ReadNotesFile(NotesPathFor(realPath_), notes, detail) == TNotesRead::Ok && !notes.Patches.empty()) {
    out_.Memo(kMsgOriSkipped);
    return;
  }
  // Another program's Open may make it meanwhile: then that one is the backup.
  if (!CopyOriginal(ori) && !plat::FileExists(ori)) out_.Error(kMsgOriFailed);
}

bool TDocument::CopyOriginal(const std::string& ori) {
  const std::uint64_t size = image_->MappedSize();
  if (size < originalThreadBytes_) return plat::CopyFileTo(realPath_, ori, /*failIfExists=*/true);
  // A large file is copied off the window's thread: the window stays usable
  // and the gauge shows how far the copy has come.
  std::atomic<std::uint64_t> copied{0};
  bool ok = false, finished = false;
  std::mutex m;
  std::condition_variable cv;
  std::thread copier([&, from = realPath_] {
    const bool result = plat::CopyFileTo(from, ori, /*failIfExists=*/true, &copied);
    const std::lock_guard<std::mutex> lock(m);
    ok = result;
    finished = true;
    cv.notify_one();
  });
  out_.FillStarted();
  for (;;) {
    out_.FillProgress(
        static_cast<int>(static_cast<double>(copied.load(std::memory_order_relaxed)) / double(size) * kGaugeMax));
    out_.FillPause();
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, fillEventSlice_, [&] { return finished; })) break;
  }
  copier.join();
  out_.FillEnded();
  out_.FillStopped();
  return ok;
}

bool TDocument::NotesWriteAllowed() {
  if (!userReadOnly_ || notesWriteAgreed_) return true;
  notesWriteAgreed_ = out_.Ask(kMsgAskNotesWrite);
  return notesWriteAgreed_;
}

bool TDocument::PatchRevertable(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= notes_.Patches().size()) return false;
  const TPatchEntry& e = notes_.Patches()[static_cast<std::size_t>(index)];
  TRowCode code;
  int row = 0;
  // The entry's own bytes: a word, or a Thumb row's halfword.
  return AddressToRow(e.Address, CodeRange(), grid_.RowCount() - 1, row) == TAddressCheck::Ok &&
         FileCode(e.Address, code, EntryBytes(e)) && code.Text() == e.After;
}

TPatchOutcome TDocument::RevertPatch(int index) {
  if (image_->MappedView && !image_->IsWritable()) return TPatchOutcome::ReadOnly;
  // A file cut or replaced since it was opened says so, whatever its bytes
  // at the entry now read as.
  if (image_->IsWritable() && !image_->StillAsOpened()) return TPatchOutcome::FileChanged;
  if (!PatchRevertable(index)) return TPatchOutcome::NotRevertable;
  const TPatchEntry e = notes_.Patches()[static_cast<std::size_t>(index)];
  int row = 0;
  AddressToRow(e.Address, CodeRange(), grid_.RowCount() - 1, row);
  // Written where the entry was: a word of a byte patch may begin inside a row.
  char offsetText[kAddressTextMax];
  const std::string offset(offsetText, PutAddressText(offsetText, e.Address));
  if (!Unchanged(offset, e.After)) return TPatchOutcome::FileChanged;
  const bool backedUp = MakeBackup();
  const TPatchOutcome outcome = Written(PatchWord(*image_, offset, e.Before, e.After));
  if (outcome != TPatchOutcome::Patched) return outcome;
  PatchSaved(backedUp);
  std::string text;
  RedecodeRows(e.Address, EntryBytes(e), &text);
  Journal("revert", e.Address, e.After, e.Before, text);
  return outcome;
}

void TDocument::RowPatched(int row, const std::string& byteCode, const std::string& text) {
  grid_.SetCell(1, row, byteCode);
  grid_.SetCell(2, row, text);
  if (row >= 1) {
    const TRowPlace place = Layout().Place(static_cast<std::uint32_t>(row));
    MarkPatched(place.FilePos, place.Size);
  }
  out_.RowsChanged(row, row);
  // A fill that has yet to list the row indexes it then.
  if (fillNextRow_ > 0 && row >= fillNextRow_) return;
  std::uint64_t address = 0;
  TRowCode code;
  disasm::TDecoded d;
  if (RowAddress(row, address) && FileCode(address, code)) d = DecodeRow(code, address, nullptr);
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
  const std::string path = NotesPathFor(realPath_);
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
  std::size_t inside = 0, hidden = notes.Duplicates.size();
  PlaceComments(inside, hidden);
  if (inside)
    out_.Memo("Notes: " + std::to_string(inside) +
              " comments are at addresses inside a row; each belongs to the row that holds it.");
  if (hidden)
    out_.Memo("Notes: " + std::to_string(hidden) +
              " comments share a row or an address with another; the row shows the first, all are kept.");
  if (!notes.Comments.empty()) out_.CommentsChanged(1, lastRow);
  out_.PatchesChanged();
}

void TDocument::PlaceComments(std::size_t& inside, std::size_t& hidden) {
  const int lastRow = grid_.RowCount() - 1;
  int shown = 0;
  for (const auto& [address, text] : notes_.Data().Comments) {
    int row = 0;
    if (AddressToRow(address, CodeRange(), lastRow, row) != TAddressCheck::Ok) continue;
    std::uint64_t rowAddress = 0;
    if (RowAddress(row, rowAddress) && rowAddress != address) ++inside;
    // The first comment of a row is the one it shows; the rest stay in the notes.
    if (row == shown) {
      ++hidden;
      continue;
    }
    grid_.SetCell(3, row, text);
    shown = row;
  }
}

void TDocument::RelistComments() {
  if (notesState_ == TNotesState::None) {
    LoadNotes();
    return;
  }
  grid_.ClearColumn(3);
  std::size_t inside = 0, hidden = 0;
  PlaceComments(inside, hidden);
  out_.CommentsChanged(1, grid_.RowCount() - 1);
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
    const auto it = RowComment(notes_.Data(), rowAddress, RowSizeAt(rowAddress));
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
    if (!PatchRevertable(static_cast<int>(i)) ||
        AddressToRow(e.Address, CodeRange(), lastRow, row) != TAddressCheck::Ok || grid_.Cell(1, row) == e.After)
      continue;
    RedecodeRows(e.Address, EntryBytes(e), nullptr);
  }
  out_.PatchesChanged();
}

std::string_view TDocument::CommentAt(std::uint64_t rowAddress) const {
  const auto it = RowComment(notes_.Data(), rowAddress, RowSizeAt(rowAddress));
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
  // After File > Open Read-Only the comment is shown, and kept only once the user agrees.
  if (!NotesWriteAllowed()) return false;
  notes_.SetFileFacts(image_->MappedSize(), FileHash());
  std::string message;
  return NotesSaved(notes_.SetComment(address, RowSizeAt(address), text, message), message);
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
  TRowCode code;
  if (AddressToRow(address, CodeRange(), grid_.RowCount() - 1, row) != TAddressCheck::Ok || !FileCode(address, code))
    return;
  std::string text;
  DecodeRow(code, address, &text);
  grid_.SetCell(2, row, text);
  out_.RowsChanged(row, row);
}
