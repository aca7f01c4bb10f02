/*
 * Turns the digit texts of instruction fields into operand text: registers, immediates, shifts and
 * branch labels. Each writer puts its characters at out and returns the new end, so writers chain
 * by passing that pointer on; none adds a terminating zero, and the caller provides the room. The
 * Format functions run the matching writer through Collect, which lends it a string as buffer and
 * cuts that string at the returned end.
 */
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "disassembler/Disasm.h"
#include "disassembler/DisasmDetail.h"
#include "disassembler/TextConv.h"

namespace disasm {
namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// A digit text as a number; the decoder's texts are single digits, so those
// skip the general parse.
std::uint32_t DigitValue(std::string_view digit) {
  if (digit.size() == 1) {
    int v = conv::HexValue(digit[0]);
    if (v >= 0) return static_cast<std::uint32_t>(v);
  }
  return conv::HexToUInt32(digit);
}

char* PutDecimal(char* out, std::uint32_t v) {
  if (v < 10) {
    *out++ = static_cast<char>('0' + v);
    return out;
  }
  // The other values of a single hex digit: register digit "D" is 13 and prints as R13.
  if (v < 16) {
    *out++ = '1';
    *out++ = static_cast<char>('0' + v - 10);
    return out;
  }
  // Ten places hold the largest 32-bit value, 4294967295. The digits arrive lowest first, so they
  // are copied out backwards.
  char tmp[10];
  int n = 0;
  while (v) {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  while (n) *out++ = tmp[--n];
  return out;
}

// Uppercase hexadecimal, at least minDigits digits.
char* PutHexMin(char* out, std::uint32_t v, int minDigits) {
  // Bits rounded up to whole hex digits: 0x8000 has 16 bits and needs 4, which a minimum of 5
  // turns into 08000. Zero has no bits, so it prints only through the minimum.
  int n = (std::bit_width(v) + 3) / 4;
  if (n < minDigits) n = minDigits;
  for (int i = n - 1; i >= 0; --i) {
    out[i] = kHexDigits[v & 0xF];
    v >>= 4;
  }
  return out + n;
}

// Hex digit values, either case; 0xFF for anything else.
constexpr std::array<std::uint8_t, 256> kAnyHex = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return t;
}();

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutReg(char* out, std::string_view digit) {
  *out++ = 'R';
  return PutDecimal(out, DigitValue(digit));
}

char* PutSep(char* out) {
  out[0] = ',';
  out[1] = ' ';
  return out + 2;
}

// Runs a writer into a string sized for its worst case.
template <class Writer>
std::string Collect(std::size_t extra, Writer write) {
  // The fixed 64 cover registers, numbers and punctuation; extra must be the size of any text
  // copied unchanged.
  std::string s(64 + extra, '\0');
  char* end = write(s.data());
  s.resize(static_cast<std::size_t>(end - s.data()));
  return s;
}

}  // namespace

namespace detail {

// Addresses may have a ninth digit (bit 32); only the low 32 bits of a branch
// target count, so the parse keeps going modulo 2^64 instead of failing.
std::uint64_t ParseHexWrapping(std::string_view digits) {
  std::uint64_t value = 0;
  // Valid digits stay below 16, so only the 0xFF marker sets the high four bits. Gathering them
  // here lets one test after the loop catch a wrong character anywhere, and the start value makes
  // empty text fail too.
  unsigned bad = digits.empty() ? 0xFF : 0;
  for (char c : digits) {
    const unsigned d = kAnyHex[static_cast<unsigned char>(c)];
    bad |= d;
    value = (value << 4) | (d & 0xF);
  }
  if (bad & 0xF0) throw EConvertError("$" + std::string(digits));
  return value;
}

char* PutBranchLabel(char* out, std::uint32_t target) {
  std::memcpy(out, "loc_", 4);
  return PutHexMin(out + 4, target, 5);
}

char* PutBranchTarget(char* out, std::string_view offsetText, std::string_view branchField) {
  const std::uint64_t offset = ParseHexWrapping(offsetText);
  const std::uint32_t field = static_cast<std::uint32_t>(ParseHexWrapping(branchField)) & 0xFFFFFFu;
  // 24-bit two's complement word count; the sum wraps modulo 2^32.
  const std::uint32_t count = (field & 0x800000u) ? (field | 0xFF000000u) : field;
  // An ARM branch counts words from the instruction's address plus 8. Field FFFFFE is -2 words, so
  // 8000 + 8 - 8 gives loc_08000, a branch to itself.
  return PutBranchLabel(out, static_cast<std::uint32_t>(offset) + 8u + 4u * count);
}

// The immediate is parsed and printed again in hex, so it loses leading zeros; the minimum of one
// digit keeps zero visible as #0.
char* PutRegImm(char* out, std::string_view regDigit, std::string_view immText) {
  out = PutReg(out, regDigit);
  out = PutText(out, ", #");
  return PutHexMin(out, DigitValue(immText), 1);
}

char* PutRegReg(char* out, std::string_view first, std::string_view second) {
  out = PutReg(out, first);
  out = PutSep(out);
  return PutReg(out, second);
}

// Bracketed "0", "1", "04" gives R0, [R1, #04], the immediate keeping its text as it came; with
// "00" and no keepZero it gives R0, [R1].
char* PutRegRegOperand(char* out, std::string_view first, std::string_view second, std::string_view third,
                       bool bracketed, bool thirdIsRegister, bool keepZero) {
  out = PutReg(out, first);
  out = PutSep(out);
  if (bracketed) *out++ = '[';
  out = PutReg(out, second);
  // A text test: the register digit "0" is not "00" and is always printed.
  if (third != "00" || keepZero) {
    out = PutSep(out);
    if (thirdIsRegister) {
      out = PutReg(out, third);
    } else {
      *out++ = '#';
      out = PutText(out, third);
    }
  }
  if (bracketed) *out++ = ']';
  return out;
}

// The shift text follows directly, so after a third register it must bring its own separator: "2"
// and ", LSL #2" end in R2, LSL #2. A third of "x" prints no register, and the shift then stands
// after the separator already written.
char* PutRegRegShift(char* out, std::string_view first, std::string_view second, std::string_view third,
                     std::string_view shift) {
  out = PutReg(out, first);
  out = PutSep(out);
  out = PutReg(out, second);
  out = PutSep(out);
  if (third != "x") out = PutReg(out, third);
  return PutText(out, shift);
}

}  // namespace detail

std::string FormatBranchTarget(std::string_view offsetText, std::string_view branchField) {
  return Collect(0, [&](char* p) { return detail::PutBranchTarget(p, offsetText, branchField); });
}

std::string FormatRegImm(std::string_view regDigit, std::string_view immText) {
  return Collect(0, [&](char* p) { return detail::PutRegImm(p, regDigit, immText); });
}

std::string FormatRegReg(std::string_view first, std::string_view second) {
  return Collect(0, [&](char* p) { return detail::PutRegReg(p, first, second); });
}

std::string FormatRegRegOperand(std::string_view first, std::string_view second, std::string_view third,
                                bool bracketed, bool thirdIsRegister, bool keepZero) {
  return Collect(third.size(), [&](char* p) {
    return detail::PutRegRegOperand(p, first, second, third, bracketed, thirdIsRegister, keepZero);
  });
}

std::string FormatRegRegShift(std::string_view first, std::string_view second, std::string_view third,
                              std::string_view shift) {
  return Collect(shift.size(), [&](char* p) { return detail::PutRegRegShift(p, first, second, third, shift); });
}

}  // namespace disasm
