// The hex view over a large file, offscreen: the time of one paint of the
// rows on screen at the start, the middle and the end of the file, and of
// the scroll from the top to the end.
//   quenfit_hex_view_bench FILE
#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <cstdio>

#include "app/HexView.h"
#include "app/MainWindow.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quenfit_hex_view_bench FILE\n");
    return 2;
  }
  QApplication app(argc, argv);
  TQtMainWindow win;
  win.resize(900, 700);
  win.show();
  TfrmMain& frm = win.Frm();
  frm.ReadOnlyOpen = true;  // nothing written beside the file
  frm.SilentOpen = true;
  frm.OpenDialogFileName = argv[1];
  frm.actOpenExecute();
  frm.Execute(actShowHex);
  auto* view = win.findChild<THexView*>("hexView");
  if (!view || !frm.Image().MappedView) return 1;
  using Clock = std::chrono::steady_clock;
  const std::uint64_t size = frm.Image().MappedSize();
  for (std::uint64_t at : {std::uint64_t{0}, size / 2, size - 1}) {
    frm.HexOffset = at;
    const auto t0 = Clock::now();
    view->Refresh();
    view->viewport()->repaint();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("paint at offset %llu: %.2f ms\n", static_cast<unsigned long long>(at), ms);
  }
  const auto t0 = Clock::now();
  view->verticalScrollBar()->setValue(0);
  view->viewport()->repaint();
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  view->viewport()->repaint();
  std::printf("scroll top to end: %.2f ms (%llu bytes)\n",
              std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
              static_cast<unsigned long long>(size));
  return 0;
}
