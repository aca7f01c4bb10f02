// The search dialog over TfrmSearch: modeless, a tool window. Every control
// writes its field of the logic at once, because Search Next reads them while
// the dialog is hidden.
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/QtText.h"
#include "workspace/ErrorHandler.h"
#include "workspace/SearchForm.h"

namespace {

// The constructor loads the controls from logic_, and from then on edits flow from the controls to
// logic_; nothing in this class copies a later change of those fields back. logic_ is a reference,
// so the TfrmSearch must outlive the dialog.
class TSearchDialog : public QDialog {
 public:
  TSearchDialog(QWidget* parent, TfrmSearch& logic) : QDialog(parent), logic_(logic) {
    setObjectName("frmSearch");
    setWindowTitle(QStringLiteral("Search"));
    // CustomizeWindowHint turns off the default title bar hints, which leaves just the title and
    // the close button named here.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);

    auto* group = new QGroupBox(QStringLiteral("Search Disassembly"), this);
    group->setObjectName("grpSearch");
    auto* grid = new QGridLayout(group);

    auto* label = new QLabel(QStringLiteral("Search for:"), group);
    label->setObjectName("lblSearch");
    edtSearch_ = new QLineEdit(group);
    edtSearch_->setObjectName("edtSearch");
    label->setBuddy(edtSearch_);
    grid->addWidget(label, 0, 0);
    grid->addWidget(edtSearch_, 0, 1, 1, 2);

    // The box is set before its signal is connected, so loading writes nothing back. The slot
    // holds its own copy of the pointer into logic_, as the locals of this call are gone by the
    // time the user clicks.
    auto box = [&](const char* name, const char* caption, bool& field, int row, int col) {
      auto* cb = new QCheckBox(qtext::Latin(caption), group);
      cb->setObjectName(name);
      cb->setChecked(field);
      bool* f = &field;
      connect(cb, &QCheckBox::toggled, this, [f](bool on) { *f = on; });
      grid->addWidget(cb, row, col);
      return cb;
    };
    // Offsets above Byte Codes, Disassembly above Comments, the options third.
    box("cbSearchOffsets", "Search Offsets", logic_.cbSearchOffsets, 1, 0);
    box("cbSearchByteCode", "Search Byte Codes", logic_.cbSearchByteCode, 2, 0);
    box("cbSearchDis", "Search Disassembly", logic_.cbSearchDis, 1, 1);
    box("cbSearchComments", "Search Comments", logic_.cbSearchComments, 2, 1);
    box("cbCaseSens", "Case Sensitive", logic_.cbCaseSens, 1, 2);
    box("cbBackwards", "Search Backwards", logic_.cbBackwards, 2, 2);

    // The search text is compared with the cells byte for byte, both in the locale's encoding.
    edtSearch_->setText(qtext::WindowText(logic_.edtSearch));
    // The conversion goes into a local string, so text the locale cannot encode leaves
    // logic_.edtSearch at its last good value while the field still shows what was typed.
    // Connecting after setText keeps the initial load from coming through here.
    connect(edtSearch_, &QLineEdit::textChanged, this, [this](const QString& text) {
      std::string typed;
      if (qtext::FromWindowText(text, typed))
        logic_.edtSearch = typed;
      else
        logic_.Win().ShowError(plat::kMsgNotLocaleText);
    });

    auto* btnSearch = new QPushButton(QStringLiteral("&Search"), this);
    btnSearch->setObjectName("btnSearch");
    btnSearch->setDefault(true);
    auto* button1 = new QPushButton(QStringLiteral("Cancel"), this);
    button1->setObjectName("Button1");
    // Without this, Cancel would become the default button while it has the focus, and Enter there
    // would no longer mean Search.
    button1->setAutoDefault(false);
    connect(btnSearch, &QPushButton::clicked, this,
            [this] { RunCommand(logic_.Win(), [this] { logic_.btnSearchClick(); }); });
    connect(button1, &QPushButton::clicked, this,
            [this] { RunCommand(logic_.Win(), [this] { logic_.Button1Click(); }); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSearch);
    buttons->addWidget(button1);

    auto* main = new QVBoxLayout(this);
    main->addWidget(group);
    main->addLayout(buttons);
    // The dialog is held at its layout's size hint and the user cannot resize it, so the edit
    // field's minimum width sets how much room there is for typing.
    main->setSizeConstraint(QLayout::SetFixedSize);
    edtSearch_->setMinimumWidth(220);
  }

 protected:
  // Esc closes the dialog as Cancel does: hidden, with its state kept.
  void reject() override {
    // QDialog sends the title bar's close button here too. The logic's own Cancel runs first, and
    // hide is the fallback for when the dialog is still visible after it.
    RunCommand(logic_.Win(), [this] { logic_.Button1Click(); });
    if (isVisible()) hide();
  }

 private:
  TfrmSearch& logic_;
  QLineEdit* edtSearch_ = nullptr;
};

}  // namespace

// The dialog is returned without being shown. The parent deletes it; with a null parent that falls
// to the caller.
QDialog* CreateSearchDialog(QWidget* parent, TfrmSearch& logic) { return new TSearchDialog(parent, logic); }
