// A scripted stand-in for the Qt window: answers prompts and dialogs from
// queues and records every message and refresh, so each command runs headless.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/UploadJob.h"
#include "workspace/Window.h"

// Program logic calls this window as it would a real one, but nothing is drawn: calls end up in
// public fields that a test reads afterwards. Questions are answered from the front of queues
// filled beforehand, one entry for each question, so the entries must stand in the order the
// questions come. Function hooks run inside some calls and let a test act in the middle of a
// command. The recorded lists grow until the test clears them.
struct FakeMessage {
  std::string Kind;  // "error", "info", "box", "confirm"
  std::string Caption;
  std::string Text;
  TMsgIcon Icon = TMsgIcon::Information;
  // Compares all four fields, so a test can match the whole message list against an expected one,
  // icon and caption included.
  bool operator==(const FakeMessage&) const = default;
};

// One question as it was put; Default is the value the caller offered, taken before an answer
// replaces it.
struct FakePrompt {
  std::string Title;
  std::string Prompt;
  std::string Default;
};

// Nothing here is locked, so the calls and the test's reads belong on one thread. ShowUpload keeps
// to this by asking the job for its status instead of being told.
class FakeWindow : public IMainWindow {
 public:
  // Scripted answers. A missing answer cancels.
  std::deque<std::optional<std::string>> PromptAnswers;
  // An empty optional cancels one dialog and is used up. With {nullopt, "a.exe"} the first
  // question is cancelled and the second gets a.exe.
  std::deque<std::optional<std::string>> OpenDialogAnswers;
  std::deque<std::optional<std::string>> SaveDialogAnswers;
  // With no entry left the answer is no.
  std::deque<bool> ConfirmAnswers;
  int VisibleRows = 40;
  // Run from RunPendingEvents (once each, in order), to act during a fill.
  std::deque<std::function<void()>> PendingEvents;
  // Runs on every RunPendingEvents call, before the one queued event that call may take.
  std::function<void()> OnProcessMessages;

  // What happened.
  std::vector<std::string> Memo;
  std::vector<FakeMessage> Messages;
  std::vector<FakePrompt> Prompts;
  std::vector<TSaveDialogOptions> SaveDialogs;
  std::vector<std::string> SaveDialogDefaults;
  std::vector<std::string> OpenDialogDefaults;
  std::vector<int> GaugeValues;
  std::string Caption = "Quenfit";
  std::string Clipboard;
  int ClipboardWrites = 0;
  // Stays true once progress was shown, while GaugeVisible goes back to false when it is hidden.
  bool GaugeShown = false;
  bool GaugeVisible = false;
  bool MemoSuspended = false;
  bool ToolBar = true;
  bool Closed = false;
  // Set by the test alone. CloseWindow sets Closed and leaves this as it is, so Ending stays false
  // after a close unless the test changes it.
  bool TerminatedFlag = false;
  bool SearchDialogShown = false;
  int ExportDialogShows = 0;
  bool ExportDialogClosed = false;
  int AboutShows = 0;
  std::vector<std::string> HelpShown;
  std::vector<std::string> UrlsOpened;
  // Every shape in the order set, so a test can see a changed cursor put back.
  std::vector<TCursorShape> Cursors;
  TPanel Front = TPanel::Debugger;
  int ProcessMessagesCalls = 0;
  int SelectedHeaderRow = -1;
  int SelectedSectionRow = -1;
  std::function<void()> OnShowExportDialog;
  std::vector<TAnalysisList> AnalysisShown;
  int AnalysisChanges = 0;
  std::vector<std::vector<std::string>> PromptNames;  // what each name prompt completed from
  int ReferencesShows = 0;
  int ReferencesChanges = 0;
  int PatchesShows = 0;
  int PatchesChanges = 0;
  int Jumps = 0;
  int RecentChanges = 0;
  // The listing rows the user selected; unset: only the current row.
  std::optional<std::pair<int, int>> Selection;
  // What the views were told to show again.
  std::vector<std::pair<int, int>> RowsAnnounced;  // RowsChanged's ranges
  int RowCountAnnouncements = 0;
  int CurrentRowAnnouncements = 0;
  std::vector<TListView> ListsAnnounced;  // the header views' (the two list windows count apart)
  std::vector<int> ActionsAnnounced;
  // Run after each grid announcement: the rows told of, or (-1, -1) for a new
  // row count, which shows every row again.
  std::function<void(int, int)> OnGridAnnounced;

