// The help window: the document from the program's folder, or a report in the
// window when it is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWidget>
#include <cmath>
#include <filesystem>

#include "app/Dialogs.h"
#include "app/WindowPlacement.h"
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

// The help window opens beside the main window, on the side with more room,
// each time it is shown anew.
TEST(HelpWindow, OpensBesideTheMainWindow) {
  const std::string doc = plat::ProgramFolder() + "/Quenfit.html";
  QWidget main;
  main.setGeometry(10, 10, 300, 200);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  ShowHelpWindow(&main, doc);
  ASSERT_NE(HelpWindow(), nullptr);
  const QRect screen = main.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(HelpWindow()->frameGeometry())) << "pulled back onto the screen";
  HelpWindow()->resize(300, 300);
  HelpWindow()->close();

  struct Case {
    QPoint MainAt;
    bool Right;
  };
  for (const Case& c : {Case{{10, 10}, true}, Case{{screen.right() - 320, 30}, false}}) {
    main.move(c.MainAt);
    QCoreApplication::processEvents();
    ShowHelpWindow(&main, doc);
    const QRect help = HelpWindow()->frameGeometry(), owner = main.frameGeometry();
    if (c.Right)
      EXPECT_EQ(help.left(), owner.right() + 1);
    else
      EXPECT_EQ(help.right(), owner.left() - 1);
    EXPECT_EQ(help.top(), owner.top());
    EXPECT_FALSE(help.intersects(owner));
    // Moved by the user while open: it stays where it was put.
    HelpWindow()->move(help.topLeft() + QPoint(5, 5));
    ShowHelpWindow(&main, doc);
    EXPECT_EQ(HelpWindow()->frameGeometry().topLeft(), help.topLeft() + QPoint(5, 5));
    HelpWindow()->close();
  }
}

// The rule every window beside the main one follows: the side with more room,
// narrowed to that room while it stays readable, else on screen over the owner.
TEST(WindowPlacement, BesideTheOwnerNarrowedToTheRoomOrPulledOnScreen) {
  QWidget owner;
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  const QRect area = owner.screen()->availableGeometry();
  struct Case {
    int OwnerLeft, OwnerWidth, Width, MinWidth;
    bool Right, Beside, Narrowed;
  };
  const int w = area.width();
  const Case cases[] = {
      {area.left(), w / 4, w / 2, 100, true, true, false},             // fits at the right
      {area.right() - w / 4, w / 4, w / 2, 100, false, true, false},   // fits at the left
      {area.left(), w / 2, w * 3 / 4, 100, true, true, true},          // narrowed to the room
      {area.left() + w / 4, w / 2, w / 2, w / 3, true, false, false},  // too little room either side
  };
  for (const Case& c : cases) {
    owner.setGeometry(c.OwnerLeft, area.top() + 20, c.OwnerWidth, 100);
    QCoreApplication::processEvents();
    QWidget window;
    window.resize(c.Width, 120);
    PlaceBeside(&window, &owner, c.MinWidth);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect r = window.frameGeometry(), o = owner.frameGeometry();
    SCOPED_TRACE(testing::Message() << "owner at " << c.OwnerLeft << ", width " << c.Width);
    EXPECT_TRUE(area.contains(r));
    const int frameMargins = o.width() - owner.width();
    EXPECT_EQ(r.width(), c.Narrowed ? area.right() - o.right() : c.Width + frameMargins);
    EXPECT_EQ(r.top(), o.top());
    EXPECT_EQ(!r.intersects(o), c.Beside);
    if (c.Beside) {
      if (c.Right) {
        EXPECT_EQ(r.left(), o.right() + 1);
      } else {
        EXPECT_EQ(r.right(), o.left() - 1);
      }
    }
  }
}

namespace {
// WCAG's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  auto lum = [](const QColor& c) {
    auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
  };
  const double x = lum(a), y = lum(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
}  // namespace

// The warning box and the links as the document shows them, in a light and
// a dark palette.
TEST(HelpWindow, TheDocumentReadsInALightAndADarkPalette) {
  const std::string doc = plat::ProgramFolder() + "/Quenfit.html";
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
  dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Link, QColor(0x00, 0x00, 0xff));  // a light palette's blue
  for (const QPalette& palette : {QApplication::palette(), dark}) {
    ShowHelpWindow(nullptr, doc);
    ASSERT_NE(HelpWindow(), nullptr);
    HelpWindow()->setPalette(palette);
    ShowHelpWindow(nullptr, doc);
    auto* browser = HelpWindow()->findChild<QTextBrowser*>("txtHelp");
    ASSERT_NE(browser, nullptr);
    const QColor page = palette.color(QPalette::Base);
    bool note = false, link = false;
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        const QColor fg =
            f.foreground().style() == Qt::NoBrush ? palette.color(QPalette::Text) : f.foreground().color();
        if (!link && f.isAnchor() && !f.anchorHref().isEmpty()) {
          link = true;
          EXPECT_GT(Contrast(fg, page), 3.0) << fg.name().toStdString() << " on " << page.name().toStdString();
        }
        if (!note && b.text().startsWith("Quenfit changes the file on disk.")) {
          note = true;
          const QBrush bg = b.blockFormat().background();
          const QColor box = bg.style() == Qt::NoBrush ? page : bg.color();
          EXPECT_GT(Contrast(fg, box), 4.5) << fg.name().toStdString() << " on " << box.name().toStdString();
        }
      }
    }
    EXPECT_TRUE(note);
    EXPECT_TRUE(link);
  }
  HelpWindow()->close();
}
