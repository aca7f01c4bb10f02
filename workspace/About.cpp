#include "workspace/About.h"

#include "base/Branding.h"
#include "workspace/Window.h"

TfrmAbout::TfrmAbout(IMainWindow& win) : win_(win) {
  lbl5 = std::string("Made by ") + brand::kMakerName;
  lbl6 = "with thanks to all who sent bug reports";
  lbl12 = brand::kWebAddress;
}

void TfrmAbout::lbl11Click() { win_.ShowUrl(brand::kWebAddress); }

// Both link labels share these two, so hovering either underlines both.
void TfrmAbout::lbl11MouseEnter() { LinksUnderlined = true; }
void TfrmAbout::lbl11MouseLeave() { LinksUnderlined = false; }

// Closing is the dialog's own doing; the links must not come back underlined
// when the box was closed with Enter while the pointer rested on one.
void TfrmAbout::btnOkClick() { LinksUnderlined = false; }
