// A search that finds nothing over the listing of a file, in both case modes,
// and the same listing exported as text for grep to scan in the same run.
//   quenfit_search_miss_bench FILE.exe NEEDLE OUT.txt [RUNS]
// Prints key=value lines for bench/listing_bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "workspace/ConsoleWindow.h"
#include "workspace/ExportForm.h"
#include "workspace/MainForm.h"
#include "workspace/SearchForm.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: quenfit_search_miss_bench FILE.exe NEEDLE OUT.txt [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  TConsoleWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  frm.Open({.Path = argv[1], .ReadOnly = true, .Silent = true});
  const int rows = frm.Doc().Grid().RowCount() - 1;
  if (rows < 1) {
    std::fprintf(stderr, "%s: no listing\n", argv[1]);
    return 1;
  }
  std::FILE* f = std::fopen(argv[3], "wb");
  if (!f || !WriteListing(frm.Doc().Grid(), TExportFormat::Text, 0, rows, f) || std::fclose(f) != 0) {
    std::perror(argv[3]);
    return 1;
  }

  TfrmSearch search(frm.Doc().Grid(), win);
  search.edtSearch = argv[2];
  using Clock = std::chrono::steady_clock;
  auto best = [&](bool caseSensitive) {
    search.cbCaseSens = caseSensitive;
    double bestS = 1e9;
    for (int i = 0; i < runs; ++i) {
      frm.Doc().Grid().SetRow(0);
      const auto start = Clock::now();
      const int hit = search.FindRow();
      bestS = std::min(bestS, std::chrono::duration<double>(Clock::now() - start).count());
      if (hit >= 0) {
        std::fprintf(stderr, "'%s' found at row %d: not a miss\n", argv[2], hit);
        std::exit(1);
      }
    }
    return bestS;
  };
  // Alternated, so neither mode gets a warmer machine.
  double folded = 1e9, exact = 1e9;
  for (int round = 0; round < 2; ++round) {
    folded = std::min(folded, best(false));
    exact = std::min(exact, best(true));
  }
  std::printf("search_rows=%d\n", rows);
  std::printf("search_miss_folded_s=%.4f\n", folded);
  std::printf("search_miss_exact_s=%.4f\n", exact);
  return 0;
}
