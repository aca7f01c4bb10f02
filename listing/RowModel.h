// A listing row: an instruction or a data item of a few bytes at an address,
// read from a position in the file. One type holds a row's bytes in every
// form they are shown or compared in; one layout maps row, address and file
// position onto each other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/TextConv.h"

// The bytes of one row in file order (a code word, a halfword, a data item).
class TRowCode {
 public:
  static constexpr std::size_t kMaxBytes = 8;

  TRowCode() = default;
  TRowCode(const std::uint8_t* bytes, std::size_t size) : size_(Clamp(size)) {
    if (size_ == 4) {  // the common row, in one load
      value_ = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
               std::uint32_t{bytes[3]} << 24;
      return;
    }
    for (std::size_t k = size_; k-- > 0;) value_ = value_ << 8 | bytes[k];
  }
  // A code word of `size` bytes from the value the processor reads (little-endian).
  static TRowCode FromValue(std::uint64_t value, std::size_t size = 4) {
    TRowCode c;
    c.size_ = Clamp(size);
    c.value_ = c.size_ == kMaxBytes ? value : value & ((std::uint64_t{1} << (8 * c.size_)) - 1);
    return c;
  }
  // From the digits' number (file order, first byte highest) of a code text.
  static TRowCode FromPacked(std::uint64_t packed, std::size_t size) {
    TRowCode c;
    c.size_ = Clamp(size);
    for (std::size_t k = 0; k < c.size_; ++k) c.value_ |= ((packed >> (8 * (c.size_ - 1 - k))) & 0xFF) << (8 * k);
    return c;
  }
  // A code text: two hex digits per byte, either case; false for anything else.
  static bool FromText(std::string_view text, TRowCode& code) {
    if (text.empty() || text.size() % 2 || text.size() > 2 * kMaxBytes) return false;
    std::uint64_t packed = 0;
    for (char ch : text) {
      const int d = conv::HexValue(ch);
      if (d < 0) return false;
      packed = packed << 4 | static_cast<unsigned>(d);
    }
    code = FromPacked(packed, text.size() / 2);
    return true;
  }

  std::size_t Size() const { return size_; }
  // Byte k in file order.
  std::uint8_t Byte(std::size_t k) const { return static_cast<std::uint8_t>(value_ >> (8 * k)); }
  // The value the processor reads: little-endian.
  std::uint64_t Value() const { return value_; }
  std::uint32_t Word() const { return static_cast<std::uint32_t>(value_); }
  // File order, first byte highest: the number the code text's digits spell.
  std::uint64_t Packed() const {
    if (size_ == 4) return __builtin_bswap32(static_cast<std::uint32_t>(value_));
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < size_; ++k) v = v << 8 | Byte(k);
    return v;
  }
  // The code text (uppercase, 2 * Size() digits) at out; returns its length.
  std::size_t PutText(char* out) const {
    for (std::size_t k = 0; k < size_; ++k) std::memcpy(out + 2 * k, conv::kHexPairs.data() + 2 * Byte(k), 2);
    return 2 * std::size_t{size_};
  }
  std::string Text() const {
    char buf[2 * kMaxBytes];
    return std::string(buf, PutText(buf));
  }

  friend bool operator==(const TRowCode& a, const TRowCode& b) { return a.size_ == b.size_ && a.value_ == b.value_; }

 private:
  static std::uint8_t Clamp(std::size_t size) { return static_cast<std::uint8_t>(size < kMaxBytes ? size : kMaxBytes); }
  std::uint64_t value_ = 0;  // byte k of the file at bits 8k
  std::uint8_t size_ = 0;
};

// A row of ARM code: one 32-bit word.
inline constexpr std::uint32_t kArmRowBytes = 4;

// Where a row lies.
struct TRowPlace {
  std::uint64_t Address = 0;
  std::uint64_t FilePos = 0;
  std::uint32_t Size = 0;  // bytes
  bool Thumb = false;      // a Thumb instruction (or data among Thumb code)
};

// Rows of differing sizes, ARM words and Thumb halfwords mixed: where each
// begins. Row k (from 0) begins at Starts[k] & ~1 bytes from the layout's
// start, a Thumb row with the low bit set (rows begin at even offsets); one
// more entry after the last row says where it ends.
struct TRowTable {
  std::vector<std::uint32_t> Starts;
  std::uint32_t Rows() const { return Starts.empty() ? 0 : static_cast<std::uint32_t>(Starts.size() - 1); }
};

// Rows one after another: row 1 at Start in memory and at FileOffset in the
// file; Rows of them (rows from 1). Each is RowBytes long, unless a table
// gives every row's start.
struct TRowLayout {
  std::uint64_t Start = 0;
  std::uint64_t FileOffset = 0;
  std::uint32_t Rows = 0;
  std::uint32_t RowBytes = kArmRowBytes;
  std::shared_ptr<const TRowTable> Table = nullptr;

  // Row n's place (n from 1; n may lie past Rows).
  TRowPlace Place(std::uint32_t row) const {
    if (Table) return TablePlace(row);
    const std::uint64_t address = Start + std::uint64_t{RowBytes} * (row - 1);
    return {address, FilePos(address), RowBytes};
  }
  // The row that holds address (any of its bytes); 0 for none.
  std::uint32_t RowOf(std::uint64_t address) const {
    if (address < Start || RowBytes == 0) return 0;
    if (Table) return TableRowOf(address - Start);
    const std::uint64_t r = (address - Start) / RowBytes + 1;
    return r <= Rows ? static_cast<std::uint32_t>(r) : 0;
  }
  // The file position of an address, whether or not a row holds it.
  std::uint64_t FilePos(std::uint64_t address) const { return FileOffset + (address - Start); }

 private:
  TRowPlace TablePlace(std::uint32_t row) const {
    const std::vector<std::uint32_t>& s = Table->Starts;
    const std::size_t k = row - 1;
    if (k + 1 < s.size()) {
      const std::uint64_t address = Start + (s[k] & ~1u);
      return {address, FilePos(address), (s[k + 1] & ~1u) - (s[k] & ~1u), (s[k] & 1u) != 0};
    }
    // Past the table: words after its end.
    const std::uint64_t address = Start + (s.empty() ? 0 : s.back() & ~1u) + 4ull * (k + 1 - s.size());
    return {address, FilePos(address), 4};
  }
  std::uint32_t TableRowOf(std::uint64_t offset) const {
    const std::vector<std::uint32_t>& s = Table->Starts;
    const std::uint32_t n = std::min(Rows, Table->Rows());
    if (n == 0 || offset >= (s[n] & ~1u)) return 0;
    const auto it = std::upper_bound(s.begin(), s.begin() + n, offset,
                                     [](std::uint64_t v, std::uint32_t e) { return v < (e & ~1u); });
    return static_cast<std::uint32_t>(it - s.begin());
  }
};

// The offset text of an address: 8 uppercase hex digits, more when the
// address needs them (bit 32 of a code row's address gives the ninth digit).
// Returns its length.
inline constexpr std::size_t kAddressTextMax = 16;
inline std::size_t PutAddressText(char* out, std::uint64_t address) {
  if (address >> 32 == 0) {  // the common case, pair by pair
    for (int k = 0; k < 4; ++k)
      std::memcpy(out + 2 * k, conv::kHexPairs.data() + 2 * ((address >> (24 - 8 * k)) & 0xFF), 2);
    return 8;
  }
  int digits = 9;
  while (digits < 16 && (address >> (4 * digits))) ++digits;
  conv::PutHex(out, address, digits);
  return static_cast<std::size_t>(digits);
}
