// What the assemblers tell the user.
#pragma once

namespace armasm {

inline constexpr const char* kMsgInvalidInstruction = "The instruction is invalid or not supported yet.";
inline constexpr const char* kMsgLiteralLoad =
    "LDR Rd, =value is not an instruction: it asks for a word in a literal pool. Write the value into a word "
    "of the file and load it with LDR Rd, [R15, #offset].";

}  // namespace armasm
