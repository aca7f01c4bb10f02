// TBinFile: the image object of one open executable, read through the mapped
// view of the whole file: headers, sections and imports, the listing and the
// patch writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pe/PeStruct.h"
#include "platform/PlatformFile.h"

class TBinFile {
 public:
  TBinFile() = default;
  ~TBinFile();
  TBinFile(const TBinFile&) = delete;
  TBinFile& operator=(const TBinFile&) = delete;

  plat::FileHandle FileHandle = plat::INVALID_FILE_HANDLE;
  plat::Mapping MapHandle;  // the mapping of the whole file
  std::uint8_t* MappedView = nullptr;
  bool IsOpen = false;
  bool HasMZHeader = false;
  bool HasPEHeader = false;
  TImageDosHeader MZHeader{};
  TImageNtHeaders PEHeader{};
  std::int32_t SectionTableOffset = 0;
  TSections Sections;
  TImportTables ImportTables;
  TImports Imports;
  std::uint32_t CodeOffset = 0;
  std::uint32_t CodeSize = 0;
  std::uint32_t CodeRVA = 0;

  bool OpenFile(const std::string& fileName);
  // Opens and maps the file for reading only; the view must not be written.
  bool OpenFileReadOnly(const std::string& fileName);
  bool ReadHeaders();
  bool ReadSections();
  bool ReadImports();
  std::uint32_t RvaToOffset(std::uint32_t rva) const;
  void FindCodeSection();
  bool FlushView(const void* address, std::size_t count);
  void CloseFile();

  // An ARM file: the one processor the listing is made for.
  bool IsArm() const { return HasPEHeader && PEHeader.FileHeader.Machine == IMAGE_FILE_MACHINE_ARM; }
  // ARM with Thumb interworking (Windows Mobile's ARMV4I) or ARMv7 Thumb-2:
  // listed by the full decoder only.
  bool IsInterworking() const { return HasPEHeader && PEHeader.FileHeader.Machine == IMAGE_FILE_MACHINE_THUMB; }
  bool IsThumb2() const { return HasPEHeader && PEHeader.FileHeader.Machine == IMAGE_FILE_MACHINE_ARMNT; }
  // Whether a listing with the full decoder (full) or the classic one can be made.
  bool IsListable(bool full) const { return IsArm() || (full && (IsInterworking() || IsThumb2())); }
  // The address of import k of DLL dll's slot in the import address table:
  // the word the loader fills in and the code loads.
  std::uint64_t ImportSlot(std::size_t dll, std::size_t k) const {
    return std::uint64_t{ImageBase()} + ImportTables[dll].FirstThunk + 4ull * k;
  }
  // How many bytes the view holds: no reader of the view goes past it.
  std::size_t MappedSize() const { return MapHandle.size; }
  bool IsWritable() const { return MapHandle.writable; }
  std::uint32_t ImageBase() const { return PEHeader.OptionalHeader.ImageBase; }
  // Address of the first code word, not wrapped at 32 bits.
  std::uint64_t CodeStart() const { return std::uint64_t{ImageBase()} + CodeRVA; }
  // Whether an access to the view met a page that the file no longer backs;
  // from then on the view does not show the file.
  bool ViewLost() const { return plat::ViewLost(MapHandle); }
  // Whether the file is still the one opened, as far as can be seen without
  // reading it all: its path still names it, it has the size it had, and no
  // page of the view was lost. Another program may have cut it shorter or put
  // a new file in its place.
  bool StillAsOpened() const;
  // The whole code words that lie inside the mapped file.
  std::uint32_t MappedCodeWords() const;
  // Of those, as many as the file has bytes on disk for: fewer in a sparse file.
  std::uint32_t HeldCodeWords() const;
  // Code word `index` (below MappedCodeWords) as the processor reads it:
  // little-endian.
  std::uint32_t CodeWord(std::uint32_t index) const {
    const std::uint8_t* b = MappedView + CodeOffset + 4ull * index;
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  }

 private:
  bool Open(const std::string& fileName, bool writable);
  // Copies up to count bytes at a file offset out of the view; returns the
  // number copied (none past the end of the file).
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
  std::uint64_t fileSize_ = 0;
  std::string openedPath_;  // for StillAsOpened only
};

// RvaToOffset's answer for an address that no section holds: past any file.
inline constexpr std::uint32_t kNoFileOffset = 0xFFFFFFFFu;
