// The help window: the document from the program's folder, or a report in the
// window when it is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBrowser>
#include <QWidget>
#include <filesystem>

#include "app/Dialogs.h"
#include "platform/ProgramPath.h"
#include "tests/support/TempDir.h"

namespace {

QWidget* HelpWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "frmHelp") return w;
  return nullptr;
}

QString Shown() {
  QWidget* w = HelpWindow();
  if (!w) return {};
  auto* browser = w->findChild<QTextBrowser*>("txtHelp");
  return browser ? browser->toPlainText() : QString();
}

}  // namespace

TEST(HelpWindow, ShowsTheDocumentAndReportsAMissingOne) {
  const std::string doc = plat::ProgramFolder() + "/Quenfit.html";
  ASSERT_TRUE(std::filesystem::exists(doc));
  ShowHelpWindow(nullptr, doc);
  ASSERT_NE(HelpWindow(), nullptr);
  EXPECT_TRUE(HelpWindow()->isVisible());
  EXPECT_TRUE(Shown().contains("Commands and shortcuts"));
  EXPECT_TRUE(Shown().contains("quenfit-cli"));

  TempDir dir;
  const std::string missing = dir.File("Quenfit.html");
  ShowHelpWindow(nullptr, missing);
  EXPECT_TRUE(HelpWindow()->isVisible());
  EXPECT_TRUE(Shown().contains("could not be found")) << Shown().toStdString();
  EXPECT_TRUE(Shown().contains(QString::fromStdString(missing)));
  EXPECT_FALSE(Shown().contains("Commands and shortcuts"));

  // Back to the document once it is there again.
  ShowHelpWindow(nullptr, doc);
  EXPECT_TRUE(Shown().contains("Commands and shortcuts"));
  HelpWindow()->close();
}
