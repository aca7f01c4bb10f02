// What the main window's logic needs of a window toolkit. The Qt layer
// implements it with real widgets; the tests implement it with a scripted fake.
// One convention: Show/Hide put something on screen or take it off, Ask
// prompts the user and returns the answer, Set changes a property of the
// window, ...Changed tells a view to show the logic's state again; the rest
// are questions, named by what they answer.
#pragma once

#include <string>
#include <vector>

class TUploadJob;

enum class TMsgIcon { Information, Error };
enum class TPanel { Debugger, Headers, Sections, Hex };
// The lists the window shows: the header views, the references of a row
// (TfrmMain::ReferenceRows) and the patch journal (the document's notes).
enum class TListView { Headers, Sections, References, Patches };
// The dialogs: Search modeless; Export and About modal (Show returns when they
// close); the References and Patches lists modeless. A front without one
// ignores it.
enum class TDialog { Search, Export, About, References, Patches };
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

  // Boxes with an OK button: an error (the platform's usual error title),
  // information, and one with a caption and an icon.
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInfo(const std::string& text) = 0;
  virtual void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) = 0;

  // Prompts. Yes and No: true for Yes. A one-line text: false when cancelled
  // (value then keeps the default). The file dialogs: fileName is preselected
  // and receives the choice.
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual bool AskText(const std::string& title, const std::string& prompt, std::string& value) = 0;
  virtual bool AskOpenFile(std::string& fileName) = 0;
  virtual bool AskSaveFile(const TSaveDialogOptions& options, std::string& fileName) = 0;

  // The message memo; suspended: it is not painted until released.
  virtual void ClearMemo() = 0;
  virtual void AppendMemo(const std::string& line) = 0;
  virtual void SetMemoSuspended(bool suspended) = 0;

  // The logic owns the lists' rows and the grid; these tell the views to show
  // them again (a list that is not up ignores it).
  virtual void ListChanged(TListView list) = 0;
  virtual void RowCountChanged() = 0;
  virtual void RowsChanged(int firstRow, int lastRow) = 0;
  // The current row changed: select it and scroll it into view.
  virtual void CurrentRowChanged() = 0;
  // The current row changed by a jump (Go To, Follow, a reference, a search
  // hit, Back, Forward): select it and show it with the rows leading to it.
  virtual void CurrentRowJumped() { CurrentRowChanged(); }
  // An action's caption, enabled or checked state changed.
  virtual void ActionChanged(int actionIndex) = 0;

  // The selected row of a header view, or -1 when none is selected.
  virtual int SelectedRow(TListView list) = 0;
  // The number of data rows that fit in the listing's visible area.
  virtual int VisibleRowCount() = 0;
  // The rows the user selected, first <= last; false when the selection is
  // just the current row.
  virtual bool SelectedRows(int& first, int& last) {
    (void)first;
    (void)last;
    return false;
  }
  virtual bool ToolBarVisible() = 0;
  // True once the application is ending (the main window was closed).
  virtual bool Ending() = 0;

  virtual void ShowProgress() = 0;
  virtual void SetProgress(int value) = 0;
  // The fill ended, however it ended: the progress goes.
  virtual void HideProgress() {}
  virtual void ShowPanel(TPanel panel) = 0;
  virtual void ShowDialog(TDialog dialog) = 0;
  virtual void HideDialog(TDialog dialog) = 0;
  // The help system: show the contents of the help document at path.
  virtual void ShowHelp(const std::string& path) = 0;
  // A web address in the user's browser; failures are not reported.
  virtual void ShowUrl(const std::string& url) = 0;

  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetToolBarVisible(bool visible) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual void SetCursor(TCursorShape shape) = 0;

  // Runs pending window events once.
  virtual void RunPendingEvents() = 0;
  virtual void CloseWindow() = 0;

  // The analysis windows, modeless: Show brings one up; Changed refreshes
  // those that are up (a new file, a rename).
  virtual void ShowAnalysisList(TAnalysisList list) { (void)list; }
  virtual void AnalysisChanged() {}
  // AskText that offers names completing what the user types.
  virtual bool AskTextNames(const std::string& title, const std::string& prompt, std::string& value,
                            const std::vector<std::string>& names) {
    (void)names;
    return AskText(title, prompt, value);
  }
  // The hex view's bytes, cursor or patched bytes changed: it paints again.
  virtual void HexChanged() {}

  // Follows a started upload until it has finished: shows the bytes sent of
  // the file's size and lets the user cancel (TUploadJob::Cancel), while the
  // window goes on answering. The base only waits for it.
  virtual void ShowUpload(TUploadJob& job);

  // The File menu's recent files (TfrmMain::Recent) changed.
  virtual void RecentFilesChanged() {}
};

// The one-line prompt that gives the default text back on cancel.
inline std::string InputBox(IMainWindow& w, const std::string& title, const std::string& prompt,
                            const std::string& defaultText) {
  std::string value = defaultText;
  if (!w.AskText(title, prompt, value)) return defaultText;
  return value;
}
