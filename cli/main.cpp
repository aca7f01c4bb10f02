// quenfit-cli COMMAND [OPTIONS] OPERANDS: reads the command line with Qt's
// parser and runs the command of the table below. Adding a command is one
// entry here and its Cmd function.
#include <QCommandLineParser>
#include <QStringList>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "base/Branding.h"
#include "base/TextConv.h"
#include "cli/CliSupport.h"
#include "workspace/ErrorHandler.h"

namespace {
// Help texts used by several commands stand here once. PutColumns breaks them into lines, so they
// hold no line breaks of their own.
constexpr const char* kFileHelp = "the executable; - reads it from standard input";
// Goes with the operands marked as repeatable: headers, sections and listing take several files,
// while the commands with kFileHelp take one.
constexpr const char* kFilesHelp =
    "the executables, one or more (a FILE: line before each in text, a JSON array of them); - reads one from "
    "standard input";
constexpr const char* kAddrHelp = "a hexadecimal address, 0x in front allowed";
// The rows of a file with Thumb code (machines 01C2 and 01C4) exist with the full decoder only.
const TOptionInfo kFullRows{"full", nullptr, nullptr,
                            "the rows as the full decoder lays them out: needed for files with Thumb code (machines "
                            "01C2 and 01C4)"};
// Shared by asm and patch. The third field is null, which makes this a plain switch: ParseCommand
// lets an option take a value only when that field is set.
const TOptionInfo kFullAssembler{
    "full", nullptr, nullptr,
    "the whole ARMv4 to ARMv5TE instruction set, as the full listing writes it (the default is the classic forms)"};
// The value name FORMAT makes the parser demand a value: --format=json and --format json both
// work, and --format as the last argument is an error.
const TOptionInfo kJsonFormat{"format", nullptr, "FORMAT",
                              "text (Name TAB Value, a row a line) or json (the fields by name, format 1)"};
// Ends both the global and the command help. The line breaks are set by hand because this text
// does not go through PutColumns, and the numbers are plain text that has to be kept equal to the
// kExit constants.
constexpr const char* kExitStatus =
    "Exit status: 0 done, 1 a file could not be opened, read or written (or is not ARM,\n"
    "or has no such section, or the device failed, or a text does not fit the locale's\n"
    "encoding or holds control characters), 2 usage error, 3 an address or instruction\n"
    "was rejected.\n";

// The global help lists the commands in this order. An entry holds the name, summary, operands
// (name, help, optional, repeatable), options (long name, short name, value name, help), example
// and function. Operands that may be left out must follow the required ones, because ParseCommand
// stops counting at the first optional one, and only the last operand can be repeatable. Summaries
// begin in lower case without a full stop at the end, since CommandHelp sets the capital and the
// stop. The long option names are also the keys under which the Cmd functions find the values.
const std::vector<TCommandInfo> kCommands = {
    {"headers",
     "the MZ, PE and data-directory rows (Name TAB Value)",
     {{"FILE", kFilesHelp, false, true}},
     {kJsonFormat},
     "quenfit-cli headers --format=json app.exe",
     CmdHeaders},
    {"sections",
     "the section and import rows (Name TAB Value)",
     {{"FILE", kFilesHelp, false, true}},
     {kJsonFormat},
     "quenfit-cli sections app.exe",
     CmdSections},
    {"listing",
     "the disassembly listing in the export's text format (or HTML, TSV, JSON)",
     {{"FILE", kFilesHelp, false, true}},
     {{"format", nullptr, "FORMAT",
       "text (the export's), html (the export's), tsv (a row a line, LF, no banner, a title row first) or json "
       "(an object a row, format 1)"},
      {"html", nullptr, nullptr, "the same as --format=html"},
      {"full", nullptr, nullptr,
       "decode with the whole ARM instruction set and annotate loads and calls (the default is the classic listing)"},
      {"from", nullptr, "ADDR", "the first address listed (without --to: up to the end)"},
      {"to", nullptr, "ADDR", "the last address listed (without --from: from the start)"},
      {"section", nullptr, "NAME", "list the section NAME instead of the code section"},
      {"offsets", nullptr, nullptr, "add a column of file offsets after the addresses (text, html, tsv)"},
      {"no-address", nullptr, nullptr, "leave out the address column (text, html, tsv)"},
      {"no-bytes", nullptr, nullptr, "leave out the byte code column (text, html, tsv)"},
      {"no-header", nullptr, nullptr, "leave out the title row of --format=tsv"},
      {"output", "o", "OUT",
       "write to the file OUT instead of standard output (- is standard output; a link's file is written)"}},
     "quenfit-cli listing app.exe --from 0x11000 --to 0x1103C -o part.txt",
     CmdListing},
    {"asm",
     "the byte code of LINE assembled at row address ADDR",
     {{"ADDR", kAddrHelp}, {"LINE", "one line of ARM assembler"}},
     {kFullAssembler,
      {"thumb", nullptr, nullptr,
       "a Thumb row of an ARMv4T/ARMv5TE program (machine 01C2): the 16-bit forms and the BL and BLX pairs, as the "
       "Thumb listing writes them (the code has 4 digits, 8 for a pair)"},
      {"thumb2", nullptr, nullptr, "a Thumb-2 row (machine 01C4): the same forms, and the 32-bit B and B<cond>"}},
     "quenfit-cli asm --full 11000 \"MOV R3, R7, LSL #24\"",
     CmdAsm},
    {"patch",
     "assemble LINE into the word at ADDR of FILE, or write bytes there (backup first)",
     {{"FILE", "the executable, a regular file: it is changed in place"},
      {"ADDR", "an address, hexadecimal (0x allowed); left out with --offset", true},
      {"LINE", "one line of ARM assembler; left out with --bytes", true}},
     {{"bytes", nullptr, "HEX", "write these bytes (hex digit pairs, in file order) at ADDR instead of a LINE"},
      {"offset", nullptr, "OFFSET", "with --bytes: at this file offset (hexadecimal, 0x allowed) instead of ADDR"},
      kFullAssembler},
     "quenfit-cli patch app.exe 11004 \"B 11000\"",
     CmdPatch},
    {"hexdump",
     "the bytes of FILE: offset, 16 bytes in hex and their ASCII, a row a line",
     {{"FILE", kFileHelp}},
     {{"from", nullptr, "OFFSET", "the first file offset dumped (hexadecimal, 0x allowed)"},
      {"to", nullptr, "OFFSET", "the last file offset dumped"}},
     "quenfit-cli hexdump app.exe --from 0x400 --to 0x4FF",
     CmdHexdump},
    {"upload",
     "copy FILE to a Windows CE device and start it there",
     {{"FILE", "the executable, a regular file"}, {"DEVICE-PATH", "where the device keeps it, as typed"}},
     {{"quiet", "q", nullptr, "no progress on standard error (shown only on a terminal)"}},
     "quenfit-cli upload app.exe '\\Windows\\Test.exe'",
     CmdUpload},
    {"comment",
     "set the saved comment of the row at ADDR of FILE (remove it without TEXT)",
     {{"FILE", "the executable, a regular file: its notes are kept in FILE.quenfit"},
      {"ADDR", kAddrHelp},
      {"TEXT", "the comment, one line (a TAB becomes a space); without it the row's comment is removed", true}},
     {{"format", nullptr, "FORMAT", "text (address TAB comment) or json (the row's address and comment, format 1)"},
      kFullRows},
     "quenfit-cli comment app.exe 11008 \"loop head\"",
     CmdComment},
    {"labels",
     "the names given to addresses of FILE (Rename in the window, label here), in address order",
     {{"FILE", kFileHelp}},
     {{"format", nullptr, "FORMAT", "text (address TAB name), tsv (with a title row) or json (format 1)"},
      {"no-header", nullptr, nullptr, "leave out the title row of --format=tsv"},
      kFullRows},
     "quenfit-cli labels --format=json app.exe",
     CmdLabels},
    {"label",
     "name the address ADDR of FILE (remove its name without NAME); calls to it show the name in listing --full",
     {{"FILE", "the executable, a regular file: its notes are kept in FILE.quenfit"},
      {"ADDR", kAddrHelp},
      {"NAME",
       "letters, digits and _ @ ? $ . , not starting with a digit, not another address's name; without it "
       "the name is removed",
       true}},
     {{"format", nullptr, "FORMAT", "text or tsv (address TAB name) or json (the address and its name, format 1)"},
      kFullRows},
     "quenfit-cli label app.exe 11020 WinMain",
     CmdLabel},
    {"refs",
     "the rows of FILE whose branch, call or load target lies in the word at ADDR",
     {{"FILE", kFileHelp}, {"ADDR", kAddrHelp}},
     {{"format", nullptr, "FORMAT",
       "text (address TAB disassembly, a row a line) or json (the listing's rows, format 1)"},
      {"full", nullptr, nullptr,
       "read the rows with the full ARM decoder: loads of literals and every branch form refer too"}},
     "quenfit-cli refs --full app.exe 11010",
     CmdRefs},
    {"patches",
     "the journal of the patches made in FILE, oldest first",
     {{"FILE", kFileHelp}},
     {{"format", nullptr, "FORMAT",
       "text (time, address, before, after, kind, line; TAB between, a patch a line) or json (an object a patch, "
       "format 1)"},
      kFullRows},
     "quenfit-cli patches --format=json app.exe",
     CmdPatches},
    {"functions",
     "the functions of FILE: from its function table, entry point, exports and calls",
     {{"FILE", kFileHelp}},
     {{"format", nullptr, "FORMAT",
       "text (address, mode, size, callers, name), tsv (with a title row) or json (an object a function, format 1)"},
      {"no-header", nullptr, nullptr, "leave out the title row of --format=tsv"}},
     "quenfit-cli functions --format=json app.exe",
     CmdFunctions},
    {"strings",
     "the ASCII and UTF-16 strings of FILE's sections, with the loads that refer to them",
     {{"FILE", kFileHelp}},
     {{"min", nullptr, "N", "the fewest characters a string has (default 4)"},
      {"format", nullptr, "FORMAT",
       "text (address, section, kind, length, references, text escaped), tsv (with a title row) or json (an "
       "object a string, format 1)"},
      {"no-header", nullptr, nullptr, "leave out the title row of --format=tsv"}},
     "quenfit-cli strings --min 6 app.exe",
     CmdStrings},
    {"imports",
     "the imported functions of FILE with their slots, thunks and callers; ordinals named where known",
     {{"FILE", kFileHelp}},
     {{"format", nullptr, "FORMAT",
       "text (DLL, name, ordinal, slot, thunk, callers), tsv (with a title row) or json (an object an import, "
       "format 1)"},
      {"no-header", nullptr, nullptr, "leave out the title row of --format=tsv"}},
     "quenfit-cli imports app.exe",
     CmdImports},
};

// The parser sees every byte as one Latin-1 character, so the texts come back
// exactly as they were given; only option names need to be ASCII.
QString Bytes(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
// The way back: byte 0xE9 went in as the character U+00E9 and comes out as 0xE9 again, whatever
// the locale's encoding is.
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

// Each operand brings its own leading space, so the result can be put directly after a name. For
// patch it is " FILE [ADDR] [LINE]", for headers " FILE...".
std::string OperandsText(const TCommandInfo& c) {
  std::string s;
  for (const auto& o : c.Operands) {
    const std::string name = std::string(o.Name) + (o.Many ? "..." : "");
    s += o.Optional ? " [" + name + "]" : " " + name;
  }
  return s;
}

std::string Synopsis(const TCommandInfo& c) { return c.Name + OperandsText(c); }

// Gives "-o, --output OUT" for an option with a short name and a value, and "--full" for a plain
// switch.
std::string OptionText(const TOptionInfo& o) {
  std::string s = o.Short ? std::string("-") + o.Short + ", " : "";
  s += std::string("--") + o.Name;
  if (o.ValueName) s += std::string(" ") + o.ValueName;
  return s;
}

// "  left   right", the right column wrapped at the 80th column.
void PutColumns(std::string& out, const std::string& left, const char* right) {
  // The right column starts after 31 characters and a line holds at most 79, which leaves 48 for
  // the text. An empty right text writes no line at all, so the left one would be lost with it.
  constexpr std::size_t kRight = 31, kWidth = 79;
  std::string line = "  " + left;
  // "--help, --version" with its indent has 19 characters and is filled up to 31. A left text that
  // makes 37 grows to 38 instead: one space still parts the columns, and the first line has room
  // for 41 characters.
  line.resize(std::max<std::size_t>(line.size() + 1, kRight), ' ');
  std::string_view rest = right;
  while (!rest.empty()) {
    // The sizes are unsigned, so without this test a left text wider than the line would wrap
    // round to a huge room.
    std::size_t room = kWidth > line.size() ? kWidth - line.size() : 0;
    std::size_t cut = rest.size();
    if (cut > room) {
      // The search starts at index room, one past the last character that fits, so a word that
      // ends exactly at the limit stays on this line.
      cut = rest.rfind(' ', room);
      // No usable space within the room: the next word is written whole, even past the limit,
      // rather than cut. The minimum covers the last word, where find returns npos.
      if (cut == std::string_view::npos || cut == 0) cut = std::min(rest.find(' '), rest.size());
    }
    out += line + std::string(rest.substr(0, cut)) + "\n";
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // The left text stands on the first line only; the following lines are blank up to the right
    // column.
    line.assign(kRight, ' ');
  }
}

// Built from kCommands at each call, so a new entry in the table shows up here without further
// work.
std::string GlobalUsage() {
  std::string s = "Usage: quenfit-cli COMMAND [OPTIONS] OPERANDS\n";
  for (const auto& c : kCommands) PutColumns(s, Synopsis(c), c.Summary);
  PutColumns(s, "--help, --version", "this text, the version");
  s += "Run 'quenfit-cli COMMAND --help' for a command's operands, options and an example.\n";
  s += kExitStatus;
  return s;
}

// Here [OPTIONS] stands between the name and the operands, which is why Synopsis is not used. The
// lines for "--" and --help are added by hand, as the table does not hold them.
std::string CommandHelp(const TCommandInfo& c) {
  std::string s = std::string("Usage: quenfit-cli ") + c.Name + " [OPTIONS]" + OperandsText(c);
  std::string summary = c.Summary;
  // toupper is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  s += "\n" + summary + ".\n\nOperands:\n";
  for (const auto& o : c.Operands) PutColumns(s, o.Name, o.Help);
  s += "\nOptions:\n";
  for (const auto& o : c.Options) PutColumns(s, OptionText(o), o.Help);
  // Needed for operands that begin with a dash, such as a file named -x.exe, which the parser
  // would otherwise read as options.
  PutColumns(s, "--", "ends the options: what follows are operands");
  PutColumns(s, "-h, --help", "this text");
  s += std::string("\nExample:\n  ") + c.Example + "\n\n" + kExitStatus;
  return s;
}

// The result of the write is not looked at here: main flushes standard output at the end and turns
// an error into kExitFailed.
int PrintText(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

// Reads the command's options and operands; kExitOk with cl filled, or the
// exit status when that ends the run (--help, a usage error).
int ParseCommand(const TCommandInfo& c, const std::vector<std::string>& args, TCommandLine& cl) {
  QCommandLineParser parser;
  // A single dash introduces short options that may be run together: -qh is read as -q and -h, not
  // as an option named "qh".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
  std::vector<QCommandLineOption> options;
  for (const auto& o : c.Options) {
    QStringList names{QString::fromLatin1(o.Name)};
    if (o.Short) names.prepend(QString::fromLatin1(o.Short));
    QCommandLineOption opt(names, QString::fromLatin1(o.Help));
    // Qt treats an option without a value name as a switch, so this call alone decides whether the
    // option takes a value.
    if (o.ValueName) opt.setValueName(QString::fromLatin1(o.ValueName));
    options.push_back(opt);
    parser.addOption(opt);
  }
  // Kept out of the options vector, whose indexes have to match those of c.Options in the loop at
  // the end.
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  parser.addOption(help);

  QStringList list{QString::fromLatin1(c.Name)};  // the parser skips the first entry
  for (const auto& a : args) list.append(Bytes(a));
  // parse() only reports an error, while process() would print Qt's own message and end the
  // program. This way a wrong option gets the same usage error as a wrong operand.
  if (!parser.parse(list)) return UsageError(&c, Bytes(parser.errorText()));
  // Comes before the operands are checked, so that "upload --help" works without FILE and
  // DEVICE-PATH. cl.Command is still unset here, which is how Run tells a printed help from a
  // command to run, as both give kExitOk.
  if (parser.isSet(help)) return PrintText(CommandHelp(c));

  // The pointer stays valid for the whole run, because c is an entry of the constant table and not
  // a copy.
  cl.Command = &c;
  for (const QString& a : parser.positionalArguments()) cl.Operands.push_back(Bytes(a));
  // Counts the operands before the first optional one: 1 for patch, 2 for comment. The Cmd
  // functions rely on this when they index Operands without a test of their own, as CmdUpload does
  // with 0 and 1.
  std::size_t required = 0;
  while (required < c.Operands.size() && !c.Operands[required].Optional) ++required;
  // The number of operands given is also the index of the first one left out: "comment app.exe"
  // has one, so the message names Operands[1], ADDR.
  if (cl.Operands.size() < required)
    return UsageError(&c, std::string("missing ") + c.Operands[cl.Operands.size()].Name);
  // Surplus operands pass only if the last one in the table is repeatable, as in "headers a.exe
  // b.exe". Otherwise the message quotes the first one too many.
  if (cl.Operands.size() > c.Operands.size() && !(!c.Operands.empty() && c.Operands.back().Many))
    return UsageError(&c, "unexpected operand '" + cl.Operands[c.Operands.size()] + "'");
  // Only options that were given get an entry, so a switch is known by its key and its text stays
  // empty. For an option given twice the parser returns the last value.
  for (std::size_t i = 0; i < options.size(); ++i)
    if (parser.isSet(options[i]))
      cl.Values[c.Options[i].Name] = c.Options[i].ValueName ? Bytes(parser.value(options[i])) : "";
  return kExitOk;
}

// The first argument alone picks the command or one of the global options; an option placed before
// the command name ends as an unknown command. Returns the exit status, which main may still
// replace if the output fails.
int Run(const std::vector<std::string>& all) {
  if (all.empty()) return UsageError(nullptr, "missing COMMAND");
  const std::string& name = all[0];
  if (name == "--help" || name == "-h") return PrintText(GlobalUsage());
  if (name == "--version") {
    return PrintText(std::string(kProgramName) + " " + brand::kVersion + " (" + brand::kVersionTitle + ")\n" +
                     brand::kLicenceNotice);
  }
  for (const auto& c : kCommands) {
    if (name != c.Name) continue;
    TCommandLine cl;
    const std::vector<std::string> args(all.begin() + 1, all.end());
    int status = ParseCommand(c, args, cl);
    // kExitOk without a command means the help was printed and there is nothing left to run.
    if (status != kExitOk || !cl.Command) return status;
    try {
      // An EConvertError that leaves the command becomes the status for a rejected address or
      // instruction, reported under the subject the command set last. Other exceptions pass on to
      // main.
      return c.Run(cl);
    } catch (const EConvertError& e) {
      Report(Subject(), e.what());
      return kExitRejected;
    }
  }
  // Reached only when no name in the table matched, since a match returns from inside the loop.
  return UsageError(nullptr, "unknown command '" + name + "'");
}
}  // namespace

int main(int argc, char** argv) {
  int status;
  try {
    // The program's own name is left out, so all[0] in Run is the command.
    status = Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Memory can run out in the parsing as well as in a command, so this is caught here and not in
    // Run.
    Report(Subject(), kMsgOutOfMemory);
    status = kExitFailed;
  }
  // Output that never reached its file is a failure too, the last buffer included.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
    // A command may have reported the failed output already; the test keeps the user from reading
    // about it twice.
    if (!StandardOutputReported()) Report(kStandardOutput, std::strerror(errno));
    // Replaces whatever status the command gave, so a script never takes cut-off output for
    // success.
    return kExitFailed;
  }
  return status;
}
