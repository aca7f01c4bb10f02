// PE/COFF record types as they stand in the file (little-endian, packed).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct TImageDosHeader {
  std::uint16_t e_magic;
  std::uint16_t e_cblp;
  std::uint16_t e_cp;
  std::uint16_t e_crlc;
  std::uint16_t e_cparhdr;
  std::uint16_t e_minalloc;
  std::uint16_t e_maxalloc;
  std::uint16_t e_ss;
  std::uint16_t e_sp;
  std::uint16_t e_csum;
  std::uint16_t e_ip;
  std::uint16_t e_cs;
  std::uint16_t e_lfarlc;
  std::uint16_t e_ovno;
  std::uint16_t e_res[4];
  std::uint16_t e_oemid;
  std::uint16_t e_oeminfo;
  std::uint16_t e_res2[10];
  // File offset of the PE signature. It is signed, so ReadHeaders turns away zero and negative
  // values before using it as an unsigned offset.
  std::int32_t e_lfanew;
};

// A VirtualAddress of 0 means the image has no such table; the readers test for it before
// translating the address.
struct TImageDataDirectory {
  std::uint32_t VirtualAddress;
  std::uint32_t Size;
};

struct TImageFileHeader {
  std::uint16_t Machine;
  std::uint16_t NumberOfSections;
  std::uint32_t TimeDateStamp;
  std::uint32_t PointerToSymbolTable;
  std::uint32_t NumberOfSymbols;
  // Locates the section table, which starts at e_lfanew + 4 signature bytes + 20 file header bytes
  // + this size: with e_lfanew 128 and size 224 that is offset 376.
  std::uint16_t SizeOfOptionalHeader;
  std::uint16_t Characteristics;
};

struct TImageOptionalHeader {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  // An RVA; FindCodeSection takes the section that holds it as the code to list.
  std::uint32_t AddressOfEntryPoint;
  std::uint32_t BaseOfCode;
  std::uint32_t BaseOfData;
  // Added to an RVA to give a virtual address; TBinFile widens it to 64 bits first so that the sum
  // cannot wrap.
  std::uint32_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t MajorOperatingSystemVersion;
  std::uint16_t MinorOperatingSystemVersion;
  std::uint16_t MajorImageVersion;
  std::uint16_t MinorImageVersion;
  std::uint16_t MajorSubsystemVersion;
  std::uint16_t MinorSubsystemVersion;
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;
  std::uint32_t SizeOfHeaders;
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint32_t SizeOfStackReserve;
  std::uint32_t SizeOfStackCommit;
  std::uint32_t SizeOfHeapReserve;
  std::uint32_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  std::uint32_t NumberOfRvaAndSizes;
  TImageDataDirectory DataDirectory[16];
};

// ReadHeaders copies this in one piece, so a file with fewer than 248 bytes from e_lfanew onwards
// is refused.
struct TImageNtHeaders {
  std::uint32_t Signature;
  TImageFileHeader FileHeader;
  TImageOptionalHeader OptionalHeader;
};

struct TImageSectionHeader {
  std::uint8_t Name[8];
  // Can be larger or smaller than SizeOfRawData, since the file's part is padded and zero-filled
  // data takes no room there; SectionHolding uses the larger of the two.
  std::uint32_t VirtualSize;
  std::uint32_t VirtualAddress;
  std::uint32_t SizeOfRawData;
  // File offset of the section's bytes. An RVA maps to rva - VirtualAddress + PointerToRawData:
  // with 0x1000 and 0x400 here, RVA 0x1234 lies at offset 0x634.
  std::uint32_t PointerToRawData;
  std::uint32_t PointerToRelocations;
  std::uint32_t PointerToLineNumbers;
  std::uint16_t NumberOfRelocations;
  std::uint16_t NumberOfLineNumbers;
  std::uint32_t Characteristics;
};

struct TImageImportDescriptor {
  // RVA of the list of names and ordinals; when it is 0, ReadImports walks FirstThunk instead.
  std::uint32_t OriginalFirstThunk;
  std::uint32_t TimeDateStamp;
  std::uint32_t ForwarderChain;
  std::uint32_t Name;
  // RVA of the address slots, 4 bytes each: with image base 0x10000 and FirstThunk 0x2000, import
  // 3 has its slot at 0x1200C.
  std::uint32_t FirstThunk;
};
#pragma pack(pop)

// The records are filled by copying raw file bytes over them, so an added or resized field would
// shift all those behind it; these sizes catch that at compile time.
static_assert(sizeof(TImageDosHeader) == 64);
static_assert(sizeof(TImageNtHeaders) == 248);
static_assert(sizeof(TImageSectionHeader) == 40);
static_assert(sizeof(TImageImportDescriptor) == 20);

inline constexpr std::uint16_t IMAGE_DOS_SIGNATURE = 23117;     // "MZ"
inline constexpr std::uint32_t IMAGE_NT_SIGNATURE = 17744;      // "PE\0\0"
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM = 448;    // 01C0
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_THUMB = 450;  // 01C2: ARM with Thumb interworking
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ARMNT = 452;  // 01C4: ARMv7, Thumb-2

using TSections = std::vector<TImageSectionHeader>;
using TImportTables = std::vector<TImageImportDescriptor>;

// Entry i belongs to ImportTables[i]. ImportNames and ByOrdinal grow together, one element per
// thunk in file order, so a name's index is also the k that ImportSlot takes.
struct TImportEntry {
  std::string DllName;
  std::vector<std::string> ImportNames;
  std::vector<bool> ByOrdinal;  // per name: imported by ordinal, the name its number
};
using TImports = std::vector<TImportEntry>;

// Indexed like DataDirectory, so the order must stay: 0 is the export table, 1 the imports, 3 the
// exception table.
inline const std::array<const char*, 16> DataDirectoryNames = {
    "Export_Table",      "Import_Table",       "Resource_Table",       "Exception_Table",         "Certificate_File",
    "Relocation_Table",  "Debug_Data",         "Architecture",         "Global_Pointer",          "TLS_Table",
    "Load_Config_Table", "Bound_Import_Table", "Import_Address_Table", "Delay_Import_Descriptor", "COM_Runtime_Header",
    "Reserved"};
