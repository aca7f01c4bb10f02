/*
 * Stores a listing's cells compactly and searches them. Past row 0, addresses and code words are
 * kept as numbers in the row's record and disassembly goes into a text arena shared by a block of
 * rows; what fits neither form goes to the sparse_ map, keyed by column and row. Flag bits in the
 * record say which form a cell has, so a write must drop the old form along with setting the new
 * one, and CellTo turns the form back into text. FindRow searches the stored forms directly, the
 * map first, then the rows. ReserveRows belongs before ReserveText, which divides by the row
 * capacity.
 */
#include "listing/Grid.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/TextConv.h"

TDasmGrid::TDasmGrid() = default;

// A count below 1 becomes 1, which keeps the range in SetRow's clamp valid. Lowering the count
// does not erase stored rows; FindRow is bounded by its own from and to, not by this count.
void TDasmGrid::SetRowCount(int count) {
  if (count < 1) count = 1;
  // Rows past the stored ones read as empty; a file that claims a billion
  // words gets no room for them before they are written.
  rowCount_ = count;
  if (row_ > rowCount_ - 1) row_ = rowCount_ - 1;
}

void TDasmGrid::SetRow(int row) { row_ = std::clamp(row, 0, rowCount_ - 1); }

// The row must not be negative. Growing rows_ may move the records, so a reference from an earlier
// call must not be used after this one.
TDasmGrid::RowData& TDasmGrid::Ensure(int row) {
  const auto n = static_cast<std::size_t>(row);
  if (n == rows_.size())
    rows_.emplace_back();  // the fill's case: one row past the end
  else if (n > rows_.size())
    rows_.resize(n + 1);
  return rows_[static_cast<std::size_t>(row)];
}

// The view returned points into buf, an arena or a sparse_ string, so it lasts only until buf is
// reused or the grid changes. Cell copies it for that reason.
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
      // The record has 32 address bits; kAddrHigh supplies bit 32, so addr 00001000 with the flag
      // reads as 100001000.
      return {buf, PutAddressText(buf, (d.flags & kAddrHigh ? std::uint64_t{1} << 32 : 0) | d.addr)};
    case 1:
      if (!(d.flags & kCodePacked)) return {};
      return {buf, TRowCode::FromPacked(d.code, (d.extra >> kCodeSizeShift) + 1u).PutText(buf)};
    case 2:
      if (!(d.flags & kTextArena)) return {};
      return TextOf(d, row);
    default:
      return {};
  }
}

std::string TDasmGrid::Cell(int col, int row) const {
  char buf[kPackedTextMax];
  return std::string(CellTo(col, row, buf));
}

// The sparse_ entry and its flag go together: FindRow walks the map without looking at the flags,
// so an entry left behind would still be found.
void TDasmGrid::ClearCell(RowData& d, int col, int row) {
  if (d.flags & (kSparse0 << col)) {
    sparse_.erase(Key(col, row));
    d.flags &= static_cast<std::uint8_t>(~(kSparse0 << col));
  }
  if (col == 0) d.flags &= static_cast<std::uint8_t>(~(kAddrPacked | kAddrHigh));
  if (col == 1) d.flags &= static_cast<std::uint8_t>(~kCodePacked);
  if (col == 2) d.flags &= static_cast<std::uint8_t>(~kTextArena);  // arena room stays for reuse
}

// Expects a block at or past the end of arenas_, since the resize would otherwise drop later
// arenas. Blocks skipped on the way get their room too.
std::string& TDasmGrid::NewArena(std::size_t block) {
  const std::size_t first = arenas_.size();
  arenas_.resize(block + 1);
  for (std::size_t b = first; b <= block; ++b) arenas_[b].reserve(blockReserve_);  // a block's share of the room
  return arenas_[block];
}

void TDasmGrid::PutText(RowData& d, std::string& arena, std::string_view text) {
  // Reuse the row's arena room when the new text fits, so refilling a listing
  // does not grow the arena.
  const std::size_t cap = d.extra & kCapMask;
  // The row's room is its last text plus the spare behind it. A row that held 10 characters and
  // now gets 3 records 7 spare, or kCapMask if that is less; room beyond that is forgotten.
  const std::size_t room = d.textLen + cap;
  const auto keep = static_cast<std::uint8_t>(d.extra & ~kCapMask);
  if (d.textOff + room <= arena.size() && room >= text.size() && (d.textLen | cap)) {
    std::copy(text.begin(), text.end(), arena.begin() + d.textOff);
    d.extra = static_cast<std::uint8_t>(keep | std::min<std::size_t>(room - text.size(), kCapMask));
  } else {
    // Text too long for the old room moves to the arena's end with no spare. The old characters
    // stay in the arena, where no row refers to them.
    d.textOff = static_cast<std::uint32_t>(arena.size());
    arena.append(text);
    d.extra = keep;
  }
  d.textLen = static_cast<std::uint16_t>(text.size());
  d.flags |= kTextArena;
}

