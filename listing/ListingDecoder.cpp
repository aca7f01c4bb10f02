/*
 * Builds the full decoder for one image at a time and keeps it until the image or its labels
 * change. Analyse runs as a state machine over repeated calls: scan_ while the code is scanned,
 * rows_ while Thumb rows are laid out, full_ once ready. The decoders read context_ by pointer, so
 * full_ is dropped before the context changes and made again afterwards.
 */
#include "listing/ListingDecoder.h"

#include "listing/ImageDecodeContext.h"
#include "listing/ImageRows.h"
#include "pe/Directories.h"

bool TListingDecoder::Analyse(const TBinFile& image, std::uint64_t imageSerial, std::uint32_t count) {
  if (full_ && serial_ == imageSerial) return true;
  if ((!scan_ && !rows_) || scanSerial_ != imageSerial) {
    // The decoder's block of texts belongs to the old image: both go.
    full_.reset();
    thumb_.reset();
    rowTable_.reset();
    rows_.reset();
    serial_ = 0;
    FillDecodeContext(image, context_);
    scan_ = std::make_unique<TCodeScan>(image, ReadFunctionTable(image), ReadExports(image), TCodeScan::TKeep::Marks);
    scanSerial_ = imageSerial;
  }
  const bool thumbCode = image.IsInterworking() || image.IsThumb2();
  const disasm::TThumbSet set = ThumbSetOf(image);
  if (scan_) {
    if (!scan_->Step(count)) return false;
    // Must precede the row layout, whose callback asks context_ which words are data.
    AddAnalysis(*scan_, context_);
    // Thumb code among the words: its rows are laid out next, in steps of their own.
    auto thumb = thumbCode ? scan_->ThumbRanges() : decltype(scan_->ThumbRanges()){};
    scan_.reset();
    if (!thumb.empty()) {
      rows_ = std::make_unique<TRowTableBuilder>(image, std::move(thumb), set,
                                                 [this](std::uint64_t a) { return context_.IsData(a); });
      return false;
    }
  }
  if (rows_) {
    // count is in words and Step takes bytes; 4ull keeps the product from overflowing 32 bits.
    if (!rows_->Step(4ull * count)) return false;
    rowTable_ = rows_->Take();
    rows_.reset();
  }
  // Applies names that SetLabels stored before the decoder was ready.
  if (labelsSerial_ == imageSerial)
    for (const auto& [address, name] : labels_) context_.SetLabel(address, name);
  serial_ = imageSerial;
  full_ = disasm::MakeFullListingDecoder(&context_);
  ++generation_;
  if (thumbCode) thumb_ = disasm::MakeThumbDecoder(set, &context_);
  return true;
}

const disasm::IWordDecoder& TListingDecoder::For(const TBinFile& image, std::uint64_t imageSerial, bool full) {
  if (!full) return disasm::ClassicDecoder();
  while (!Analyse(image, imageSerial, 1u << 24)) {
  }
  return *full_;
}

std::unique_ptr<disasm::IThumbDecoder> TListingDecoder::NewThumbDecoder(const TBinFile& image) const {
  return disasm::MakeThumbDecoder(ThumbSetOf(image), &context_);
}

bool TListingDecoder::RowsKnown(const TBinFile& image, std::uint64_t imageSerial) const {
  return (full_ && serial_ == imageSerial) || !(image.IsInterworking() || image.IsThumb2());
}

// With scan_ and rows_ gone too, the next Analyse starts from the beginning; labels_ is kept and
// applied again.
void TListingDecoder::Release() {
  full_.reset();
  thumb_.reset();
  rowTable_.reset();
  rows_.reset();
  scan_.reset();
  serial_ = 0;
}

void TListingDecoder::SetLabels(std::uint64_t imageSerial, std::map<std::uint64_t, std::string> labels) {
  // What the context holds now: the names given when the decoder was made, or since.
  const bool held = labelsSerial_ == serial_;
  const bool same = held ? labels == labels_ : labels.empty();
  if (full_ && serial_ == imageSerial && !same) {
    full_.reset();
    // Old names are blanked first, or a label dropped from the new map would stay in the context.
    // If labels_ belongs to another image, its addresses are left alone.
    if (held)
      for (const auto& [address, name] : labels_) context_.SetLabel(address, "");
    for (const auto& [address, name] : labels) context_.SetLabel(address, name);
    full_ = disasm::MakeFullListingDecoder(&context_);
    ++generation_;
  }
  labels_ = std::move(labels);
  labelsSerial_ = imageSerial;
}
