#include <cstdio>

#include "assembler/Assembler.h"
#include "cli/Cli.h"
#include "disassembler/TextConv.h"

namespace {
// The console front whose Assemble prompt is answered with the line given.
class TPatchWindow : public TConsoleWindow {
 public:
  explicit TPatchWindow(std::string line) : line_(std::move(line)) {}
  bool InputQuery(const std::string&, const std::string&, std::string& value) override {
    value = line_;
    return true;
  }

 private:
  std::string line_;
};
}  // namespace

int CmdAsm(const TArgs& args) {
  if (args.size() != 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  try {
    const std::string code = armasm::AssembleLine(args[1], args[0]);
    if (code.empty()) {
      std::fprintf(stderr, "%s\n", armasm::kMsgInvalidInstruction);
      return kExitRejected;
    }
    std::fprintf(stdout, "%s\n", code.c_str());
    return kExitOk;
  } catch (const EConvertError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitRejected;
  }
}

int CmdPatch(const TArgs& args) {
  if (args.size() != 3) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string& file = args[0];
  const std::string& addr = args[1];
  TPatchWindow win(args[2]);
  TfrmMain frm(win);
  frm.FormCreate();
  // Only an ARM file has a listing whose rows can be patched.
  if (!CliOpen(frm, file, /*readOnly=*/false) || !frm.Image().IsArm())
    return kExitFailed;

  int row = 0;
  try {
    if (const char* rejected = AddressCheckMessage(AddressToRowCheck(addr, frm.CodeRange(), frm.lsvDasm.RowCount() - 1, row))) {
      std::fprintf(stderr, "%s\n", rejected);
      return kExitRejected;
    }
  } catch (const EConvertError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitRejected;
  }

  frm.lsvDasm.SetRow(row);
  const std::string offset = frm.lsvDasm.Cell(0, row);
  const std::string before = frm.lsvDasm.Cell(1, row);
  // The window's own Assemble command, so the backup, the write and the flush
  // are the same; it shows its errors on stderr. The Open left the undo
  // record empty, and only a written patch fills it.
  frm.Execute(actAssembleCMD);
  if (frm.Undo.Offset.empty()) return kExitRejected;
  std::fprintf(stdout, "%s\t%s\t%s\n", offset.c_str(), before.c_str(), frm.lsvDasm.Cell(1, row).c_str());
  return kExitOk;
}