namespace {
bool AllUpperHex(std::string_view text) { return text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos; }
}  // namespace

// The text must not be a view of this cell's own sparse_ string, because ClearCell erases that
// before the text is copied. An empty text just leaves the cell cleared.
void TDasmGrid::SetCell(int col, int row, std::string_view text) {
  if (row < 0 || col < 0 || col >= ColCount) return;
  RowData& d = Ensure(row);
  ClearCell(d, col, row);
  if (text.empty()) return;
  if (row > 0) {
    // Only full-width addresses are packed, since leading zeros are not recorded: 00011000 is
    // packed, while 11000 stays as text in sparse_.
    if (col == 0 && (text.size() == 8 || (text.size() == 9 && text[0] == '1')) && AllUpperHex(text)) {
      std::uint64_t v = 0;
      for (char c : text) v = v * 16 + static_cast<unsigned>(conv::HexValue(c));
      d.addr = static_cast<std::uint32_t>(v);
      d.flags |= kAddrPacked | (text.size() == 9 ? kAddrHigh : 0);
      return;
    }
    TRowCode code;
    if (col == 1 && text.size() <= 8 && AllUpperHex(text) && TRowCode::FromText(text, code)) {
      d.code = static_cast<std::uint32_t>(code.Packed());
      // The size shares extra with the spare count of the text, so kCapMask's bits are kept. Sizes
      // 1 to 4 are stored as 0 to 3, and readers add the 1 back.
      d.extra = static_cast<std::uint8_t>((d.extra & kCapMask) | ((code.Size() - 1) << kCodeSizeShift));
      d.flags |= kCodePacked;
      return;
    }
    if (col == 2 && text.size() <= 0xFFFF) {
      std::string& arena = ArenaOf(row);
      if (arena.size() + text.size() <= kArenaMax) {
        PutText(d, arena, text);
        return;
      }
    }
  }
  sparse_[Key(col, row)] = std::string(text);
  d.flags |= static_cast<std::uint8_t>(kSparse0 << col);
}

void TDasmGrid::ClearColumn(int col) {
  if (col < 0 || col >= ColCount) return;
  for (std::size_t r = 1; r < rows_.size(); ++r) ClearCell(rows_[r], col, static_cast<int>(r));
}

void TDasmGrid::SetListingRow(int row, std::uint64_t address, const TRowCode& code, std::string_view disasm) {
  std::string* arena = row > 0 ? &ArenaOf(row) : nullptr;
  // The quick path takes only what the record can hold: an address below 33 bits, a text length of
  // 16 bits, a code of 1 to 4 bytes. Anything else, row 0 included, goes cell by cell through
  // SetCell.
  if (!arena || address >= (std::uint64_t{1} << 33) || disasm.empty() || disasm.size() > 0xFFFF || code.Size() == 0 ||
      code.Size() > 4 || arena->size() + disasm.size() > kArenaMax) {
    char buf[kAddressTextMax];
    SetCell(0, row, std::string_view(buf, PutAddressText(buf, address)));
    SetCell(1, row, code.Text());
    SetCell(2, row, disasm);
    return;
  }
  RowData& d = Ensure(row);
  // The flags are overwritten below, so sparse_ entries must be erased while their bits still tell
  // that they exist.
  if (d.flags & (kSparse0 | (kSparse0 << 1) | (kSparse0 << 2))) {
    ClearCell(d, 0, row);
    ClearCell(d, 1, row);
    ClearCell(d, 2, row);
  }
  d.addr = static_cast<std::uint32_t>(address);
  d.code = static_cast<std::uint32_t>(code.Packed());
  d.extra = static_cast<std::uint8_t>((d.extra & kCapMask) | ((code.Size() - 1) << kCodeSizeShift));
  // Column 3 is not written here, so its sparse bit survives. kTextArena is dropped and set again
  // by PutText.
  d.flags = static_cast<std::uint8_t>((d.flags & (kSparse0 << 3)) | kAddrPacked | kCodePacked |
                                      ((address >> 32) ? kAddrHigh : 0));
  PutText(d, *arena, disasm);
}

void TDasmGrid::ReserveRows(std::size_t rows) {
  if (rows_.capacity() < rows) rows_.reserve(rows);
}

