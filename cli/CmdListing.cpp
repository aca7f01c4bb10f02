// listing FILE: the disassembly listing in the export's formats.
#include "cli/CliSupport.h"
#include "search_export/Export_U.h"

int CmdListing(const TCommandLine& cl) {
  const std::string& file = cl.Operands[0];
  const bool haveFrom = cl.Has("from"), haveTo = cl.Has("to");
  // A range names both ends, as the export dialog's range does.
  if (haveFrom != haveTo) return UsageError(cl.Command, "--from and --to go together");

  TCliWindow win(file);
  TfrmMain frm(win);
  frm.FormCreate();
  if (!CliOpen(frm, file, TInputUse::ReadOnly, /*withListing=*/true) ||
      frm.Image().PEHeader.FileHeader.Machine != IMAGE_FILE_MACHINE_ARM)
    return kExitFailed;

  int first = 0, last = frm.lsvDasm.RowCount() - 1;
  if (haveFrom) {
    // Both ends are examined, start first, unless the conversion error ends it.
    const bool okFrom = AddressRow(frm, cl.Value("from"), first);
    const bool okTo = AddressRow(frm, cl.Value("to"), last);
    if (!okFrom || !okTo) return kExitRejected;
  }

  TOutput out;
  if (!out.Open(cl.Value("output"))) return kExitFailed;
  static char buffer[1 << 20];
  std::setvbuf(out.File(), buffer, _IOFBF, sizeof buffer);
  const TExportFormat format = cl.Has("html") ? TExportFormat::Html : TExportFormat::Text;
  bool ok = WriteListing(frm.lsvDasm, format, first, last, out.File());
  if (!out.Close()) ok = false;
  if (!ok) {
    Report(out.Name(), kMsgExportFailed);
    return kExitFailed;
  }
  return kExitOk;
}
