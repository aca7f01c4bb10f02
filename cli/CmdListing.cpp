// listing FILE...: the disassembly listing in the export's formats, or as
// rows for scripts.
#include <algorithm>

#include "cli/CliSupport.h"
#include "cli/RowOutput.h"
#include "listing/Grid.h"
#include "listing/ListingStream.h"
#include "pe/Messages.h"
#include "workspace/ExportForm.h"

namespace {
// What one run lists: the words, where they lie in the file and the
// addresses a range may name.
struct TListed {
  TCodeRows Words;
  TCodeRange Range;
};

// The words of the section called name, as far as the file holds them; false
// when the file has no such section (reported).
bool SectionWords(const TBinFile& image, const std::string& operand, const std::string& name, TListed& listed) {
  std::string names;
  for (const auto& s : image.Sections) {
    const std::string text = SectionNameText(s.Name);
    names += (names.empty() ? "" : ", ") + text;
    if (text != name) continue;
    const std::uint64_t offset = s.PointerToRawData, size = s.SizeOfRawData;
    const std::uint64_t inside = offset < image.MappedSize() ? std::min(size, image.MappedSize() - offset) : 0;
    const TRowLayout layout{std::uint64_t{image.ImageBase()} + s.VirtualAddress, offset,
                            static_cast<std::uint32_t>(inside / kArmRowBytes), kArmRowBytes};
    listed.Words = {layout.Rows ? image.MappedView : nullptr, layout};
    listed.Range = {layout.Start, layout.Rows * layout.RowBytes, layout.RowBytes};
    return true;
  }
  Report(OperandName(operand), "--section: no section '" + name + "' (" + (names.empty() ? "none" : names) + ")");
  return false;
}

// The row of an address option's value in the words; false when they do not
// hold it (reported with the option and the value).
bool OptionRow(const TCommandLine& cl, const char* option, std::uint32_t address, const TListed& listed,
               const std::string& operand, int& row) {
  const char* rejected =
      AddressCheckMessage(AddressToRow(address, listed.Range, static_cast<int>(listed.Words.Count()), row));
  if (rejected) Report(OperandName(operand), std::string("--") + option + " '" + cl.Value(option) + "': " + rejected);
  return !rejected;
}

// The title row of TSV in the columns chosen.
void PutTsvTitles(std::FILE* out, const TDasmGrid& header, const TListingColumns& columns) {
  std::string titles[4];
  TListingCells chosen;
  PutTsvLine(out, chosen, ChosenTitleCells(header, columns, titles, chosen));
}

void PutRows(const TListed& listed, const TListingStreamOptions& options, int first, int last, TJsonWriter* json,
             std::FILE* out) {
  if (last < 1) return;
  char offset[8];
  ForEachWordRow(listed.Words, options, static_cast<std::uint32_t>(std::max(first, 1)),
                 static_cast<std::uint32_t>(last), [&](const TWordRow& r) {
                   if (json) {
                     PutListingJsonRow(*json, r.Address, listed.Words.Layout.FilePos(r.Address), r.Cells[1], r.Cells[2],
                                       r.Cells[3]);
                   } else {
                     TListingCells chosen;
                     PutTsvLine(out, chosen, ChosenRowCells(r, listed.Words, options, offset, chosen));
                   }
                   return !std::ferror(out);
                 });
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
  TListingColumns columns;
  columns.Address = !cl.Has("no-address");
  columns.Bytes = !cl.Has("no-bytes");
  columns.FileOffset = cl.Has("offsets");
  // JSON rows always hold every field; only TSV has a title row to leave out.
  if (format == "json" && !columns.Standard())
    return UsageError(cl.Command, "--format=json always has the address, offset and bytes fields");
  if (cl.Has("no-header") && format != "tsv") return UsageError(cl.Command, "--no-header is for --format=tsv");
  const std::size_t files = cl.Operands.size();
  if (format == "html" && files > 1) return UsageError(cl.Command, "an HTML listing is of one FILE");

  // The range's ends: either may be left out, for the start or the end.
  const bool haveFrom = cl.Has("from"), haveTo = cl.Has("to");
  std::uint32_t from = 0, to = 0;
  // Both are examined, so that both are told of.
  const bool fromOk = !haveFrom || AddressOption(cl, "from", from);
  const bool toOk = !haveTo || AddressOption(cl, "to", to);
  if (!fromOk || !toOk) return kExitRejected;
  if (haveFrom && haveTo && from > to)
    return UsageError(cl.Command, "--from " + cl.Value("from") + " is after --to " + cl.Value("to"));

  TOutput out;
  TJsonWriter json(stdout);
  const bool rows = format == "json" || format == "tsv";
  const char* lineEnd = format == "tsv" ? "\n" : "\r\n";
  int status = kExitOk;
  std::size_t listedFiles = 0;  // the FILE: lines written
  for (std::size_t i = 0; i < files; ++i) {
    const std::string& file = cl.Operands[i];
    TCliWindow win(file);
    TfrmMain frm(win);
    frm.FormCreate();
    frm.SetFullDecoding(cl.Has("full"));
    // The listing streams from the mapped words; the grid stays unfilled.
    if (!CliOpen(frm, file, TInputUse::ReadOnly, /*withListing=*/false) ||
        !frm.Image().IsListable(frm.FullDecoding())) {
      status = std::max(status, kExitFailed);
      continue;
    }
    frm.Doc().LoadNotes();
    // The names given to addresses, for the full decoder's texts.
    frm.Doc().SetLabels(frm.Doc().Notes().Labels());
    const TBinFile& image = frm.Image();
    frm.Doc().PrepareListing();  // the rows of Thumb code come from the analysis
    TListed listed{frm.Doc().ListingRows(), frm.Doc().CodeRange()};
    if (cl.Has("section") && !SectionWords(image, file, cl.Value("section"), listed)) {
      status = std::max(status, kExitFailed);
      continue;
    }
    TListingStreamOptions options;
    options.Decoder = &frm.Doc().ChosenDecoder();
    options.Thumb = frm.Doc().ThumbDecoder();
    const std::unique_ptr<TRowsAhead> ahead = frm.Doc().MakeRowsAhead(listed.Words);
    options.Ahead = ahead.get();
    // Without saved comments no row asks for one.
    if (!frm.Doc().Notes().Comments().empty())
      options.Comment = [&frm](std::uint64_t address) { return frm.Doc().CommentAt(address); };
    options.Lost = [&frm] { return frm.Image().ViewLost(); };
    options.Columns = columns;

    int first = 0, last = static_cast<int>(listed.Words.Count());
    if (!cl.Has("section")) last = frm.Doc().LastListingRow();
    if (haveFrom || haveTo) {
      // Both ends are examined, start first.
      const bool okFrom = !haveFrom || OptionRow(cl, "from", from, listed, file, first);
      const bool okTo = !haveTo || OptionRow(cl, "to", to, listed, file, last);
      if (!okFrom || !okTo) {
        status = std::max(status, kExitRejected);
        continue;
      }
      if (!haveFrom) first = 1;
    }

    if (!out.File()) {
      if (!out.Open(cl.Value("output"), image.FileHandle)) return kExitFailed;
      if (rows) {
        static char buffer[1 << 20];
        std::setvbuf(out.File(), buffer, _IOFBF, sizeof buffer);
        json = TJsonWriter(out.File());
        if (format == "json" && files > 1) json.Array();
      } else {
        // The listing gathers its own blocks; no second buffer is needed.
        std::setvbuf(out.File(), nullptr, _IONBF, 0);
      }
    } else if (out.Names(image.FileHandle)) {
      Report(out.Name(), std::strerror(EBUSY));
      status = std::max(status, kExitFailed);
      continue;
    }
    if (files > 1 && format != "json") PutFileLine(out.File(), file, listedFiles++, lineEnd);
    bool ok = true;
    if (format == "json") {
      FileDocument(json, file).Array("rows");
      PutRows(listed, options, first, last, &json, out.File());
      json.End().End();
    } else if (format == "tsv") {
      if (!cl.Has("no-header")) PutTsvTitles(out.File(), frm.Doc().Grid(), columns);
      PutRows(listed, options, first, last, nullptr, out.File());
    } else {
      ok = WriteListingFromWords(frm.Doc().Grid(), listed.Words,
                                 format == "html" ? TExportFormat::Html : TExportFormat::Text, first, last, options,
                                 out.File());
    }
    // Another program cut the file while it was listed: the rows so far went to
    // standard output; a file gets none of them.
    if (frm.Image().ViewLost()) {
      out.Discard();
      Report(file, kMsgFileChanged);
      return kExitFailed;
    }
    if (!ok || std::ferror(out.File())) {
      out.Discard();
      Report(out.Name(), kMsgExportFailed);
      return kExitFailed;
    }
  }
  if (!out.File()) return status;
  bool ok = !rows || json.Finish();
  if (!out.Close()) ok = false;
  if (!ok) {
    Report(out.Name(), kMsgExportFailed);
    return kExitFailed;
  }
  return status;
}