// Affects only arenas created later. With room for 1000 rows and 20500 bytes, a row's share rounds
// up to 21, and a block reserves that times its rows, but never more than the whole.
void TDasmGrid::ReserveText(std::size_t bytes) {
  const std::size_t rows = std::max<std::size_t>(rows_.capacity(), 1);
  const std::size_t perRow = (bytes + rows - 1) / rows;
  blockReserve_ = std::min(bytes, perRow << kBlockShift);
}

std::size_t TDasmGrid::StorageBytes() const {
  std::size_t sparse = 0;
  for (const auto& [k, v] : sparse_) sparse += v.capacity() + 48;
  std::size_t text = arenas_.capacity() * sizeof(std::string);
  for (const std::string& a : arenas_) text += a.capacity();
  return rows_.capacity() * sizeof(RowData) + text + sparse;
}

void TDasmGrid::CountSample(std::size_t (&counts)[256]) const {
  std::fill(std::begin(counts), std::end(counts), std::size_t{0});
  // Up to 64 pieces of 4 KiB spread over the listing: enough to rank the
  // characters, little next to a scan.
  constexpr std::size_t kPieces = 64, kPiece = 4 << 10;
  // With fewer than 64 arenas the division gives 0, and the loop would not advance without the
  // minimum of 1.
  const std::size_t stride = std::max<std::size_t>(1, arenas_.size() / kPieces);
  for (std::size_t b = 0; b < arenas_.size(); b += stride) {
    const std::string& a = arenas_[b];
    const std::size_t n = std::min(a.size(), kPiece);
    for (std::size_t i = 0; i < n; ++i) ++counts[static_cast<unsigned char>(a[i])];
  }
}

namespace {
inline char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A needle prepared for many texts: two anchor characters (its two least
// frequent ones, by measured counts) are compared at once over 16 text bytes,
// and only where both stand is the whole needle compared.
class TMatcher {
 public:
  // The needle must not be empty, must outlive the matcher, and when folded must already be
  // uppercase, as MatchesAt folds only the text. The counts affect speed, not the result.
  TMatcher(std::string_view needle, bool folded, const std::size_t (&counts)[256]) : needle_(needle), folded_(folded) {
    auto count = [&](char c) {
      const auto u = static_cast<unsigned char>(c);
      return folded && IsLetter(c) ? counts[u & ~0x20u] + counts[u | 0x20u] : counts[u];
    };
    std::size_t a = 0;
    for (std::size_t i = 1; i < needle.size(); ++i)
      if (count(needle[i]) < count(needle[a])) a = i;
    // Here b equal to a means no second anchor yet; a needle of one character keeps it so and
    // compares the same place twice.
    std::size_t b = a;
    for (std::size_t i = 0; i < needle.size(); ++i)
      if (i != a && (b == a || count(needle[i]) < count(needle[b]))) b = i;
    a_ = a;
    b_ = b;
    // Folded, a letter is compared with bit 5 set on both sides: 'a' and 'A' alike.
    maskA_ = folded && IsLetter(needle[a]) ? 0x20 : 0;
    maskB_ = folded && IsLetter(needle[b]) ? 0x20 : 0;
    charA_ = static_cast<char>(needle[a] | maskA_);
    charB_ = static_cast<char>(needle[b] | maskB_);
  }

  bool In(std::string_view hay) const {
    const std::size_t k = needle_.size();
    if (hay.size() < k) return false;
    const char* h = hay.data();
    if (k == 1 && !maskA_) return std::memchr(h, charA_, hay.size()) != nullptr;
    const std::size_t starts = hay.size() - k + 1;  // places the needle may start at
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i ca = _mm_set1_epi8(charA_), cb = _mm_set1_epi8(charB_);
    const __m128i ma = _mm_set1_epi8(maskA_), mb = _mm_set1_epi8(maskB_);
    // Sixteen whole starts must remain, which keeps both loads inside the text. For 40 characters
    // and a needle of 4 there are 37 starts: 0 to 31 go here, 32 to 36 to the loop below.
    for (; i + 16 <= starts; i += 16) {
      const __m128i xa = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + a_)), ma);
      const __m128i xb = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + b_)), mb);
      auto bits =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(xa, ca), _mm_cmpeq_epi8(xb, cb))));
      while (bits) {
        if (MatchesAt(h + i + static_cast<unsigned>(__builtin_ctz(bits)))) return true;
        // Clears the lowest set bit, moving on to the next candidate.
        bits &= bits - 1;
      }
    }
