// Takes the help document's pictures: the main window in its three views and
// each dialog and prompt, on a copy of the sample, as a user sees them.
// Usage: quenfit-screenshots OUT_FOLDER SAMPLE.exe [THUMB.exe]
// (THUMB.exe: a program with Thumb code, shown in the full listing too)
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <tuple>

#include "app/Dialogs.h"
#include "app/MainWindow.h"

namespace {

QString gOut;
int gSaved = 0;

void Save(QWidget* w, const QString& name) {
  QCoreApplication::processEvents();
  const QString path = gOut + "/" + name + ".png";
  if (!w->grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return;
  }
  std::printf("%s\n", qPrintable(path));
  std::fflush(stdout);
  ++gSaved;
}

// Runs trigger, which opens a modal window; once it is up and laid out, saves
// its picture (unless name is empty) and hands it to then (which closes it; by
// default Escape). A trigger that only leads to the window later (from an
// event) is "deferred".
void ShotOfModal(const QString& name, const std::function<void()>& trigger,
                 const std::function<void(QWidget*)>& then = {}, bool deferred = false) {
  QWidget* before = QApplication::activeModalWidget();
  QPointer<QTimer> poll = new QTimer;
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == before || !w->isVisible() || !poll->isActive()) return;
    poll->stop();
    poll->deleteLater();
    QTimer::singleShot(150, w, [=] {
      if (!name.isEmpty()) Save(w, name);
      if (then)
        then(w);
      else
        QMetaObject::invokeMethod(w, "reject");
    });
  });
  poll->start();
  trigger();
  if (!deferred && poll && poll->isActive()) {  // the command ended without the window
    std::fprintf(stderr, "no window for %s\n", qPrintable(name));
    poll->stop();
    poll->deleteLater();
  }
}

QWidget* TopLevel(const char* objectName) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(objectName)) return w;
  return nullptr;
}

void Run(TQtMainWindow& win, const QString& sample) {
  auto trigger = [&win](int action) { win.Action(action)->trigger(); };
  win.Frm().FormShow(QFile::encodeName(sample).toStdString());
  win.DasmView()->selectRow(6);
  Save(&win, "main-window");
  trigger(actShowHeaders);
  Save(&win, "headers-view");
  // Down at the data directories, whose names are the longest.
  QAbstractItemModel* headers = win.HeadersView()->model();
  for (int r = 0; r < headers->rowCount(); ++r)
    if (headers->index(r, 0).data().toString() == QLatin1String("Export_Table_Address")) {
      win.HeadersView()->scrollTo(headers->index(r, 0), QAbstractItemView::PositionAtTop);
      break;
    }
  Save(&win, "headers-directories");
  trigger(actShowSections);
  Save(&win, "sections-view");
  trigger(actShowDasm);

  ShotOfModal(
      "goto-prompt", [&] { trigger(actGoToAddress); },
      [](QWidget* prompt) {
        // A malformed address, for the error box.
        if (auto* edit = prompt->findChild<QLineEdit*>()) edit->setText("11O14");
        ShotOfModal(
            "error-box", [prompt] { QMetaObject::invokeMethod(prompt, "accept"); }, {}, true);
      });
  ShotOfModal("assemble-prompt", [&] { trigger(actAssembleCMD); });
  ShotOfModal("upload-prompt", [&] { trigger(actUpload); });
  // A text export first, so that the HTML prompt below has a name to offer.
  ShotOfModal(
      "", [&] { trigger(actExport); },
      [](QWidget* dlg) {
        if (auto* text = dlg->findChild<QRadioButton*>("radTextFile")) text->setChecked(true);
        auto* exportButton = dlg->findChild<QPushButton*>("btnExport");
        ShotOfModal(
            "", [exportButton] { exportButton->click(); },
            [](QWidget* save) {
              auto* files = qobject_cast<QFileDialog*>(save);
              if (auto* name = files->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(QStringLiteral("sample.txt"));
              ShotOfModal(
                  "", [files] { static_cast<QDialog*>(files)->done(QDialog::Accepted); }, {}, true);  // "completed" box
            });
      });
  ShotOfModal(
      "export-dialog", [&] { trigger(actExport); },
      [](QWidget* dlg) {
        if (auto* html = dlg->findChild<QRadioButton*>("radHTML")) html->setChecked(true);
        auto* exportButton = dlg->findChild<QPushButton*>("btnExport");
        ShotOfModal("export-save-dialog", [exportButton] { exportButton->click(); });
        QMetaObject::invokeMethod(dlg, "reject");
      });
  ShotOfModal("about-box", [&] { trigger(actAbout); });

  trigger(actSearch);
  if (QWidget* search = TopLevel("frmSearch")) {
    Save(search, "search-dialog");
    search->hide();
  }
  trigger(actHelp);
  if (QWidget* help = TopLevel("frmHelp")) {
    help->resize(640, 480);
    Save(help, "help-window");
    help->close();
  }
  // The references to the first row (the loop's branch back to it).
  win.DasmView()->selectRow(0);
  trigger(actReferences);
  if (QWidget* refs = TopLevel("frmReferences")) {
    Save(refs, "references-window");
    refs->hide();
  }
  // A patch of the copy, for the journal's window.
  ShotOfModal(
      "", [&] { trigger(actAssembleCMD); },
      [](QWidget* prompt) {
        if (auto* edit = prompt->findChild<QLineEdit*>()) edit->setText("MOV   R0, #2");
        QMetaObject::invokeMethod(prompt, "accept");
      });
  trigger(actPatches);
  if (QWidget* patches = TopLevel("frmPatches")) {
    Save(patches, "patches-window");
    patches->hide();
  }
  // The analysis windows, and a function's first row in the full listing.
  for (const auto& [action, name, file] : {std::tuple{actFunctions, "frmFunctions", "functions-window"},
                                           std::tuple{actStrings, "frmStrings", "strings-window"},
                                           std::tuple{actImports, "frmImports", "imports-window"}}) {
    trigger(action);
    if (QWidget* list = TopLevel(name)) {
      Save(list, file);
      list->hide();
    }
  }
  trigger(actFullDecoding);
  win.DasmView()->selectRow(19);
  Save(&win, "function-start");
  trigger(actFullDecoding);
  // Last: a cancelled Open leaves the file actions disabled.
  ShotOfModal("open-dialog", [&] { trigger(actOpen); });
}

}  // namespace

