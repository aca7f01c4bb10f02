// The ARM disassembler's text entries: the operand formatters and the decoder
// of one instruction word given as its byte-code text (8 uppercase hex digits,
// file order). The listing decodes words through WordDecoder.h; these texts
// reach the same forms and writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace disasm {

// Operand formatters. Their digit arguments are texts cut from a byte-code text.
std::string FormatBranchTarget(std::string_view offsetText, std::string_view branchField);
std::string FormatRegImm(std::string_view regDigit, std::string_view immText);
std::string FormatRegReg(std::string_view first, std::string_view second);
std::string FormatRegRegOperand(std::string_view first, std::string_view second, std::string_view third, bool bracketed,
                                bool thirdIsRegister, bool keepZero);
// third == "x" marks an absent third register.
std::string FormatRegRegShift(std::string_view first, std::string_view second, std::string_view third,
                              std::string_view shift);

// Longest text the decoder can produce, with room to spare.
inline constexpr std::size_t kMaxDisasmText = 64;

// Writes the disassembly text into out (at least kMaxDisasmText bytes) and
// returns its length. Allocates nothing.
std::size_t DisassembleWordTo(std::string_view byteCode, std::string_view offsetText, char* out);
std::string DisassembleWord(std::string_view byteCode, std::string_view offsetText);

}  // namespace disasm
