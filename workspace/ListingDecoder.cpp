/*
 * Picks the classic decoder, or the full one, made once on context_, which is refilled only when
 * the image serial changes.
 */
#include "workspace/ListingDecoder.h"

#include "workspace/core/ImageDecodeContext.h"

const disasm::IWordDecoder& TListingDecoder::For(const TBinFile& image, std::uint64_t imageSerial, bool full) {
  if (!full) return disasm::ClassicDecoder();
  if (!filled_ || serial_ != imageSerial) {
    FillDecodeContext(image, context_);
    serial_ = imageSerial;
    filled_ = true;
  }
  if (!full_) full_ = disasm::MakeFullDecoder(&context_);
  return *full_;
}
