// Writes an ARM PE whose code section holds random words, or real code (the
// code sections of the ARM files in a folder, repeated), and the same code
// bytes alone, for tools that read raw binaries.
//   quenfit-make-bench-pe OUT.exe OUT.bin [WORDS] [SEED] [--real DIR] [--base HEX]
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pos;
  std::string realDir;
  std::uint32_t base = 0x00010000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--real" && i + 1 < argc) {
      realDir = argv[++i];
    } else if (a == "--base" && i + 1 < argc) {
      base = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 16));
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() < 2 || pos.size() > 4) {
    std::fprintf(stderr, "usage: %s OUT.exe OUT.bin [WORDS] [SEED] [--real DIR] [--base HEX]\n", argv[0]);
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
  b.AddCode(code);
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
