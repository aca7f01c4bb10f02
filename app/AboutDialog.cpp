// The About box over TfrmAbout: a fixed dialog, laid out for its font,
// whose two link labels share one hover underline.
#include <QDialog>
#include <QEnterEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/QtText.h"
#include "workspace/About.h"

namespace {

QFrame* Separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// Holds no texts of its own: ShowTexts copies them from logic_ into the labels, and ShowLinks
// copies the one underline flag to both link labels. User actions go to logic_ first, and the
// labels are then brought in line with it. logic_ is kept by reference, so it must outlive the
// dialog.
class TAboutDialog : public QDialog {
 public:
  TAboutDialog(QWidget* parent, TfrmAbout& logic) : QDialog(parent), logic_(logic) {
    setObjectName("frmAbout");
    // Fixed single border: system menu and minimise, no maximise, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    auto* panel = new QFrame(this);
    panel->setObjectName("pnlAbout");
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    // Never smaller than the box has always been; larger when the font asks.
    panel->setMinimumSize(257, 205);

    auto* icon = new QLabel(panel);
    icon->setObjectName("imgIcon");
    icon->setPixmap(ApplicationIcon().pixmap(32, 32));
    icon->setFixedSize(32, 32);

    auto label = [&](const char* name) {
      auto* l = new QLabel(panel);
      l->setObjectName(name);
      l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
      // Plain text keeps QLabel from guessing the format, so a text with tags in it is shown as
      // written.
      l->setTextFormat(Qt::PlainText);
      return l;
    };
    lbl1_ = label("lbl1");
    QFont title = lbl1_->font();
    title.setBold(true);
    // The title grows with the dialog's font: 8 points become 10.
    title.setPointSizeF(title.pointSizeF() * 1.25);
    lbl1_->setFont(title);
    lbl2_ = label("lbl2");
    lbl5_ = label("lbl5");
    lbl6_ = label("lbl6");
    lbl10_ = label("lbl10");
    lbl11_ = label("lbl11");
    lbl12_ = label("lbl12");
    for (QLabel* link : {lbl11_, lbl12_}) {
      QPalette pal = link->palette();
      pal.setColor(QPalette::WindowText, Qt::blue);
      link->setPalette(pal);
      // The labels are plain QLabels without signals for hovering, so the dialog watches their
      // events in eventFilter.
      link->installEventFilter(this);
    }
    // Only this label gets the hand, as only its click is acted on; lbl12_ just takes part in the
    // hover underline.
    lbl11_->setCursor(Qt::PointingHandCursor);

    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(2);
    // The icon in the top left corner; the title lines centred in the box,
    // an icon's width kept free on the right as well.
    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 4, 0, 0);
    titles->setSpacing(2);
    titles->addWidget(lbl1_);
    titles->addWidget(lbl2_);
    top->addLayout(titles, 1);
    // Mirrors the left side, the icon's 32 pixels and the row's spacing of 4, so that the titles
    // are centred in the whole box and not just in the space beside the icon.
    top->addSpacing(32 + 4);
    col->addLayout(top);
    col->addSpacing(4);
    col->addWidget(Separator(panel));
    col->addWidget(Separator(panel));
    col->addSpacing(4);
    col->addWidget(lbl5_);
    col->addWidget(lbl6_);
    col->addSpacing(4);
    col->addWidget(Separator(panel));
    col->addWidget(Separator(panel));
    col->addSpacing(4);
    col->addWidget(lbl10_);
    col->addWidget(lbl11_);
    col->addWidget(lbl12_);
    // Takes up the height left over when the panel's minimum is more than the rows need, so the
    // rows stay together at the top.
    col->addStretch(1);

    btnOk_ = new QPushButton("OK", this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setMinimumSize(75, 25);
    btnOk_->setDefault(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 9);
    outer->setSpacing(9);
    // The box takes the size its contents need and cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(panel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    // The logic hears of the click before the dialog closes, and the underline is brought up to
    // date in between, so a box shown again does not start with an old one.
    connect(btnOk_, &QPushButton::clicked, this, [this] {
      logic_.btnOkClick();
      ShowLinks();
      accept();
    });

    // Filled here already so that the layout has real texts to measure before the box is first
    // shown.
    ShowTexts();
  }

 protected:
  // lbl1 is set by the main window after this box was made.
  void showEvent(QShowEvent* e) override {
    ShowTexts();
    QDialog::showEvent(e);
  }

  // Both labels report to the same lbl11 handlers, since they share one underline state. The
  // filter only observes: each event goes on to the base class, so the labels still handle it
  // themselves.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == lbl11_ || watched == lbl12_) {
      switch (e->type()) {
        case QEvent::Enter:
          logic_.lbl11MouseEnter();
          ShowLinks();
          break;
        case QEvent::Leave:
          logic_.lbl11MouseLeave();
          ShowLinks();
          break;
        case QEvent::MouseButtonRelease: {
          auto* me = static_cast<QMouseEvent*>(e);
          // The label that took the press also gets the release, even when the mouse has moved
          // away. The rectangle test makes letting go outside it no click.
          if (watched == lbl11_ && me->button() == Qt::LeftButton && lbl11_->rect().contains(me->position().toPoint()))
            logic_.lbl11Click();
          break;
        }
        default:
          break;
      }
    }
    return QDialog::eventFilter(watched, e);
  }

 private:
  void ShowTexts() {
    setWindowTitle(qtext::WindowText(logic_.Caption));
    lbl1_->setText(qtext::WindowText(logic_.lbl1));
    lbl2_->setText(qtext::WindowText(logic_.lbl2));
    lbl5_->setText(qtext::WindowText(logic_.lbl5));
    lbl6_->setText(qtext::WindowText(logic_.lbl6));
    lbl10_->setText(qtext::WindowText(logic_.lbl10));
    lbl11_->setText(qtext::WindowText(logic_.lbl11));
    lbl12_->setText(qtext::WindowText(logic_.lbl12));
    ShowLinks();
  }

  void ShowLinks() {
    for (QLabel* link : {lbl11_, lbl12_}) {
      QFont f = link->font();
      // Setting a font makes the label update its geometry, and with it the fixed-size layout, so
      // an unchanged underline is skipped.
      if (f.underline() == logic_.LinksUnderlined) continue;
      f.setUnderline(logic_.LinksUnderlined);
      link->setFont(f);
    }
  }

  TfrmAbout& logic_;
  QLabel* lbl1_ = nullptr;
  QLabel* lbl2_ = nullptr;
  QLabel* lbl5_ = nullptr;
  QLabel* lbl6_ = nullptr;
  QLabel* lbl10_ = nullptr;
  QLabel* lbl11_ = nullptr;
  QLabel* lbl12_ = nullptr;
  QPushButton* btnOk_ = nullptr;
};

}  // namespace

// The parent, if there is one, deletes the dialog; with a null parent that is left to the caller.
QDialog* CreateAboutDialog(QWidget* parent, TfrmAbout& logic) { return new TAboutDialog(parent, logic); }
