#include "workspace/ErrorHandler.h"
#include "workspace/MainForm.h"

namespace {
constexpr const char* kAssemblePrompt =
    "Please enter a string in ARM assembler.\r"
    "Please use hex values for constants and addresses for now (:";
}  // namespace

bool TfrmMain::Reported(TPatchOutcome outcome) {
  if (const char* message = PatchOutcomeMessage(outcome)) {
    win_.ShowError(message);
    return false;
  }
  return true;
}

void TfrmMain::actAssembleCMDExecute() {
  const int row = doc_.Grid().Row();
  std::string line = doc_.Grid().Cell(2, row);
  if (!win_.AskText(kAssembleTitle, kAssemblePrompt, line)) return;
  Reported(doc_.Assemble(row, line));
}

TPatchOutcome TfrmMain::Assemble(int row, const std::string& line) {
  // An error that ended it (reported by the handler) wrote nothing either.
  TPatchOutcome outcome = TPatchOutcome::InvalidInstruction;
  RunCommand(win_, [&] { Reported(outcome = doc_.Assemble(row, line)); });
  return outcome;
}

void TfrmMain::actRevertExecute() { Reported(doc_.Undo()); }

void TfrmMain::actPatchesExecute() { win_.ShowDialog(TDialog::Patches); }

void TfrmMain::RevertPatch(int index) { Reported(doc_.RevertPatch(index)); }