#endif
    for (; i < starts; ++i)
      if (static_cast<char>(h[i + a_] | maskA_) == charA_ && static_cast<char>(h[i + b_] | maskB_) == charB_ &&
          MatchesAt(h + i))
        return true;
    return false;
  }

 private:
  bool MatchesAt(const char* h) const {
    if (!folded_) return std::memcmp(h, needle_.data(), needle_.size()) == 0;
    for (std::size_t j = 0; j < needle_.size(); ++j)
      if (FoldAscii(h[j]) != needle_[j]) return false;
    return true;
  }

  std::string_view needle_;
  bool folded_;
  std::size_t a_ = 0, b_ = 0;
  char maskA_ = 0, maskB_ = 0, charA_ = 0, charB_ = 0;
};

// Whether the D-digit uppercase hex text of x holds the k-digit text of v.
inline bool HexDigitsHold(std::uint64_t x, int digits, std::uint64_t v, int k) {
  const std::uint64_t mask = (std::uint64_t{1} << (4 * k)) - 1;
  for (int shift = 4 * (digits - k); shift >= 0; shift -= 4)
    if (((x >> shift) & mask) == v) return true;
  return false;
}
}  // namespace

// Scans from from to to, both included, downwards when from is larger, and returns the first
// matching row or -1.
int TDasmGrid::FindRow(std::string_view needle, bool folded, const bool (&cols)[ColCount], int from, int to) const {
  if (needle.empty()) return -1;
  // The packed columns hold uppercase hex digits only: another needle never
  // hits them, a hex one is compared as a number.
  bool hex = needle.size() <= 9;
  std::uint64_t value = 0;
  for (char c : needle) {
    // Lowercase a to f rules out the packed columns, whose text is uppercase. The value is then
    // meaningless, but packed stays false and it goes unused.
    const int d = (c >= 'a' && c <= 'f') ? -1 : conv::HexValue(c);
    if (d < 0) hex = false;
    value = value << 4 | static_cast<unsigned>(d & 0xF);
  }
  const int k = static_cast<int>(needle.size());
  const bool packed = hex && (cols[0] || cols[1]);
  std::size_t counts[256];
  CountSample(counts);
  const TMatcher matcher(needle, folded, counts);
  const int step = from <= to ? 1 : -1;
  auto before = [step](int a, int b) { return step > 0 ? a < b : a > b; };

  // The cells held apart, in one pass: the first of them in scan order that
  // holds the needle bounds the scan of the rows.
  int best = -1;
  for (const auto& [key, text] : sparse_) {
    const int r = static_cast<int>(key >> 2);
    if (!cols[key & 3] || before(r, from) || before(to, r)) continue;
    if ((best < 0 || before(r, best)) && matcher.In(text)) best = r;
  }
  // A sparse hit already answers for its own row, so only rows before it in scan order can still
  // win.
  const int stop = best >= 0 ? best : to + step;  // the first row not scanned

  // The stored rows block by block in scan order; a block whose arena lacks
  // the needle is passed over unless the numbers may hold it.
  const int size = static_cast<int>(rows_.size());
  int r = from;
  if (step > 0 && r < 0) r = 0;
  if (step < 0 && r >= size) r = size - 1;
  while (before(r, stop) && r >= 0 && r < size) {
    const int block = r >> kBlockShift;
    const int blockEnd = step > 0 ? std::min((block + 1) << kBlockShift, size) : (block << kBlockShift) - 1;
    const int end = before(blockEnd, stop) ? blockEnd : stop;  // exclusive, in scan order
    const std::string* arena = ArenaAt(static_cast<std::size_t>(block));
    // Only a filter: a hit may span two rows' texts or lie in abandoned characters, so the row's
    // own text is checked again below.
    const bool text = cols[2] && arena && matcher.In(*arena);
    if (text || packed) {
      for (; r != end; r += step) {
        const RowData& d = rows_[static_cast<std::size_t>(r)];
        if (packed) {
          if (cols[0] && (d.flags & (kAddrPacked | (kSparse0 << 0))) == kAddrPacked) {
            const bool high = d.flags & kAddrHigh;
            if (HexDigitsHold((high ? std::uint64_t{1} << 32 : 0) | d.addr, high ? 9 : 8, value, k)) return r;
          }
          if (cols[1] && (d.flags & (kCodePacked | (kSparse0 << 1))) == kCodePacked &&
              HexDigitsHold(d.code, 2 * ((d.extra >> kCodeSizeShift) + 1), value, k))
            return r;
        }
        if (text && (d.flags & (kTextArena | (kSparse0 << 2))) == kTextArena && matcher.In(TextOf(d, r))) return r;
      }
    }
    r = end;
  }
  return best;
}
