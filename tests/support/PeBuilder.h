// Builds small PE files for tests, fixtures and the bundled sample. The result
// is plain bytes, so a test can cut or overwrite any field afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pebuild {

struct Section {
  std::string Name;                            // up to 8 bytes, stored without an ending zero when 8 long
  std::vector<std::uint8_t> Data;              // the raw bytes
  std::uint32_t VirtualAddress = 0;            // 0: placed after the previous section
  std::uint32_t VirtualSize = 0;               // 0: the data's size
  std::int64_t SizeOfRawData = -1;             // -1: the data's size
  std::int64_t PointerToRawData = -1;          // -1: placed after the previous section's bytes
  std::uint32_t Characteristics = 0x60000020;  // code, execute, read
};

// One imported DLL. An entry "#23" imports ordinal 23, any other text a name.
struct Import {
  std::string Dll;
  std::vector<std::string> Entries;
  bool UseOriginalFirstThunk = true;  // false: OriginalFirstThunk 0, names from FirstThunk
};

struct Built {
  std::vector<std::uint8_t> Bytes;
  std::uint32_t PeOffset = 0;  // e_lfanew
  std::uint32_t SectionTableOffset = 0;
  std::uint32_t ImportDescriptorsOffset = 0;  // file offset, 0 without imports
  std::vector<std::uint32_t> SectionRawOffsets;
};

class PeBuilder {
 public:
  std::uint16_t Machine = 0x01C0;
  std::uint32_t ImageBase = 0x00010000;
  std::uint32_t EntryPoint = 0;  // 0: the first section's address
  bool EntryPointSet = false;    // true: EntryPoint is used even when 0
  std::uint32_t SectionAlignment = 0x1000;
  std::uint32_t FileAlignment = 0x200;
  std::uint32_t TimeDateStamp = 0x3F000000;
  std::vector<Section> Sections;
  std::vector<Import> Imports;  // placed in a ".idata" section after the others
  // Data directory entries set as given (the import table's is set from Imports).
  struct Directory {
    int Index = 0;
    std::uint32_t Rva = 0, Size = 0;
  };
  std::vector<Directory> Directories;

  // Adds a code section holding the words, each stored little-endian.
  PeBuilder& AddCode(const std::vector<std::uint32_t>& words, const std::string& name = ".text");
  PeBuilder& AddData(const std::vector<std::uint8_t>& bytes, const std::string& name = ".data");
  PeBuilder& SetEntry(std::uint32_t rva);

  Built Build() const;
};

void Put16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v);
void Put32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v);
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t off);
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);

}  // namespace pebuild
