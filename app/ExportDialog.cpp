// The export dialog over TfrmExport: modal, a tool window. Every control
// writes its field of the logic at once; after each command the widgets show
// the logic's state again (the location label, the range fields).
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Dialogs.h"
#include "app/QtText.h"
#include "workspace/ErrorHandler.h"
#include "workspace/ExportForm.h"

namespace {

// A one-line label for a path: elided in the middle to its width, which the
// text never widens, with the whole text as its tool tip.
class TPathLabel : public QLabel {
 public:
  explicit TPathLabel(QWidget* parent) : QLabel(parent) {
    // Plain text keeps a path with markup characters from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void SetPath(const QString& text) {
    full_ = text;
    setToolTip(text);
    Elide();
  }
  QString FullText() const { return full_; }
  // The width hint is the minimum width, not the text's, so a long path cannot widen the
  // fixed-size dialog.
  QSize sizeHint() const override { return {minimumWidth(), QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // The elided text depends on the width, so it is cut anew from full_ at each resize.
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    Elide();
  }

 private:
  void Elide() {
    const int room = contentsRect().width();
    setText(fontMetrics().horizontalAdvance(full_) <= room ? full_
                                                           : fontMetrics().elidedText(full_, Qt::ElideMiddle, room));
  }
  // The uncut text; QLabel's own text() may hold the elided form, which cannot be widened again.
  QString full_;
};

class TExportDialog : public QDialog {
 public:
  TExportDialog(QWidget* parent, TfrmExport& logic) : QDialog(parent), logic_(logic) {
    setObjectName("frmExport");
    setWindowTitle(QStringLiteral("Export to file"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* group = new QGroupBox(QStringLiteral("Export to file"), this);
    group->setObjectName("grpExport");
    auto* grid = new QGridLayout(group);

    radTextFile_ = new QRadioButton(QStringLiteral("&Text File"), group);
    radTextFile_->setObjectName("radTextFile");
    radHTML_ = new QRadioButton(QStringLiteral("&HTML File"), group);
    radHTML_->setObjectName("radHTML");
    // The group is exclusive, so checking one format unchecks the other.
    auto* formats = new QButtonGroup(this);
    formats->addButton(radTextFile_);
    formats->addButton(radHTML_);
    grid->addWidget(radTextFile_, 0, 0);
    grid->addWidget(radHTML_, 0, 1);

    cbRange_ = new QCheckBox(QStringLiteral("Enter a range to export"), group);
    cbRange_->setObjectName("cbRange");
    grid->addWidget(cbRange_, 1, 0, 1, 2);

    label1_ = new QLabel(QStringLiteral("Start Address"), group);
    label1_->setObjectName("Label1");
    edtStart_ = new QLineEdit(group);
    edtStart_->setObjectName("edtStart");
    label2_ = new QLabel(QStringLiteral("End Address"), group);
    label2_->setObjectName("Label2");
    edtEnd_ = new QLineEdit(group);
    edtEnd_->setObjectName("edtEnd");
    label1_->setBuddy(edtStart_);
    label2_->setBuddy(edtEnd_);
    grid->addWidget(label1_, 2, 0);
    grid->addWidget(label2_, 2, 1);
    grid->addWidget(edtStart_, 3, 0);
    grid->addWidget(edtEnd_, 3, 1);

    lblPath_ = new TPathLabel(group);
    lblPath_->setObjectName("lblPath");
    // Room for a usual path beside the caption, so that only long ones elide.
    const QFontMetrics metrics(lblPath_->font());
    // At least 260 pixels: a caption of 90 and an average character of 7 give 90 + 280 = 370,
    // while smaller fonts may fall back to 260.
    lblPath_->setMinimumWidth(std::max(
        260, metrics.horizontalAdvance(QStringLiteral("Export Location: ")) + 40 * metrics.averageCharWidth()));
    grid->addWidget(lblPath_, 4, 0, 1, 2);

    auto* btnExport = new QPushButton(QStringLiteral("E&xport"), this);
    btnExport->setObjectName("btnExport");
    // Enter presses Export, even from the address fields.
    btnExport->setDefault(true);
    auto* btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    // Otherwise Cancel would become the default button whenever it had the focus.
    btnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnExport);
    buttons->addWidget(btnCancel);

    auto* main = new QVBoxLayout(this);
    main->addWidget(group);
    main->addLayout(buttons);
    // The dialog keeps to its layout's size hint, and the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Fills the widgets from the logic before any handler is connected. This is the refresh below,
    // not QWidget::show(), and does not open the dialog.
    Show();

    // Switching the format toggles both buttons, so both handlers run and the two flags end up
    // opposite.
    connect(radTextFile_, &QRadioButton::toggled, this, [this](bool on) { logic_.radTextFile = on; });
    connect(radHTML_, &QRadioButton::toggled, this, [this](bool on) { logic_.radHTML = on; });
    connect(cbRange_, &QCheckBox::toggled, this, [this](bool on) {
      // Set before cbRangeClick(), so that the logic sees the new state; the refresh in Run() then
      // applies RangeFieldsEnabled.
      logic_.cbRange = on;
      Run([this] { logic_.cbRangeClick(); });
    });
    // Typing only stores the text: no command runs and no refresh follows.
    connect(edtStart_, &QLineEdit::textChanged, this,
            [this](const QString& t) { logic_.edtStart = qtext::ToLatin(t); });
    connect(edtEnd_, &QLineEdit::textChanged, this, [this](const QString& t) { logic_.edtEnd = qtext::ToLatin(t); });
    // The buttons neither accept nor reject the dialog themselves; what follows a click is left to
    // the logic.
    connect(btnExport, &QPushButton::clicked, this, [this] { Run([this] { logic_.btnExportClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Run([this] { logic_.btnCancelClick(); }); });
  }

 protected:
  // The dialog is reused, so the logic's fields may have changed since it was last shown. The
  // widgets are refreshed before it appears.
  void showEvent(QShowEvent* e) override {
    Show();
    QDialog::showEvent(e);
  }

 private:
  template <class F>
  void Run(F&& f) {
    // The refresh comes after the command, since the command may change any field of the logic.
    RunCommand(logic_.Win(), std::forward<F>(f));
    Show();
  }

  // The widgets from the logic's fields; signals stay quiet meanwhile.
  void Show() {
    // Without the blockers, setting cbRange_ would run cbRangeClick() and come back here through
    // Run(). They lift when the function returns.
    const QSignalBlocker b1(radTextFile_), b2(radHTML_), b3(cbRange_), b4(edtStart_), b5(edtEnd_);
    // Qt ignores unchecking the checked button of an exclusive group. Going from text to HTML,
    // this line does nothing and the next one switches both.
    radTextFile_->setChecked(logic_.radTextFile);
    radHTML_->setChecked(logic_.radHTML);
    cbRange_->setChecked(logic_.cbRange);
    // setText() moves the cursor to the end and clears the undo history, so a field that already
    // matches is left alone.
    if (edtStart_->text() != qtext::Latin(logic_.edtStart)) edtStart_->setText(qtext::Latin(logic_.edtStart));
    if (edtEnd_->text() != qtext::Latin(logic_.edtEnd)) edtEnd_->setText(qtext::Latin(logic_.edtEnd));
    // The casts give the list one element type, which the range-based for needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(label1_), static_cast<QWidget*>(label2_), static_cast<QWidget*>(edtStart_),
                       static_cast<QWidget*>(edtEnd_)})
      w->setEnabled(logic_.RangeFieldsEnabled);
    lblPath_->SetPath(qtext::WindowText(logic_.lblPath));  // carries a path
  }

  // Held by reference, so the logic must outlive the dialog.
  TfrmExport& logic_;
  QRadioButton* radTextFile_ = nullptr;
  QRadioButton* radHTML_ = nullptr;
  QCheckBox* cbRange_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLineEdit* edtStart_ = nullptr;
  QLineEdit* edtEnd_ = nullptr;
  TPathLabel* lblPath_ = nullptr;
};

}  // namespace

// A given parent owns the dialog and deletes it; with a null parent that falls to the caller.
QDialog* CreateExportDialog(QWidget* parent, TfrmExport& logic) { return new TExportDialog(parent, logic); }
