// What the main window's logic needs of a window toolkit. The Qt layer
// implements it with real widgets; the tests implement it with a scripted fake.
#pragma once

#include <string>
#include <vector>

class TUploadJob;

enum class TMsgIcon { Information, Error };
enum class TPanel { Debugger, Headers, Sections };
enum class TListView { Headers, Sections };
enum class TCursorShape { Default, HourGlass };
enum class TAnalysisList { Functions, Strings, Imports };

// The save-file prompt's settings.
struct TSaveDialogOptions {
  std::string Title;
  std::string Filter;      // "Text File|*.txt|HTML File|*.html"
  int FilterIndex = 1;     // 1-based entry of Filter
  std::string DefaultExt;  // added to a name typed without an extension
};

class IMainWindow {
 public:
  virtual ~IMainWindow() = default;

  // The message memo.
  virtual void MemoClear() = 0;
  virtual void MemoAppend(const std::string& line) = 0;
  virtual void MemoSetUpdating(bool suspended) = 0;

  // The logic owns the name/value rows and the grid; these tell the view to
  // show them again.
  virtual void ListChanged(TListView list) = 0;
  // The selected row of a header view, or -1 when none is selected.
  virtual int ListSelectedRow(TListView list) = 0;
  virtual void GridRowCountChanged() = 0;
  virtual void GridRowsChanged(int firstRow, int lastRow) = 0;
  // The current row changed: select it and scroll it into view.
  virtual void GridCurrentRowChanged() = 0;
  // The number of data rows that fit in the listing's visible area.
  virtual int GridVisibleRows() = 0;
  // The current row changed by a jump (Go To, Follow, a reference, a search
  // hit, Back, Forward): select it and show it with the rows leading to it.
  virtual void GridJumpedTo() { GridCurrentRowChanged(); }
  // The rows the user selected, first <= last; false when the selection is
  // just the current row.
  virtual bool GridSelection(int& first, int& last) {
    (void)first;
    (void)last;
    return false;
  }

  virtual void ShowGauge() = 0;
  virtual void SetGauge(int value) = 0;
  // The fill ended, however it ended: the gauge goes.
  virtual void HideGauge() {}

  virtual void SetCaption(const std::string& caption) = 0;
  virtual void BringToFront(TPanel panel) = 0;
  virtual void SetToolBarVisible(bool visible) = 0;
  virtual bool ToolBarVisible() = 0;
  // An action's caption, enabled or checked state changed.
  virtual void ActionChanged(int actionIndex) = 0;

  // The file-open dialog; fileName is preselected and receives the choice.
  virtual bool ExecuteOpenDialog(std::string& fileName) = 0;
  virtual bool ExecuteSaveDialog(const TSaveDialogOptions& options, std::string& fileName) = 0;

  // Error box with an OK button (the platform's usual error title).
  virtual void ShowError(const std::string& text) = 0;
  // Information box with an OK button.
  virtual void ShowInfo(const std::string& text) = 0;
  // Box with a caption, a text, an icon and an OK button.
  virtual void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) = 0;
  // Confirmation box with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // One-line text prompt; false when cancelled (value then keeps the default).
  virtual bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) = 0;

  // Runs pending window events once.
  virtual void ProcessMessages() = 0;
  // True once the application is ending (the main window was closed).
  virtual bool Terminated() = 0;
  virtual void CloseMainWindow() = 0;

  virtual void SetClipboardText(const std::string& text) = 0;
  virtual void SetCursor(TCursorShape shape) = 0;

  // The dialogs: the search dialog shown modeless, the export dialog and the
  // About box shown modally (returning when they close).
  virtual void ShowSearchDialog() = 0;
  virtual void HideSearchDialog() = 0;
  virtual void ShowExportDialog() = 0;
  virtual void CloseExportDialog() = 0;
  virtual void ShowAboutBox() = 0;
  // The help system: show the contents of the help document at path.
  virtual void ShowHelp(const std::string& path) = 0;
  // Opens a web address in the user's browser; failures are not reported.
  virtual void OpenUrl(const std::string& url) = 0;

  // The two list windows, both modeless: the references of a row
  // (TfrmMain::ReferenceRows) and the patch journal (TfrmMain::Notes).
  // Show brings the window up; Changed refreshes it if it is up. A front
  // without them ignores both.
  virtual void ShowReferences() {}
  virtual void ReferencesChanged() {}
  virtual void ShowPatches() {}
  virtual void PatchesChanged() {}

  // The analysis windows, modeless: Show brings one up; Changed refreshes
  // those that are up (a new file, a rename).
  virtual void ShowAnalysisList(TAnalysisList list) { (void)list; }
  virtual void AnalysisChanged() {}
  // InputQuery that offers names completing what the user types.
  virtual bool InputQueryNames(const std::string& title, const std::string& prompt, std::string& value,
                               const std::vector<std::string>& names) {
    (void)names;
    return InputQuery(title, prompt, value);
  }

  // Follows a started upload until it has finished: shows the bytes sent of
  // the file's size and lets the user cancel (TUploadJob::Cancel), while the
  // window goes on answering. The base only waits for it.
  virtual void FollowUpload(TUploadJob& job);

  // TfrmMain::Recent changed: the File menu lists it again.
  virtual void RecentFilesChanged() {}
};

// The one-line prompt that gives the default text back on cancel.
inline std::string InputBox(IMainWindow& w, const std::string& title, const std::string& prompt,
                            const std::string& defaultText) {
  std::string value = defaultText;
  if (!w.InputQuery(title, prompt, value)) return defaultText;
  return value;
}
