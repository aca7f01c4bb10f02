// The decoder the listing's rows go through: the classic one, or the full one
// with the annotations of the open image.
#pragma once

#include <cstdint>
#include <memory>

#include "arm/DecodeContext.h"
#include "arm/WordDecoder.h"

class TBinFile;

class TListingDecoder {
 public:
  // imageSerial tells images apart: a new Open gives a new number, and the
  // full decoder's view of the old image is dropped.
  const disasm::IWordDecoder& For(const TBinFile& image, std::uint64_t imageSerial, bool full);
  // Drops the full decoder, whose threads may be reading the image's view
  // ahead of the listing: before that view goes.
  void Release();
  // What the full decoder knows of the image: the names its branches show.
  const disasm::TDecodeContext& Context() const { return context_; }

 private:
  disasm::TDecodeContext context_;
  std::unique_ptr<disasm::IWordDecoder> full_;
  std::uint64_t serial_ = 0;
};
