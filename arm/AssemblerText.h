// The text side of the assemblers, shared by the ARM and the Thumb one: the
// operands of a line, the listing's registers, numbers, conditions, addresses
// and register lists, branch targets, and the rule that a code is given out
// only when the decoder reads it as the instruction typed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arm/Assembler.h"

namespace armasm::detail {

using std::uint32_t;

constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Strip(std::string_view s);

// The operands: split at the commas outside brackets and braces. At most
// eight; a line with more is no instruction of this set.
struct TItems {
  std::array<std::string_view, 8> Items{};
  std::size_t Count = 0;
  bool Ok = true;
  std::string_view operator[](std::size_t i) const { return i < Count ? Items[i] : std::string_view{}; }
};

TItems Split(std::string_view text);

// R0-R15, SP, LR, PC.
std::optional<unsigned> Reg(std::string_view s);

// A number: "#" optional, a sign, then hexadecimal digits (the listing's
// numbers; "0x" in front allowed), or decimal ones where the listing writes
// decimal (shift amounts). The sign is kept apart, since #-0 is an encoding of
// its own.
struct TNumber {
  bool Negative = false;
  uint32_t Magnitude = 0;
};

std::optional<TNumber> Number(std::string_view s, bool decimal = false);

// An unsigned field of at most `max`.
std::optional<uint32_t> Field(std::string_view s, uint32_t max);

// EQ to LE, AL; HS and LO for CS and CC.
std::optional<uint32_t> Condition(std::string_view s);

// "[Rn", "]" and "!" of an address item.
struct TAddress {
  std::string_view Inner;  // between the brackets
  bool WriteBack = false;
};

std::optional<TAddress> Bracketed(std::string_view item);

// The parts of an address: base, the offset (an immediate or a register with
// its sign), the shift, and whether it is pre-indexed.
struct TTransfer {
  unsigned Rn = 0;
  bool Pre = true, WriteBack = false, Up = true;
  bool RegisterOffset = false;
  unsigned Rm = 0;
  uint32_t Imm = 0;
  std::string_view ShiftText;  // empty: none
  bool Bare = false;           // [Rn] or [Rn]! alone
};

// The address operand at item `at` and what follows it.
std::optional<TTransfer> Address(const TItems& ops, std::size_t at);

// {R0, R4-R7, LR} as a 16-bit mask.
std::optional<uint32_t> RegisterList(std::string_view item);

// The address a branch names: a name the listing gives it (looked up as
// typed: `target` lies in `text`, the line in capitals, and `typed` is the
// same line as typed), "loc_" or "sub_" and hexadecimal digits, or an address
// with or without 0x.
std::optional<uint32_t> TargetAddress(std::string_view target, std::string_view text, std::string_view typed,
                                      const TNameLookup& names);

// The row address of a branch: the listing's offset text, which has 9 digits
// past 4 GB; branches keep its low 32 bits. A malformed one raises the
// conversion error.
uint32_t RowAddress(std::string_view rowAddress);

// The value of a data line "DCD value" (directive "DCD"), or nothing.
std::optional<uint32_t> DataValue(std::string_view text, std::string_view directive);

// The byte-code text of the low `bytes` bytes of value, in file order
// (little-endian): 2 digits a byte.
std::string FileOrder(uint32_t value, int bytes);

// The bytes of a byte-code text, in file order.
std::vector<std::uint8_t> CodeBytes(std::string_view code);

// The byte-code text of a line in capitals (`typed`: as typed, for names),
// or nothing.
using TEncoder =
    std::function<std::optional<std::string>(std::string_view text, std::string_view typed, const TNameLookup& names)>;
// The decoder's text of a byte-code text.
using TReader = std::function<std::string(const std::string& code)>;
// The byte-code text of a data line (DCD and its kind), or nothing.
using TDataLine = std::function<std::optional<std::string>(std::string_view text)>;

// A line through an instruction set: a data line as typed; an instruction
// only when the decoder's reading of its code assembles to that code again,
// that is, reads as the same instruction. The refusals' messages.
TAssembly Checked(std::string_view line, const TNameLookup& names, const TDataLine& data, const TEncoder& encode,
                  const TReader& read);

}  // namespace armasm::detail
