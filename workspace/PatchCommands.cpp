/*
 * Runs the patch commands: each passes its request to doc_ and shows the user how it ended. Undo,
 * redo, PatchFileBytes and RevertPatch ask Writable first and give doc_'s outcome to Reported,
 * which picks the message. An assembled line goes through AssembleReported instead, because its
 * refusal text comes from doc_.Assemble.
 */
#include "arm/Assembler.h"
#include "workspace/ErrorHandler.h"
#include "workspace/MainForm.h"

namespace {
constexpr const char* kAssemblePrompt =
    "Please enter a string in ARM assembler.\r"
    "Please use hex values for constants and addresses for now (:";
}  // namespace

// True means the outcome has no message, which callers take as success. An empty undo or redo is
// shown as information, not as an error.
bool TfrmMain::Reported(TPatchOutcome outcome) {
  if (const char* message = PatchOutcomeMessage(outcome)) {
    if (outcome == TPatchOutcome::NothingToUndo || outcome == TPatchOutcome::NothingToRedo)
      win_.ShowInfo(message);
    else
      win_.ShowError(message);
    return false;
  }
  return true;
}

// With no file mapped this answers true, so the command goes on and doc_'s outcome decides the
// message.
bool TfrmMain::Writable() {
  // A write into a file open read-only is refused before anything is asked.
  if (!Image().MappedView || Image().IsWritable()) return true;
  win_.ShowError(kMsgOpenReadOnly);
  return false;
}

void TfrmMain::actAssembleCMDExecute() {
  if (!Writable()) return;
  const int row = doc_.Grid().Row();
  // The instruction the row shows, without the note the full listing adds.
  std::string line(armasm::InstructionText(doc_.Grid().Cell(2, row)));
  // line is both the preset text and the answer; a false return ends the command before doc_ is
  // reached.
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

void TfrmMain::actRevertExecute() {
  if (Writable()) Reported(doc_.Undo());
}

void TfrmMain::actRedoExecute() {
  if (Writable()) Reported(doc_.Redo());
}

bool TfrmMain::PatchFileBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                              const std::vector<std::uint8_t>& expected) {
  // The && keeps doc_ from being called after a read-only refusal.
  return Writable() && Reported(doc_.PatchFileBytes(offset, bytes, expected));
}

void TfrmMain::PatchChosen(int index) {
  const auto& patches = doc_.Notes().Patches();
  // With 3 patches, 0 to 2 pass; -1 and 3 return without a message.
  if (index < 0 || static_cast<std::size_t>(index) >= patches.size()) return;
  int row = 0;
  // Row 0 holds the column titles, so the last listing row is RowCount() - 1.
  if (AddressToRow(patches[static_cast<std::size_t>(index)].Address, doc_.CodeRange(), doc_.Grid().RowCount() - 1,
                   row) != TAddressCheck::Ok)
    return;
  doc_.JumpTo(row);
  win_.ShowPanel(TPanel::Debugger);
}

void TfrmMain::actPatchesExecute() { win_.ShowDialog(TDialog::Patches); }

void TfrmMain::RevertPatch(int index) {
  if (Writable()) Reported(doc_.RevertPatch(index));
}
