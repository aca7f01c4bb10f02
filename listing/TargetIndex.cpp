/*
 * Finds the rows whose targets lie in an address range, from 64-bit entries with the target in the
 * high half and the row in the low half. Sorting waits until a query needs it; sorted_ tells
 * whether the order holds, and Replace keeps a sorted index sorted.
 */
#include "listing/TargetIndex.h"

#include <algorithm>

void TTargetIndex::Clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  sorted_ = true;
}

void TTargetIndex::Sort() const {
  if (sorted_) return;
  std::sort(entries_.begin(), entries_.end());
  sorted_ = true;
}

void TTargetIndex::Replace(int row, bool hasTarget, std::uint32_t target) {
  // Patches are rare, so a scan will do; every entry of the row goes.
  const auto r = static_cast<std::uint32_t>(row);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [r](std::uint64_t e) { return static_cast<std::uint32_t>(e) == r; }),
                 entries_.end());
  if (!hasTarget) return;
  const std::uint64_t e = Entry(target, row);
  if (sorted_)
    entries_.insert(std::lower_bound(entries_.begin(), entries_.end(), e), e);
  else
    entries_.push_back(e);
}

std::vector<int> TTargetIndex::RowsTargeting(std::uint64_t first, std::uint32_t count) const {
  std::vector<int> rows;
  if (first > 0xFFFFFFFFu || count == 0) return rows;
  Sort();
  // Capped at 32 bits, as the shift below would lose higher ones. For first 0x1000 and count 4,
  // the bounds take targets 0x1000 to 0x1003 with any row number.
  const std::uint64_t last = std::min<std::uint64_t>(first + count - 1, 0xFFFFFFFFu);
  auto lo = std::lower_bound(entries_.begin(), entries_.end(), first << 32);
  auto hi = std::upper_bound(entries_.begin(), entries_.end(), (last << 32) | 0xFFFFFFFFu);
  for (auto it = lo; it != hi; ++it) rows.push_back(static_cast<int>(static_cast<std::uint32_t>(*it)));
  // Within one word several targets may differ (an unaligned load): row order.
  std::sort(rows.begin(), rows.end());
  return rows;
}
