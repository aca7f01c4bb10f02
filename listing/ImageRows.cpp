#include "listing/ImageRows.h"

#include <algorithm>

std::shared_ptr<const TRowTable> MakeRowTable(const TBinFile& image,
                                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& thumb,
                                              disasm::TThumbSet set,
                                              const std::function<bool(std::uint64_t address)>& isData) {
  auto table = std::make_shared<TRowTable>();
  const std::uint64_t start = image.CodeStart();
  std::uint64_t end = 0;  // bytes of code inside the file
  if (image.MappedView && image.CodeOffset < image.MappedSize())
    end = std::min<std::uint64_t>(image.CodeSize, image.MappedSize() - image.CodeOffset);
  end = std::min<std::uint64_t>(end, 0xFFFFFFFEu) & ~std::uint64_t{1};
  const std::uint8_t* code = image.MappedView ? image.MappedView + image.CodeOffset : nullptr;
  const auto half = [&](std::uint64_t off) -> std::uint16_t {
    return off + 2 <= end ? static_cast<std::uint16_t>(code[off] | code[off + 1] << 8) : 0;
  };
  std::vector<std::uint32_t>& s = table->Starts;
  s.reserve(end / 3 + 1);
  std::size_t range = 0;
  std::uint64_t off = 0;
  while (off < end) {
    const std::uint64_t at = start + off;
    while (range < thumb.size() && thumb[range].second <= at) ++range;
    const bool inThumb = range < thumb.size() && thumb[range].first <= at;
    if (!inThumb) {
      // ARM words up to the next Thumb range; a halfword before a word's
      // boundary is a row of its own.
      const std::uint64_t stop = range < thumb.size() ? std::min(end, thumb[range].first - start) : end;
      if (off % 4 != 0 || off + 4 > stop) {
        s.push_back(static_cast<std::uint32_t>(off) | 1u);
        off += 2;
        continue;
      }
      for (; off + 4 <= stop; off += 4) s.push_back(static_cast<std::uint32_t>(off));
      continue;
    }
    const std::uint64_t stop = std::min(end, thumb[range].second - start);
    std::uint64_t size = 2;
    if (off + 4 <= stop) {
      if (off % 4 == 0 && isData && isData(at))
        size = 4;
      else
        size = disasm::ThumbLength(half(off), half(off + 2), set);
    }
    s.push_back(static_cast<std::uint32_t>(off) | 1u);
    off += size;
  }
  s.push_back(static_cast<std::uint32_t>(off));
  s.shrink_to_fit();
  return table;
}
