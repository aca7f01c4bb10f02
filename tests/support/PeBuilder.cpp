/*
 * Lays out a small PE32 image in memory and offers helpers to patch, write and read back such
 * bytes. The Add methods and SetEntry only collect settings; Build turns them into a file image.
 * It fixes virtual addresses first, then builds the import section, places the raw data, and
 * writes the PE headers and section table last, since these hold the addresses, offsets and sizes
 * found before. Multi-byte fields go through Put16 and Put32, which store the low byte first.
 */
#include "tests/support/PeBuilder.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace pebuild {

// A buffer that is too short grows to hold the field, and the gap is filled with zeros. 0x010B is
// stored as 0B 01.
void Put16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
  if (b.size() < off + 2) b.resize(off + 2);
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  if (b.size() < off + 4) b.resize(off + 4);
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Takes the highest byte first and shifts it up as the lower ones follow. Unlike Put32 it does not
// grow the buffer: at() throws std::out_of_range when fewer than four bytes remain.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t off) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(off + i);
  return v;
}

PeBuilder& PeBuilder::AddCode(const std::vector<std::uint32_t>& words, const std::string& name) {
  Section s;
  s.Name = name;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) s.Data.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  Sections.push_back(std::move(s));
  return *this;
}

PeBuilder& PeBuilder::AddData(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  Section s;
  s.Name = name;
  s.Data = bytes;
  s.Characteristics = 0xC0000040;  // initialised data, read, write
  Sections.push_back(std::move(s));
  return *this;
}

PeBuilder& PeBuilder::SetEntry(std::uint32_t rva) {
  EntryPoint = rva;
  EntryPointSet = true;
  return *this;
}

namespace {
// Rounds by division, so the alignment need not be a power of two: 0x1234 with 0x1000 gives
// 0x2000. The sum is made in 64 bits so that it cannot wrap before the division.
std::uint32_t AlignUp(std::uint64_t v, std::uint32_t a) {
  if (a == 0) return static_cast<std::uint32_t>(v);
  return static_cast<std::uint32_t>((v + a - 1) / a * a);
}
}  // namespace

