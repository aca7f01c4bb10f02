// The help system: one window of the program that shows the help document
// and reports in itself when the document is missing.
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "app/Dialogs.h"
#include "app/QtText.h"
#include "app/WindowPlacement.h"

namespace {

QColor Mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(float(a.redF() * (1 - share) + b.redF() * share),
                          float(a.greenF() * (1 - share) + b.greenF() * share),
                          float(a.blueF() * (1 - share) + b.blueF() * share));
}

}  // namespace

// The document's colours from the palette: its boxes a shade off the page,
// in the page's text colour, and links in the palette's link colour, so it
// reads in a light and a dark palette alike.
QString HelpStyleSheet(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
  const bool dark = base.lightnessF() < 0.5;
  QColor link = palette.color(QPalette::Link);
  // A link colour made for a light page stays readable on a dark one.
  if (dark && link.lightnessF() < 0.55) link = QColor::fromHslF(link.hslHueF(), link.hslSaturationF(), 0.7f);
  const QColor shade = Mix(base, text, 0.10);
  const QColor note = Mix(base, QColor(0xE0, 0xB0, 0x00), dark ? 0.22 : 0.14);
  const QColor rule = Mix(base, text, 0.45);
  return QStringLiteral(
             "body { color: %1; background: %2; }"
             "th { background: %3; color: %1; }"
             "pre { background: %3; color: %1; }"
             ".note { background: %4; color: %1; border: 1px solid %5; }"
             "a { color: %6; }")
      .arg(text.name(), base.name(), shade.name(), note.name(), rule.name(), link.name());
}

namespace {

class THelpWindow : public QWidget {
 public:
  explicit THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("frmHelp");
    setWindowTitle("Quenfit Help");
    resize(680, 560);

    auto* back = new QPushButton("&Back", this);
    back->setObjectName("btnBack");
    auto* forward = new QPushButton("&Forward", this);
    forward->setObjectName("btnForward");
    auto* contents = new QPushButton("&Contents", this);
    contents->setObjectName("btnContents");
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("txtHelp");
    browser_->setOpenExternalLinks(true);
    browser_->document()->setDefaultStyleSheet(HelpStyleSheet(browser_->palette()));
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(contents, &QPushButton::clicked, browser_, &QTextBrowser::home);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    back->setEnabled(false);
    forward->setEnabled(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(contents);
    bar->addWidget(back);
    bar->addWidget(forward);
    bar->addStretch(1);
    auto* col = new QVBoxLayout(this);
    col->addLayout(bar);
    col->addWidget(browser_, 1);
  }

  void ShowDocument(const QString& path) {
    browser_->clearHistory();
    QFileInfo info(path);
    QFile file(path);
    if (!info.isFile()) {
      ShowProblem(path, "could not be found");
    } else if (!file.open(QIODevice::ReadOnly)) {
      ShowProblem(path, "could not be read");
    } else {
      file.close();
      // As a source, so links within the document and Contents work.
      const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
      if (browser_->source() == url)
        browser_->reload();  // the same document again: pick up a newer copy
      else
        browser_->setSource(url);
    }
  }

 protected:
  // A new palette (the desktop switched to a dark one): the document again
  // in its colours.
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || !browser_) return;
    // The window's own: its children take it over only after this event.
    const QString css = HelpStyleSheet(palette());
    if (browser_->document()->defaultStyleSheet() == css) return;
    browser_->document()->setDefaultStyleSheet(css);
    if (!browser_->source().isEmpty()) browser_->reload();
  }

 private:
  void ShowProblem(const QString& path, const char* what) {
    browser_->setSource(QUrl());
    browser_->setHtml(QString("<h2>Help is not available</h2><p>The help document <b>%1</b> %2.</p>"
                              "<p>It is installed beside the program; installing Quenfit again puts it back.</p>")
                          .arg(path.toHtmlEscaped(), qtext::Latin(what)));
  }

  QTextBrowser* browser_ = nullptr;
};

QPointer<THelpWindow> gHelpWindow;
// Narrower than this, the document's tables and examples are hard to read.
constexpr int kHelpMinWidth = 480;

}  // namespace

void ShowHelpWindow(QWidget* parent, const std::string& path) {
  if (!gHelpWindow || gHelpWindow->parentWidget() != parent) {
    delete gHelpWindow.data();
    gHelpWindow = new THelpWindow(parent);
  }
  gHelpWindow->ShowDocument(qtext::ToPath(path));
  // Once per showing: where the user put a visible window is the user's.
  const bool place = parent && !gHelpWindow->isVisible();
  const QSize frame = gHelpWindow->frameGeometry().size();
  if (place) PlaceBeside(gHelpWindow, parent->window(), kHelpMinWidth);
  gHelpWindow->show();
  if (place && gHelpWindow->frameGeometry().size() != frame) PlaceBeside(gHelpWindow, parent->window(), kHelpMinWidth);
  gHelpWindow->raise();
  gHelpWindow->activateWindow();
}
