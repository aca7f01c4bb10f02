// The ARM assembler: one line of assembly text to one byte-code text.
#pragma once

#include <string>
#include <string_view>

namespace armasm {

// The byte-code text (8 uppercase hex digits, file order) of `line` assembled
// for the row at `rowAddress` (its offset text), or "" when the line is invalid
// or not supported. A register number that is no integer raises EConvertError.
std::string AssembleLine(std::string_view line, std::string_view rowAddress);

}  // namespace armasm
