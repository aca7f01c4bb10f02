#include "pe/BinFile.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/TextConv.h"

static_assert(std::endian::native == std::endian::little, "the PE records are read as they stand in memory");

namespace {
std::string TrimmedText(const char* bytes, std::size_t count) {
  std::size_t n = 0;
  while (n < count && bytes[n] != '\0') ++n;
  return std::string(conv::Trim(std::string_view(bytes, n)));
}
}  // namespace

TBinFile::~TBinFile() {
  plat::Unmap(MapHandle);
  MappedView = nullptr;
  if (IsOpen) plat::CloseFile(FileHandle);
}

bool TBinFile::Open(const std::string& fileName, bool writable) {
  FileHandle = writable ? plat::OpenExistingReadWrite(fileName) : plat::OpenExistingReadOnly(fileName);
  if (FileHandle == plat::INVALID_FILE_HANDLE) return false;
  if (!plat::GetFileSize(FileHandle, fileSize_) || !plat::MapWholeFile(FileHandle, writable, MapHandle)) {
    plat::CloseFile(FileHandle);
    FileHandle = plat::INVALID_FILE_HANDLE;
    return false;
  }
  MappedView = MapHandle.view;
  IsOpen = true;
  openedPath_ = fileName;
  return true;
}

bool TBinFile::StillAsOpened() const {
  std::uint64_t size = 0;
  return IsOpen && plat::SameFile(FileHandle, openedPath_) && plat::GetFileSize(FileHandle, size) &&
         size == MapHandle.size && !ViewLost();
}

bool TBinFile::OpenFile(const std::string& fileName) { return Open(fileName, true); }
bool TBinFile::OpenFileReadOnly(const std::string& fileName) { return Open(fileName, false); }

std::size_t TBinFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  // The view holds the whole file: a copy from it costs no system call, which
  // matters for an import walk of hundreds of thousands of names.
  const std::uint64_t size = std::min<std::uint64_t>(fileSize_, MapHandle.size);
  if (!IsOpen || !MappedView || offset >= size) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
  std::memcpy(buffer, MappedView + offset, n);
  return n;
}

bool TBinFile::ReadHeaders() {
  std::uint8_t mz[sizeof(TImageDosHeader)];
  if (ReadAt(0, mz, sizeof mz) < sizeof mz) return false;
  std::memcpy(&MZHeader, mz, sizeof mz);
  if (MZHeader.e_magic != IMAGE_DOS_SIGNATURE) return false;
  HasMZHeader = true;
  // The reads take their offsets; a negative one is no position in the file.
  if (MZHeader.e_lfanew <= 0) return false;
  std::uint8_t pe[sizeof(TImageNtHeaders)];
  if (ReadAt(static_cast<std::uint32_t>(MZHeader.e_lfanew), pe, sizeof pe) < sizeof pe) return false;
  std::memcpy(&PEHeader, pe, sizeof pe);
  if (PEHeader.Signature != IMAGE_NT_SIGNATURE) return false;
  HasPEHeader = true;
  SectionTableOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(MZHeader.e_lfanew) + 24u +
                                                 PEHeader.FileHeader.SizeOfOptionalHeader);
  return true;
}

bool TBinFile::ReadSections() {
  if (!HasPEHeader || PEHeader.FileHeader.NumberOfSections == 0) return false;
  Sections.assign(PEHeader.FileHeader.NumberOfSections, TImageSectionHeader{});
  if (SectionTableOffset < 0) return false;
  std::uint64_t pos = static_cast<std::uint32_t>(SectionTableOffset);
  for (auto& s : Sections) {
    std::uint8_t raw[sizeof(TImageSectionHeader)];
    if (ReadAt(pos, raw, sizeof raw) < sizeof raw) return false;
    std::memcpy(&s, raw, sizeof raw);
    pos += sizeof raw;
  }
  return true;
}

namespace {
bool Holds(const TImageSectionHeader& s, std::uint32_t rva) {
  // The end bound is inclusive and uses the raw size; no wrap at 2^32.
  return s.VirtualAddress <= rva && rva <= std::uint64_t{s.VirtualAddress} + s.SizeOfRawData;
}

// RvaToOffset's answer for every address at once: the address space cut into
// pieces, each with the section that wins there (the last in table order that
// holds it). A hostile file with 65535 sections and long thunk lists would
// otherwise cost a pass over the whole table per thunk; here it is a binary
// search, with exactly the same results.
class TSectionIndex {
 public:
  explicit TSectionIndex(const TSections& sections) : sections_(sections) {
    struct Span {
      std::uint64_t start, stop;  // [start, stop)
      std::int32_t index;
    };
    std::vector<Span> spans;
    spans.reserve(sections.size());
    std::vector<std::uint64_t> cuts{0};
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const auto& s = sections[i];
      // The inclusive end VirtualAddress + SizeOfRawData, as far as a 32-bit address goes.
      std::uint64_t stop = std::min<std::uint64_t>(std::uint64_t{s.VirtualAddress} + s.SizeOfRawData, 0xFFFFFFFFu) + 1;
      spans.push_back({s.VirtualAddress, stop, static_cast<std::int32_t>(i)});
      cuts.push_back(s.VirtualAddress);
      cuts.push_back(stop);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });

