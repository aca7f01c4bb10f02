// The listing fill of a file with and without the target index, best of
// several runs each, and what the index holds afterwards.
//   quenfit_fill_index_bench FILE [RUNS]
// Prints key=value lines for bench/listing_bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "workspace/ConsoleWindow.h"
#include "workspace/MainForm.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: quenfit_fill_index_bench FILE [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  TConsoleWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  frm.Open({.Path = argv[1], .ReadOnly = true, .Silent = true});
  if (frm.Doc().Grid().RowCount() < 2) {
    std::fprintf(stderr, "%s: no listing\n", argv[1]);
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  auto best = [&](bool index) {
    double bestS = 1e9;
    frm.Doc().SetIndexTargets(index);
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      frm.Doc().FillListing(/*silentOpen=*/true);  // no closing box
      bestS = std::min(bestS, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return bestS;
  };
  // Alternated, so neither gets a warmer machine.
  double without = 1e9, with = 1e9;
  for (int round = 0; round < 2; ++round) {
    without = std::min(without, best(false));
    with = std::min(with, best(true));
  }
  const auto start = Clock::now();
  const std::size_t firstQuery = frm.Doc().RowsReferring(1).size();
  const double queryS = std::chrono::duration<double>(Clock::now() - start).count();

  const double rows = frm.Doc().Grid().RowCount() - 1;
  const double entries = static_cast<double>(frm.Doc().Targets().Size());
  std::printf("fill_rows=%.0f\n", rows);
  std::printf("fill_without_index_s=%.4f\n", without);
  std::printf("fill_with_index_s=%.4f\n", with);
  std::printf("fill_index_added_percent=%.1f\n", (with - without) / without * 100.0);
  std::printf("index_rows_with_target=%.0f\n", entries);
  std::printf("index_bytes_per_target_row=%.2f\n", entries > 0 ? frm.Doc().Targets().StorageBytes() / entries : 0.0);
  std::printf("index_first_query_s=%.4f (%zu rows)\n", queryS, firstQuery);
  return 0;
}
