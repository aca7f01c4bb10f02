// listing FILE: the disassembly listing in the export's formats, or as rows
// for scripts.
#include <algorithm>

#include "cli/CliSupport.h"
#include "cli/RowOutput.h"
#include "document/Patch.h"
#include "listing/Grid.h"
#include "listing/ListingStream.h"
#include "workspace/ExportForm.h"

namespace {
// The rows from the words. The column titles are a row of the TSV, as they
// are of the text format; JSON names its fields instead.
bool WriteRows(const TDasmGrid& header, const TCodeWords& code, const TListingStreamOptions& options, int first,
               int last, TRowFormat format, std::FILE* out) {
  TRowWriter w(out, format);
  if (first == 0 && last >= 0 && format == TRowFormat::Tsv) {
    char buf[TDasmGrid::ColCount][TDasmGrid::kPackedTextMax];
    PutListingRow(w, {0, header.CellTo(0, 0, buf[0]), header.CellTo(1, 0, buf[1]), header.CellTo(2, 0, buf[2]),
                      header.CellTo(3, 0, buf[3])});
  }
  if (last >= 1)
    ForEachWordRow(code, options, static_cast<std::uint32_t>(std::max(first, 1)), static_cast<std::uint32_t>(last),
                   [&](const TWordRow& r) {
                     PutListingRow(w, {r.Address, r.Cells[0], r.Cells[1], r.Cells[2], r.Cells[3]});
                     return true;
                   });
  return w.Finish();
}
}  // namespace

int CmdListing(const TCommandLine& cl) {
  std::string format;
  if (!FormatOption(cl, {"text", "html", "tsv", "json"}, format)) return kExitUsage;
  if (cl.Has("html")) {
    if (cl.Has("format") && format != "html")
      return UsageError(cl.Command, "--html and --format=" + format + " disagree");
    format = "html";
  }
  const std::string& file = cl.Operands[0];
  const bool haveFrom = cl.Has("from"), haveTo = cl.Has("to");
  // A range names both ends, as the export dialog's range does.
  if (haveFrom != haveTo) return UsageError(cl.Command, "--from and --to go together");

  TCliWindow win(file);
  TfrmMain frm(win);
  frm.FormCreate();
  frm.SetFullDecoding(cl.Has("full"));
  // The listing streams from the mapped words; the grid stays unfilled.
  if (!CliOpen(frm, file, TInputUse::ReadOnly, /*withListing=*/false) || !frm.Image().IsArm()) return kExitFailed;
  frm.LoadNotes();
  const TCodeWords code = frm.ListingWords();
  TListingStreamOptions options;
  options.Decoder = &frm.ChosenDecoder();
  // Without saved comments no row asks for one.
  if (!frm.Notes.Comments.empty()) options.Comment = [&frm](std::uint64_t address) { return frm.CommentAt(address); };
  options.Lost = [&frm] { return frm.Image().ViewLost(); };

  int first = 0, last = frm.LastListingRow();
  if (haveFrom) {
    // Both ends are examined, start first, unless the conversion error ends it.
    const bool okFrom = AddressRow(frm, cl.Value("from"), first);
    const bool okTo = AddressRow(frm, cl.Value("to"), last);
    if (!okFrom || !okTo) return kExitRejected;
  }

  TOutput out;
  if (!out.Open(cl.Value("output"), frm.Image().FileHandle)) return kExitFailed;
  bool ok;
  if (format == "json" || format == "tsv") {
    static char buffer[1 << 20];
    std::setvbuf(out.File(), buffer, _IOFBF, sizeof buffer);
    ok = WriteRows(frm.lsvDasm, code, options, first, last, format == "json" ? TRowFormat::Json : TRowFormat::Tsv,
                   out.File());
  } else {
    // The listing gathers its own blocks; no second buffer is needed.
    std::setvbuf(out.File(), nullptr, _IONBF, 0);
    ok = WriteListingFromWords(frm.lsvDasm, code, format == "html" ? TExportFormat::Html : TExportFormat::Text, first,
                               last, options, out.File());
  }
  // Another program cut the file while it was listed: the rows so far went to
  // standard output; a file gets none of them.
  if (frm.Image().ViewLost()) {
    out.Discard();
    Report(file, kMsgFileChanged);
    return kExitFailed;
  }
  if (!out.Close()) ok = false;
  if (!ok) {
    Report(out.Name(), kMsgExportFailed);
    return kExitFailed;
  }
  return kExitOk;
}
