#include "arm/Assembler.h"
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
  // The instruction the row shows, without the note the full listing adds.
  std::string line(armasm::InstructionText(doc_.Grid().Cell(2, row)));
  if (!win_.AskText(kAssembleTitle, kAssemblePrompt, line)) return;
  AssembleReported(row, line);
}

TPatchOutcome TfrmMain::AssembleReported(int row, const std::string& line) {
  std::string refusal;
  const TPatchOutcome outcome = doc_.Assemble(row, line, refusal);
  if (outcome == TPatchOutcome::InvalidInstruction)
    win_.ShowError(refusal);
  else
    Reported(outcome);
  return outcome;
}

TPatchOutcome TfrmMain::Assemble(int row, const std::string& line) {
  // An error that ended it (reported by the handler) wrote nothing either.
  TPatchOutcome outcome = TPatchOutcome::InvalidInstruction;
  RunCommand(win_, [&] { outcome = AssembleReported(row, line); });
  return outcome;
}

void TfrmMain::actRevertExecute() { Reported(doc_.Undo()); }

void TfrmMain::actPatchesExecute() { win_.ShowDialog(TDialog::Patches); }

void TfrmMain::RevertPatch(int index) { Reported(doc_.RevertPatch(index)); }
