// listing FILE: the disassembly listing in the export's formats, or as rows
// for scripts.
#include "cli/CliSupport.h"
#include "cli/RowOutput.h"
#include "search_export/Export_U.h"
#include "workspace/core/Grid.h"

namespace {
// The rows of the grid. The column titles are a row of the TSV, as they are
// of the text format; JSON names its fields instead.
bool WriteRows(const TDasmGrid& grid, std::uint64_t codeStart, int first, int last, TRowFormat format,
               std::FILE* out) {
  TRowWriter w(out, format);
  char buf[TDasmGrid::ColCount][TDasmGrid::kPackedTextMax];
  for (int r = first; r <= last; ++r) {
    if (r == 0 && format == TRowFormat::Json) continue;
    TListingRow row;
    row.Address = r > 0 ? codeStart + 4ull * static_cast<std::uint64_t>(r - 1) : 0;
    row.Offset = grid.CellTo(0, r, buf[0]);
    row.Bytes = grid.CellTo(1, r, buf[1]);
    row.Text = grid.CellTo(2, r, buf[2]);
    row.Comment = grid.CellTo(3, r, buf[3]);
    PutListingRow(w, row);
  }
  return w.Finish();
}
}  // namespace

int CmdListing(const TCommandLine& cl) {
  std::string format;
  if (!FormatOption(cl, {"text", "html", "tsv", "json"}, format)) return kExitUsage;
  if (cl.Has("html")) {
    if (cl.Has("format") && format != "html") return UsageError(cl.Command, "--html and --format=" + format + " disagree");
    format = "html";
  }
  const std::string& file = cl.Operands[0];
  const bool haveFrom = cl.Has("from"), haveTo = cl.Has("to");
  // A range names both ends, as the export dialog's range does.
  if (haveFrom != haveTo) return UsageError(cl.Command, "--from and --to go together");

  TCliWindow win(file);
  TfrmMain frm(win);
  frm.FormCreate();
  if (!CliOpen(frm, file, TInputUse::ReadOnly, /*withListing=*/true) || !frm.Image().IsArm())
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
  bool ok;
  if (format == "json" || format == "tsv")
    ok = WriteRows(frm.lsvDasm, frm.Image().CodeStart(), first, last,
                   format == "json" ? TRowFormat::Json : TRowFormat::Tsv, out.File());
  else
    ok = WriteListing(frm.lsvDasm, format == "html" ? TExportFormat::Html : TExportFormat::Text, first, last,
                      out.File());
  if (!out.Close()) ok = false;
  if (!ok) {
    Report(out.Name(), kMsgExportFailed);
    return kExitFailed;
  }
  return kExitOk;
}
