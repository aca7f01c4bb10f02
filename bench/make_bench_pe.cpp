// Writes an ARM PE whose code section holds random words, and the same code
// bytes alone, for tools that read raw binaries.
//   quenfit-make-bench-pe OUT.exe OUT.bin [WORDS] [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/support/PeBuilder.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s OUT.exe OUT.bin [WORDS] [SEED]\n", argv[0]);
    return 2;
  }
  const unsigned long words = argc > 3 ? std::strtoul(argv[3], nullptr, 0) : 4194304ul;
  const unsigned long seed = argc > 4 ? std::strtoul(argv[4], nullptr, 0) : 1ul;
  std::mt19937 rng(static_cast<std::uint32_t>(seed));
  std::vector<std::uint32_t> code(words);
  for (auto& w : code) w = rng();

  pebuild::PeBuilder b;
  b.AddCode(code);
  pebuild::Built pe = b.Build();
  if (!pebuild::WriteBytes(argv[1], pe.Bytes)) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> raw(pe.Bytes.begin() + pe.SectionRawOffsets.at(0),
                                pe.Bytes.begin() + pe.SectionRawOffsets.at(0) + 4 * words);
  if (!pebuild::WriteBytes(argv[2], raw)) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
