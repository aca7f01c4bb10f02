// The operand writers of the classic decoder's forms.
#include <bit>
#include <cstdint>
#include <cstring>

#include "arm/DisasmDetail.h"
#include "base/TextConv.h"

namespace disasm {
namespace {

// Appends registers, immediates, labels and shift text to a caller's buffer. Each writer takes the
// position to write at and returns the one just past its text, so calls chain and the detail
// functions build operand lists from the small writers. Nothing here ends the text with a zero or
// checks the room left; the caller provides both space and length.
char* PutDecimal(char* out, std::uint32_t v) {
  char tmp[10];
  int n = 0;
  // The digits come out lowest first, and the loop runs once even for 0, which gives "0".
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *out++ = tmp[--n];
  return out;
}

// Uppercase hexadecimal, at least minDigits digits.
char* PutHexMin(char* out, std::uint32_t v, int minDigits) {
  if (v < 0x100 && minDigits == 1) {  // an immediate byte
    if (v >= 0x10) *out++ = conv::HexDigit(v >> 4);
    *out++ = conv::HexDigit(v);
    return out;
  }
  // 0x12345 is 17 bits wide, so (17 + 3) / 4 gives 5 digits; 0 has width 0 and relies on
  // minDigits.
  int n = (std::bit_width(v) + 3) / 4;
  if (n < minDigits) n = minDigits;
  for (int i = n - 1; i >= 0; --i) {
    out[i] = conv::HexDigit(v);
    v >>= 4;
  }
  return out + n;
}

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The registers a word holds, padded to 4 bytes for fixed-size copies.
constexpr char kRegText[16][4] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                  "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};

char* PutReg(char* out, std::uint32_t r) {
  if (r < 16) {
    // Copies four bytes though only two or three count, so up to two spare bytes past the name
    // must be writable; the next writer overwrites them.
    std::memcpy(out, kRegText[r], 4);
    return out + (r < 10 ? 2 : 3);
  }
  *out++ = 'R';
  return PutDecimal(out, r);
}

char* PutSep(char* out) {
  out[0] = ',';
  out[1] = ' ';
  return out + 2;
}

}  // namespace

namespace detail {

char* PutBranchLabel(char* out, std::uint32_t target) {
  std::memcpy(out, "loc_", 4);
  // Short targets are zero-padded: 0x8000 gives loc_08000.
  return PutHexMin(out + 4, target, 5);
}

char* PutRegImm(char* out, std::uint32_t reg, std::uint32_t imm) {
  out = PutReg(out, reg);
  out = PutText(out, ", #");
  return PutHexMin(out, imm, 1);
}

char* PutRegReg(char* out, std::uint32_t first, std::uint32_t second) {
  out = PutReg(out, first);
  out = PutSep(out);
  return PutReg(out, second);
}

char* PutRegRegOperand(char* out, std::uint32_t first, std::uint32_t second, const TThird& third, bool bracketed) {
  out = PutReg(out, first);
  out = PutSep(out);
  if (bracketed) *out++ = '[';
  out = PutReg(out, second);
  if (third.kind != TThird::None) {
    out = PutSep(out);
    if (third.kind == TThird::Reg) {
      out = PutReg(out, third.reg);
    } else {
      *out++ = '#';
      out = PutText(out, third.imm);
    }
  }
  if (bracketed) *out++ = ']';
  return out;
}

char* PutRegRegShift(char* out, std::uint32_t first, std::uint32_t second, const std::uint32_t* third,
                     std::string_view shift) {
  out = PutReg(out, first);
  out = PutSep(out);
  out = PutReg(out, second);
  out = PutSep(out);
  // Without a third register, shift directly follows the separator; with one, shift must bring its
  // own.
  if (third) out = PutReg(out, *third);
  return PutText(out, shift);
}

}  // namespace detail

}  // namespace disasm
