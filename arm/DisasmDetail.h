// The classic decoder's internals, reachable by the decoders and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "arm/WordDecoder.h"

namespace disasm::detail {

// The writers of the decoder's forms, on numbers: each writes its operand
// text at out and returns the end. Room needed: 64 bytes plus the size of a
// text copied unchanged (an immediate third operand, the shift text).
char* PutBranchLabel(char* out, std::uint32_t target);  // "loc_", at least 5 digits
char* PutRegImm(char* out, std::uint32_t reg, std::uint32_t imm);
char* PutRegReg(char* out, std::uint32_t first, std::uint32_t second);

// The third operand of PutRegRegOperand: nothing, a register, or immediate
// digits written as they stand.
struct TThird {
  enum Kind : std::uint8_t { None, Reg, Imm } kind = None;
  std::uint32_t reg = 0;
  std::string_view imm;
};
char* PutRegRegOperand(char* out, std::uint32_t first, std::uint32_t second, const TThird& third, bool bracketed);
// third: nullptr when absent.
char* PutRegRegShift(char* out, std::uint32_t first, std::uint32_t second, const std::uint32_t* third,
                     std::string_view shift);

// The branch target of a 24-bit word count (two's complement) at an address;
// 32-bit arithmetic.
inline std::uint32_t BranchTarget(std::uint64_t address, std::uint32_t field) {
  const std::uint32_t count = (field & 0x800000u) ? (field | 0xFF000000u) : (field & 0xFFFFFFu);
  return static_cast<std::uint32_t>(address) + 8u + 4u * count;
}

// The classic decoder's word entry.
TDecoded DecodeClassic(std::uint32_t word, std::uint64_t address, char* out);

}  // namespace disasm::detail
