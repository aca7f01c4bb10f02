// The window's Open of a large ARM file under the offscreen platform: time
// from the start of Open to the point where the "Disassembly Complete" box
// would show, the longest gap between two event passes, and the peak
// resident memory above the empty window's.
//   quenfit_gui_open_bench FILE.exe [--full]     (--full: with Full ARM Decoding)
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/MainWindow.h"

namespace {
using Clock = std::chrono::steady_clock;

long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.rfind(k, 0) == 0) return std::strtol(line.c_str() + k.size(), nullptr, 10);
  return -1;
}

class TTimedWindow : public TQtMainWindow {
 public:
  Clock::time_point Start, LastPass, BoxAt;
  double MaxGapMs = 0;
  double MaxFillGapMs = 0;           // the gaps after the first pass: the fill's alone
  double PassMs = 0, MaxPassMs = 0;  // time spent in the event passes themselves
  int Passes = 0;
  bool BoxShown = false;
  std::string FileToOpen;

  void RunPendingEvents() override {
    Mark();
    const auto start = Clock::now();
    TQtMainWindow::RunPendingEvents();
    LastPass = Clock::now();  // the next gap counts fill work only
    const double ms = std::chrono::duration<double, std::milli>(LastPass - start).count();
    PassMs += ms;
    if (ms > MaxPassMs) MaxPassMs = ms;
  }
  // Counted, not shown.
  void ShowMessage(const std::string&, const std::string& text, TMsgIcon) override {
    if (text == "Disassembly Complete") {
      BoxAt = Clock::now();
      BoxShown = true;
    }
  }
  bool AskOpenFile(std::string& fileName) override {
    fileName = FileToOpen;
    return true;
  }
  void ShowError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
  void RowCountChanged() override {
    auto t = Clock::now();
    TQtMainWindow::RowCountChanged();
    if (std::getenv("QUENFIT_BENCH_GAPS"))
      std::fprintf(stderr, "row count at %.1f ms, took %.1f ms\n",
                   std::chrono::duration<double, std::milli>(t - Start).count(),
                   std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  void Mark() {
    auto now = Clock::now();
    double gap = std::chrono::duration<double, std::milli>(now - LastPass).count();
    if (gap > MaxGapMs) MaxGapMs = gap;
    if (Passes > 0 && gap > MaxFillGapMs) MaxFillGapMs = gap;
    if (std::getenv("QUENFIT_BENCH_GAPS")) std::fprintf(stderr, "pass %d after %.1f ms\n", Passes, gap);
    ++Passes;
  }
};
}  // namespace

int main(int argc, char** argv) {
  const bool full = argc == 3 && std::string(argv[2]) == "--full";
  if (argc != 2 && !full) {
    std::fprintf(stderr, "usage: %s FILE.exe [--full]\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TTimedWindow win;
  win.resize(1024, 700);
  win.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // resets the peak resident size to the current one
  }
  const long emptyKb = StatusKb("VmRSS");
  win.Frm().SetFullDecoding(full);  // not the stored choice: the run says which
  win.FileToOpen = argv[1];
  win.Start = win.LastPass = Clock::now();
  win.Frm().Execute(actOpen);
  const long peakKb = StatusKb("VmHWM");
  if (!win.BoxShown) {
    std::fprintf(stderr, "the listing was not completed\n");
    return 1;
  }
  const int rows = win.Frm().Doc().Grid().RowCount() - 1;
  const double openMs = std::chrono::duration<double, std::milli>(win.BoxAt - win.Start).count();
  std::printf("gui_open_rows=%d\n", rows);
  std::printf("gui_open_s=%.3f\n", openMs / 1000.0);
  std::printf("gui_max_event_gap_ms=%.1f\n", win.MaxGapMs);
  std::printf("gui_max_fill_gap_ms=%.1f\n", win.MaxFillGapMs);
  std::printf("gui_event_passes=%d\n", win.Passes);
  std::printf("gui_pass_total_ms=%.1f\n", win.PassMs);
  std::printf("gui_max_pass_ms=%.1f\n", win.MaxPassMs);
  std::printf("gui_empty_rss_kb=%ld\n", emptyKb);
  std::printf("gui_peak_rss_kb=%ld\n", peakKb);
  std::printf("gui_bytes_per_row=%.1f\n", rows ? (peakKb - emptyKb) * 1024.0 / rows : 0.0);
  return 0;
}
