// The rows of an image's code: where they lie in memory and in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "arm/ThumbDecoder.h"
#include "listing/RowModel.h"
#include "pe/BinFile.h"

// The code section's rows that lie wholly inside the mapped file, one per
// code word; or, with a table, the table's rows.
inline TRowLayout ImageCodeLayout(const TBinFile& image, std::shared_ptr<const TRowTable> table = {}) {
  TRowLayout layout{image.CodeStart(), image.CodeOffset, image.MappedCodeWords(), kArmRowBytes};
  if (table) {
    layout.Rows = table->Rows();
    layout.Table = std::move(table);
  }
  return layout;
}

// The Thumb instructions an image's machine has: Thumb-2 for ARMv7 (01C4).
inline disasm::TThumbSet ThumbSetOf(const TBinFile& image) {
  return image.IsThumb2() ? disasm::TThumbSet::Thumb2 : disasm::TThumbSet::Thumb;
}

// The rows of code with Thumb ranges ([first, second) addresses, in order,
// apart): a row a word in ARM code, a row an instruction in Thumb code (a
// word where isData says a word is data). Only bytes inside the mapped file
// and the code section are rows. Made in steps, so that a window can go on
// answering between them.
class TRowTableBuilder {
 public:
  TRowTableBuilder(const TBinFile& image, std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb,
                   disasm::TThumbSet set, std::function<bool(std::uint64_t address)> isData = {});
  // Lays out rows for about count more bytes; true once every byte has its row.
  bool Step(std::uint64_t count);
  // After the last step; given away once.
  std::shared_ptr<const TRowTable> Take();

 private:
  std::uint16_t Half(std::uint64_t off) const {
    return off + 2 <= end_ ? static_cast<std::uint16_t>(code_[off] | code_[off + 1] << 8) : 0;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb_;
  disasm::TThumbSet set_;
  std::function<bool(std::uint64_t)> isData_;
  const std::uint8_t* code_ = nullptr;
  std::uint64_t start_ = 0, end_ = 0, off_ = 0;
  std::size_t range_ = 0;
  std::shared_ptr<TRowTable> table_;
  bool done_ = false;
};
