#include "pe/Directories.h"

#include <algorithm>
#include <cstring>

#include "pe/BinFile.h"

namespace {

constexpr int kExportDirectory = 0;
constexpr int kExceptionDirectory = 3;
constexpr std::uint16_t kMachineThumb = 0x01C2;
constexpr std::uint16_t kMachineArmNt = 0x01C4;
// Far more than any real table; a hostile count stops here.
constexpr std::uint32_t kMaxRecords = 1u << 20;

// Reads from the view at a file offset; false past the end of the file.
template <typename T>
bool ReadAt(const TBinFile& image, std::uint64_t offset, T& out) {
  if (offset > image.MappedSize() || image.MappedSize() - offset < sizeof(T)) return false;
  std::memcpy(&out, image.MappedView + offset, sizeof(T));
  return true;
}

std::uint32_t Word(const TBinFile& image, std::uint64_t offset) {
  std::uint32_t w = 0;
  ReadAt(image, offset, w);
  return w;
}

// A NUL-terminated name at an RVA, at most 512 bytes; empty when it is not in the file.
std::string NameAt(const TBinFile& image, std::uint32_t rva) {
  const std::uint32_t off = image.RvaToOffset(rva);
  if (off == kNoFileOffset || off >= image.MappedSize()) return {};
  const char* p = reinterpret_cast<const char*>(image.MappedView + off);
  const std::size_t room = std::min<std::size_t>(image.MappedSize() - off, 512);
  return std::string(p, strnlen(p, room));
}

// The section that holds the whole range [rva, rva + length), or null.
const TImageSectionHeader* SectionHolding(const TBinFile& image, std::uint32_t rva, std::uint32_t length) {
  for (const auto& s : image.Sections) {
    const std::uint64_t size = std::max(s.VirtualSize, s.SizeOfRawData);
    if (rva >= s.VirtualAddress && std::uint64_t{rva} + length <= std::uint64_t{s.VirtualAddress} + size) return &s;
  }
  return nullptr;
}

}  // namespace

std::vector<TExport> ReadExports(const TBinFile& image) {
  std::vector<TExport> out;
  if (!image.HasPEHeader) return out;
  const TImageDataDirectory dir = image.PEHeader.OptionalHeader.DataDirectory[kExportDirectory];
  if (dir.VirtualAddress == 0 || dir.Size == 0) return out;
  const std::uint32_t at = image.RvaToOffset(dir.VirtualAddress);
  if (at == kNoFileOffset) return out;
  struct {
    std::uint32_t Characteristics, TimeDateStamp;
    std::uint16_t Major, Minor;
    std::uint32_t Name, Base, NumberOfFunctions, NumberOfNames, AddressOfFunctions, AddressOfNames,
        AddressOfNameOrdinals;
  } d{};
  if (!ReadAt(image, at, d)) return out;
  const std::uint32_t functions = std::min(d.NumberOfFunctions, kMaxRecords);
  const std::uint32_t names = std::min(d.NumberOfNames, kMaxRecords);
  const std::uint32_t funcs = image.RvaToOffset(d.AddressOfFunctions);
  if (funcs == kNoFileOffset) return out;
  std::vector<std::string> byIndex(functions);
  const std::uint32_t nameTable = image.RvaToOffset(d.AddressOfNames);
  const std::uint32_t ordTable = image.RvaToOffset(d.AddressOfNameOrdinals);
  if (nameTable != kNoFileOffset && ordTable != kNoFileOffset) {
    for (std::uint32_t i = 0; i < names; ++i) {
      std::uint32_t nameRva = 0;
      std::uint16_t index = 0;
      if (!ReadAt(image, nameTable + 4ull * i, nameRva) || !ReadAt(image, ordTable + 2ull * i, index)) break;
      if (index < functions && byIndex[index].empty()) byIndex[index] = NameAt(image, nameRva);
    }
  }
  for (std::uint32_t i = 0; i < functions; ++i) {
    std::uint32_t rva = 0;
    if (!ReadAt(image, funcs + 4ull * i, rva)) break;
    if (rva == 0) continue;  // an unused ordinal
    TExport e;
    e.Ordinal = d.Base + i;
    e.Name = std::move(byIndex[i]);
    e.Rva = rva;
    e.Forwarded = rva >= dir.VirtualAddress && rva - dir.VirtualAddress < dir.Size;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<TFunctionEntry> ReadFunctionTable(const TBinFile& image) {
  std::vector<TFunctionEntry> out;
  if (!image.HasPEHeader) return out;
  const std::uint16_t machine = image.PEHeader.FileHeader.Machine;
  if (machine != IMAGE_FILE_MACHINE_ARM && machine != kMachineThumb && machine != kMachineArmNt) return out;
  const TImageDataDirectory dir = image.PEHeader.OptionalHeader.DataDirectory[kExceptionDirectory];
  if (dir.VirtualAddress == 0 || dir.Size < 8) return out;
  const std::uint32_t at = image.RvaToOffset(dir.VirtualAddress);
  if (at == kNoFileOffset) return out;
  const std::uint32_t count = std::min(dir.Size / 8, kMaxRecords);
  const std::uint64_t base = image.ImageBase();
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t off = at + 8ull * i;
    if (off + 8 > image.MappedSize()) break;
    const std::uint32_t begin = Word(image, off), data = Word(image, off + 4);
    TFunctionEntry e;
    std::uint32_t rva = 0;
    if (machine == kMachineArmNt) {
      // Thumb-2 throughout: the start is an RVA with the Thumb bit; packed
      // unwind data (flag 1 or 2) carries the length in halfwords, otherwise
      // the second word is the RVA of an .xdata record that does.
      rva = begin & ~1u;
      e.Thumb = true;
      const std::uint32_t flag = data & 3;
      if (flag == 1 || flag == 2) {
        e.Length = ((data >> 2) & 0x7FF) * 2;
      } else {
        const std::uint32_t xdata = image.RvaToOffset(data);
        if (xdata == kNoFileOffset || std::uint64_t{xdata} + 4 > image.MappedSize()) continue;
        e.Length = (Word(image, xdata) & 0x3FFFF) * 2;
        e.HasHandler = (Word(image, xdata) >> 20) & 1;
      }
    } else {
      // Windows CE: the start is a virtual address; the length counts
      // instructions of the function's own size.
      if (begin < base) continue;
      rva = static_cast<std::uint32_t>(begin - base);
      e.Thumb = ((data >> 30) & 1) == 0;
      const std::uint32_t unit = e.Thumb ? 2 : 4;
      e.PrologLength = (data & 0xFF) * unit;
      e.Length = ((data >> 8) & 0x3FFFFF) * unit;
      e.HasHandler = (data >> 31) != 0;
    }
    if (e.Length == 0 || !SectionHolding(image, rva, e.Length)) continue;
    e.Start = base + rva;
    out.push_back(e);
  }
  return out;
}
