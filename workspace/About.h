// TfrmAbout: the About box's texts and the shared hover underline of its two
// link labels.
#pragma once

#include <string>

class IMainWindow;

class TfrmAbout {
 public:
  explicit TfrmAbout(IMainWindow& win);

  std::string Caption = "About Quenfit";
  std::string lbl1;  // set by the main window when it is first shown
  std::string lbl2 = "Windows CE ARM Disassembler";
  std::string lbl5;
  std::string lbl6;
  std::string lbl10 = "If you find this software useful  ";
  std::string lbl11 = "PLEASE DONATE";
  std::string lbl12;
  bool LinksUnderlined = false;

  void lbl11Click();
  void lbl11MouseEnter();
  void lbl11MouseLeave();
  void btnOkClick();

 private:
  IMainWindow& win_;
};