Built PeBuilder::Build() const {
  // A copy, so the addresses assigned below and the import section never reach the builder, and a
  // second Build starts from the same settings.
  std::vector<Section> secs = Sections;
  const std::uint32_t peOff = 0x80;
  // The signature and file header take 24 bytes, the optional header 224, so the table starts at
  // 0x178.
  const std::uint32_t tableOff = peOff + 24 + 224;
  // The import section is counted before it exists, because the headers' size decides where raw
  // data may start. Three sections need 376 + 120 = 496 bytes, rounded to 512 by the default
  // alignment.
  const std::size_t count = secs.size() + (Imports.empty() ? 0 : 1);
  const std::uint32_t headersSize = AlignUp(tableOff + 40 * count, FileAlignment ? FileAlignment : 1);

  // Virtual addresses first, so the import section can hold RVAs of itself.
  std::uint32_t nextVa = SectionAlignment;
  // nextVa never moves back, even after a section with a lower address of its own. An empty
  // section counts as one byte, so the next one gets a different address.
  for (auto& s : secs) {
    if (s.VirtualAddress == 0) s.VirtualAddress = nextVa;
    std::uint32_t vs = s.VirtualSize ? s.VirtualSize : static_cast<std::uint32_t>(s.Data.size());
    nextVa =
        std::max(nextVa, AlignUp(std::uint64_t{s.VirtualAddress} + std::max<std::uint32_t>(vs, 1), SectionAlignment));
  }

  Built out;
  if (!Imports.empty()) {
    Section idata;
    idata.Name = ".idata";
    idata.Characteristics = 0xC0000040;
    idata.VirtualAddress = nextVa;
    const std::uint32_t va = nextVa;
    // Descriptors, then per DLL: lookup thunks, address thunks, name, hint/name entries.
    std::vector<std::uint8_t>& d = idata.Data;
    d.assign(20 * (Imports.size() + 1), 0);
    for (std::size_t i = 0; i < Imports.size(); ++i) {
      const Import& imp = Imports[i];
      // Appends a zeroed table with one slot more than there are entries; that last slot ends the
      // list. Positions are kept as offsets because d may reallocate as it grows.
      auto thunks = [&](std::vector<std::uint32_t>& pos) {
        pos.clear();
        std::uint32_t at = static_cast<std::uint32_t>(d.size());
        d.resize(d.size() + 4 * (imp.Entries.size() + 1), 0);
        for (std::size_t k = 0; k <= imp.Entries.size(); ++k) pos.push_back(at + 4 * static_cast<std::uint32_t>(k));
        return at;
      };
      std::vector<std::uint32_t> lookupPos, addrPos;
      std::uint32_t lookup = thunks(lookupPos);
      std::uint32_t addr = thunks(addrPos);
      std::uint32_t nameAt = static_cast<std::uint32_t>(d.size());
      d.insert(d.end(), imp.Dll.begin(), imp.Dll.end());
      d.push_back(0);
      if (d.size() % 2) d.push_back(0);
      for (std::size_t k = 0; k < imp.Entries.size(); ++k) {
        const std::string& e = imp.Entries[k];
        std::uint32_t value;
        if (!e.empty() && e[0] == '#') {
          // The top bit marks an import by ordinal: "#23" becomes 0x80000017.
          value = 0x80000000u | static_cast<std::uint32_t>(std::stoul(e.substr(1)));
        } else {
          std::uint32_t at = static_cast<std::uint32_t>(d.size());
          d.push_back(0);
          d.push_back(0);  // hint
          d.insert(d.end(), e.begin(), e.end());
          d.push_back(0);
          if (d.size() % 2) d.push_back(0);
          value = va + at;
        }
        // Both tables hold the same values on disk; the loader later overwrites the address table.
        Put32(d, lookupPos[k], value);
        Put32(d, addrPos[k], value);
      }
      const std::size_t desc = 20 * i;
      Put32(d, desc + 0, imp.UseOriginalFirstThunk ? va + lookup : 0);
      Put32(d, desc + 12, va + nameAt);
      Put32(d, desc + 16, va + addr);
    }
    // Must stay the last section: the import directory and ImportDescriptorsOffset are taken from
    // back().
    secs.push_back(std::move(idata));
  }

  std::vector<std::uint8_t>& b = out.Bytes;
  b.assign(headersSize, 0);
  // MZ header and a short stub.
  b[0] = 'M';
  b[1] = 'Z';
  Put16(b, 2, 0x90);
  Put16(b, 4, 3);
  Put16(b, 8, 4);
  Put16(b, 12, 0xFFFF);
  Put16(b, 16, 0xB8);
  Put16(b, 24, 0x40);
  Put32(b, 60, peOff);
  out.PeOffset = peOff;
  out.SectionTableOffset = tableOff;

  // Raw placement.
  std::uint32_t nextRaw = headersSize;
  std::vector<std::uint32_t> rawPtr(secs.size()), rawSize(secs.size());
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const Section& s = secs[i];
    rawSize[i] =
        s.SizeOfRawData >= 0 ? static_cast<std::uint32_t>(s.SizeOfRawData) : static_cast<std::uint32_t>(s.Data.size());
    rawPtr[i] =
        s.PointerToRawData >= 0 ? static_cast<std::uint32_t>(s.PointerToRawData) : (s.Data.empty() ? 0 : nextRaw);
    // Only automatically placed data moves nextRaw. With headers of 0x200 bytes and 16 bytes of
    // data, the next section starts at 0x400.
    if (s.PointerToRawData < 0 && !s.Data.empty())
      nextRaw = AlignUp(std::uint64_t{nextRaw} + s.Data.size(), FileAlignment ? FileAlignment : 1);
  }
  out.SectionRawOffsets = rawPtr;
  for (std::size_t i = 0; i < secs.size(); ++i) {
    if (secs[i].Data.empty()) continue;
    std::size_t end = std::size_t{rawPtr[i]} + secs[i].Data.size();
    if (b.size() < end) b.resize(end, 0);
    std::copy(secs[i].Data.begin(), secs[i].Data.end(), b.begin() + rawPtr[i]);
  }
  if (b.size() < nextRaw) b.resize(nextRaw, 0);

  // PE header.
  Put32(b, peOff, 0x00004550);
  const std::size_t fh = peOff + 4;
  Put16(b, fh + 0, Machine);
  Put16(b, fh + 2, static_cast<std::uint16_t>(secs.size()));
  Put32(b, fh + 4, TimeDateStamp);
  Put16(b, fh + 16, 224);
  Put16(b, fh + 18, 0x010F);
  const std::size_t oh = fh + 20;
  std::uint32_t sizeOfCode = 0, sizeOfData = 0;
  for (std::size_t i = 0; i < secs.size(); ++i)
    (secs[i].Characteristics & 0x20 ? sizeOfCode : sizeOfData) += rawSize[i];
  Put16(b, oh + 0, 0x010B);
  b[oh + 2] = 6;
  b[oh + 3] = 0x14;
  Put32(b, oh + 4, sizeOfCode);
  Put32(b, oh + 8, sizeOfData);
  // A non-zero EntryPoint counts even when assigned without SetEntry.
  std::uint32_t entry = EntryPointSet || EntryPoint ? EntryPoint : (secs.empty() ? 0 : secs[0].VirtualAddress);
  Put32(b, oh + 16, entry);
  Put32(b, oh + 20, secs.empty() ? 0 : secs[0].VirtualAddress);
  Put32(b, oh + 24, secs.size() > 1 ? secs[1].VirtualAddress : 0);
  Put32(b, oh + 28, ImageBase);
  Put32(b, oh + 32, SectionAlignment);
  Put32(b, oh + 36, FileAlignment);
  Put16(b, oh + 40, 4);
  Put16(b, oh + 48, 4);
  std::uint32_t sizeOfImage = SectionAlignment;
  for (const auto& s : secs)
    sizeOfImage =
        std::max(sizeOfImage,
                 AlignUp(std::uint64_t{s.VirtualAddress} + std::max<std::size_t>(s.Data.size(), 1), SectionAlignment));
  Put32(b, oh + 56, sizeOfImage);
  Put32(b, oh + 60, headersSize);
  Put16(b, oh + 68, 9);  // Windows CE GUI
  Put32(b, oh + 72, 0x10000);
  Put32(b, oh + 76, 0x1000);
  Put32(b, oh + 80, 0x100000);
  Put32(b, oh + 84, 0x1000);
  // Sixteen directory entries of 8 bytes after the first 96 fill the 224 bytes exactly.
  Put32(b, oh + 92, 16);
  if (!Imports.empty()) {
    Put32(b, oh + 96 + 8, secs.back().VirtualAddress);
    Put32(b, oh + 96 + 12, static_cast<std::uint32_t>(20 * (Imports.size() + 1)));
    out.ImportDescriptorsOffset = rawPtr.back();
  }
  // Written after the import entry, so a Directory with index 1 replaces it. Indexes run from 0 to
  // 15.
  for (const Directory& d : Directories) {
    Put32(b, oh + 96 + 8 * d.Index, d.Rva);
    Put32(b, oh + 96 + 8 * d.Index + 4, d.Size);
  }

  // Section table.
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const Section& s = secs[i];
    const std::size_t at = tableOff + 40 * i;
    // Longer names are cut at 8 bytes; shorter ones keep the zeros already in the buffer.
    for (std::size_t k = 0; k < 8 && k < s.Name.size(); ++k) b[at + k] = static_cast<std::uint8_t>(s.Name[k]);
    Put32(b, at + 8, s.VirtualSize ? s.VirtualSize : static_cast<std::uint32_t>(s.Data.size()));
    Put32(b, at + 12, s.VirtualAddress);
    Put32(b, at + 16, rawSize[i]);
    Put32(b, at + 20, rawPtr[i]);
    Put32(b, at + 36, s.Characteristics);
  }
  return out;
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace pebuild
