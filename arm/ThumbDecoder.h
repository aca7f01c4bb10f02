// The decoder of Thumb code: instructions of two bytes, and of four (a BL or
// BLX pair; with Thumb-2 every 32-bit form), in the listing's style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "arm/WordDecoder.h"

namespace disasm {

class TDecodeContext;

enum class TThumbSet {
  Thumb,   // ARMv4T and ARMv5TE: 16-bit forms and the BL/BLX pairs (machine 01C2)
  Thumb2,  // ARMv7: every Thumb-2 form (machine 01C4)
};

// How long the Thumb instruction that begins with the halfword first (second
// the one after it, 0 at the end of the code) is: 2 or 4 bytes.
inline std::size_t ThumbLength(std::uint16_t first, std::uint16_t second, TThumbSet set) {
  const unsigned top = first >> 11;
  if (set == TThumbSet::Thumb2) return top >= 0x1D ? 4 : 2;
  // Before Thumb-2: the BL prefix followed by its BL suffix (11111) or its
  // BLX suffix (11101, an even offset); the other J bits are Thumb-2's ranges.
  const unsigned suffix = second >> 11;
  return top == 0x1E && (suffix == 0x1F || (suffix == 0x1D && (second & 1u) == 0)) ? 4 : 2;
}

class IThumbDecoder {
 public:
  virtual ~IThumbDecoder() = default;
  // bytes: the `available` file bytes from address on (a 16-bit form needs 2,
  // a 32-bit one 4). Writes at most kMaxRowText bytes at out; size gets the
  // instruction's length, 2 or 4 (2 for bytes that are no instruction).
  virtual TDecoded Decode(const std::uint8_t* bytes, std::size_t available, std::uint64_t address, char* out,
                          std::size_t& size) const = 0;
};

// With the annotations the context allows (the literal a load reads, the
// import of a slot); context may be null. One decoder serves one thread.
std::unique_ptr<IThumbDecoder> MakeThumbDecoder(TThumbSet set, const TDecodeContext* context);

}  // namespace disasm
