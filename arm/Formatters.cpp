// The five operand formatters: the text front parses the digit texts into
// numbers and hands them to the writers the decoder's forms use too.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "arm/Disasm.h"
#include "arm/DisasmDetail.h"
#include "base/TextConv.h"

namespace disasm {
namespace {

char* PutDecimal(char* out, std::uint32_t v) {
  char tmp[10];
  int n = 0;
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

// Runs a writer into a string sized for its worst case.
template <class Writer>
std::string Collect(std::size_t extra, Writer write) {
  std::string s(64 + extra, '\0');
  char* end = write(s.data());
  s.resize(static_cast<std::size_t>(end - s.data()));
  return s;
}

}  // namespace

namespace detail {

std::uint32_t DigitValue(std::string_view digits) {
  // The decoder's texts are single digits, so those skip the general parse.
  if (digits.size() == 1) {
    const int v = conv::HexValue(digits[0]);
    if (v >= 0) return static_cast<std::uint32_t>(v);
  }
  return conv::HexToUInt32(digits);
}

char* PutBranchLabel(char* out, std::uint32_t target) {
  std::memcpy(out, "loc_", 4);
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
  if (third) out = PutReg(out, *third);
  return PutText(out, shift);
}

}  // namespace detail

std::string FormatBranchTarget(std::string_view offsetText, std::string_view branchField) {
  // Addresses may have a ninth digit (bit 32); only their low 32 bits count.
  const std::uint64_t offset = conv::HexToUInt64(offsetText);
  const auto field = static_cast<std::uint32_t>(conv::HexToUInt64(branchField));
  return Collect(0, [&](char* p) { return detail::PutBranchLabel(p, detail::BranchTarget(offset, field)); });
}

std::string FormatRegImm(std::string_view regDigit, std::string_view immText) {
  const std::uint32_t reg = detail::DigitValue(regDigit);
  const std::uint32_t imm = detail::DigitValue(immText);
  return Collect(0, [&](char* p) { return detail::PutRegImm(p, reg, imm); });
}

std::string FormatRegReg(std::string_view first, std::string_view second) {
  const std::uint32_t a = detail::DigitValue(first);
  const std::uint32_t b = detail::DigitValue(second);
  return Collect(0, [&](char* p) { return detail::PutRegReg(p, a, b); });
}

std::string FormatRegRegOperand(std::string_view first, std::string_view second, std::string_view third, bool bracketed,
                                bool thirdIsRegister, bool keepZero) {
  const std::uint32_t a = detail::DigitValue(first);
  const std::uint32_t b = detail::DigitValue(second);
  detail::TThird t;
  // A text test: the register digit "0" is not "00" and is always printed.
  if (third != "00" || keepZero) {
    if (thirdIsRegister)
      t = {detail::TThird::Reg, detail::DigitValue(third), {}};
    else
      t = {detail::TThird::Imm, 0, third};
  }
  return Collect(third.size(), [&](char* p) { return detail::PutRegRegOperand(p, a, b, t, bracketed); });
}

std::string FormatRegRegShift(std::string_view first, std::string_view second, std::string_view third,
                              std::string_view shift) {
  const std::uint32_t a = detail::DigitValue(first);
  const std::uint32_t b = detail::DigitValue(second);
  std::uint32_t c = 0;
  const bool hasThird = third != "x";
  if (hasThird) c = detail::DigitValue(third);
  return Collect(shift.size(),
                 [&](char* p) { return detail::PutRegRegShift(p, a, b, hasThird ? &c : nullptr, shift); });
}

}  // namespace disasm
