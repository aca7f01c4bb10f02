#include "listing/Grid.h"

#include <algorithm>
#include <cstring>

#include "base/TextConv.h"

TDasmGrid::TDasmGrid() = default;

void TDasmGrid::SetRowCount(int count) {
  if (count < 1) count = 1;
  // Rows past the stored ones read as empty; a file that claims a billion
  // words gets no room for them before they are written.
  rowCount_ = count;
  if (row_ > rowCount_ - 1) row_ = rowCount_ - 1;
}

void TDasmGrid::SetRow(int row) { row_ = std::clamp(row, 0, rowCount_ - 1); }

TDasmGrid::RowData& TDasmGrid::Ensure(int row) {
  const auto n = static_cast<std::size_t>(row);
  if (n == rows_.size())
    rows_.emplace_back();  // the fill's case: one row past the end
  else if (n > rows_.size())
    rows_.resize(n + 1);
  return rows_[static_cast<std::size_t>(row)];
}

std::string_view TDasmGrid::CellTo(int col, int row, char* buf) const {
  if (row < 0 || col < 0 || col >= ColCount || static_cast<std::size_t>(row) >= rows_.size()) return {};
  const RowData& d = rows_[static_cast<std::size_t>(row)];
  if (d.flags & (kSparse0 << col)) {
    auto it = sparse_.find(Key(col, row));
    return it == sparse_.end() ? std::string_view{} : std::string_view(it->second);
  }
  switch (col) {
    case 0:
      if (!(d.flags & kAddrPacked)) return {};
      if (d.flags & kAddrHigh) {
        conv::PutHex(buf, (std::uint64_t{1} << 32) | d.addr, 9);
        return {buf, 9};
      }
      conv::PutHex(buf, d.addr, 8);
      return {buf, 8};
    case 1:
      if (!(d.flags & kCodePacked)) return {};
      conv::PutHex(buf, d.code, 8);
      return {buf, 8};
    case 2:
      if (!(d.flags & kTextArena)) return {};
      return {arena_.data() + d.textOff, d.textLen};
    default:
      return {};
  }
}

std::string TDasmGrid::Cell(int col, int row) const {
  char buf[kPackedTextMax];
  return std::string(CellTo(col, row, buf));
}

void TDasmGrid::ClearCell(RowData& d, int col, int row) {
  if (d.flags & (kSparse0 << col)) {
    sparse_.erase(Key(col, row));
    d.flags &= static_cast<std::uint8_t>(~(kSparse0 << col));
  }
  if (col == 0) d.flags &= static_cast<std::uint8_t>(~(kAddrPacked | kAddrHigh));
  if (col == 1) d.flags &= static_cast<std::uint8_t>(~kCodePacked);
  if (col == 2) d.flags &= static_cast<std::uint8_t>(~kTextArena);  // arena room stays for reuse
}

void TDasmGrid::PutText(RowData& d, std::string_view text) {
  // Reuse the row's arena room when the new text fits, so refilling a listing
  // does not grow the arena.
  std::size_t room = d.textLen + std::size_t{d.textCap};
  if (d.textOff + room <= arena_.size() && room >= text.size() && (d.textLen | d.textCap)) {
    std::copy(text.begin(), text.end(), arena_.begin() + d.textOff);
    d.textCap = static_cast<std::uint8_t>(std::min<std::size_t>(room - text.size(), 255));
  } else {
    d.textOff = static_cast<std::uint32_t>(arena_.size());
    arena_.append(text);
    d.textCap = 0;
  }
  d.textLen = static_cast<std::uint16_t>(text.size());
  d.flags |= kTextArena;
}

