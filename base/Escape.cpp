/*
 * Makes an escaped copy of its input in a single pass, with no state kept between calls.
 * EscapeText asks Utf8Printable, at each byte from 80 on, whether a whole character starts there:
 * if so the character is copied in one piece, otherwise that one byte is escaped and the walk goes
 * on at the next. EscapeHtml judges single bytes and passes those from 80 on unchanged.
 */
#include "base/Escape.h"

#include "base/TextConv.h"

namespace conv {

namespace {
// The length of a UTF-8 sequence at s that encodes a character from U+00A0 on
// (no C1 control), 0 for anything else.
std::size_t Utf8Printable(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The size test comes first, so a sequence cut off by the end of the text counts as broken. b(0)
  // has no such test: s must not be empty.
  const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned c = b(0);
  // C0 and C1 could only start overlong forms. C2 9F is a control and gives 0, C2 A0 gives 2.
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return (c == 0xC2 && b(1) < 0xA0) ? 0 : 2;
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    // F0 below 90 is overlong; F4 from 90 on lies above U+10FFFF.
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90)) return 0;
    return 4;
  }
  return 0;
}
}  // namespace

std::string EscapeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      if (const std::size_t n = Utf8Printable(bytes.substr(i))) {
        out.append(bytes.substr(i, n));
        // The loop's own ++i steps over the last byte.
        i += n - 1;
        continue;
      }
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out += "\\x";
          out += kHexPairs[2 * c];
          out += kHexPairs[2 * c + 1];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace conv
