// The three commands that reach outside the listing: the "Open with" entry,
// help and the About box.
#include "platform/DesktopEntry.h"
#include "platform/ProgramPath.h"
#include "workspace/Quenfit_U.h"
#include "workspace/core/Branding.h"

namespace {
// The help document beside the program (the help file's role on this platform).
constexpr const char* kHelpDocument = brand::kHelpFileName;
}  // namespace

void TfrmMain::actAddToExplorerExecute() {
  // Without rights to the entry's folder nothing happens and nothing is said.
  plat::RegisterOpenWith(plat::ProgramPath());
}

void TfrmMain::actHelpExecute() {
  // Built from the program's own folder at every call, so the current folder
  // never matters. A missing document is the help window's to report.
  const std::string folder = plat::ProgramFolder();
  if (folder.empty())
    HelpFile = kHelpDocument;
  else if (folder.back() == '/' || folder.back() == '\\')
    HelpFile = folder + kHelpDocument;
  else
    HelpFile = folder + "/" + kHelpDocument;
  Win.ShowHelp(HelpFile);
}

void TfrmMain::actAboutExecute() { Win.ShowAboutBox(); }
