// The application's icon from the PNG sizes rendered from its SVG, so that no
// image plugin is needed at run time.
#include <QIcon>
#include <QString>

#include "app/Dialogs.h"

// The resources are in a static library: nothing refers to them otherwise.
static void InitResources() { Q_INIT_RESOURCE(resources); }

QIcon ApplicationIcon() {
  InitResources();
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/quenfit-%1.png").arg(size), QSize(size, size));
  return icon;
}
