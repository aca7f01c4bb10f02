// The decoder alone, one word per iteration: the time per iteration is the
// time per listed word.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "disassembler/Disasm.h"
#include "disassembler/TextConv.h"

namespace {

constexpr std::size_t kWords = 1 << 16;

std::string ByteCode(std::uint32_t word) {
  std::string s(8, '0');
  for (int k = 0; k < 4; ++k) conv::PutHex(s.data() + 2 * k, (word >> (8 * k)) & 0xFF, 2);
  return s;
}

// Byte-code texts of random words, or of random words that some form decodes.
std::vector<std::string> Texts(bool decodedOnly) {
  std::mt19937 rng(7);
  std::vector<std::string> out;
  char buf[disasm::kMaxDisasmText];
  while (out.size() < kWords) {
    std::uint32_t w = rng();
    // Random words rarely hit a form: bias the top 12 bits towards them.
    if (decodedOnly) w = (w & 0x000FFFFFu) | (0xE00u + (rng() % 0x100u)) << 20;
    std::string t = ByteCode(w);
    if (decodedOnly && std::string_view(buf, disasm::DisassembleWordTo(t, "00011000", buf)) == "???") continue;
    out.push_back(std::move(t));
  }
  return out;
}

void Run(benchmark::State& state, const std::vector<std::string>& texts) {
  char buf[disasm::kMaxDisasmText];
  std::size_t i = 0;
  for (auto _ : state) {
    std::size_t n = disasm::DisassembleWordTo(texts[i], "00011000", buf);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    i = (i + 1) & (kWords - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_DisassembleRandomWords(benchmark::State& state) {
  static const auto texts = Texts(false);
  Run(state, texts);
}
BENCHMARK(BM_DisassembleRandomWords);

void BM_DisassembleDecodedWords(benchmark::State& state) {
  static const auto texts = Texts(true);
  Run(state, texts);
}
BENCHMARK(BM_DisassembleDecodedWords);

// What the listing fill does per word around the decoder: the two texts from
// the bytes, then the decode.
void BM_FillStepRandomWords(benchmark::State& state) {
  std::mt19937 rng(11);
  std::vector<std::uint8_t> bytes(4 * kWords);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  char offset[16], code[8], buf[disasm::kMaxDisasmText];
  std::size_t i = 0;
  for (auto _ : state) {
    conv::PutHex(offset, 0x11000u + 4 * i, 8);
    for (int k = 0; k < 4; ++k) conv::PutHex(code + 2 * k, bytes[4 * i + k], 2);
    std::size_t n = disasm::DisassembleWordTo(std::string_view(code, 8), std::string_view(offset, 8), buf);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    i = (i + 1) & (kWords - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FillStepRandomWords);

}  // namespace
