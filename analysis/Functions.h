// The functions of an image: where the file says they are (its function
// table, its entry point, its exports) and where its code calls (BL).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/Directories.h"

class TBinFile;

enum TFunctionFrom : std::uint8_t {
  kFromTable = 1,   // the function table (.pdata)
  kFromEntry = 2,   // the entry point
  kFromExport = 4,  // an export
  kFromCall = 8,    // the target of a BL in the code
};

struct TFunction {
  std::uint64_t Address = 0;
  std::uint32_t Size = 0;  // bytes; the table's length, else up to the next function
  std::string Name;        // "start", the export's name, or sub_XXXXXXXX
  bool Thumb = false;
  std::uint8_t From = 0;      // TFunctionFrom bits
  std::uint32_t Callers = 0;  // BL instructions that call it
};

// In address order, one per address; only addresses in the code section.
std::vector<TFunction> FindFunctions(const TBinFile& image, const std::vector<TFunctionEntry>& table,
                                     const std::vector<TExport>& exports);

// "sub_" and the address in eight hexadecimal digits (more when it needs them).
std::string DefaultFunctionName(std::uint64_t address);
