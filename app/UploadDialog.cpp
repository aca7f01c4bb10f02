// The upload's progress dialog: the bytes the device took of the file's size
// and a Cancel button, shown modal while the upload's thread works, so the
// main window goes on painting and answering.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/MainWindow.h"
#include "app/QtText.h"
#include "device/UploadJob.h"

namespace {

// Escape and the title bar's close button cancel, as the button does: the
// dialog ends only with the upload.
class TUploadDialog : public QDialog {
 public:
  TUploadDialog(QWidget* parent, TUploadJob& job) : QDialog(parent), job_(job) {}
  void reject() override { Cancel(); }
  void Cancel() {
    job_.Cancel();
    if (cancel_) cancel_->setEnabled(false);
  }
  QPushButton* cancel_ = nullptr;

 private:
  TUploadJob& job_;
};

QString ProgressText(const TUploadStatus& s) {
  if (!s.Connected) return QStringLiteral("Connecting to the CE device...");
  QString text = QStringLiteral("Sent %1 of %2 bytes").arg(s.Written).arg(s.Total);
  if (s.Cancelling) text += QStringLiteral(" - cancelling...");
  return text;
}

int PerMille(const TUploadStatus& s) {
  if (s.Total == 0) return s.Connected ? 1000 : 0;
  return static_cast<int>(std::min<std::uint64_t>(s.Written, s.Total) * 1000 / s.Total);
}

}  // namespace

void TQtMainWindow::ShowUpload(TUploadJob& job) {
  TUploadDialog dlg(this, job);
  dlg.setObjectName(QStringLiteral("uploadDialog"));
  dlg.setWindowTitle(qtext::WindowText(frm_.Action(actUpload).Caption));
  auto* label = new QLabel(ProgressText(job.Status()), &dlg);
  label->setObjectName(QStringLiteral("uploadProgress"));
  label->setMinimumWidth(320);
  auto* bar = new QProgressBar(&dlg);
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
  cancel->setObjectName(QStringLiteral("uploadCancel"));
  dlg.cancel_ = cancel;
  QObject::connect(cancel, &QPushButton::clicked, &dlg, [&dlg] { dlg.Cancel(); });
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(label);
  layout->addWidget(bar);
  layout->addWidget(cancel, 0, Qt::AlignRight);

  // The job is asked between events: Wait(0) also gives up a device that
  // stopped answering.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
    const bool finished = job.Wait(std::chrono::milliseconds(0));
    const TUploadStatus s = job.Status();
    label->setText(ProgressText(s));
    bar->setValue(PerMille(s));
    if (finished) dlg.done(QDialog::Accepted);
  });
  poll.start(50);
  if (!job.Wait(std::chrono::milliseconds(0))) dlg.exec();
}
