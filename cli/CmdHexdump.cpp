// hexdump FILE: the file's bytes as offset, 16 bytes in hex and their ASCII,
// the hex view's rows.
#include <cstdio>

#include "cli/CliSupport.h"
#include "document/BytePatch.h"

namespace {
// Any file is bytes: that one is no program is no news to a dump.
class THexdumpWindow : public TCliWindow {
 public:
  using TCliWindow::TCliWindow;
  void ShowMessage(const std::string& caption, const std::string& text, TMsgIcon icon) override {
    if (icon == TMsgIcon::Error) TCliWindow::ShowMessage(caption, text, icon);
  }
};

// An offset option's value; false when it is not a hexadecimal number (reported).
bool OffsetOption(const TCommandLine& cl, const char* option, std::uint64_t& value) {
  if (!cl.Has(option)) return true;
  if (ParseHexNumber(cl.Value(option), value)) return true;
  UsageError(cl.Command, std::string("--") + option + " '" + cl.Value(option) + "': not a hexadecimal file offset");
  return false;
}
}  // namespace

int CmdHexdump(const TCommandLine& cl) {
  const std::string& file = cl.Operands[0];
  std::uint64_t from = 0, to = UINT64_MAX;
  if (!OffsetOption(cl, "from", from) || !OffsetOption(cl, "to", to)) return kExitUsage;
  THexdumpWindow win(file);
  win.ListingWanted = false;
  TfrmMain frm(win);
  frm.FormCreate();
  // Any file is bytes: one that is no program is dumped all the same.
  CliOpen(frm, file, TInputUse::ReadOnly, /*withListing=*/false);
  const TBinFile& image = frm.Image();
  if (!image.IsOpen || !image.MappedView) return kExitFailed;
  const std::uint64_t size = image.MappedSize();
  if (from >= size || from > to) {
    Report(OperandName(file), "--from '" + cl.Value("from") + "': past the end of the file or after --to");
    return kExitRejected;
  }
  const std::uint64_t end = to < size ? to + 1 : size;
  for (std::uint64_t at = from; at < end; at += 16) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(16, end - at));
    const std::string row = HexDumpRow(at, image.MappedView + at, count);
    if (std::fprintf(stdout, "%s\n", row.c_str()) < 0) break;
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : kExitFailed;
}
