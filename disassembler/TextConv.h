// Text and number conventions shared by the disassembler, the assembler and the
// commands that read numbers the user typed.
#pragma once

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

// True when text is not empty and every character is 0-9, A-F or a-f.
bool IsHexDigits(std::string_view text);
// True when at least one character is 0-9.
bool HasDecimalDigit(std::string_view text);

// Uppercase hexadecimal with leading zeros to at least `digits` digits.
std::string IntToHex(std::uint64_t value, int digits);
// Writes exactly `digits` uppercase hexadecimal digits of value into out.
void PutHex(char* out, std::uint64_t value, int digits);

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
