// The program's 8-bit text is the user's: on Linux the locale's encoding
// (UTF-8 on every current desktop), on Windows the system's code page.
// Conversions to and from UTF-16 go through Qt's locale conversion.
#pragma once

#include <string>
#include <string_view>

#include "platform/Messages.h"

namespace plat {

// UTF-16 of 8-bit text; a byte sequence the encoding does not define becomes
// U+FFFD. Callers that must not send that check IsLocaleText first.
std::u16string AnsiToUtf16(std::string_view text);
// The same, false when text holds a sequence the encoding does not define.
bool AnsiToUtf16(std::string_view text, std::u16string& out);
// True when every byte sequence of text is defined in the encoding.
bool IsLocaleText(std::string_view text);
// 8-bit text of UTF-16; false when a character has no 8-bit form (out
// then holds nothing).
bool Utf16ToAnsi(std::u16string_view text, std::string& out);

// UTF-8 of 8-bit text, and 8-bit text of UTF-8 (files that store Unicode);
// false when text is no text of its encoding or a character has no 8-bit
// form (out then holds nothing).
bool AnsiToUtf8(std::string_view text, std::string& out);
bool Utf8ToAnsi(std::string_view text, std::string& out);
// True when text is well-formed UTF-8 (no surrogates, no overlong forms).
bool IsUtf8(std::string_view text);
// 8-bit text of a string (UTF-8) that an older version stored a character
// per byte: those bytes when they are text of the encoding; otherwise the
// string was Unicode text to begin with (Latin-1 typed elsewhere, or a tool
// that writes Unicode). False when it has no 8-bit form.
bool CharPerByteToAnsi(std::string_view utf8, std::string& out);

}  // namespace plat
