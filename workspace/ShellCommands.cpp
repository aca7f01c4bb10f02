// The three commands that reach outside the listing: the "Open with" entry,
// help and the About box.
#include <filesystem>
#include <system_error>

#include "base/Branding.h"
#include "platform/DesktopEntry.h"
#include "platform/ProgramPath.h"
#include "workspace/HelpLocation.h"
#include "workspace/MainForm.h"

namespace {
// The help document (the help file's role on this platform).
constexpr const char* kHelpDocument = brand::kHelpFileName;

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}
}  // namespace

std::string HelpDocumentPath(const std::string& programFolder) {
  const std::string beside = InFolder(programFolder, kHelpDocument);
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
  // An installation keeps programs and data apart; the relative path keeps it
  // movable as a whole.
  if (programFolder.empty()) return beside;
  const std::filesystem::path installed =
      (std::filesystem::path(programFolder) / QUENFIT_INSTALLED_HELP_DIR / kHelpDocument).lexically_normal();
  if (std::filesystem::is_regular_file(installed, ec)) return installed.string();
  return beside;
}

void TfrmMain::actAddToExplorerExecute() {
  const std::string entry = plat::OpenWithEntryPath();
  std::error_code ec;
  if (!entry.empty() && std::filesystem::is_regular_file(entry, ec)) {
    if (win_.AskYesNo("The file manager's \"Open with " + std::string(brand::kProgramTitle) +
                      "\" entry for Windows programs exists:\n" + entry +
                      "\n\nRemove it? (No writes it again for this copy of the program.)")) {
      if (!plat::RemoveOpenWith()) win_.ShowError("The entry " + entry + " could not be removed.");
      return;
    }
  }
  // Without rights to the entry's folder nothing happens and nothing is said.
  if (!plat::RegisterOpenWith(plat::ProgramPath())) return;
  win_.ShowInfo("Added \"Open with " + std::string(brand::kProgramTitle) +
                "\" to the file manager's menu for Windows programs:\n" + entry +
                "\n\nAdd To Explorer again offers to remove it.");
}

void TfrmMain::actHelpExecute() {
  // Built from the program's own folder at every call, so the current folder
  // never matters. A missing document is the help window's to report.
  helpFile_ = HelpDocumentPath(plat::ProgramFolder());
  win_.ShowHelp(helpFile_);
}

void TfrmMain::actAboutExecute() { win_.ShowDialog(TDialog::About); }
