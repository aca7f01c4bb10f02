/*
 * Parses numbers from text and writes them as hexadecimal, using the HexValue and kHexPairs tables
 * and helpers of the header. The parsers check as they read and throw EConvertError with the
 * refused text, so a caller gets a complete value or none. IntToHex works out the width and leaves
 * the digits to PutHex, which writes into the caller's buffer.
 */
#include "base/TextConv.h"

#include <cstring>

namespace {
std::string Message(const std::string& text) { return "'" + text + "' is not a valid integer value"; }
}  // namespace

EConvertError::EConvertError(const std::string& text) : std::runtime_error(Message(text)), text_(text) {}

namespace conv {

std::int32_t StrToInt(std::string_view text) {
  // Throws with the whole text, sign and prefix included; the return type only lets callers write
  // return fail().
  auto fail = [&]() -> std::int32_t { throw EConvertError(std::string(text)); };
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches the empty text as well as a sign or prefix with no digits after it, such as "-" or
  // "0x".
  if (i >= text.size()) return fail();
  std::uint64_t value = 0;
  if (hex) {
    for (; i < text.size(); ++i) {
      int d = HexValue(text[i]);
      if (d < 0) return fail();
      value = value * 16 + static_cast<unsigned>(d);
      // Tested after each digit, so the 64-bit value cannot wrap however long the text is.
      if (value > 0xFFFFFFFFull) return fail();
    }
    auto v = static_cast<std::uint32_t>(value);
    // Negates modulo 2^32: "-$1" becomes FFFFFFFF, which is -1, and "-$FFFFFFFF" becomes 1.
    if (negative) v = 0u - v;
    return static_cast<std::int32_t>(v);
  }
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return fail();
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Lets 2147483648 through because it is valid after a minus; the test below the loop refuses
    // it without one.
    if (value > 0x80000000ull) return fail();
  }
  if (!negative && value > 0x7FFFFFFFull) return fail();
  // Negated as unsigned, since 2147483648 has no positive signed 32-bit form.
  return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value))
                  : static_cast<std::int32_t>(value);
}

std::uint32_t HexToUInt32(std::string_view digits) {
  std::uint64_t value = 0;
  if (digits.empty()) throw EConvertError("$" + std::string(digits));
  for (char c : digits) {
    int d = HexValue(c);
    if (d < 0) throw EConvertError("$" + std::string(digits));
    value = value * 16 + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFull) throw EConvertError("$" + std::string(digits));
  }
  return static_cast<std::uint32_t>(value);
}

std::uint64_t HexToUInt64(std::string_view digits) {
  if (!IsHexDigits(digits)) throw EConvertError("$" + std::string(digits));
  std::size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  // Sixteen digits of 4 bits fill the 64 exactly, so the shifts below lose nothing.
  if (digits.size() - i > 16) throw EConvertError("$" + std::string(digits));
  std::uint64_t value = 0;
  for (; i < digits.size(); ++i) value = value << 4 | static_cast<unsigned>(HexValue(digits[i]));
  return value;
}

bool IsHexDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (HexValue(c) < 0) return false;
  return true;
}

bool HasDecimalDigit(std::string_view text) {
  for (char c : text)
    if (c >= '0' && c <= '9') return true;
  return false;
}

void PutHex(char* out, std::uint64_t value, int digits) {
  // The listing's widths, straight through.
  if (digits == 2) {
    std::memcpy(out, kHexPairs.data() + 2 * (value & 0xFF), 2);
    return;
  }
  if (digits == 8) {
    std::memcpy(out, kHexPairs.data() + 2 * ((value >> 24) & 0xFF), 2);
    std::memcpy(out + 2, kHexPairs.data() + 2 * ((value >> 16) & 0xFF), 2);
    std::memcpy(out + 4, kHexPairs.data() + 2 * ((value >> 8) & 0xFF), 2);
    std::memcpy(out + 6, kHexPairs.data() + 2 * (value & 0xFF), 2);
    return;
  }
  // Fills from the right, two digits a step; an odd width leaves one digit for out[0]. With 12345
  // and 5 digits it writes 45, then 23, then 1. Higher digits of value are dropped, and no
  // terminator is written.
  int i = digits;
  for (; i >= 2; i -= 2) {
    const char* p = kHexPairs.data() + 2 * (value & 0xFF);
    out[i - 2] = p[0];
    out[i - 1] = p[1];
    value >>= 8;
  }
  if (i == 1) out[0] = kHexPairs[2 * (value & 0xF) + 1];
}

std::string IntToHex(std::uint64_t value, int digits) {
  // Starts at 1 so that zero still gets a digit. A value wider than digits widens the text:
  // 100000000 with 8 gives nine digits.
  int need = 1;
  for (std::uint64_t v = value >> 4; v; v >>= 4) ++need;
  if (need < digits) need = digits;
  std::string s(static_cast<std::size_t>(need), '0');
  PutHex(s.data(), value, need);
  return s;
}

// The result points into the caller's text and must not outlive it. The unsigned casts keep bytes
// from 80 on, negative where char is signed, from being trimmed as blanks.
std::string_view Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

std::string UpperAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace conv
