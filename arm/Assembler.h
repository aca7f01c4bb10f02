// The ARM assemblers: one line of assembly text to one byte-code text. The
// classic one knows the listing's few forms; the full one the whole ARMv4 to
// ARMv5TE instruction set as the full listing writes it; the Thumb one the
// 16-bit forms and the calls of Thumb code as the Thumb listing writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "arm/Messages.h"
#include "arm/ThumbDecoder.h"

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

// The Thumb assembler: Code is 4 digits for a 16-bit instruction, 8 for a
// pair of halfwords (the first one's two bytes first), each in file order.
// The 16-bit forms (MOV, CMP, ADD, SUB, the ALU operations, loads and stores
// with immediate and register offsets, PUSH, POP, LDM, STM, BX, BLX Rm, SVC,
// BKPT, B and B<cond>), the BL and BLX pairs, NOP (MOV R8, R8), DCW and DCD;
// with Thumb-2 also the 32-bit B and B<cond>. As AssembleFull, a code only
// when the Thumb decoder of set reads it as the same instruction, and a
// malformed row address raises EConvertError for a branch.
TAssembly AssembleThumb(std::string_view line, std::string_view rowAddress, disasm::TThumbSet set,
                        const TNameLookup& names = {});

// The instruction of a listing text: what comes before the annotation
// (" ; =0001A2C4", " ; COREDLL.dll#685") that the full listing adds.
std::string_view InstructionText(std::string_view rowText);

enum class TInstructionSet {
  Classic,
  Full,
  Thumb,   // the Thumb rows of an ARMv4T or ARMv5TE program (machine 01C2)
  Thumb2,  // the Thumb-2 rows (machine 01C4)
};

// The assembler the listing's decoding (or a Thumb row) goes with.
TAssembly Assemble(std::string_view line, std::string_view rowAddress, TInstructionSet set,
                   const TNameLookup& names = {});

}  // namespace armasm