  void ClearMemo() override { Memo.clear(); }
  void AppendMemo(const std::string& line) override { Memo.push_back(line); }
  void SetMemoSuspended(bool suspended) override { MemoSuspended = suspended; }
  void ListChanged(TListView list) override {
    if (list == TListView::References)
      ++ReferencesChanges;
    else if (list == TListView::Patches)
      ++PatchesChanges;
    else
      ListsAnnounced.push_back(list);
  }
  // Any list other than Headers gets the section row; -1 until the test picks one.
  int SelectedRow(TListView list) override {
    return list == TListView::Headers ? SelectedHeaderRow : SelectedSectionRow;
  }
  void RowCountChanged() override {
    ++RowCountAnnouncements;
    if (OnGridAnnounced) OnGridAnnounced(-1, -1);
  }
  void RowsChanged(int firstRow, int lastRow) override {
    RowsAnnounced.emplace_back(firstRow, lastRow);
    if (OnGridAnnounced) OnGridAnnounced(firstRow, lastRow);
  }
  void CurrentRowChanged() override { ++CurrentRowAnnouncements; }
  int VisibleRowCount() override { return VisibleRows; }
  // A jump counts as a change of row too: one jump and one plain move leave Jumps at 1 and
  // CurrentRowAnnouncements at 2.
  void CurrentRowJumped() override {
    ++Jumps;
    CurrentRowChanged();
  }
  // Without a selection, first and last are left untouched.
  bool SelectedRows(int& first, int& last) override {
    if (!Selection) return false;
    first = Selection->first;
    last = Selection->second;
    return true;
  }
  void ShowProgress() override { GaugeShown = GaugeVisible = true; }
  void HideProgress() override { GaugeVisible = false; }
  void SetProgress(int value) override { GaugeValues.push_back(value); }
  void SetCaption(const std::string& caption) override { Caption = caption; }
  void ShowPanel(TPanel panel) override { Front = panel; }
  void SetToolBarVisible(bool visible) override { ToolBar = visible; }
  bool ToolBarVisible() override { return ToolBar; }
  void ActionChanged(int actionIndex) override { ActionsAnnounced.push_back(actionIndex); }

  // The offered name is recorded even when the dialog is cancelled, and then fileName keeps it.
  bool AskOpenFile(std::string& fileName) override {
    OpenDialogDefaults.push_back(fileName);
    if (OpenDialogAnswers.empty() || !OpenDialogAnswers.front()) {
      if (!OpenDialogAnswers.empty()) OpenDialogAnswers.pop_front();
      return false;
    }
    fileName = *OpenDialogAnswers.front();
    OpenDialogAnswers.pop_front();
    return true;
  }
  bool AskSaveFile(const TSaveDialogOptions& options, std::string& fileName) override {
    SaveDialogs.push_back(options);
    SaveDialogDefaults.push_back(fileName);
    if (SaveDialogAnswers.empty() || !SaveDialogAnswers.front()) {
      if (!SaveDialogAnswers.empty()) SaveDialogAnswers.pop_front();
      return false;
    }
    fileName = *SaveDialogAnswers.front();
    SaveDialogAnswers.pop_front();
    return true;
  }

