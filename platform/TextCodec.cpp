/*
 * Converts text between the locale's 8-bit encoding, UTF-8 and UTF-16. Decoding runs through
 * Decode and its validity flag, encoding through Utf16ToAnsi. Where the locale is itself UTF-8,
 * AnsiToUtf8 and Utf8ToAnsi only check the bytes with IsUtf8 and copy them. The one state kept
 * between calls is the cached answer of AnsiIsUtf8.
 */
#include "platform/TextCodec.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace plat {

namespace {
QString Decode(std::string_view text, bool& valid) {
  // Stateless makes a sequence cut off at the end of text an error instead of being held for a
  // next call.
  QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
  QString s = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  // The conversion runs when its result is stored in s, so the error flag must be read after that.
  valid = !decoder.hasError();
  return s;
}
// The 8-bit text is UTF-8 itself (every Linux desktop): no conversion.
bool AnsiIsUtf8() {
  // Worked out once per process, so a later locale change is not noticed.
  static const bool utf8 = [] {
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return encoder(QStringView(u"\u00e9\u20ac")) == QByteArray("\xC3\xA9\xE2\x82\xAC");
  }();
  return utf8;
}
}  // namespace

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // n counts the continuation bytes; 0 rejects stray continuation bytes and C0 and C1, which
    // could only begin overlong forms.
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
    if (n == 0 || c > 0xF4 || end - p <= n) return false;
    // Keeps the lead byte's payload bits: for E2 82 AC, E2 gives 2, then 0x82, then 0x20AC.
    unsigned cp = c & (0x3F >> n);
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i] & 0x3F);
    }
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += n + 1;
  }
  return true;
}

bool AnsiToUtf8(std::string_view text, std::string& out) {
  // Cleared first, so text must not be a view of out.
  out.clear();
  if (AnsiIsUtf8()) {
    if (!IsUtf8(text)) return false;
    out.assign(text);
    return true;
  }
  std::u16string u;
  if (!AnsiToUtf16(text, u)) return false;
  const QByteArray bytes = QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size())).toUtf8();
  out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

bool Utf8ToAnsi(std::string_view text, std::string& out) {
  out.clear();
  if (!IsUtf8(text)) return false;
  if (AnsiIsUtf8()) {
    out.assign(text);
    return true;
  }
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return Utf16ToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())), out);
}

bool CharPerByteToAnsi(std::string_view utf8, std::string& out) {
  std::string bytes;
  bool latin1 = true;
  for (std::size_t i = 0; i < utf8.size() && latin1; ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // Joins two UTF-8 bytes into one character below 0x100: C3 A9 gives 0xC0 | 0x29 = 0xE9.
      bytes += static_cast<char>((c & 3) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      latin1 = false;
    }
  }
  // In a UTF-8 locale C3 83 C2 A9 shrinks to C3 A9, which is valid and taken; C3 A9 shrinks to a
  // lone E9, which is not, so the string is converted as Unicode below.
  if (latin1 && IsLocaleText(bytes)) {
    out = std::move(bytes);
    return true;
  }
  return Utf8ToAnsi(utf8, out);
}

std::u16string AnsiToUtf16(std::string_view text) {
  bool valid = false;
  const QString s = Decode(text, valid);
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

bool AnsiToUtf16(std::string_view text, std::u16string& out) {
  bool valid = false;
  const QString s = Decode(text, valid);
  out.assign(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
  return valid;
}

bool IsLocaleText(std::string_view text) {
  bool valid = false;
  Decode(text, valid);
  return valid;
}

bool Utf16ToAnsi(std::u16string_view text, std::string& out) {
  QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder(QStringView(text.data(), static_cast<qsizetype>(text.size())));
  out.clear();
  if (encoder.hasError()) return false;
  out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

}  // namespace plat
