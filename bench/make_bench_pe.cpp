// Writes an ARM PE whose code section holds random words, or real code (the
// code sections of the ARM files in a folder, repeated), and the same code
// bytes alone, for tools that read raw binaries.
//   quenfit-make-bench-pe OUT.exe OUT.bin [WORDS] [SEED] [--real DIR] [--base HEX]
//                         [--functions] [--thumb-from FILE | --thumb-random]
// --functions: a function table (.pdata) cuts the code into functions of 16
// to 256 words, all ARM. --thumb-from and --thumb-random make it an ARMV4I
// (01C2) file with that table, about every tenth function marked 16-bit and
// filled with Thumb code: the halfwords of FILE's code section, repeated (an
// 01C4 file's Thumb-2 code, say), or random halfwords.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "listing/RowProducer.h"
#include "pe/BinFile.h"
#include "tests/support/PeBuilder.h"

namespace {

// The code words of every ARM file in dir that has a code section, in name order.
std::vector<std::uint32_t> RealCode(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::vector<std::uint32_t> code;
  for (const std::string& name : names) {
    TBinFile f;
    if (!f.OpenFileReadOnly(name) || !f.ReadHeaders() || !f.HasPEHeader) continue;
    if (!f.IsArm() || !f.ReadSections()) continue;
    f.FindCodeSection();
    const TCodeRows rows = ImageCodeRows(f);
    for (std::uint32_t r = 1; r <= rows.Count(); ++r)
      code.push_back(TRowCode(f.MappedView + rows.Layout.Place(r).FilePos, rows.Layout.RowBytes).Word());
  }
  return code;
}

// The code section's bytes of any PE file.
std::vector<std::uint8_t> CodeBytes(const std::string& name) {
  TBinFile f;
  if (!f.OpenFileReadOnly(name) || !f.ReadHeaders() || !f.HasPEHeader || !f.ReadSections()) return {};
  f.FindCodeSection();
  if (f.CodeOffset >= f.MappedSize()) return {};
  const std::size_t n = std::min<std::size_t>(f.CodeSize, f.MappedSize() - f.CodeOffset) & ~std::size_t{1};
  return std::vector<std::uint8_t>(f.MappedView + f.CodeOffset, f.MappedView + f.CodeOffset + n);
}

// Cuts the code into functions and writes their table; the Thumb ones get
// Thumb halfwords (from thumb, repeated; random when it is empty).
std::vector<std::uint8_t> FunctionTable(std::vector<std::uint32_t>& code, std::uint32_t codeAddress, bool withThumb,
                                        const std::vector<std::uint8_t>& thumb, std::mt19937& rng,
                                        std::size_t& thumbWords) {
  std::vector<std::uint8_t> pdata;
  std::size_t at = 0, halfword = 0;
  thumbWords = 0;
  while (at < code.size()) {
    const std::size_t words = std::min<std::size_t>(16 + rng() % 241, code.size() - at);
    const bool isThumb = withThumb && rng() % 10 == 0;
    if (isThumb) {
      for (std::size_t k = 0; k < words; ++k) {
        std::uint32_t w = 0;
        for (int h = 0; h < 2; ++h, ++halfword) {
          const std::uint32_t half = thumb.empty() ? rng() & 0xFFFF
                                                   : thumb[2 * (halfword % (thumb.size() / 2))] |
                                                         thumb[2 * (halfword % (thumb.size() / 2)) + 1] << 8;
          w |= half << (16 * h);
        }
        code[at + k] = w;
      }
      thumbWords += words;
    }
    // Start, then: 32-bit flag (bit 30), the length in instructions (bits 29-8), no prolog.
    const std::uint32_t length = static_cast<std::uint32_t>(isThumb ? 2 * words : words);
    const std::size_t e = pdata.size();
    pebuild::Put32(pdata, e, codeAddress + static_cast<std::uint32_t>(4 * at));
    pebuild::Put32(pdata, e + 4, (isThumb ? 0u : 1u << 30) | length << 8);
    at += words;
  }
  return pdata;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pos;
  std::string realDir, thumbFile;
  std::uint32_t base = 0x00010000;
  bool functions = false, thumbRandom = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--real" && i + 1 < argc) {
      realDir = argv[++i];
    } else if (a == "--functions") {
      functions = true;
    } else if (a == "--thumb-from" && i + 1 < argc) {
      thumbFile = argv[++i];
    } else if (a == "--thumb-random") {
      thumbRandom = true;
    } else if (a == "--base" && i + 1 < argc) {
      base = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 16));
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() < 2 || pos.size() > 4) {
    std::fprintf(stderr,
                 "usage: %s OUT.exe OUT.bin [WORDS] [SEED] [--real DIR] [--base HEX] [--functions] "
                 "[--thumb-from FILE | --thumb-random]\n",
                 argv[0]);
    return 2;
  }
  const unsigned long words = pos.size() > 2 ? std::strtoul(pos[2].c_str(), nullptr, 0) : 4194304ul;
  const unsigned long seed = pos.size() > 3 ? std::strtoul(pos[3].c_str(), nullptr, 0) : 1ul;
  std::vector<std::uint32_t> code(words);
  if (realDir.empty()) {
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    for (auto& w : code) w = rng();
  } else {
    const std::vector<std::uint32_t> real = RealCode(realDir);
    if (real.empty()) {
      std::fprintf(stderr, "%s: no ARM code found\n", realDir.c_str());
      return 1;
    }
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = real[i % real.size()];
  }

  pebuild::PeBuilder b;
  b.ImageBase = base;
  const bool withThumb = thumbRandom || !thumbFile.empty();
  if (functions || withThumb) {
    std::vector<std::uint8_t> thumb;
    if (!thumbFile.empty()) {
      thumb = CodeBytes(thumbFile);
      if (thumb.size() < 2) {
        std::fprintf(stderr, "%s: no code found\n", thumbFile.c_str());
        return 1;
      }
    }
    std::mt19937 rng(static_cast<std::uint32_t>(seed) ^ 0x7468756Du);
    std::size_t thumbWords = 0;
    constexpr std::uint32_t kCodeRva = 0x1000;
    const std::vector<std::uint8_t> pdata = FunctionTable(code, base + kCodeRva, withThumb, thumb, rng, thumbWords);
    if (withThumb) b.Machine = 0x01C2;
    b.AddCode(code);
    b.Sections.back().VirtualAddress = kCodeRva;
    pebuild::Section table;
    table.Name = ".pdata";
    table.Data = pdata;
    table.VirtualAddress = kCodeRva + ((static_cast<std::uint32_t>(4 * code.size()) + 0xFFF) & ~0xFFFu);
    table.Characteristics = 0x40000040;  // initialised data, read
    b.Sections.push_back(table);
    b.Directories.push_back({3, table.VirtualAddress, static_cast<std::uint32_t>(pdata.size())});
    std::fprintf(stderr, "%zu functions, %zu of %zu words Thumb\n", pdata.size() / 8, thumbWords, code.size());
  } else {
    b.AddCode(code);
  }
  pebuild::Built pe = b.Build();
  if (!pebuild::WriteBytes(pos[0], pe.Bytes)) {
    std::perror(pos[0].c_str());
    return 1;
  }
  std::vector<std::uint8_t> raw(pe.Bytes.begin() + pe.SectionRawOffsets.at(0),
                                pe.Bytes.begin() + pe.SectionRawOffsets.at(0) + 4 * words);
  if (!pebuild::WriteBytes(pos[1], raw)) {
    std::perror(pos[1].c_str());
    return 1;
  }
  return 0;
}
