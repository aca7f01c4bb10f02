// Internals shared by the formatters and the decoder, and reachable by tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace disasm::detail {

// The writers behind the five formatters: each writes its operand text at out
// and returns the end. Room needed: 64 bytes plus the sizes of the texts that
// are copied unchanged (an immediate third operand, the shift text).
// A hex text (either case) modulo 2^64; EConvertError for an empty or
// non-hex text.
std::uint64_t ParseHexWrapping(std::string_view digits);
// "loc_" and the target, at least 5 uppercase digits.
char* PutBranchLabel(char* out, std::uint32_t target);

char* PutBranchTarget(char* out, std::string_view offsetText, std::string_view branchField);
char* PutRegImm(char* out, std::string_view regDigit, std::string_view immText);
char* PutRegReg(char* out, std::string_view first, std::string_view second);
char* PutRegRegOperand(char* out, std::string_view first, std::string_view second, std::string_view third,
                       bool bracketed, bool thirdIsRegister, bool keepZero);
char* PutRegRegShift(char* out, std::string_view first, std::string_view second, std::string_view third,
                     std::string_view shift);

// The decoder on the text alone: every test is a comparison of characters.
// DisassembleWordTo gives the same result through the word for uppercase input.
std::size_t DisassembleTextTo(std::string_view byteCode, std::string_view offsetText, char* out);

}  // namespace disasm::detail
