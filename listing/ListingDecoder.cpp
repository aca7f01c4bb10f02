#include "listing/ListingDecoder.h"

#include "listing/ImageDecodeContext.h"
#include "pe/Directories.h"

bool TListingDecoder::Analyse(const TBinFile& image, std::uint64_t imageSerial, std::uint32_t count) {
  if (full_ && serial_ == imageSerial) return true;
  if (!scan_ || scanSerial_ != imageSerial) {
    // The decoder's block of texts belongs to the old image: both go.
    full_.reset();
    serial_ = 0;
    FillDecodeContext(image, context_);
    scan_ = std::make_unique<TCodeScan>(image, ReadFunctionTable(image), ReadExports(image), TCodeScan::TKeep::Marks);
    scanSerial_ = imageSerial;
  }
  if (!scan_->Step(count)) return false;
  AddAnalysis(*scan_, context_);
  scan_.reset();
  serial_ = imageSerial;
  full_ = disasm::MakeFullListingDecoder(&context_);
  return true;
}

const disasm::IWordDecoder& TListingDecoder::For(const TBinFile& image, std::uint64_t imageSerial, bool full) {
  if (!full) return disasm::ClassicDecoder();
  while (!Analyse(image, imageSerial, 1u << 24)) {
  }
  return *full_;
}

void TListingDecoder::Release() {
  full_.reset();
  scan_.reset();
  serial_ = 0;
}
