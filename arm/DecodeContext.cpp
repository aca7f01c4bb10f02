/*
 * Holds the open file's code bytes with what is known about their addresses, and answers questions
 * about them: the word stored there, the import a thunk reaches, the name shown, whether a
 * function starts there or data lies there. SetBytes comes first, because reads and marks are
 * bounded by its view and it clears the marks. Thunk recognition matches fixed instruction
 * patterns, follows the PC-relative literal to a slot address and looks that up among the import
 * slots. Function starts are kept as bits per word or per halfword, depending on a mode that
 * SetCodeMarks sets.
 */
#include "arm/DecodeContext.h"

#include <algorithm>

namespace disasm {

// A null pointer counts as an empty view, so the reads that check size_ never touch it. Import
// slots, names, labels and Thumb ranges survive a new view; only the marks start afresh.
void TDecodeContext::SetBytes(std::uint64_t address, const std::uint8_t* data, std::size_t size) {
  address_ = address;
  data_ = data;
  size_ = data ? size : 0;
  data_words_ = TBitSet(size_ / 4);
  starts_ = TBitSet(size_ / 4);
  halfStarts_ = false;
  halfwordStarts_.clear();
}

void TDecodeContext::AddImportSlot(std::uint64_t address, std::string name) {
  slots_.emplace(address, std::move(name));
}

bool TDecodeContext::ReadWord(std::uint64_t address, std::uint32_t& word) const {
  // Subtracting before comparing avoids address + 4, which could wrap near the top of the address
  // space.
  if (address < address_ || address - address_ > size_ || size_ - (address - address_) < 4) return false;
  const std::uint8_t* p = data_ + (address - address_);
  // Built byte by byte, so neither the alignment of the data nor the host's byte order matters.
  word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return true;
}

std::size_t TDecodeContext::WordsFrom(std::uint64_t address) const {
  if (address < address_ || address - address_ > size_) return 0;
  return (size_ - (address - address_)) / 4;
}

const std::string* TDecodeContext::ImportAt(std::uint64_t address) const {
  if (slots_.empty()) return nullptr;
  const auto it = slots_.find(address);
  return it == slots_.end() ? nullptr : &it->second;
}

// Tries the two-word ARM thunk, then the interworking one, then Thumb. Each has two steps: the
// literal's address is computed from the load, and the word read there is the slot's address.
const std::string* TDecodeContext::ThunkImportAt(std::uint64_t address) const {
  std::uint32_t load = 0, jump = 0, slot = 0;
  std::uint64_t literal = 0;
  if (slots_.empty() || !ReadWord(address, load) || !ReadWord(address + 4, jump)) return nullptr;
  if (ThunkLiteral(load, jump, address, literal) && ReadWord(literal, slot)) return ImportAt(slot);
  std::uint32_t bx = 0;
  if (interworking_ && ReadWord(address + 8, bx) && InterworkingThunkLiteral(load, jump, bx, address, literal) &&
      ReadWord(literal, slot))
    return ImportAt(slot);
  if (thumb_.empty() || !IsThumb(address) || address < address_ || address - address_ + 6 > size_) return nullptr;
  const std::uint8_t* p = data_ + (address - address_);
  const auto half = [&](int i) { return static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8); };
  if (!ThumbThunkLiteral(half(0), half(1), half(2), address, literal) || !ReadWord(literal, slot)) return nullptr;
  return ImportAt(slot);
}

bool InterworkingThunkLiteral(std::uint32_t load, std::uint32_t read, std::uint32_t jump, std::uint64_t address,
                              std::uint64_t& literal) {
  unsigned rx = 0;
  if (load >> 28 != 0xE || !PcRelativeLoad(load, address, literal, rx) || rx == 15) return false;
  // Both words are rebuilt from rx, so a sequence that switches registers midway is rejected.
  return read == (0xE5900000u | rx << 16 | rx << 12) && jump == (0xE12FFF10u | rx);
}

bool ThumbThunkLiteral(std::uint16_t load, std::uint16_t read, std::uint16_t jump, std::uint64_t address,
                       std::uint64_t& literal) {
  if ((load & 0xF800) != 0x4800) return false;
  const unsigned rx = (load >> 8) & 7;
  if (read != (0x6800 | rx << 3 | rx) || jump != (0x4700 | rx << 3)) return false;
  // Thumb's PC reads 4 ahead, rounded down to a word. Load 0x4801 at 0x1002 gives 0x1004 + 1 * 4 =
  // 0x1008.
  literal = ((address + 4) & ~3ull) + (load & 0xFFu) * 4;
  return true;
}

bool TDecodeContext::IsThumb(std::uint64_t address) const {
  // The largest possible second value makes the search pass a range that begins exactly at
  // address, so the previous entry is the only one that can contain it. This relies on sorted,
  // disjoint ranges.
  auto it = std::upper_bound(thumb_.begin(), thumb_.end(), std::make_pair(address, ~std::uint64_t{0}));
  return it != thumb_.begin() && address < std::prev(it)->second;
}