// The full listing of a program with Thumb code, its first rows.
void RunThumb(TQtMainWindow& win, const QString& program) {
  if (!win.Action(actFullDecoding)->isChecked()) win.Action(actFullDecoding)->trigger();
  win.Frm().Open({.Path = QFile::encodeName(program).toStdString(), .Silent = true, .FullDecoding = true});
  win.DasmView()->selectRow(3);
  Save(&win, "thumb-listing");
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "Usage: quenfit-screenshots OUT_FOLDER SAMPLE.exe [THUMB.exe]\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quenfit");
  QApplication::setWindowIcon(ApplicationIcon());
  gOut = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOut);

  // Open writes a backup beside the file and the upload its settings: folders
  // of our own for both, the settings apart, so the file dialogs show only
  // what a user's folder would hold.
  QTemporaryDir work, config;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  const QString sample = work.path() + "/sample.exe";
  if (!QFile::copy(QString::fromLocal8Bit(argv[2]), sample)) {
    std::fprintf(stderr, "cannot copy %s\n", argv[2]);
    return 1;
  }
  gOut = QDir(gOut).absolutePath();
  QDir::setCurrent(work.path());  // what the file dialogs show

  TQtMainWindow win;
  win.resize(760, 560);
  win.show();
  QString thumb;
  if (argc == 4) {
    thumb = work.path() + "/" + QFileInfo(QString::fromLocal8Bit(argv[3])).fileName();
    if (!QFile::copy(QString::fromLocal8Bit(argv[3]), thumb)) {
      std::fprintf(stderr, "cannot copy %s\n", argv[3]);
      return 1;
    }
  }
  QTimer::singleShot(0, &win, [&] {
    Run(win, sample);
    if (!thumb.isEmpty()) RunThumb(win, thumb);
    app.quit();
  });
  app.exec();
  return gSaved == 0 ? 1 : 0;
}
