#include "assembler/Patch.h"

#include <algorithm>

#include "disassembler/TextConv.h"

std::uint64_t OffsetTextToAddress(std::string_view offsetText) {
  // The listing writes 9 digits for addresses at 4 GB and above, so more than
  // 32 bits are taken here; only what no 64-bit number holds is refused.
  return conv::HexToUInt64(offsetText);
}

TPatchResult PatchWord(TBinFile& image, std::string_view offsetText, std::string_view byteCode) {
  const std::uint64_t address = OffsetTextToAddress(offsetText);
  std::uint8_t bytes[4];
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string_view pair = byteCode.substr(std::min(2 * k, byteCode.size()), 2);
    bytes[k] = static_cast<std::uint8_t>(conv::HexToUInt32(pair));
  }

  if (!image.MappedView || !image.IsWritable()) return TPatchResult::ReadOnly;

  // The word must lie in the code section's bytes and in the file: a code
  // section may claim more bytes than the file holds.
  const std::uint64_t start = image.CodeStart();
  if (address < start || address - start + 4 > image.CodeSize) return TPatchResult::OutsideCode;
  const std::uint64_t position = image.CodeOffset + (address - start);
  if (position + 4 > image.MappedSize()) return TPatchResult::OutsideCode;

  std::uint8_t* at = image.MappedView + position;
  for (std::size_t k = 0; k < 4; ++k) at[k] = bytes[k];
  return image.FlushView(at, 4) ? TPatchResult::Written : TPatchResult::FlushFailed;
}