bool ThunkLiteral(std::uint32_t load, std::uint32_t jump, std::uint64_t address, std::uint64_t& literal) {
  unsigned rx = 0;
  if (load >> 28 != 0xE || !PcRelativeLoad(load, address, literal, rx) || rx == 15) return false;
  return jump == (0xE590F000u | rx << 16);
}

void TDecodeContext::AddName(std::uint64_t address, std::string name) { names_.emplace(address, std::move(name)); }

void TDecodeContext::SetLabel(std::uint64_t address, const std::string& name) {
  if (name.empty())
    labels_.erase(address);
  else
    labels_[address] = name;
}

const std::string* TDecodeContext::NameAt(std::uint64_t address) const {
  if (!labels_.empty()) {
    const auto label = labels_.find(address);
    if (label != labels_.end()) return &label->second;
  }
  if (names_.empty()) return nullptr;
  const auto it = names_.find(address);
  return it == names_.end() ? nullptr : &it->second;
}

std::optional<std::uint64_t> TDecodeContext::AddressOfName(std::string_view name) const {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::optional<std::uint64_t> found;
  int readSame = 0;
  // The user's names first: they are what the listing shows.
  for (const auto& [address, given] : labels_)
    if (given == name) return address;
  // An exact spelling wins even after matches by capitals were found, so the loop runs to the end
  // before readSame decides.
  for (const auto& [address, given] : names_) {
    if (given == name) return address;
    if (given.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = upper(given[i]) == upper(name[i]);
    if (same && readSame++ == 0) found = address;
  }
  if (readSame != 1) return std::nullopt;
  return found;
}

namespace {
// The word index of an address in the code bytes, or false.
bool WordIndex(std::uint64_t base, std::size_t size, std::uint64_t address, std::uint64_t& i) {
  // The below-base test must come first, since the subtraction is unsigned. A trailing part of a
  // word has no index.
  if (address < base || (address - base) % 4 != 0 || (address - base) / 4 >= size / 4) return false;
  i = (address - base) / 4;
  return true;
}

// The same in halfwords.
bool HalfIndex(std::uint64_t base, std::size_t size, std::uint64_t address, std::uint64_t& i) {
  if (address < base || (address - base) % 2 != 0 || (address - base) / 2 >= size / 2) return false;
  i = (address - base) / 2;
  return true;
}
}  // namespace

// The flag fixes the unit of the bits in functionStarts, so the two must agree; dataWords stays
// one bit a word either way.
void TDecodeContext::SetCodeMarks(TBitSet functionStarts, TBitSet dataWords, bool halfwordStarts) {
  starts_ = std::move(functionStarts);
  data_words_ = std::move(dataWords);
  halfStarts_ = halfwordStarts;
  halfwordStarts_.clear();
}

void TDecodeContext::MarkFunctionStart(std::uint64_t address) {
  std::uint64_t i = 0;
  if (halfStarts_) {
    if (HalfIndex(address_, size_, address, i)) starts_.Set(i);
  } else if (WordIndex(address_, size_, address, i)) {
    starts_.Set(i);
  } else if (address >= 2 && WordIndex(address_, size_, address - 2, i)) {
    // With base 0x1000, 0x1006 is no word index, but 0x1004 is word 1, so the address itself goes
    // into the set.
    halfwordStarts_.insert(address);
  }
}

bool TDecodeContext::IsFunctionStart(std::uint64_t address) const {
  std::uint64_t i = 0;
  if (halfStarts_) return HalfIndex(address_, size_, address, i) && starts_.Test(i);
  if (WordIndex(address_, size_, address, i)) return starts_.Test(i);
  return !halfwordStarts_.empty() && halfwordStarts_.count(address) != 0;
}

void TDecodeContext::MarkData(std::uint64_t address) {
  std::uint64_t i = 0;
  if (WordIndex(address_, size_, address, i)) data_words_.Set(i);
}

bool TDecodeContext::IsData(std::uint64_t address) const {
  std::uint64_t i = 0;
  return WordIndex(address_, size_, address, i) && data_words_.Test(i);
}

// The mask leaves out bit 23, the offset's sign, so both directions match. The outputs are
// untouched on failure.
bool PcRelativeLoad(std::uint32_t word, std::uint64_t address, std::uint64_t& literal, unsigned& rd) {
  // Single word load, immediate offset, pre-indexed, no write-back, base R15.
  if ((word & 0x0F7F0000u) != 0x051F0000u || word >> 28 == 0xF) return false;
  const std::uint32_t offset = word & 0xFFFu;
  // R15 reads 8 ahead of the instruction: 0xE51F1004 at 0x8000 has bit 23 clear, giving 0x8008 - 4
  // = 0x8004 and rd 1.
  literal = (word & 0x00800000u) ? address + 8 + offset : address + 8 - offset;
  rd = (word >> 12) & 0xFu;
  return true;
}

}  // namespace disasm
