// Programs with Thumb code for the tests: real code assembled at build time
// (tests/data/*.s), wrapped in a PE file with a function table and imports.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/PeBuilder.h"

namespace pebuild {

// Code as the assembler and linker wrote it: linked at Base, with its labels.
struct TAssembled {
  std::uint32_t Base = 0;
  std::vector<std::uint8_t> Bytes;
  std::vector<std::pair<std::string, std::uint32_t>> Symbols;
  // The address of a label (its Thumb bit clear); aborts for a label the code has not.
  std::uint32_t At(const std::string& label) const;
};
const TAssembled& InterworkingCode();  // tests/data/interworking.s
const TAssembled& Thumb2Code();        // tests/data/thumb2.s

// An ARMV4I (machine 01C2) program: an ARM function that calls a Thumb one by
// BLX and another by BX through a literal with the Thumb bit, and calls a
// COREDLL import by ordinal through a thunk; a Thumb function with a BL pair
// to a Thumb function, a BLX to an ARM one, a literal load, PUSH and POP. Its
// function table marks arm_main as ARM and thumb_func as Thumb, nothing else.
struct TInterworkingPe {
  Built Pe;
  std::uint32_t ImageBase = 0;
  std::uint32_t Slot = 0;  // the import slot of COREDLL's ordinal 858 (MessageBoxW)
  // The addresses of interworking.s's labels.
  std::uint32_t At(const std::string& label) const { return InterworkingCode().At(label); }
};
TInterworkingPe MakeInterworkingPe();

// An ARMv7 (machine 01C4) program of Thumb-2 code: two functions, both in its
// function table (packed unwind data).
struct TThumb2Pe {
  Built Pe;
  std::uint32_t At(const std::string& label) const { return Thumb2Code().At(label); }
};
TThumb2Pe MakeThumb2Pe();

// A WinCE function table entry (machines 01C0 and 01C2): the function's
// address, then its length in instructions, its prolog's, and whether it is
// 32-bit (ARM) code.
void PutWinCeFunction(std::vector<std::uint8_t>& pdata, std::uint32_t start, std::uint32_t lengthBytes, bool arm,
                      std::uint32_t prologBytes = 0);

}  // namespace pebuild
