/*
 * Lays out code rows as a table of 32-bit byte offsets from the start of the code. Offsets are
 * even, which frees bit 0 to mark Thumb rows and lone halfwords; a clear bit means an ARM word.
 * Step resumes at off_ and is called until it returns true, then Take hands the table over.
 */
#include "listing/ImageRows.h"

#include <algorithm>

TRowTableBuilder::TRowTableBuilder(const TBinFile& image, std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb,
                                   disasm::TThumbSet set, std::function<bool(std::uint64_t address)> isData)
    : thumb_(std::move(thumb)), set_(set), isData_(std::move(isData)), table_(std::make_shared<TRowTable>()) {
  start_ = image.CodeStart();
  if (image.MappedView && image.CodeOffset < image.MappedSize())
    end_ = std::min<std::uint64_t>(image.CodeSize, image.MappedSize() - image.CodeOffset);
  // Keeps offsets within 32 bits and even, so a last odd byte gets no row. With no mapped code
  // end_ is 0 and the first Step finishes at once.
  end_ = std::min<std::uint64_t>(end_, 0xFFFFFFFEu) & ~std::uint64_t{1};
  code_ = image.MappedView ? image.MappedView + image.CodeOffset : nullptr;
  // Room for a row every halfword, made at once: the table never moves while
  // it grows (room the words' rows leave untouched costs no memory).
  table_->Starts.reserve(end_ / 2 + 2);
}

bool TRowTableBuilder::Step(std::uint64_t count) {
  if (done_) return true;
  std::vector<std::uint32_t>& s = table_->Starts;
  // The limit is soft: a row begun before it is laid out whole, so off_ may end a little past it.
  const std::uint64_t stepEnd = std::min(end_, off_ + count);
  std::uint64_t off = off_;
  while (off < stepEnd) {
    const std::uint64_t at = start_ + off;
    while (range_ < thumb_.size() && thumb_[range_].second <= at) ++range_;
    // range_ only moves forward, which is why the ranges must be sorted and apart.
    const bool inThumb = range_ < thumb_.size() && thumb_[range_].first <= at;
    if (!inThumb) {
      // ARM words up to the next Thumb range; a halfword before a word's
      // boundary is a row of its own.
      const std::uint64_t stop = range_ < thumb_.size() ? std::min(end_, thumb_[range_].first - start_) : end_;
      // With a Thumb range at offsets 6 to 10, offset 4 has no room for a word and becomes a
      // halfword row (entry 5); after the range, offset 10 is another (entry 11), and words resume
      // at 12.
      if (off % 4 != 0 || off + 4 > stop) {
        s.push_back(static_cast<std::uint32_t>(off) | 1u);
        off += 2;
        continue;
      }
      for (; off + 4 <= stop && off < stepEnd; off += 4) s.push_back(static_cast<std::uint32_t>(off));
      continue;
    }
    const std::uint64_t stop = std::min(end_, thumb_[range_].second - start_);
    const std::uint64_t last = std::min(stop, stepEnd);
    for (; off < last;) {
      std::uint64_t size = 2;
      if (off + 4 <= stop) {
        if (off % 4 == 0 && isData_ && isData_(start_ + off))
          size = 4;
        else
          size = disasm::ThumbLength(Half(off), Half(off + 2), set_);
      }
      // The entry looks the same for a 2-byte and a 4-byte row; only the distance to the next
      // entry gives the size.
      s.push_back(static_cast<std::uint32_t>(off) | 1u);
      off += size;
    }
  }
  off_ = off;
  if (off_ < end_) return false;
  // The end offset closes the table, so that the last row's size can be found too.
  s.push_back(static_cast<std::uint32_t>(off_));
  done_ = true;
  return true;
}

std::shared_ptr<const TRowTable> TRowTableBuilder::Take() { return std::move(table_); }
