// The analysis the windows show, on one file: the Full ARM Decoding Open
// with it and without, the analysis alone, and each window's rows.
//   quenfit_analysis_windows_bench FILE [RUNS]
// Prints key=value lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "workspace/ConsoleWindow.h"
#include "workspace/MainForm.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The longest time between two event passes, from the Open's start.
struct TGapWindow : TConsoleWindow {
  Clock::time_point Start = Clock::now(), Last = Start;
  double Longest = 0, LongestEnd = 0;  // seconds; when the longest ended, from Start
  void RunPendingEvents() override {
    const auto now = Clock::now();
    const double gap = std::chrono::duration<double>(now - Last).count();
    if (gap > Longest) {
      Longest = gap;
      LongestEnd = std::chrono::duration<double>(now - Start).count();
    }
    Last = now;
  }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: quenfit_analysis_windows_bench FILE [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  TGapWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  frm.SetFullDecoding(true);
  double open = 1e9, analysis = 1e9, strings = 1e9, functions = 1e9, imports = 1e9, filtered = 1e9;
  std::size_t stringRows = 0, functionRows = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    win.Last = win.Start = start;
    frm.Open({.Path = argv[1], .ReadOnly = true, .Silent = true, .FullDecoding = true});  // fill, notes, analysis
    open = std::min(open, Seconds(start));
    win.RunPendingEvents();  // the gap up to the Open's end
    if (frm.Doc().Grid().RowCount() < 2 || !frm.AnalysisReady()) {
      std::fprintf(stderr, "%s: no listing\n", argv[1]);
      return 1;
    }
    start = Clock::now();
    const TImageAnalysis again = AnalyseImage(frm.Image(), frm.Doc().ImageSerial());
    analysis = std::min(analysis, Seconds(start));
    start = Clock::now();
    stringRows = frm.AnalysisRows(TAnalysisList::Strings, "", -1, false).Cells.size();
    strings = std::min(strings, Seconds(start));
    start = Clock::now();
    frm.AnalysisRows(TAnalysisList::Strings, "connect", 4, true);
    filtered = std::min(filtered, Seconds(start));
    start = Clock::now();
    functionRows = frm.AnalysisRows(TAnalysisList::Functions, "", 1, false).Cells.size();
    functions = std::min(functions, Seconds(start));
    start = Clock::now();
    frm.AnalysisRows(TAnalysisList::Imports, "", -1, false);
    imports = std::min(imports, Seconds(start));
  }
  std::printf("rows=%d\n", frm.Doc().Grid().RowCount() - 1);
  {
    // What the analysis keeps besides the texts of its names and strings.
    const TImageAnalysis& a = frm.Analysed();
    double bytes = 0;
    for (const auto* refs : {&a.Branches, &a.Loads, &a.Literals})
      bytes += static_cast<double>(refs->capacity() * sizeof(refs->front()));
    bytes += static_cast<double>(a.Functions.size() * sizeof(TFunction) + a.Strings.size() * sizeof(TImageString));
    std::printf("analysis_bytes_per_row=%.1f\n", bytes / (frm.Doc().Grid().RowCount() - 1));
  }
  std::printf("full_open_with_analysis_s=%.4f\n", open);
  std::printf("analysis_s=%.4f\n", analysis);
  std::printf("longest_event_gap_ms=%.1f\nlongest_gap_ended_at_s=%.3f\n", win.Longest * 1000.0, win.LongestEnd);
  std::printf("analysis_share_of_open_percent=%.1f\n", analysis / open * 100.0);
  std::printf("strings=%zu\nstrings_rows_s=%.4f\nstrings_filtered_sorted_s=%.4f\n", stringRows, strings, filtered);
  std::printf("functions=%zu\nfunctions_rows_sorted_s=%.4f\nimports_rows_s=%.4f\n", functionRows, functions, imports);
  return 0;
}
