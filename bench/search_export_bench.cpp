// The listing search and the export writer over a listing of 4 million rows:
// a search that finds nothing scans every row, the worst case a user waits for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "listing/Grid.h"
#include "workspace/ConsoleWindow.h"
#include "workspace/ExportForm.h"
#include "workspace/SearchForm.h"

namespace {

// Counts the filled rows alone: the grid gets one row more, and row 0 is left unfilled by the loop
// below.
constexpr int kRows = 4'000'000;

// Built on the first call and kept for the whole run, so the benchmarks share one grid. They call
// it before their timed loops, which keeps the cost of filling it out of the results.
const TDasmGrid& Listing() {
  static std::unique_ptr<TDasmGrid> grid = [] {
    auto g = std::make_unique<TDasmGrid>();
    const char* texts[] = {"MOV R0, R1", "LDR R3, [R2, #0x14]", "BL 00011234", "???", "ADDEQ R0, R0, #0xFF"};
    g->SetRowCount(kRows + 1);
    for (int r = 1; r <= kRows; ++r) {
      const std::uint8_t b[4] = {std::uint8_t(r), std::uint8_t(r >> 8), 0xA0, 0xE1};
      // Rows count from 1 and addresses from 0x11000, so row 1 is 0x11000 and row 3 is 0x11008.
      // The text goes by r % 5: row 1 takes the LDR text, row 5 the MOV text.
      g->SetListingRow(r, 0x11000 + 4ull * (r - 1), b, texts[r % 5]);
      if (r % 1000 == 0) g->SetCell(3, r, "a comment on this row");
    }
    return g;
  }();
  return *grid;
}

void SearchMiss(benchmark::State& state, bool caseSensitive) {
  // The grid itself was not created const, so casting the const away is defined. What a search
  // changes in it stays for the benchmarks that follow.
  TDasmGrid& grid = const_cast<TDasmGrid&>(Listing());
  TConsoleWindow win;
  TfrmSearch search(grid, win);
  // Must occur in no row text and not in the comment either, in any letter case; a hit would end
  // the scan early and the rate below would be wrong.
  search.edtSearch = "push";
  search.cbCaseSens = caseSensitive;
  grid.SetRow(0);
  for (auto _ : state) benchmark::DoNotOptimize(search.FindRow());
  // The library multiplies the count by the iterations and divides by the time: 10 searches in 2
  // seconds give 20 million rows/s.
  state.counters["rows/s"] = benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(SearchMiss, Folded, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchMiss, CaseSensitive, true)->Unit(benchmark::kMillisecond);

void ExportWhole(benchmark::State& state, TExportFormat format) {
  const TDasmGrid& grid = Listing();
  for (auto _ : state) {
    std::FILE* f = std::fopen("/dev/null", "wb");
    // Without a stdio buffer the writer's output goes straight to the device, in the pieces it was
    // written in. This has to come before the first write to the stream.
    std::setvbuf(f, nullptr, _IONBF, 0);
    benchmark::DoNotOptimize(WriteListing(grid, format, 0, kRows, f));
    std::fclose(f);
  }
}
BENCHMARK_CAPTURE(ExportWhole, Text, TExportFormat::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExportWhole, Html, TExportFormat::Html)->Unit(benchmark::kMillisecond);

}  // namespace
