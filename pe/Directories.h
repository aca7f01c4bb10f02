// The image's export table and its function table (the exception directory,
// .pdata): read from the mapped view, every record checked against the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBinFile;

struct TExport {
  std::uint32_t Ordinal = 0;  // biased: the number an importer names
  std::string Name;           // empty for an export by ordinal only
  std::uint32_t Rva = 0;      // of the code or data; a forwarder's points into the table
  bool Forwarded = false;     // Rva names another DLL's export, not code here
};

// In ordinal order; a table that does not fit the file gives what fits.
std::vector<TExport> ReadExports(const TBinFile& image);

struct TFunctionEntry {
  std::uint64_t Start = 0;         // virtual address of the first instruction
  std::uint32_t Length = 0;        // bytes
  std::uint32_t PrologLength = 0;  // bytes; 0 where the record does not say
  bool Thumb = false;              // 16-bit (Thumb) code rather than 32-bit ARM code
  bool HasHandler = false;         // an exception handler is recorded for it
};

// The function table of an ARM (01C0), ARM Thumb (01C2) or ARMv7 (01C4)
// image in the order the file gives it; no table, or another machine, gives
// none. Entries that do not lie in one section of the image are left out.
std::vector<TFunctionEntry> ReadFunctionTable(const TBinFile& image);
