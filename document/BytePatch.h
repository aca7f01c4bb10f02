// Byte patches: any bytes of the open file, at a file offset or at the
// virtual address that maps to one, through the image's mapped view. The hex
// view and quenfit-cli's hexdump and patch --bytes share these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/Patch.h"
#include "pe/BinFile.h"

// Reads hex digit pairs ("90 90", "0x9090", "E1A00000"); spaces between pairs
// are allowed. False for an odd count of digits, any other character, or no byte.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes);

// Reads a file offset or an address: hexadecimal, "0x" allowed. False for
// anything else, or more than 64 bits.
bool ParseHexNumber(std::string_view text, std::uint64_t& value);

// The file offset of a virtual address: inside a section's bytes in the file,
// or inside the headers. False for an address the file holds no byte for.
bool AddressToFileOffset(const TBinFile& image, std::uint64_t address, std::uint64_t& offset);
// The virtual address of a file offset, the inverse; false for a byte that
// no section nor the headers map (an overlay past the sections).
bool FileOffsetToAddress(const TBinFile& image, std::uint64_t offset, std::uint64_t& address);
// The name of the section whose bytes in the file hold offset, "headers"
// before the first section, "" for none.
std::string SectionAtOffset(const TBinFile& image, std::uint64_t offset);

// Writes bytes at offset, only when all of them lie inside the mapped file,
// the file is still the one opened and still holds expected there (when
// expected is not empty: the bytes shown to the user). Flushed before it returns.
TPatchResult PatchBytes(TBinFile& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                        const std::vector<std::uint8_t>& expected = {});

// The journal keeps whole words: the aligned words a byte patch touches, as
// (address, before, after) byte-code texts. False, with nothing filled, when
// a touched word has no address or does not lie wholly inside the file.
struct TWordChange {
  std::uint64_t Address = 0;
  std::string Before, After;
};
bool WordChanges(const TBinFile& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                 std::vector<TWordChange>& changes);

// One row of a hex dump: offset (8 hex digits, more past 4 GB), 16 bytes in
// hex with a gap after the eighth, their ASCII ('.' for anything not printable).
// count: how many of the 16 the file holds (the last row may be short).
std::string HexDumpRow(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);

inline constexpr const char* kMsgBytesOutside = "The bytes lie outside the file; nothing was written.";
inline constexpr const char* kMsgBytesUnmapped =
    "The bytes lie where no section nor the headers are; nothing was written.";
inline constexpr const char* kMsgBytesInvalid = "The bytes are not pairs of hexadecimal digits.";
