// headers FILE..., sections FILE...: the rows of the two header views, or
// the fields they show as data.
#include "cli/CliSupport.h"
#include "cli/RowOutput.h"

namespace {
// Prints the header or section views of each operand as tab-separated rows or as JSON. Both
// commands go through PrintRows, whose flag picks the view; it opens the files one after another
// and hands either the document's rows to PutText or the image to a JSON writer. The JSON
// functions share one writer, so each Object or Array they open must be closed before they return.
void PutText(const TNameValueRows& rows) {
  for (const auto& row : rows) {
    // Only a row with both parts empty becomes a blank line; a name without a value still gets its
    // tab.
    if (row.Name.empty() && row.Value.empty())
      std::fputs("\n", stdout);
    else
      std::fprintf(stdout, "%s\t%s\n", row.Name.c_str(), row.Value.c_str());
  }
}

void PutFields(TJsonWriter& w, const THeaderFields& fields) {
  for (const auto& f : fields) {
    if (f.Kind == TFieldKind::Address)
      w.Address(f.Key, f.Value);
    else
      w.Number(f.Key, f.Value);
  }
}

// The headers read; a part the file does not have is left out.
void PutHeadersJson(TJsonWriter& w, const TBinFile& image) {
  if (image.HasMZHeader) {
    w.Object("mz");
    PutFields(w, MZFields(image));
    w.End();
  }
  if (!image.HasPEHeader) return;
  w.Object("pe");
  PutFields(w, FileHeaderFields(image));
  w.End();
  w.Object("optional");
  PutFields(w, OptionalHeaderFields(image));
  w.Array("data_directories");
  // The names set the count, so DataDirectory must have at least as many entries.
  for (std::size_t i = 0; i < DataDirectoryNames.size(); ++i) {
    const auto& d = image.PEHeader.OptionalHeader.DataDirectory[i];
    w.Object().Text("name", DataDirectoryNames[i]).Address("address", d.VirtualAddress).Number("size", d.Size).End();
  }
  w.End().End();
}

void PutSectionsJson(TJsonWriter& w, const TBinFile& image) {
  w.Array("sections");
  for (const auto& s : image.Sections) {
    w.Object().Text("name", SectionNameText(s.Name));
    w.Address("virtual_address", s.VirtualAddress).Number("virtual_size", s.VirtualSize);
    w.Address("raw_offset", s.PointerToRawData).Number("raw_size", s.SizeOfRawData);
    w.Number("characteristics", s.Characteristics).End();
  }
  w.End();
  w.Array("imports");
  // The shorter list sets the count, so i is valid in both: 3 tables with 2 entries give 2 DLLs.
  const std::size_t dlls = std::min(image.ImportTables.size(), image.Imports.size());
  for (std::size_t i = 0; i < dlls; ++i) {
    const TImportEntry& entry = image.Imports[i];
    w.Object().Text("dll", entry.DllName).Array("functions");
    for (std::size_t k = 0; k < entry.ImportNames.size(); ++k) {
      const std::uint64_t slot = image.ImportSlot(i, k);
      w.Object();
      // ByOrdinal may be shorter than ImportNames; entries past its end are written as names. For
      // an ordinal the name must begin with a decimal number, or stoull throws.
      if (k < entry.ByOrdinal.size() && entry.ByOrdinal[k])
        w.Number("ordinal", std::stoull(entry.ImportNames[k]));
      else
        w.Text("name", entry.ImportNames[k]);
      w.Address("slot", slot).End();
    }
    // Closes the functions array, then the DLL's object.
    w.End().End();
  }
  w.End();
}

int PrintRows(const TCommandLine& cl, bool sections) {
  std::string format;
  if (!FormatOption(cl, {"text", "json"}, format)) return kExitUsage;
  TJsonWriter w(stdout);
  const bool json = format == "json";
  const bool several = cl.Operands.size() > 1;
  // One file gives a bare document, several give an array of them.
  if (json && several) w.Array();
  int status = kExitOk;
  for (std::size_t i = 0; i < cl.Operands.size(); ++i) {
    const std::string& file = cl.Operands[i];
    TCliWindow win(file);
    win.ListingWanted = false;
    TfrmMain frm(win);
    frm.FormCreate();
    if (several && !json) PutFileLine(stdout, file, i, "\n");
    std::fflush(stdout);  // before the Open's messages on stderr
    const bool ok = CliOpen(frm, file, TInputUse::ReadOnly, /*withListing=*/false);
    const TBinFile& image = frm.Image();
    if (!json) {
      // Text rows are printed even after a failed Open, while JSON leaves out a file without an MZ
      // header.
      PutText(sections ? frm.Doc().SectionRows() : frm.Doc().HeaderRows());
    } else if (image.HasMZHeader) {
      FileDocument(w, file);
      if (sections)
        PutSectionsJson(w, image);
      else
        PutHeadersJson(w, image);
      w.End();
    }
    // A failure is kept while the remaining files are still printed.
    if (!ok) status = kExitFailed;
  }
  w.Finish();  // a failed write is the final flush's to report
  return status;
}
}  // namespace

int CmdHeaders(const TCommandLine& cl) { return PrintRows(cl, false); }
int CmdSections(const TCommandLine& cl) { return PrintRows(cl, true); }
