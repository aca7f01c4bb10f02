/*
 * Turns typed hex into bytes and numbers, maps between file offsets and virtual addresses, and
 * writes raw bytes into the mapped image. Both mappings walk the section table first and fall back
 * to the headers, whose extent is clipped so that the two cannot overlap. A caller that journals a
 * patch runs WordChanges before PatchBytes, since the old words are read from the same view that
 * the write alters. The parsers and WordChanges fill their output only on success.
 */
#include "document/BytePatch.h"

#include <algorithm>

#include "base/TextConv.h"

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view WithoutPrefix(std::string_view text) {
  // A bare "0x" keeps its prefix, so the parsers then refuse it at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  return text;
}

// The bytes of a section in the file: a section may claim more than the file holds.
bool InSection(const TImageSectionHeader& s, std::uint64_t offset) {
  // Subtracting after the lower-bound test cannot wrap, whereas PointerToRawData + SizeOfRawData
  // could pass 32 bits.
  return s.SizeOfRawData != 0 && offset >= s.PointerToRawData && offset - s.PointerToRawData < s.SizeOfRawData;
}

std::uint64_t HeadersSize(const TBinFile& image) {
  // With no PE header the size is 0, so no offset counts as a header byte.
  if (!image.HasPEHeader) return 0;
  std::uint64_t size = image.PEHeader.OptionalHeader.SizeOfHeaders;
  // Never into the first section's bytes.
  for (const auto& s : image.Sections)
    if (s.SizeOfRawData != 0) size = std::min<std::uint64_t>(size, s.PointerToRawData);
  return size;
}

std::string ByteCodeOf(const std::uint8_t* b) {
  char text[8];
  // Bytes go out in file order: 00 00 A0 E1 becomes "0000A0E1".
  for (int k = 0; k < 4; ++k) conv::PutHex(text + 2 * k, b[k], 2);
  return std::string(text, 8);
}
}  // namespace

bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
  text = WithoutPrefix(text);
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    // A space is skipped only between pairs; inside one, as in "9 0", it reaches HexValue and
    // fails the parse.
    if (c == ' ' && high < 0) continue;
    const int v = HexValue(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0 || out.empty()) return false;
  bytes = std::move(out);
  return true;
}

