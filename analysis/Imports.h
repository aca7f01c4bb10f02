// The imports as a reader of the code sees them: each function with its
// import address table slot, the thunk that jumps through it and how often
// the code reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBinFile;
class TCodeScan;

struct TImportUse {
  std::string Dll;
  std::string Name;  // the import's name; for one by ordinal the shipped table's, or empty
  bool ByOrdinal = false;
  std::uint32_t Ordinal = 0;
  std::uint64_t Slot = 0;     // address of its slot in the import address table
  std::uint64_t Thunk = 0;    // the code's thunk for it (LDR R12, [R15] ; LDR R15, [R12] ; slot), 0 for none
  std::uint32_t Callers = 0;  // calls to the thunk and loads of the slot's address outside it
  // "DLL!Name", or "DLL#ordinal" when no name is known: as the listing names it.
  std::string Label;
};

// In the import table's order. scan: a finished scan of the image's code.
std::vector<TImportUse> ListImports(const TBinFile& image, const TCodeScan& scan);
