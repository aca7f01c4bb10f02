// The program's entry: the application object, the main window and its
// dialogs, then the event loop.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/QtText.h"
#include "base/Branding.h"
#include "platform/DesktopEntry.h"

int main(int argc, char* argv[]) {
  // Answered before any display is needed.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "Usage: quenfit [FILE]\n"
        "Windows CE ARM Disassembler. FILE, when given, is opened at start.\n");
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n%s", brand::kVersionTitle, brand::kLicenceNotice);
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(qtext::Latin(brand::kProgramTitle));
  // Every window and box shows the icon; a desktop finds the menu entry by this id.
  QApplication::setWindowIcon(ApplicationIcon());
  QGuiApplication::setDesktopFileName(qtext::Latin(plat::kApplicationId));

  // Qt has taken its own options out of argv by now.
  const std::string firstArg = argc > 1 ? std::string(argv[1]) : std::string();

  TQtMainWindow window;
  window.RestorePlacement();
  window.show();
  window.StartWhenShown(firstArg);
  return app.exec();
}
