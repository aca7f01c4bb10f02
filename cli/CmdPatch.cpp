// asm ADDR LINE and patch FILE ADDR LINE: the Assemble command for scripts.
#include "arm/Assembler.h"
#include "base/TextConv.h"
#include "cli/CliSupport.h"
#include "document/Patch.h"
#include "listing/RowArithmetic.h"

int CmdAsm(const TCommandLine& cl) {
  // The row address has no listing to lie in, but it is still an address:
  // hexadecimal digits of at most 32 bits (more raise the conversion error,
  // as in the listing's addresses), never left to the assembler to guess.
  const std::string& operand = cl.Operands[0];
  const std::string address = AddressText(operand);
  SetSubject(operand);
  if (!conv::IsHexDigits(address)) {
    Report(operand, kMsgAddressInvalid);
    return kExitRejected;
  }
  conv::HexToUInt32(address);
  const std::string& line = cl.Operands[1];
  SetSubject(line);
  const armasm::TAssembly a = armasm::Assemble(
      line, address, cl.Has("full") ? armasm::TInstructionSet::Full : armasm::TInstructionSet::Classic);
  if (a.Code.empty()) {
    Report(line, a.Message);
    return kExitRejected;
  }
  std::fprintf(stdout, "%s\n", a.Code.c_str());
  return kExitOk;
}

int CmdPatch(const TCommandLine& cl) {
  const std::string& file = cl.Operands[0];
  TCliWindow win(file);
  TfrmMain frm(win);
  frm.FormCreate();
  // The window's Assemble takes the full instruction set with the full listing.
  frm.SetFullDecoding(cl.Has("full"));
  // Only an ARM file has a listing whose rows can be patched.
  if (!CliOpen(frm, file, TInputUse::InPlace, /*withListing=*/true) || !frm.Image().IsArm()) return kExitFailed;

  int row = 0;
  if (!AddressRow(frm, cl.Operands[1], row)) return kExitRejected;

  const std::string offset = frm.Doc().Grid().Cell(0, row);
  const std::string before = frm.Doc().Grid().Cell(1, row);
  // The window's own Assemble command, so the backup, the write and the flush
  // are the same; it shows its errors on stderr.
  if (frm.Assemble(row, cl.Operands[2]) != TPatchOutcome::Patched) return kExitRejected;
  std::fprintf(stdout, "%s\t%s\t%s\n", offset.c_str(), before.c_str(), frm.Doc().Grid().Cell(1, row).c_str());
  return kExitOk;
}
