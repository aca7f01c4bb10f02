#include "listing/ListingDecoder.h"

#include "listing/ImageDecodeContext.h"

const disasm::IWordDecoder& TListingDecoder::For(const TBinFile& image, std::uint64_t imageSerial, bool full) {
  if (!full) return disasm::ClassicDecoder();
  if (!full_ || serial_ != imageSerial) {
    // The decoder's block of texts belongs to the old image: both go.
    full_.reset();
    FillAnalysedContext(image, context_);
    if (labelsSerial_ == imageSerial)
      for (const auto& [address, name] : labels_) context_.SetLabel(address, name);
    serial_ = imageSerial;
    full_ = disasm::MakeFullListingDecoder(&context_);
  }
  return *full_;
}

void TListingDecoder::Release() {
  full_.reset();
  serial_ = 0;
}

void TListingDecoder::SetLabels(std::uint64_t imageSerial, std::map<std::uint64_t, std::string> labels) {
  // What the context holds now: the names given when the decoder was made, or since.
  const bool held = labelsSerial_ == serial_;
  const bool same = held ? labels == labels_ : labels.empty();
  if (full_ && serial_ == imageSerial && !same) {
    full_.reset();
    if (held)
      for (const auto& [address, name] : labels_) context_.SetLabel(address, "");
    for (const auto& [address, name] : labels) context_.SetLabel(address, name);
    full_ = disasm::MakeFullListingDecoder(&context_);
  }
  labels_ = std::move(labels);
  labelsSerial_ = imageSerial;
}
