// Which rows refer to which address: one 8-byte entry per row whose
// instruction has a target, added by the fill in row order and sorted by
// target on the first question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TTargetIndex {
 public:
  void Clear();
  // The fill's call for every row; rows without a target cost nothing.
  void Add(int row, bool hasTarget, std::uint32_t target) {
    if (!hasTarget) return;
    entries_.push_back(Entry(target, row));
    sorted_ = false;
  }
  // Room for the entries of this many rows, made before the fill: a row has at
  // most one, so the index never moves its entries while it grows (room the
  // rows without a target leave untouched costs no memory).
  void Reserve(std::size_t rows) { entries_.reserve(rows); }
  // A patched row: its old entry goes, the new target (if any) comes.
  void Replace(int row, bool hasTarget, std::uint32_t target);
  // The rows whose target lies in [first, first + count), in row order.
  std::vector<int> RowsTargeting(std::uint64_t first, std::uint32_t count) const;

  std::size_t Size() const { return entries_.size(); }
  // The room held, the reserved part included (untouched, it is address space only).
  std::size_t StorageBytes() const { return entries_.capacity() * sizeof(std::uint64_t); }

 private:
  // Target in the high half, row in the low half: sorting the numbers sorts
  // by target, then row.
  static std::uint64_t Entry(std::uint32_t target, int row) {
    return (std::uint64_t{target} << 32) | static_cast<std::uint32_t>(row);
  }
  void Sort() const;

  mutable std::vector<std::uint64_t> entries_;
  mutable bool sorted_ = true;
};