bool ParseHexNumber(std::string_view text, std::uint64_t& value) {
  text = WithoutPrefix(text);
  // Sixteen digits fill 64 bits, so the shifts below lose nothing; leading zeros count towards the
  // limit.
  if (text.empty() || text.size() > 16) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    const int d = HexValue(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  value = v;
  return true;
}

bool AddressToFileOffset(const TBinFile& image, std::uint64_t address, std::uint64_t& offset) {
  const std::uint64_t base = image.ImageBase();
  if (address < base) return false;
  const std::uint64_t rva = address - base;
  for (const auto& s : image.Sections) {
    if (rva < s.VirtualAddress || rva - s.VirtualAddress >= s.SizeOfRawData) continue;
    // With base 10000, VirtualAddress 1000 and PointerToRawData 400 (all hex), address 11010 has
    // rva 1010 and lands at offset 410.
    offset = s.PointerToRawData + (rva - s.VirtualAddress);
    return offset < image.MappedSize();
  }
  // Header bytes are mapped at their own file offset, so the rva serves as the offset unchanged.
  if (rva < HeadersSize(image) && rva < image.MappedSize()) {
    offset = rva;
    return true;
  }
  return false;
}

bool FileOffsetToAddress(const TBinFile& image, std::uint64_t offset, std::uint64_t& address) {
  for (const auto& s : image.Sections) {
    if (!InSection(s, offset)) continue;
    address = std::uint64_t{image.ImageBase()} + s.VirtualAddress + (offset - s.PointerToRawData);
    return true;
  }
  if (offset < HeadersSize(image)) {
    address = std::uint64_t{image.ImageBase()} + offset;
    return true;
  }
  return false;
}

std::string SectionAtOffset(const TBinFile& image, std::uint64_t offset) {
  for (const auto& s : image.Sections) {
    if (!InSection(s, offset)) continue;
    const auto* name = reinterpret_cast<const char*>(s.Name);
    // A name of eight characters has no terminator, so the search stops at the field's end.
    return std::string(name, static_cast<std::size_t>(std::find(name, name + 8, '\0') - name));
  }
  return offset < HeadersSize(image) ? "headers" : "";
}

TPatchResult PatchBytes(TBinFile& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                        const std::vector<std::uint8_t>& expected) {
  if (!image.MappedView || !image.IsWritable()) return TPatchResult::ReadOnly;
  const std::uint64_t size = image.MappedSize();
  // Comparing with size - offset, once offset <= size is known, avoids the overflow that offset +
  // bytes.size() could have.
  if (bytes.empty() || offset > size || bytes.size() > size - offset) return TPatchResult::OutsideCode;
  if (!expected.empty() && expected.size() != bytes.size()) return TPatchResult::FileChanged;
  std::uint8_t* at = image.MappedView + offset;
  // ViewLost is asked last because the comparison itself reads the pages, and a page cut from the
  // file reads as zeros.
  if (!image.StillAsOpened() || (!expected.empty() && !std::equal(expected.begin(), expected.end(), at)) ||
      image.ViewLost())
    return TPatchResult::FileChanged;
  std::copy(bytes.begin(), bytes.end(), at);
  // Asked again because the file may be cut while the copy runs.
  if (image.ViewLost()) return TPatchResult::FileChanged;
  return image.FlushView(at, bytes.size()) ? TPatchResult::Written : TPatchResult::FlushFailed;
}

bool WordChanges(const TBinFile& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                 std::vector<TWordChange>& changes) {
  const std::uint64_t size = image.MappedSize();
  if (!image.MappedView || bytes.empty() || offset > size || bytes.size() > size - offset) return false;
  std::vector<TWordChange> out;
  // Words are aligned by file offset, not by address. Four bytes at 406 (hex) touch the words at
  // 404 and 408: the first takes two bytes in its upper half, the second two in its lower half.
  const std::uint64_t first = offset & ~std::uint64_t{3};
  const std::uint64_t end = offset + bytes.size();
  for (std::uint64_t w = first; w < end; w += 4) {
    TWordChange c;
    // Both ends of the word must map; the second call leaves the last byte's address in c.Address,
    // so the start is looked up again below.
    if (w + 4 > size || !FileOffsetToAddress(image, w, c.Address) || !FileOffsetToAddress(image, w + 3, c.Address))
      return false;
    FileOffsetToAddress(image, w, c.Address);
    std::uint8_t after[4];
    std::copy(image.MappedView + w, image.MappedView + w + 4, after);
    for (std::uint64_t k = 0; k < 4; ++k)
      if (w + k >= offset && w + k < end) after[k] = bytes[static_cast<std::size_t>(w + k - offset)];
    c.Before = ByteCodeOf(image.MappedView + w);
    c.After = ByteCodeOf(after);
    out.push_back(std::move(c));
  }
  changes = std::move(out);
  return true;
}

std::string HexDumpRow(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  std::string row = conv::IntToHex(offset, 8);
  row += "  ";
  for (std::size_t k = 0; k < 16; ++k) {
    if (k == 8) row += ' ';
    if (k < count) {
      char hex[2];
      conv::PutHex(hex, bytes[k], 2);
      row.append(hex, 2);
      row += ' ';
    } else {
      // Blanks as wide as a hex pair and its space keep the text column aligned in a short row.
      row += "   ";
    }
  }
  row += ' ';
  // Count must not exceed 16: this loop, unlike the one above, has no other bound.
  for (std::size_t k = 0; k < count; ++k)
    row += bytes[k] >= 0x20 && bytes[k] < 0x7F ? static_cast<char>(bytes[k]) : '.';
  return row;
}
