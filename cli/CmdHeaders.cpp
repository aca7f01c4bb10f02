// headers FILE, sections FILE: the rows of the two header views.
#include "cli/CliSupport.h"

namespace {
int PrintRows(const TCommandLine& cl, bool sections) {
  const std::string& file = cl.Operands[0];
  TCliWindow win(file);
  TfrmMain frm(win);
  frm.FormCreate();
  const bool ok = CliOpen(frm, file, TInputUse::ReadOnly, /*withListing=*/false);
  for (const auto& row : sections ? frm.lsvSections : frm.lsvHeaders) {
    if (row.Name.empty() && row.Value.empty())
      std::fputs("\n", stdout);
    else
      std::fprintf(stdout, "%s\t%s\n", row.Name.c_str(), row.Value.c_str());
  }
  return ok ? kExitOk : kExitFailed;
}
}  // namespace

int CmdHeaders(const TCommandLine& cl) { return PrintRows(cl, false); }
int CmdSections(const TCommandLine& cl) { return PrintRows(cl, true); }
