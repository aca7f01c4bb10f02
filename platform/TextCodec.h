// Conversion of 8-bit text in the system's code page to UTF-16, for the
// wide-character interfaces of the device.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Windows-1252 (Latin-1 with the printable characters of 80..9F), which is
// what the device side expects of 8-bit text. Bytes that code page leaves undefined keep their value.
std::u16string AnsiToUtf16(std::string_view text);

}  // namespace plat