void TDasmGrid::SetCell(int col, int row, std::string_view text) {
  if (row < 0 || col < 0 || col >= ColCount) return;
  RowData& d = Ensure(row);
  ClearCell(d, col, row);
  if (text.empty()) return;
  if (row > 0) {
    if (col == 0 && (text.size() == 8 || text.size() == 9) &&
        text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos && (text.size() == 8 || text[0] == '1')) {
      std::uint64_t v = 0;
      for (char c : text) v = v * 16 + static_cast<unsigned>(conv::HexValue(c));
      d.addr = static_cast<std::uint32_t>(v);
      d.flags |= kAddrPacked | (text.size() == 9 ? kAddrHigh : 0);
      return;
    }
    if (col == 1 && text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos) {
      std::uint32_t v = 0;
      for (char c : text) v = v * 16 + static_cast<unsigned>(conv::HexValue(c));
      d.code = v;
      d.flags |= kCodePacked;
      return;
    }
    if (col == 2 && text.size() <= 0xFFFF && arena_.size() + text.size() <= 0xFFFFFFFFu) {
      PutText(d, text);
      return;
    }
  }
  sparse_[Key(col, row)] = std::string(text);
  d.flags |= static_cast<std::uint8_t>(kSparse0 << col);
}

void TDasmGrid::ClearColumn(int col) {
  if (col < 0 || col >= ColCount) return;
  for (std::size_t r = 1; r < rows_.size(); ++r) ClearCell(rows_[r], col, static_cast<int>(r));
}

void TDasmGrid::SetListingRow(int row, std::uint64_t address, const std::uint8_t bytes[4], std::string_view disasm) {
  if (row <= 0 || address >= (std::uint64_t{1} << 33) || disasm.empty() || disasm.size() > 0xFFFF ||
      arena_.size() + disasm.size() > 0xFFFFFFFFu) {
    char buf[kPackedTextMax];
    std::string off = conv::IntToHex(address, 8);
    conv::PutHex(
        buf,
        (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3],
        8);
    SetCell(0, row, off);
    SetCell(1, row, std::string_view(buf, 8));
    SetCell(2, row, disasm);
    return;
  }
  RowData& d = Ensure(row);
  if (d.flags & (kSparse0 | (kSparse0 << 1) | (kSparse0 << 2))) {
    ClearCell(d, 0, row);
    ClearCell(d, 1, row);
    ClearCell(d, 2, row);
  }
  d.addr = static_cast<std::uint32_t>(address);
  d.code =
      (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  d.flags = static_cast<std::uint8_t>((d.flags & (kSparse0 << 3)) | kAddrPacked | kCodePacked |
                                      ((address >> 32) ? kAddrHigh : 0));
  PutText(d, disasm);
}

void TDasmGrid::ReserveRows(std::size_t rows) {
  if (rows_.capacity() < rows) rows_.reserve(rows);
}

void TDasmGrid::ReserveText(std::size_t bytes) {
  if (arena_.capacity() < bytes) arena_.reserve(bytes);
}

std::size_t TDasmGrid::StorageBytes() const {
  std::size_t sparse = 0;
  for (const auto& [k, v] : sparse_) sparse += v.capacity() + 48;
  return rows_.capacity() * sizeof(RowData) + arena_.capacity() + sparse;
}

namespace {
inline char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasLetter(std::string_view s) {
  for (char c : s)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

// How often a character stands in listing texts, roughly: the search anchors
// on the needle's rarest one.
int Commonness(char c) {
  if (c == ' ') return 9;
  if (c == 'R') return 8;
  if (c >= '0' && c <= '9') return 7;
  if (c == ',' || c == '#') return 6;
  if (c >= 'A' && c <= 'F') return 5;
  if (c >= 'G' && c <= 'Z') return 3;
  return 1;
}

// Whether a long hay holds needle, case-sensitively or folded: memchr runs to
// each place of the needle's rarest character (either case when folded), and
// only there is the needle compared.
bool ContainsLong(std::string_view hay, std::string_view needle, bool folded) {
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < needle.size(); ++i)
    if (Commonness(needle[i]) < Commonness(needle[anchor])) anchor = i;
  const char upper = needle[anchor];
  const char lower = folded && upper >= 'A' && upper <= 'Z' ? static_cast<char>(upper - 'A' + 'a') : upper;
  auto matchesAt = [&](std::size_t at) {  // at: where the anchor stands
    if (at < anchor || at - anchor + needle.size() > hay.size()) return false;
    const char* h = hay.data() + at - anchor;
    for (std::size_t j = 0; j < needle.size(); ++j)
      if ((folded ? FoldAscii(h[j]) : h[j]) != needle[j]) return false;
    return true;
  };
  for (char c : {upper, lower}) {
    for (const char* p = hay.data(); p < hay.data() + hay.size();) {
      p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(hay.data() + hay.size() - p)));
      if (!p) break;
      if (matchesAt(static_cast<std::size_t>(p - hay.data()))) return true;
      ++p;
    }
    if (lower == upper) break;
  }
  return false;
}