    // Sweep the cuts upwards; the heap holds the spans begun so far, highest
    // table index on top, and drops ended ones when they reach the top.
    auto lower = [](const Span& a, const Span& b) { return a.index < b.index; };
    std::vector<Span> open;
    std::size_t next = 0;
    for (std::uint64_t cut : cuts) {
      if (cut > 0xFFFFFFFFu) break;
      while (next < spans.size() && spans[next].start <= cut) {
        open.push_back(spans[next++]);
        std::push_heap(open.begin(), open.end(), lower);
      }
      while (!open.empty() && open.front().stop <= cut) {
        std::pop_heap(open.begin(), open.end(), lower);
        open.pop_back();
      }
      const std::int32_t winner = open.empty() ? -1 : open.front().index;
      if (pieces_.empty() || pieces_.back().section != winner)
        pieces_.push_back({static_cast<std::uint32_t>(cut), winner});
    }
  }

  std::uint32_t Offset(std::uint32_t rva) const {
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), rva,
                               [](std::uint32_t a, const Piece& p) { return a < p.start; });
    // The first piece starts at 0, so every address has one.
    const std::int32_t i = std::prev(it)->section;
    if (i < 0) return kNoFileOffset;
    const auto& s = sections_[static_cast<std::size_t>(i)];
    return rva - s.VirtualAddress + s.PointerToRawData;
  }

 private:
  struct Piece {
    std::uint32_t start;
    std::int32_t section;  // -1: no section holds these addresses
  };
  std::vector<Piece> pieces_;
  const TSections& sections_;
};
}  // namespace

std::uint32_t TBinFile::RvaToOffset(std::uint32_t rva) const {
  // The last section in table order that holds the address wins.
  for (auto it = Sections.rbegin(); it != Sections.rend(); ++it)
    if (Holds(*it, rva)) return rva - it->VirtualAddress + it->PointerToRawData;
  return kNoFileOffset;
}

void TBinFile::FindCodeSection() {
  const std::uint32_t entry = PEHeader.OptionalHeader.AddressOfEntryPoint;
  for (auto it = Sections.rbegin(); it != Sections.rend(); ++it) {
    if (Holds(*it, entry)) {
      CodeOffset = it->PointerToRawData;
      CodeSize = it->SizeOfRawData;
      CodeRVA = it->VirtualAddress;
      return;
    }
  }
}

bool TBinFile::ReadImports() {
  if (!HasPEHeader) return false;
  const std::uint32_t dirRva = PEHeader.OptionalHeader.DataDirectory[1].VirtualAddress;
  if (dirRva == 0) return false;
  std::uint32_t start = RvaToOffset(dirRva);
  ImportTables.clear();
  if (start != kNoFileOffset) {
    // The list ends at its all-zero entry, or at the end of the file.
    for (std::uint64_t pos = start;; pos += sizeof(TImageImportDescriptor)) {
      std::uint8_t raw[sizeof(TImageImportDescriptor)];
      if (ReadAt(pos, raw, sizeof raw) < sizeof raw) break;
      unsigned sum = 0;
      for (std::uint8_t b : raw) sum += b;
      if (sum == 0) break;
      TImageImportDescriptor d;
      std::memcpy(&d, raw, sizeof raw);
      ImportTables.push_back(d);
    }
  }
  if (ImportTables.empty()) return false;

  // A file holds at most one thunk per 4 of its bytes; more means lists that
  // overlap or loop, so the walk stops there.
  std::uint64_t budget = fileSize_ / 4 + 1;
  const TSectionIndex index(Sections);
  auto readAtRva = [&](std::uint32_t rva, std::uint64_t extra, void* buf, std::size_t n) -> std::size_t {
    std::uint32_t off = index.Offset(rva);
    if (off == kNoFileOffset) return 0;
    return ReadAt(std::uint64_t{off} + extra, buf, n);
  };

  Imports.assign(ImportTables.size(), TImportEntry{});
  for (std::size_t i = 0; i < ImportTables.size(); ++i) {
    const auto& d = ImportTables[i];
    char name[16];
    std::size_t got = readAtRva(d.Name, 0, name, sizeof name);
    Imports[i].DllName = TrimmedText(name, got);

    std::uint32_t p = d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk;
    auto readThunk = [&](std::uint32_t at) -> std::uint32_t {
      std::uint32_t t = 0;
      if (readAtRva(at, 0, &t, sizeof t) < sizeof t) return 0;
      return t;
    };
    for (std::uint32_t t = budget > 0 ? readThunk(p) : 0; t != 0; t = budget > 0 ? readThunk(p) : 0) {
      --budget;
      std::string text;
      if (t & 0x80000000u) {
        text = std::to_string(t & 0xFFFFu);
      } else {
        char fn[65];
        std::size_t n = readAtRva(t, 2, fn, sizeof fn);
        text = TrimmedText(fn, n);
      }
      Imports[i].ImportNames.push_back(std::move(text));
      Imports[i].ByOrdinal.push_back((t & 0x80000000u) != 0);
      p += 4;
      if (p < 4) break;  // wrapped past the top of the address space
    }
  }
  return true;
}

bool TBinFile::FlushView(const void* address, std::size_t count) {
  if (!MappedView) return false;
  return plat::FlushView(address, count);
}

void TBinFile::CloseFile() {
  if (IsOpen) plat::CloseFile(FileHandle);
  IsOpen = false;
}

std::uint32_t TBinFile::MappedCodeWords() const {
  if (!MappedView || CodeOffset >= MapHandle.size) return 0;
  std::uint64_t inside = std::min<std::uint64_t>(CodeSize, MapHandle.size - CodeOffset);
  return static_cast<std::uint32_t>(inside / 4);
}

std::uint32_t TBinFile::HeldCodeWords() const {
  std::uint64_t held = 0;
  if (!plat::GetAllocatedSize(FileHandle, held)) return MappedCodeWords();
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(MappedCodeWords(), held / 4));
}