  void ShowError(const std::string& text) override { Messages.push_back({"error", "", text, TMsgIcon::Error}); }
  void ShowInfo(const std::string& text) override { Messages.push_back({"info", "", text, TMsgIcon::Information}); }
  void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) override {
    Messages.push_back({"box", caption, text, icon});
  }
  // The question is recorded before the queue is looked at, so an unanswered one shows up in
  // Messages as well.
  bool AskYesNo(const std::string& text) override {
    Messages.push_back({"confirm", "", text, TMsgIcon::Information});
    if (ConfirmAnswers.empty()) return false;
    bool a = ConfirmAnswers.front();
    ConfirmAnswers.pop_front();
    return a;
  }
  bool AskText(const std::string& title, const std::string& prompt, std::string& value) override {
    Prompts.push_back({title, prompt, value});
    if (PromptAnswers.empty() || !PromptAnswers.front()) {
      if (!PromptAnswers.empty()) PromptAnswers.pop_front();
      return false;
    }
    value = *PromptAnswers.front();
    PromptAnswers.pop_front();
    return true;
  }

  // Takes at most one queued event for each call, so three events need three calls.
  void RunPendingEvents() override {
    ++ProcessMessagesCalls;
    if (OnProcessMessages) OnProcessMessages();
    if (!PendingEvents.empty()) {
      // Moved out and removed before it runs, so an event may queue others or run pending events
      // itself without being started twice.
      auto f = std::move(PendingEvents.front());
      PendingEvents.pop_front();
      f();
    }
  }
  bool Ending() override { return TerminatedFlag; }
  void CloseWindow() override { Closed = true; }
  void SetClipboardText(const std::string& text) override {
    Clipboard = text;
    ++ClipboardWrites;
  }
  void SetCursor(TCursorShape shape) override { Cursors.push_back(shape); }
  void ShowDialog(TDialog dialog) override {
    switch (dialog) {
      case TDialog::Search:
        SearchDialogShown = true;
        break;
      case TDialog::Export:
        ++ExportDialogShows;
        // Runs before ShowDialog returns, in place of what a user does while the dialog is up.
        if (OnShowExportDialog) OnShowExportDialog();
        break;
      case TDialog::About:
        ++AboutShows;
        break;
      case TDialog::References:
        ++ReferencesShows;
        break;
      case TDialog::Patches:
        ++PatchesShows;
        break;
    }
  }
  // Hiding any other dialog leaves no trace.
  void HideDialog(TDialog dialog) override {
    if (dialog == TDialog::Search) SearchDialogShown = false;
    if (dialog == TDialog::Export) ExportDialogClosed = true;
  }
  void ShowHelp(const std::string& path) override { HelpShown.push_back(path); }
  void ShowUrl(const std::string& url) override { UrlsOpened.push_back(url); }
  void ShowAnalysisList(TAnalysisList list) override { AnalysisShown.push_back(list); }
  void AnalysisChanged() override { ++AnalysisChanges; }
  // The names are kept apart; the rest goes through AskText, so the answer comes from
  // PromptAnswers and the question lands in Prompts too.
  bool AskTextNames(const std::string& title, const std::string& prompt, std::string& value,
                    const std::vector<std::string>& names) override {
    PromptNames.push_back(names);
    return AskText(title, prompt, value);
  }
  void RecentFilesChanged() override { ++RecentChanges; }

  // The upload dialog: the window's events run and OnUpload sees the job
  // (to cancel it, or to let a stalled device go on) before each wait for a
  // change; every status seen is kept.
  std::function<void(TUploadJob&, const TUploadStatus&)> OnUpload;
  std::vector<TUploadStatus> UploadStatuses;
  int UploadsFollowed = 0;
  // Returns only when the job's Wait reports the end, so a stalled job must be cancelled or let go
  // from OnUpload or a queued event. The body runs at least once, even for a job already done.
  void ShowUpload(TUploadJob& job) override {
    ++UploadsFollowed;
    for (bool finished = false; !finished;) {
      RunPendingEvents();
      UploadStatuses.push_back(job.Status());
      if (OnUpload) OnUpload(job, UploadStatuses.back());
      // Waits 50 ms at most, so events and the hook get their turn again while the job stands
      // still.
      finished = job.Wait(std::chrono::milliseconds(50));
    }
    // The status in the loop was read before the last wait, so the final one is fetched here:
    // three rounds leave four statuses.
    UploadStatuses.push_back(job.Status());
  }

  // Messages of one kind, texts only.
  std::vector<std::string> Texts() const {
    // Takes every recorded message in order, whatever its kind, so a confirm question counts among
    // the texts.
    std::vector<std::string> t;
    for (const auto& m : Messages) t.push_back(m.Text);
    return t;
  }
};