// Whether hay contains needle (already folded when folded is set).
bool Contains(std::string_view hay, std::string_view needle, bool folded) {
  if (needle.size() > hay.size()) return false;
  constexpr std::size_t kBuf = 256;
  if (hay.size() > kBuf) return ContainsLong(hay, needle, folded);
  if (!folded || !HasLetter(needle)) return hay.find(needle) != std::string_view::npos;
  char buf[kBuf];
  for (std::size_t i = 0; i < hay.size(); ++i) buf[i] = FoldAscii(hay[i]);
  return std::string_view(buf, hay.size()).find(needle) != std::string_view::npos;
}

// Whether the D-digit uppercase hex text of x holds the k-digit text of v.
inline bool HexDigitsHold(std::uint64_t x, int digits, std::uint64_t v, int k) {
  const std::uint64_t mask = (std::uint64_t{1} << (4 * k)) - 1;
  for (int shift = 4 * (digits - k); shift >= 0; shift -= 4)
    if (((x >> shift) & mask) == v) return true;
  return false;
}
}  // namespace

int TDasmGrid::FindRow(std::string_view needle, bool folded, const bool (&cols)[ColCount], int from, int to) const {
  if (needle.empty()) return -1;
  // The packed columns hold uppercase hex digits only: another needle never
  // hits them, a hex one is compared as a number.
  bool hex = needle.size() <= 9;
  std::uint64_t value = 0;
  for (char c : needle) {
    const int d = (c >= 'a' && c <= 'f') ? -1 : conv::HexValue(c);
    if (d < 0) hex = false;
    value = value << 4 | static_cast<unsigned>(d & 0xF);
  }
  const int k = static_cast<int>(needle.size());
  // A needle found nowhere in the arena is in no arena text.
  const bool inArena = cols[2] && Contains(arena_, needle, folded);
  const int step = from <= to ? 1 : -1;
  if (!inArena && !(hex && (cols[0] || cols[1]))) {
    // Only cells held apart can hold the needle: no pass over the rows.
    int best = -1;
    for (const auto& [key, text] : sparse_) {
      const int r = static_cast<int>(key >> 2);
      if (!cols[key & 3] || (step > 0 ? (r < from || r > to) : (r > from || r < to))) continue;
      if ((best < 0 || (step > 0 ? r < best : r > best)) && Contains(text, needle, folded)) best = r;
    }
    return best;
  }
  const int size = static_cast<int>(rows_.size());
  for (int r = from; r != to + step; r += step) {
    if (r < 0 || r >= size) continue;
    const RowData& d = rows_[static_cast<std::size_t>(r)];
    for (int c = 0; c < ColCount; ++c) {
      if (!cols[c]) continue;
      if (d.flags & (kSparse0 << c)) {
        auto it = sparse_.find(Key(c, r));
        if (it != sparse_.end() && Contains(it->second, needle, folded)) return r;
        continue;
      }
      switch (c) {
        case 0:
          if (hex && (d.flags & kAddrPacked)) {
            const bool high = d.flags & kAddrHigh;
            if (HexDigitsHold((high ? std::uint64_t{1} << 32 : 0) | d.addr, high ? 9 : 8, value, k)) return r;
          }
          break;
        case 1:
          if (hex && k <= 8 && (d.flags & kCodePacked) && HexDigitsHold(d.code, 8, value, k)) return r;
          break;
        case 2:
          if (inArena && (d.flags & kTextArena) && Contains({arena_.data() + d.textOff, d.textLen}, needle, folded))
            return r;
          break;
        default:
          break;
      }
    }
  }
  return -1;
}
