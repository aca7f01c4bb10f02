// The About box on screen: its texts and form, the link and the underline
// that both link labels share.
#include <gtest/gtest.h>

#include <QDialog>
#include <QEnterEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/Dialogs.h"
#include "tests/support/FakeWindow.h"
#include "workspace/About.h"

namespace {

struct AboutBox : ::testing::Test {
  FakeWindow Win;
  TfrmAbout Logic{Win};
  std::unique_ptr<QDialog> Dlg;

  void SetUp() override {
    Dlg.reset(CreateAboutDialog(nullptr, Logic));
    Logic.lbl1 = "Quenfit BETA 0.4";  // as the main window sets it when first shown
    Dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dlg.get()));
  }
  QLabel* Label(const char* name) {
    auto* l = Dlg->findChild<QLabel*>(name);
    EXPECT_NE(l, nullptr) << name;
    return l;
  }
  void Send(QLabel* to, QEvent::Type type) {
    if (type == QEvent::Enter) {
      QEnterEvent e(QPointF(2, 2), QPointF(2, 2), to->mapToGlobal(QPointF(2, 2)));
      QCoreApplication::sendEvent(to, &e);
    } else {
      QEvent e(type);
      QCoreApplication::sendEvent(to, &e);
    }
  }
  bool Underlined(const char* name) { return Label(name)->font().underline(); }
};

}  // namespace

// The icon comes from the program's resources in every size the desktop asks
// for, each drawn (not an empty picture).
TEST(ApplicationIcon, HasEverySizeDrawn) {
  const QIcon icon = ApplicationIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    const QImage image = icon.pixmap(size, size).toImage();
    EXPECT_EQ(image.size(), QSize(size, size));
    // The chip's dark blue at its centre's left, where the Q leaves it free.
    const QColor body = image.pixelColor(size * 7 / 32, size / 2);
    EXPECT_LT(body.red(), 40) << size;
    EXPECT_GT(body.blue(), 100) << size;
  }
}

TEST_F(AboutBox, TextsAndForm) {
  EXPECT_EQ(Dlg->windowTitle(), "About Quenfit");
  EXPECT_EQ(Label("lbl1")->text(), "Quenfit BETA 0.4");
  EXPECT_EQ(Label("lbl2")->text(), "Windows CE ARM Disassembler");
  EXPECT_EQ(Label("lbl5")->text().toStdString(), Logic.lbl5);
  EXPECT_EQ(Label("lbl6")->text().toStdString(), Logic.lbl6);
  EXPECT_EQ(Label("lbl10")->text(), "If you find this software useful  ");
  EXPECT_EQ(Label("lbl11")->text(), "PLEASE DONATE");
  EXPECT_EQ(Label("lbl12")->text(), "https://quenfit.example.org/");
  EXPECT_EQ(Label("lbl11")->palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_EQ(Label("lbl12")->palette().color(QPalette::WindowText), QColor(Qt::blue));

  // Fixed, at least 273 by 256, minimise but no maximise.
  EXPECT_GE(Dlg->width(), 273);
  EXPECT_GE(Dlg->height(), 256);
  EXPECT_EQ(Dlg->minimumSize(), Dlg->maximumSize());
  EXPECT_TRUE(Dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(Dlg->windowFlags() & Qt::WindowMaximizeButtonHint);

  auto* panel = Dlg->findChild<QFrame*>("pnlAbout");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->frameShadow(), QFrame::Sunken);
  auto* icon = Label("imgIcon");
  EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(icon->pixmap().toImage(), ApplicationIcon().pixmap(32, 32).toImage());
  EXPECT_EQ(icon->geometry().topLeft().x(), icon->geometry().topLeft().y());  // top left corner

  auto* ok = Dlg->findChild<QPushButton*>("btnOk");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isDefault());
  // Every line fits inside the box.
  for (const char* name : {"lbl1", "lbl2", "lbl5", "lbl6", "lbl10", "lbl11", "lbl12"}) {
    QLabel* l = Label(name);
    EXPECT_GE(l->width(), l->sizeHint().width()) << name;
    EXPECT_TRUE(Dlg->rect().contains(QRect(l->mapTo(Dlg.get(), QPoint(0, 0)), l->size()))) << name;
  }
}

// Larger fonts make a larger box, with every line and the button inside it.
TEST_F(AboutBox, GrowsWithItsFont) {
  for (qreal points : {9.0, 11.0, 14.0}) {
    QFont f = Dlg->font();
    f.setPointSizeF(points);
    Dlg->setFont(f);
    Dlg->adjustSize();
    QApplication::processEvents();
    EXPECT_EQ(Dlg->minimumSize(), Dlg->maximumSize()) << points;
    for (const char* name : {"lbl1", "lbl2", "lbl5", "lbl6", "lbl10", "lbl11", "lbl12"}) {
      QLabel* l = Label(name);
      EXPECT_GE(l->width(), l->sizeHint().width()) << name << " at " << points;
      EXPECT_TRUE(Dlg->rect().contains(QRect(l->mapTo(Dlg.get(), QPoint(0, 0)), l->size())))
          << name << " at " << points;
    }
    auto* ok = Dlg->findChild<QPushButton*>("btnOk");
    EXPECT_TRUE(Dlg->rect().contains(QRect(ok->mapTo(Dlg.get(), QPoint(0, 0)), ok->size()))) << points;
    // The icon's corner keeps clear of the title lines.
    EXPECT_FALSE(Label("imgIcon")->geometry().intersects(Label("lbl1")->geometry())) << points;
  }
}

TEST_F(AboutBox, HoverOnEitherLinkUnderlinesBoth) {
  EXPECT_FALSE(Underlined("lbl11"));
  EXPECT_FALSE(Underlined("lbl12"));
  for (const char* entered : {"lbl11", "lbl12"}) {
    for (const char* left : {"lbl11", "lbl12"}) {
      Send(Label(entered), QEvent::Enter);
      EXPECT_TRUE(Underlined("lbl11")) << entered;
      EXPECT_TRUE(Underlined("lbl12")) << entered;
      Send(Label(left), QEvent::Leave);
      EXPECT_FALSE(Underlined("lbl11")) << left;
      EXPECT_FALSE(Underlined("lbl12")) << left;
    }
  }
  // Other labels do not take part.
  Send(Label("lbl10"), QEvent::Enter);
  EXPECT_FALSE(Underlined("lbl11"));
}

TEST_F(AboutBox, DonateOpensTheWebPageAndTheBoxStays) {
  QTest::mouseClick(Label("lbl12"), Qt::LeftButton);
  EXPECT_TRUE(Win.UrlsOpened.empty());  // the address itself does nothing
  QTest::mouseClick(Label("lbl11"), Qt::LeftButton);
  EXPECT_EQ(Win.UrlsOpened, std::vector<std::string>{"https://quenfit.example.org/"});
  EXPECT_TRUE(Dlg->isVisible());
}

TEST_F(AboutBox, OkClosesWithoutLeavingTheLinksUnderlined) {
  Send(Label("lbl11"), QEvent::Enter);
  QTest::keyClick(Dlg.get(), Qt::Key_Return);  // the default button
  EXPECT_FALSE(Dlg->isVisible());
  EXPECT_EQ(Dlg->result(), QDialog::Accepted);
  EXPECT_FALSE(Underlined("lbl11"));
  EXPECT_FALSE(Underlined("lbl12"));
}
