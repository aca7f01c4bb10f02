// The help system: one window of the program that shows the help document
// and reports in itself when the document is missing.
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "app/Dialogs.h"
#include "app/QtText.h"
#include "app/WindowPlacement.h"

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
