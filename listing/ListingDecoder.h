// The decoder the listing's rows go through: the classic one, or the full one
// with the annotations of the open image.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "analysis/Functions.h"

#include "arm/DecodeContext.h"
#include "arm/ThumbDecoder.h"
#include "arm/WordDecoder.h"
#include "listing/ImageRows.h"
#include "listing/RowModel.h"

class TBinFile;

class TListingDecoder {
 public:
  // imageSerial tells images apart: a new Open gives a new number, and the
  // full decoder's view of the old image is dropped.
  // The first use for an image analyses its code at once, unless Analyse
  // has done so in steps.
  const disasm::IWordDecoder& For(const TBinFile& image, std::uint64_t imageSerial, bool full);
  // The full decoder's analysis of the image's code, in steps of about count
  // words: true once the decoder for that image is ready.
  bool Analyse(const TBinFile& image, std::uint64_t imageSerial, std::uint32_t count);
  // Drops the full decoder, whose threads may be reading the image's view
  // ahead of the listing: before that view goes.
  void Release();
  // The user's names of the image imageSerial's addresses; the full decoder
  // shows them from now on (it is made again, so that no thread reads the
  // names while they change). Another image's decoder ignores them.
  void SetLabels(std::uint64_t imageSerial, std::map<std::uint64_t, std::string> labels);
  const std::map<std::uint64_t, std::string>& Labels() const { return labels_; }
  // What the full decoder knows of the image: the names its branches show.
  const disasm::TDecodeContext& Context() const { return context_; }
  // Once the image imageSerial is analysed: the rows of its code when Thumb
  // code lies among them (none for ARM code alone), and the decoder of its
  // Thumb rows.
  std::shared_ptr<const TRowTable> RowTable(std::uint64_t imageSerial) const {
    return full_ && serial_ == imageSerial ? rowTable_ : nullptr;
  }
  const disasm::IThumbDecoder* Thumb(std::uint64_t imageSerial) const {
    return full_ && serial_ == imageSerial ? thumb_.get() : nullptr;
  }
  // Counts the full decoders made: a new one reads the context anew (an
  // image, or names that changed).
  std::uint64_t Generation() const { return generation_; }
  // Another decoder of the image's Thumb rows, on a state of its own (IT's).
  std::unique_ptr<disasm::IThumbDecoder> NewThumbDecoder(const TBinFile& image) const;
  // Whether the image's rows are known: its analysis is done, or its code
  // needs none to be laid out (ARM code alone).
  bool RowsKnown(const TBinFile& image, std::uint64_t imageSerial) const;

 private:
  disasm::TDecodeContext context_;
  std::unique_ptr<disasm::IWordDecoder> full_;
  std::unique_ptr<disasm::IThumbDecoder> thumb_;
  std::shared_ptr<const TRowTable> rowTable_;
  std::uint64_t serial_ = 0;
  std::uint64_t generation_ = 0;
  std::map<std::uint64_t, std::string> labels_;
  std::uint64_t labelsSerial_ = 0;
  // The analysis under way, and the image it is of.
  std::unique_ptr<TCodeScan> scan_;
  std::unique_ptr<TRowTableBuilder> rows_;  // the rows laid out after the scan
  std::uint64_t scanSerial_ = 0;
};
