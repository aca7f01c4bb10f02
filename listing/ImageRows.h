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

// The rows of code with Thumb ranges ([first, second) addresses, in order,
// apart): a row a word in ARM code, a row an instruction in Thumb code (a
// word where isData says a word is data). Only bytes inside the mapped file
// and the code section are rows.
std::shared_ptr<const TRowTable> MakeRowTable(const TBinFile& image,
                                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& thumb,
                                              disasm::TThumbSet set,
                                              const std::function<bool(std::uint64_t address)>& isData = {});
