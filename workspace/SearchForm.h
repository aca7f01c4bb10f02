// TfrmSearch: the search dialog's logic, its state kept for the whole run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class TDasmGrid;
class IMainWindow;

class TfrmSearch {
 public:
  TfrmSearch(TDasmGrid& grid, IMainWindow& win);

  std::string edtSearch;
  bool cbSearchOffsets = true;
  bool cbSearchByteCode = true;
  bool cbSearchDis = true;
  bool cbSearchComments = true;
  bool cbCaseSens = false;
  bool cbBackwards = false;
  // Told of every hit before it becomes the current row (from, to).
  std::function<void(int, int)> OnJump;

  // One search from the listing's current row; a hit becomes the current row,
  // a miss shows "'needle' was not found.".
  void btnSearchClick();
  void Button1Click();
  // The scan alone: the hit row, or -1.
  int FindRow() const;
  // The search text as it is compared: upper-cased (ASCII letters only)
  // unless the search is case sensitive.
  std::string Needle() const;

  IMainWindow& Win() const { return win_; }

 private:
  TDasmGrid& grid_;
  IMainWindow& win_;
};
