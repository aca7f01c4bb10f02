// Text and number conventions shared by the disassembler, the assembler and the
// commands that read numbers the user typed.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The conversion error: raised by the integer parses below and shown by the
// application's general error handler, which ends the command.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& text);
  // The text as parsed, in place of %s of the message.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

namespace conv {

// General text-to-integer parse: an optional sign, then decimal digits, or a
// hexadecimal number after "$", "x"/"X" or "0x"/"0X". Hexadecimal numbers may
// use all 32 bits (80000000 and above are negative); decimal ones must fit a
// signed 32-bit number. Anything else raises EConvertError(text).
std::int32_t StrToInt(std::string_view text);

// Reads digits as a hexadecimal number, as StrToInt("$" + digits) does: the
// 32-bit pattern, or EConvertError("$" + digits) for an empty text, a
// non-hexadecimal character or more than 8 significant digits.
std::uint32_t HexToUInt32(std::string_view digits);

// The listing's offset texts and other hexadecimal texts of up to 64 bits:
// either case, leading zeros free. EConvertError("$" + digits) for an empty
// text, a non-hexadecimal character or more than 16 significant digits.
std::uint64_t HexToUInt64(std::string_view digits);

// True when text is not empty and every character is 0-9, A-F or a-f.
bool IsHexDigits(std::string_view text);
// True when at least one character is 0-9.
bool HasDecimalDigit(std::string_view text);

// Uppercase hexadecimal with leading zeros to at least `digits` digits.
std::string IntToHex(std::uint64_t value, int digits);
// Writes exactly `digits` uppercase hexadecimal digits of value into out.
void PutHex(char* out, std::uint64_t value, int digits);
// "00" to "FF", two characters per byte value: the one table every writer of
// hexadecimal digits uses (the listing writes several hex texts per row, so
// two digits are taken at a time). The digit of v (0 to 15) is at 2 * v + 1.
inline constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> p{};
  for (int b = 0; b < 256; ++b) {
    p[2 * b] = static_cast<char>((b >> 4) < 10 ? '0' + (b >> 4) : 'A' + (b >> 4) - 10);
    p[2 * b + 1] = static_cast<char>((b & 15) < 10 ? '0' + (b & 15) : 'A' + (b & 15) - 10);
  }
  return p;
}();
inline char HexDigit(unsigned v) { return kHexPairs[2 * (v & 0xF) + 1]; }

// Removes blanks and control characters (every character up to and including
// the space) from both ends.
std::string_view Trim(std::string_view text);
// Uppercases the ASCII letters a to z only.
std::string UpperAscii(std::string_view text);

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace conv
