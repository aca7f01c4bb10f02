#include <cstdio>
#include <cstring>

#include "cli/Cli.h"
#include "disassembler/TextConv.h"
#include "search_export/Export_U.h"
#include "workspace/core/ErrorHandler.h"

void PrintUsage(std::FILE* to) {
  std::fputs(
      "Usage: quenfit-cli COMMAND ARGS\n"
      "  headers FILE                 the MZ, PE and data-directory rows (Name TAB Value)\n"
      "  sections FILE                the section and import rows (Name TAB Value)\n"
      "  listing FILE [--html] [--from ADDR] [--to ADDR] [-o OUT]\n"
      "                               the disassembly listing as text (or HTML)\n"
      "  asm ADDR LINE                the byte code of LINE assembled at row address ADDR\n"
      "  patch FILE ADDR LINE         assemble LINE into the word at ADDR of FILE (backup first)\n"
      "  upload FILE DEVICE-PATH      copy FILE to a Windows CE device and start it there\n"
      "  --help, --version\n"
      "Exit status: 0 done, 1 the file could not be opened or read, 2 usage error,\n"
      "3 an address or instruction was rejected.\n",
      to);
}

bool CliOpen(TfrmMain& frm, const std::string& path, bool readOnly) {
  frm.ReadOnlyOpen = readOnly;
  frm.SilentOpen = true;
  frm.OpenDialogFileName = path;
  RunCommand(frm.Win, [&] { frm.actOpenExecute(); });
  frm.SilentOpen = false;
  return frm.Image().HasPEHeader;
}

int CmdHeaders(const TArgs& args, bool sections) {
  if (args.size() != 1) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  TConsoleWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  bool ok = CliOpen(frm, args[0], true);
  for (const auto& row : sections ? frm.lsvSections : frm.lsvHeaders) {
    if (row.Name.empty() && row.Value.empty())
      std::fputs("\n", stdout);
    else
      std::fprintf(stdout, "%s\t%s\n", row.Name.c_str(), row.Value.c_str());
  }
  return ok ? kExitOk : kExitFailed;
}

int CmdListing(const TArgs& args) {
  std::string file, from, to, out;
  bool html = false, haveFrom = false, haveTo = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    if (a == "--html") {
      html = true;
    } else if (a == "--from") {
      if (!value(from)) return PrintUsage(stderr), kExitUsage;
      haveFrom = true;
    } else if (a == "--to") {
      if (!value(to)) return PrintUsage(stderr), kExitUsage;
      haveTo = true;
    } else if (a == "-o") {
      if (!value(out)) return PrintUsage(stderr), kExitUsage;
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      PrintUsage(stderr);
      return kExitUsage;
    }
  }
  if (file.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  TConsoleWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  if (!CliOpen(frm, file, true) || frm.Image().PEHeader.FileHeader.Machine != IMAGE_FILE_MACHINE_ARM)
    return kExitFailed;

  int first = 0, last = frm.lsvDasm.RowCount() - 1;
  if (haveFrom || haveTo) {
    // A range names both ends, as the export dialog's range does; both are
    // examined, start first, unless the conversion error ends it.
    if (!haveFrom || !haveTo) {
      std::fputs("quenfit-cli: --from and --to go together\n", stderr);
      return kExitUsage;
    }
    auto rowOf = [&](const std::string& text, int& row) {
      switch (AddressToRowCheck(text, frm.CodeRange(), frm.lsvDasm.RowCount() - 1, row)) {
        case TAddressCheck::Ok:
          return true;
        case TAddressCheck::OutOfRange:
          std::fprintf(stderr, "%s\n", kMsgAddressOutOfRange);
          return false;
        default:  // an empty address is as invalid as a malformed one here
          std::fprintf(stderr, "%s\n", kMsgAddressInvalid);
          return false;
      }
    };
    try {
      bool okFrom = rowOf(from, first);
      bool okTo = rowOf(to, last);
      if (!okFrom || !okTo) return kExitRejected;
    } catch (const EConvertError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return kExitRejected;
    }
  }

  const TExportFormat format = html ? TExportFormat::Html : TExportFormat::Text;
  if (!out.empty()) {
    int err = 0;
    switch (ExportListingToFile(frm.lsvDasm, format, first, last, out, frm.Image().FileHandle, err)) {
      case TExportResult::CannotCreate:
        std::fprintf(stderr, "%s: %s\n", out.c_str(), std::strerror(err));
        return kExitFailed;
      case TExportResult::Failed:
        std::fputs("The export failed\n", stderr);
        return kExitFailed;
      case TExportResult::Written:
        return kExitOk;
    }
  }
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  if (!WriteListing(frm.lsvDasm, format, first, last, stdout)) {
    std::fputs("The export failed\n", stderr);
    return kExitFailed;
  }
  return kExitOk;
}

int main(int argc, char** argv) {
  TArgs all(argv + 1, argv + argc);
  if (all.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string cmd = all[0];
  TArgs args(all.begin() + 1, all.end());
  if (cmd == "--help" || cmd == "-h") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (cmd == "--version") {
    std::puts("quenfit-cli 0.4 (Quenfit BETA 0.4)");
    return kExitOk;
  }
  if (cmd == "headers") return CmdHeaders(args, false);
  if (cmd == "sections") return CmdHeaders(args, true);
  if (cmd == "listing") return CmdListing(args);
  if (cmd == "asm") return CmdAsm(args);
  if (cmd == "patch") return CmdPatch(args);
  if (cmd == "upload") return CmdUpload(args);
  std::fprintf(stderr, "quenfit-cli: unknown command '%s'\n", cmd.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}
