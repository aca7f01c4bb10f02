// headers FILE, sections FILE: the rows of the two header views.
#include <cstdlib>

#include "cli/CliSupport.h"
#include "cli/RowOutput.h"

namespace {
void PutText(const TNameValueRows& rows) {
  for (const auto& row : rows) {
    if (row.Name.empty() && row.Value.empty())
      std::fputs("\n", stdout);
    else
      std::fprintf(stdout, "%s\t%s\n", row.Name.c_str(), row.Value.c_str());
  }
}

// An object a row: the name, the value as a number where the row shows a
// header field, heading rows marked.
void PutJson(const TNameValueRows& rows) {
  TRowWriter w(stdout, TRowFormat::Json);
  for (const auto& row : rows) {
    w.Text("name", row.Name);
    if (row.IsNumber)
      w.Number("value", std::strtoull(row.Value.c_str(), nullptr, 16));
    else
      w.Text("value", row.Value);
    w.Flag("heading", !row.IsNumber && row.Value == kHeadingMarker);
    w.EndRow();
  }
  w.Finish();  // a failed write is the final flush's to report
}

int PrintRows(const TCommandLine& cl, bool sections) {
  std::string format;
  if (!FormatOption(cl, {"text", "json"}, format)) return kExitUsage;
  const std::string& file = cl.Operands[0];
  TCliWindow win(file);
  TfrmMain frm(win);
  frm.FormCreate();
  const bool ok = CliOpen(frm, file, TInputUse::ReadOnly, /*withListing=*/false);
  const TNameValueRows& rows = sections ? frm.Doc().SectionRows() : frm.Doc().HeaderRows();
  if (format == "json")
    PutJson(rows);
  else
    PutText(rows);
  return ok ? kExitOk : kExitFailed;
}
}  // namespace

int CmdHeaders(const TCommandLine& cl) { return PrintRows(cl, false); }
int CmdSections(const TCommandLine& cl) { return PrintRows(cl, true); }
