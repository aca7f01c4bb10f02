// asm ADDR LINE and patch FILE ADDR LINE: the Assemble command for scripts.
#include <vector>

#include "arm/Assembler.h"
#include "base/TextConv.h"
#include "cli/CliSupport.h"
#include "document/BytePatch.h"
#include "document/Patch.h"
#include "listing/RowArithmetic.h"
#include "workspace/ErrorHandler.h"

namespace {
// The console front whose Assemble prompt is answered with the line given.
class TPatchWindow : public TCliWindow {
 public:
  explicit TPatchWindow(const std::string& file) : TCliWindow(file) {}
  // While a patch runs its errors are held: a written patch whose copies or
  // journal could not be saved says so in one message.
  void ShowError(const std::string& text) override {
    if (holding_)
      held_.push_back(text);
    else
      TCliWindow::ShowError(text);
  }
  void Hold() { holding_ = true; }
  // Ends the hold: for a patch written, one message of what was not saved
  // (and true when there was any); otherwise the messages as they came.
  bool Release(bool written) {
    holding_ = false;
    if (held_.empty()) return false;
    if (!written) {
      for (const std::string& text : held_) TCliWindow::ShowError(text);
    } else {
      std::string text = kMsgUnsafePatch;
      for (const std::string& h : held_) text += " " + h;
      TCliWindow::ShowError(text);
    }
    held_.clear();
    return written;
  }

 private:
  static constexpr const char* kMsgUnsafePatch = "The patch was written without all of its safety net:";
  bool holding_ = false;
  std::vector<std::string> held_;
};
}  // namespace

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
  if (cl.Has("full") + cl.Has("thumb") + cl.Has("thumb2") > 1)
    return UsageError(cl.Command, "--full, --thumb and --thumb2 name different instruction sets");
  const armasm::TInstructionSet set = cl.Has("thumb")    ? armasm::TInstructionSet::Thumb
                                      : cl.Has("thumb2") ? armasm::TInstructionSet::Thumb2
                                      : cl.Has("full")   ? armasm::TInstructionSet::Full
                                                         : armasm::TInstructionSet::Classic;
  const armasm::TAssembly a = armasm::Assemble(line, address, set);
  if (a.Code.empty()) {
    Report(line, a.Message);
    return kExitRejected;
  }
  std::fprintf(stdout, "%s\n", a.Code.c_str());
  return kExitOk;
}

namespace {
std::string HexText(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) text += conv::IntToHex(bytes[k], 2);
  return text;
}

// patch FILE ADDR --bytes HEX, patch FILE --offset OFFSET --bytes HEX.
int PatchBytesAt(const TCommandLine& cl) {
  const std::string& file = cl.Operands[0];
  const bool atOffset = cl.Has("offset");
  if (atOffset ? cl.Operands.size() != 1 : cl.Operands.size() != 2)
    return UsageError(cl.Command, atOffset ? "--offset takes the place of ADDR" : "--bytes takes ADDR and no LINE");
  std::vector<std::uint8_t> bytes;
  const std::string where = atOffset ? cl.Value("offset") : cl.Operands[1];
  std::uint64_t value = 0;
  if (!ParseHexNumber(where, value)) {
    Report(where, atOffset ? "--offset: not a hexadecimal file offset" : kMsgAddressInvalid);
    return kExitRejected;
  }
  if (!ParseHexBytes(cl.Value("bytes"), bytes)) {
    Report(cl.Value("bytes"), kMsgBytesInvalid);
    return kExitRejected;
  }
  TPatchWindow win(file);
  win.ListingWanted = false;
  TfrmMain frm(win);
  frm.FormCreate();
  if (!CliOpen(frm, file, TInputUse::InPlace, /*withListing=*/false, /*originalCopy=*/false)) return kExitFailed;
  if (!frm.Image().IsWritable()) {
    Report(file, kMsgOpenReadOnly);
    return kExitFailed;
  }
  std::uint64_t offset = value;
  if (!atOffset && !AddressToFileOffset(frm.Image(), value, offset)) {
    Report(file, "ADDR '" + where + "': " + kMsgBytesUnmapped);
    return kExitRejected;
  }
  const std::uint64_t size = frm.Image().MappedSize();
  if (offset > size || bytes.size() > size - offset) {
    Report(file, kMsgBytesOutside);
    return kExitRejected;
  }
  const std::string before = HexText(frm.Image().MappedView + offset, bytes.size());
  frm.Doc().LoadNotes();
  win.Hold();
  frm.Doc().MakeOriginalCopy();
  bool written = false;
  RunCommand(win, [&] { written = frm.PatchFileBytes(offset, bytes); });
  const bool unsafe = win.Release(written);
  if (!written) return kExitRejected;
  std::fprintf(stdout, "%s\t%s\t%s\n", conv::IntToHex(offset, 8).c_str(), before.c_str(),
               HexText(bytes.data(), bytes.size()).c_str());
  return unsafe || frm.Doc().LastPatchUnsaved() ? kExitFailed : kExitOk;
}
}  // namespace

int CmdPatch(const TCommandLine& cl) {
  if (cl.Has("bytes")) return PatchBytesAt(cl);
  if (cl.Has("offset")) return UsageError(cl.Command, "--offset needs --bytes");
  if (cl.Operands.size() != 3) return UsageError(cl.Command, cl.Operands.size() < 2 ? "missing ADDR" : "missing LINE");
  const std::string& file = cl.Operands[0];
  TPatchWindow win(file);
  TfrmMain frm(win);
  frm.FormCreate();
  // The window's Assemble takes the full instruction set with the full listing.
  frm.SetFullDecoding(cl.Has("full"));
  // Only an ARM file has a listing whose rows can be patched. The ".ori" only
  // once the file is known to be one that can be patched: a refused patch
  // leaves nothing beside the file.
  if (!CliOpen(frm, file, TInputUse::InPlace, /*withListing=*/true, /*originalCopy=*/false) ||
      !frm.Image().IsListable(frm.FullDecoding()))
    return kExitFailed;
  if (!frm.Image().IsWritable()) {
    Report(file, kMsgOpenReadOnly);
    return kExitFailed;
  }

  int row = 0;
  if (!AddressRow(frm, cl.Operands[1], row)) return kExitRejected;
  win.Hold();
  frm.Doc().MakeOriginalCopy();

  const std::string offset = frm.Doc().Grid().Cell(0, row);
  const std::string before = frm.Doc().Grid().Cell(1, row);
  // The window's own Assemble command, so the backup, the write and the flush
  // are the same; it shows its errors on stderr.
  const bool written = frm.Assemble(row, cl.Operands[2]) == TPatchOutcome::Patched;
  const bool unsafe = win.Release(written);
  if (!written) return kExitRejected;
  std::fprintf(stdout, "%s\t%s\t%s\n", offset.c_str(), before.c_str(), frm.Doc().Grid().Cell(1, row).c_str());
  // Written, but without the copies or the journal that would undo it: not a success.
  return unsafe || frm.Doc().LastPatchUnsaved() ? kExitFailed : kExitOk;
}
