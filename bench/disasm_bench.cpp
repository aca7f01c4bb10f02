// The decoder alone, one word per iteration: the time per iteration is the
// time per listed word.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "arm/WordDecoder.h"

namespace {

constexpr std::size_t kWords = 1 << 16;
constexpr std::uint64_t kBase = 0x11000;

// Random words, or random words that some form decodes.
std::vector<std::uint32_t> Words(bool decodedOnly) {
  std::mt19937 rng(7);
  std::vector<std::uint32_t> out;
  char buf[disasm::kMaxRowText];
  const disasm::IWordDecoder& dec = disasm::ClassicDecoder();
  while (out.size() < kWords) {
    std::uint32_t w = rng();
    // Random words rarely hit a form: bias the top 12 bits towards them.
    if (decodedOnly) w = (w & 0x000FFFFFu) | (0xE00u + (rng() % 0x100u)) << 20;
    if (decodedOnly && std::string_view(buf, dec.Decode(w, kBase, buf).Length) == "???") continue;
    out.push_back(w);
  }
  return out;
}

void Run(benchmark::State& state, const std::vector<std::uint32_t>& words) {
  char buf[disasm::kMaxRowText];
  const disasm::IWordDecoder& dec = disasm::ClassicDecoder();
  std::size_t i = 0;
  for (auto _ : state) {
    const disasm::TDecoded d = dec.Decode(words[i], kBase + 4 * i, buf);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(buf);
    i = (i + 1) & (kWords - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_DisassembleRandomWords(benchmark::State& state) {
  static const auto words = Words(false);
  Run(state, words);
}
BENCHMARK(BM_DisassembleRandomWords);

void BM_DisassembleDecodedWords(benchmark::State& state) {
  static const auto words = Words(true);
  Run(state, words);
}
BENCHMARK(BM_DisassembleDecodedWords);

}  // namespace
