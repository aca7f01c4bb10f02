// The ARM assemblers: one line of assembly text to one byte-code text. The
// classic one knows the listing's few forms; the full one the whole ARMv4 to
// ARMv5TE instruction set as the full listing writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "arm/Messages.h"

namespace armasm {

// The byte-code text (8 uppercase hex digits, file order) of `line` assembled
// for the row at `rowAddress` (its offset text), or "" when the line is invalid
// or not supported. A register number that is no integer raises EConvertError.
std::string AssembleLine(std::string_view line, std::string_view rowAddress);

struct TAssembly {
  std::string Code;     // the byte-code text, or "" when refused
  std::string Message;  // why it was refused
};

// The address of a name the listing gives a branch target (a function's, an
// export's), as typed; nothing for no name or one that is not certain.
using TNameLookup = std::function<std::optional<std::uint64_t>(std::string_view name)>;

// The full assembler. It gives a word only when every part of the line is
// encoded and the full decoder reads that word as the same instruction; DCD
// gives the word typed. A branch whose row address is malformed raises
// EConvertError.
TAssembly AssembleFull(std::string_view line, std::string_view rowAddress, const TNameLookup& names = {});

// The instruction of a listing text: what comes before the annotation
// (" ; =0001A2C4", " ; COREDLL.dll#685") that the full listing adds.
std::string_view InstructionText(std::string_view rowText);

enum class TInstructionSet { Classic, Full };

// The assembler the listing's decoding goes with.
TAssembly Assemble(std::string_view line, std::string_view rowAddress, TInstructionSet set,
                   const TNameLookup& names = {});

}  // namespace armasm
