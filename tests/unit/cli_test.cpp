// quenfit-cli's read-only commands: the same rows and listing as the window.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "arm/Assembler.h"
#include "base/TextConv.h"
#include "document/Notes.h"
#include "platform/Settings.h"
#include "platform/StreamInput.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"

namespace fs = std::filesystem;

namespace {
// Turns a view's rows into the text the tests expect from the command: name, tab, value, newline.
// A row with both parts empty becomes a bare newline, without the tab; a row with only one part
// empty keeps its tab.
std::string RowsText(const TNameValueRows& rows) {
  std::string s;
  for (const auto& r : rows) s += r.Name.empty() && r.Value.empty() ? "\n" : r.Name + "\t" + r.Value + "\n";
  return s;
}
}  // namespace

// The expected text comes from the window's own document, not from literals, so a change to the
// rows must reach the window and the command alike for this to pass.
TEST(Cli, HeadersAndSectionsPrintTheViewsRows) {
  MainFixture f;
  std::string path = f.Write("app.exe", ArmWithImports({0xE1A0F00E, 0xE3A00001}));
  auto headers = RunCli({"headers", path});
  auto sections = RunCli({"sections", path});
  // This check has to stand before f.Open: up to here only the two commands have worked on the
  // file, so a backup found now could not come from the window.
  EXPECT_FALSE(fs::exists(path + ".ori")) << "read-only commands make no backup";
  f.Open(path);
  EXPECT_EQ(headers.Status, 0);
  EXPECT_EQ(headers.Out, RowsText(f.Frm.Doc().HeaderRows()));
  EXPECT_EQ(sections.Status, 0);
  EXPECT_EQ(sections.Out, RowsText(f.Frm.Doc().SectionRows()));
  EXPECT_EQ(headers.Err, "");
}

TEST(Cli, ExitStatusesAndMessages) {
  TempDir dir;
  std::string text = dir.File("notes.txt");
  pebuild::WriteBytes(text, {'h', 'i'});
  // A program with code but no import table. It separates a warning from a failure: sections
  // reports the missing imports on standard error, yet ends with status 0 because it could still
  // list the sections.
  pebuild::PeBuilder noImports;
  noImports.AddCode({0xE1A0F00E});
  std::string bare = dir.File("bare.exe");
  pebuild::WriteBytes(bare, noImports.Build().Bytes);
  // Each row gives the arguments, the exit status and the exact error text; a row with an empty
  // err would have only its status checked.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      // The system's reason for a file that cannot be read.
      {{"headers", dir.File("missing.exe")}, 1, CliMessage(dir.File("missing.exe"), "No such file or directory")},
      {{"listing", dir.Path()}, 1, CliMessage(dir.Path(), "Is a directory")},
      {{"headers", text}, 1, CliMessage(text, "Could not retrieve all Header Information.")},
      {{"sections", bare}, 0, CliMessage(bare, "Could not retrieve all Import Information.")},
      {{"listing", text}, 1, CliMessage(text, "Could not retrieve all Header Information.")},
  };
  for (const auto& c : cases) {
    auto r = RunCli(c.args);
    EXPECT_EQ(r.Status, c.status) << c.args[0];
    if (!c.err.empty()) {
      EXPECT_EQ(r.Err, c.err) << c.args[0];
    }
  }
  EXPECT_EQ(RunCli({"--help"}).Status, 0);
  // Only looks for the version number somewhere in the output, so the wording around it may change
  // freely.
  EXPECT_NE(RunCli({"--version"}).Out.find("0.4"), std::string::npos);
}

// A file the user may not read: the system's reason. Root reads any file, so
// as root the program runs as the "nobody" user.
TEST(Cli, AnUnreadableFileSaysPermissionDenied) {
  TempDir dir;
  // Group and others get the right to pass through the directory. Without it the "nobody" user
  // would be stopped at the directory, and the test would no longer be about the permissions of
  // the file itself.
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string path = dir.File("secret.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE1A0F00E}));
  // The mode is cleared after the bytes are written, since the test itself could not open the file
  // for writing afterwards unless it ran as root.
  fs::permissions(path, fs::perms::none);
  std::vector<std::string> argv{QUENFIT_CLI_PATH, "headers", path};
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
    // Puts setpriv in front of the command, so it changes to the other user and group and then
    // runs the rest of argv. Clearing the supplementary groups keeps root's groups from granting
    // access.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const auto r = RunProcess(argv);
  // 126 and 127 are the usual statuses for a command that could not be run or found, for instance
  // when the other user cannot reach the build directory. That tells nothing about the file, so
  // the test is skipped instead of failed.
  if (r.Status == 127 || r.Status == 126) GTEST_SKIP() << "cannot run as another user: " << r.Err;
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, CliMessage(path, "Permission denied"));
}

TEST(Cli, ListingIsTheExportTextOfTheWholeListing) {
  TempDir dir;
  std::string path = dir.File("app.exe");
  // Words are stored low byte first, so E1A0F00E shows in the Bytecode column as 0EF0A0E1. The
  // first word sits at 00011000, and each following row is 4 bytes further on.
  pebuild::WriteBytes(path, ArmWithImports({0xE1A0F00E, 0x90909090}));
  auto r = RunCli({"listing", path});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "File exported by Quenfit BETA 0.4\r\n"
            "Offset\tBytecode\tDisassembly\tComment\r\n"
            "00011000\t0EF0A0E1\tRET\t\r\n"
            "00011004\t90909090\tNOP\t\r\n");
  std::string out = dir.File("out.txt");
  // The old content, 10000 bytes, is far longer than the four-line listing. If the export wrote
  // over the file without cutting it, a tail of 'x' would remain and the comparison below would
  // fail.
  pebuild::WriteBytes(out, std::vector<std::uint8_t>(10000, 'x'));
  EXPECT_EQ(RunCli({"listing", path, "-o", out}).Status, 0);
  auto written = pebuild::ReadBytes(out);
  EXPECT_EQ(std::string(written.begin(), written.end()), r.Out) << "-o replaces the file";

  auto x86 = ArmWithImports({0xE1A0F00E});
  // Overwrites the machine field of the PE header with the x86 value. The rest of the file stays
  // as built, so the processor is the only reason left to refuse the listing.
  pebuild::Put16(x86, 0x84, 0x014C);
  pebuild::WriteBytes(path, x86);
  auto other = RunCli({"listing", path});
  EXPECT_EQ(other.Status, 1);
  EXPECT_EQ(other.Err, CliMessage(path, "Currently Quenfit only supports ARM CPUs"));
}

// Checks that --full alone decides which decoder a listing uses: the stored setting of the window
// neither switches the full decoder on nor changes what --full prints.
TEST(Cli, FullListingReadsEveryInstructionAndTheWindowsChoiceDoesNotReachIt) {
  TempDir dir, config;
  std::string path = dir.File("app.exe");
  // The last word is data, not code. R15 reads as the instruction's address plus 8, so the LDR at
  // 11004 with offset 0 loads from 11004 + 8 = 1100C. The full listing must therefore show the
  // value 0001A2C4 beside the LDR and print the word at 1100C as DCD.
  pebuild::WriteBytes(path, ArmWithImports({0xE92D4010, 0xE59F0000, 0xE8BD8010, 0x0001A2C4}));
  const std::string full =
      "File exported by Quenfit BETA 0.4\r\n"
      "Offset\tBytecode\tDisassembly\tComment\r\n"
      "00011000\t10402DE9\tPUSH  {R4, R14}\t\r\n"
      "00011004\t00009FE5\tLDR   R0, [R15] ; =0001A2C4\t\r\n"
      "00011008\t1080BDE8\tPOP   {R4, R15}\t\r\n"
      "0001100C\tC4A20100\tDCD   0001A2C4\t\r\n";
  auto r = RunCli({"listing", "--full", path});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, full);
  // Both ends of a range are included, so the same address for --from and --to gives exactly one
  // row. The value of the literal at 1100C is still found, although that word lies outside the
  // range.
  EXPECT_EQ(RunCli({"listing", "--full", "--format=tsv", "--from=11004", "--to=11004", path}).Out,
            "Offset\tBytecode\tDisassembly\tComment\n00011004\t00009FE5\tLDR   R0, [R15] ; =0001A2C4\t\n");

  // The window's stored choice is the window's: the command line says its own.
  ScopedEnv env;
  // Has to come before the setting is written, so that the setting goes to the temporary directory
  // and not to the configuration of whoever runs the tests.
  env.Set("XDG_CONFIG_HOME", config.Path());
  ASSERT_TRUE(plat::WriteUserString("\\SOFTWARE\\Quenfit\\", "FullDecoding", "1"));
  auto classic = RunCli({"listing", path});
  EXPECT_NE(classic.Out.find("00011000\t10402DE9\t???\t"), std::string::npos) << classic.Out;
  EXPECT_EQ(RunCli({"listing", "--full", path}).Out, full);
}

// The listing without --full is the one the program wrote before the full
// decoder existed, byte for byte: digests taken then, of the sample and of
// every corpus program.
TEST(Cli, TheClassicListingIsUnchanged) {
  // The table holds one listing a line: digest, file name and an optional flag, separated by
  // blanks. Empty lines and lines that start with # are passed over.
  std::ifstream table(std::string(QUENFIT_SOURCE_DIR) + "/tests/data/classic_listings.sha256");
  ASSERT_TRUE(table) << "no digest table";
  // The corpus may be absent. Then the rows naming its programs are passed over and only those for
  // sample.exe are checked.
  const bool corpus = std::filesystem::is_directory(std::string(QUENFIT_CORPUS_DIR) + "/arm");
  int checked = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string digest, name, flag;
    // With no third field the last extraction fails and leaves flag empty, which below means that
    // the listing runs without an extra option.
    fields >> digest >> name >> flag;
    const std::string path = name == "sample.exe" ? std::string(QUENFIT_SOURCE_DIR) + "/samples/sample.exe"
                                                  : std::string(QUENFIT_CORPUS_DIR) + "/arm/" + name;
    if (name != "sample.exe" && !corpus) continue;
    std::vector<std::string> args{"listing"};
    if (!flag.empty()) args.push_back(flag);
    args.push_back(path);
    const ProcessResult r = RunCli(args);
    const std::string out = r.Out;
    // The digest is taken over the raw output, line ends included, so a change from \r\n to \n or
    // a single extra blank is enough to fail.
    EXPECT_EQ(HashOfBytes(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()), digest)
        << name << " " << flag;
    ++checked;
  }
  // Guards against passing without having compared anything: an empty or cut table would leave the
  // loop with no failure, but with too small a count.
  EXPECT_GE(checked, corpus ? 120 : 2);
}

TEST(Cli, EveryCommandHasItsHelpAndItsUsageErrors) {
  // The operand names serve twice. They are looked up in the help text, and they are passed as the
  // operands themselves. "ADDR" is no address and "FILE" need not exist, so the usage errors below
  // also show that operands are counted before their content is looked at.
  struct Case {
    std::string Cmd;
    std::vector<std::string> Operands;  // valid in number, not in content
    std::size_t Optional = 0;           // how many of the last ones may be left out
    bool Many = false;                  // the last one may be given again and again
  } cases[] = {
      {"headers", {"FILE"}, 0, true},
      {"sections", {"FILE"}, 0, true},
      {"listing", {"FILE"}, 0, true},
      {"asm", {"ADDR", "LINE"}},
      {"patch", {"FILE", "ADDR", "LINE"}},
      {"upload", {"FILE", "DEVICE-PATH"}},
      {"comment", {"FILE", "ADDR", "TEXT"}, 1},
      {"refs", {"FILE", "ADDR"}},
      {"patches", {"FILE"}},
      {"functions", {"FILE"}},
      {"strings", {"FILE"}},
      {"imports", {"FILE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Cmd);
    // The second line of each usage error that belongs to a command; it points to that command's
    // help, while errors without a known command point to the general one.
    const std::string tryHelp = "Try 'quenfit-cli " + c.Cmd + " --help'.\n";
    auto help = RunCli({c.Cmd, "--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Err, "");
    // rfind with position 0 can match only at the start, so this means that the help begins with
    // the usage line.
    EXPECT_EQ(help.Out.rfind("Usage: quenfit-cli " + c.Cmd + " [OPTIONS]", 0), 0u) << help.Out;
    // The newline, two spaces and trailing space pin the operand to the start of a line of its
    // own, so that a mention in running text does not count.
    for (const auto& o : c.Operands) EXPECT_NE(help.Out.find("\n  " + o + " "), std::string::npos) << o;
    EXPECT_NE(help.Out.find("\nExample:\n  quenfit-cli " + c.Cmd + " "), std::string::npos);
    EXPECT_NE(help.Out.find("\nExit status: 0 done"), std::string::npos);
    EXPECT_EQ(RunCli({c.Cmd, "-h"}).Out, help.Out);
    // Help wins over everything else on the line, operands included.
    EXPECT_EQ(RunCli({c.Cmd, "x", "--help"}).Out, help.Out);

    auto unknown = RunCli({c.Cmd, "--frobnicate"});
    EXPECT_EQ(unknown.Status, 2);
    EXPECT_EQ(unknown.Out, "");
    EXPECT_EQ(unknown.Err, "quenfit-cli: " + c.Cmd + ": Unknown option 'frobnicate'.\n" + tryHelp);

    std::vector<std::string> fewer{c.Cmd};
    const std::size_t required = c.Operands.size() - c.Optional;
    // Gives one operand fewer than the command requires. For comment, 3 operands with 1 optional
    // make 2 required, so only FILE is passed and the message must name ADDR. For headers nothing
    // is passed and FILE is named. This needs at least one required operand in each row, or the
    // index required - 1 would wrap around.
    fewer.insert(fewer.end(), c.Operands.begin(), c.Operands.begin() + static_cast<std::ptrdiff_t>(required) - 1);
    auto missing = RunCli(fewer);
    EXPECT_EQ(missing.Status, 2);
    EXPECT_EQ(missing.Err, "quenfit-cli: " + c.Cmd + ": missing " + c.Operands[required - 1] + "\n" + tryHelp);

    // A command that takes any number of files has no operand too many, so the last check does not
    // apply to it.
    if (c.Many) continue;
    std::vector<std::string> more{c.Cmd};
    // Gives the optional operands too, so that "extra" is the first one over the limit: the fourth
    // for comment, the second for patches.
    more.insert(more.end(), c.Operands.begin(), c.Operands.end());
    more.push_back("extra");
    auto extra = RunCli(more);
    EXPECT_EQ(extra.Status, 2);
    EXPECT_EQ(extra.Err, "quenfit-cli: " + c.Cmd + ": unexpected operand 'extra'\n" + tryHelp);
  }

  auto none = RunCli({});
  EXPECT_EQ(none.Status, 2);
  EXPECT_EQ(none.Err, "quenfit-cli: missing COMMAND\nTry 'quenfit-cli --help'.\n");
  auto unknown = RunCli({"frobnicate", "x.exe"});
  EXPECT_EQ(unknown.Status, 2);
  EXPECT_EQ(unknown.Err, "quenfit-cli: unknown command 'frobnicate'\nTry 'quenfit-cli --help'.\n");
  // The option stands last on the line, so nothing is left to be its value. This is reported
  // before x.exe is opened, with the usage status 2 and not the status 1 of a missing file.
  auto value = RunCli({"listing", "x.exe", "--to"});
  EXPECT_EQ(value.Status, 2);
  EXPECT_EQ(value.Err, "quenfit-cli: listing: Missing value after '--to'.\nTry 'quenfit-cli listing --help'.\n");
  auto global = RunCli({"--help"});
  EXPECT_EQ(global.Status, 0);
  for (const char* cmd :
       {"headers FILE...", "sections FILE...", "listing FILE...", "asm ADDR LINE", "patch FILE [ADDR] [LINE]",
        "hexdump FILE", "upload FILE DEVICE-PATH", "comment FILE ADDR [TEXT]", "refs FILE ADDR", "patches FILE"})
    EXPECT_NE(global.Out.find("\n  " + std::string(cmd) + " "), std::string::npos) << cmd;
}

// asm and patch: the classic forms by default, the whole instruction set
// with --full; a line either assembles whole or is refused with status 3 and
// nothing written.
TEST(Cli, AsmAndPatchTakeTheInstructionSetAsked) {
  TempDir dir;
  // Three words at 11000, 11004 and 11008. The patches below change the second and the third; the
  // first stays and helps to find the code in the file again.
  const auto bytes = ArmWithImports({0xE1A0F00E, 0x90909090, 0xE3A00001});
  const std::string path = dir.File("app.exe");
  pebuild::WriteBytes(path, bytes);
  // The classic forms lack the shifted operand, which makes this line tell the two instruction
  // sets apart. It encodes as E1A03C07, stored low byte first, hence 073CA0E1 in the expected
  // output.
  const std::string shift = "MOV R3, R7, LSL #24";
  // The order of the rows matters, because the patch rows work on the same file. The refused patch
  // at 11004 comes first, and the accepted one after it must still report 90909090 as the old
  // bytes. A successful patch prints the address, the old bytes and the new bytes, with tabs
  // between them.
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Out, Err;
  } cases[] = {
      {{"asm", "11000", "NOP"}, 0, "0000A0E1\n", ""},
      {{"asm", "--full", "11000", shift}, 0, "073CA0E1\n", ""},
      {{"asm", "11000", shift}, 3, "", CliMessage(shift, armasm::kMsgInvalidInstruction)},
      {{"asm", "--full", "11000", "ldr r0, =1"}, 3, "", CliMessage("ldr r0, =1", armasm::kMsgLiteralLoad)},
      {{"asm", "--full", "11000", "add r0, r1"}, 3, "", CliMessage("add r0, r1", armasm::kMsgInvalidInstruction)},
      // Thumb rows: 4 digits a halfword; a name without S keeps the flags with Thumb-2.
      {{"asm", "--thumb", "11000", "MOV R0, #1"}, 0, "0120\n", ""},
      {{"asm", "--thumb2", "11000", "MOV R0, #1"}, 3, "", CliMessage("MOV R0, #1", armasm::kMsgInvalidInstruction)},
      {{"asm", "--thumb2", "11000", "BL loc_411004"}, 0, "00F000F0\n", ""},
      {{"asm", "--thumb", "--full", "11000", "NOP"}, 2, "", ""},
      {{"patch", path, "11004", shift}, 3, "", CliMessage(path, armasm::kMsgInvalidInstruction)},
      {{"patch", "--full", path, "11004", shift}, 0, "00011004\t90909090\t073CA0E1\n", ""},
      {{"patch", path, "11008", "nop"}, 0, "00011008\t0100A0E3\t0000A0E1\n", ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.Args) line += a + " ";
    SCOPED_TRACE(line);
    const ProcessResult r = RunCli(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Out, c.Out);
    // An empty Err means that the text is not compared; the status and the standard output still
    // are, as in the row that combines --thumb with --full.
    if (!c.Err.empty()) {
      EXPECT_EQ(r.Err, c.Err);
    }
  }
  // The refused line wrote nothing: the file holds the two patches only.
  std::ifstream in(path, std::ios::binary);
  const std::string now((std::istreambuf_iterator<char>(in)), {});
  std::string expected(bytes.begin(), bytes.end());
  // Finds the code by its first two words, so the test does not depend on the file position the
  // builder gives the section.
  const std::size_t code = expected.find(std::string("\x0E\xF0\xA0\xE1\x90\x90\x90\x90", 8));
  // Must stop the test here: with npos the position computed for the replacement would be
  // meaningless.
  ASSERT_NE(code, std::string::npos);
  // Skips the untouched first word and replaces the next two, 4 + 4 bytes. The length 8 is needed
  // because the new bytes contain zeros, and a string built without a length would end at the
  // first of them.
  expected.replace(code + 4, 8, std::string("\x07\x3C\xA0\xE1\x00\x00\xA0\xE1", 8));
  // Compares the whole file and not just the code, so a patch that also touched the headers or
  // another section would be noticed.
  EXPECT_EQ(now, expected);
}

TEST(Cli, OptionFormsStreamsAndTheEndOfOptions) {
  TempDir dir;
  const auto bytes = ArmWithImports({0xE1A0F00E, 0x90909090, 0xE3A00001});
  const std::string path = dir.File("app.exe");
  pebuild::WriteBytes(path, bytes);
  const std::string text(bytes.begin(), bytes.end());
  auto whole = RunCli({"listing", path});
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  auto range = RunCli({"listing", path, "--from", "11004", "--to", "11008"});
  ASSERT_EQ(range.Status, 0) << range.Err;
  // Makes the range cases below mean something: if the two listings were equal, they would pass
  // even with --from and --to ignored.
  ASSERT_NE(range.Out, whole.Out);
  auto headers = RunCli({"headers", path});

  const std::string fifo = dir.File("fifo.exe");
  // Only the name is made here. The bytes are supplied while the command runs, by the thread
  // started in the loop.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Out is what the plain form of the command printed above, so each row claims that another way
  // of writing the options or giving the file changes nothing. In says what feeds standard input:
  // true with a text for a pipe, false with a path for a file.
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    std::string Out;
    ProcessInput In;
  } cases[] = {
      {"= forms", {"listing", "--from=11004", "--to=11008", path}, range.Out, {}},
      {"0x prefix", {"listing", path, "--from", "0x11004", "--to=0X11008"}, range.Out, {}},
      {"-o -", {"listing", path, "-o", "-"}, whole.Out, {}},
      {"--output=-", {"listing", path, "--output=-"}, whole.Out, {}},
      {"stdin, a pipe", {"listing", "-"}, whole.Out, {true, text, ""}},
      {"stdin, a file", {"headers", "-"}, headers.Out, {false, "", path}},
      {"/dev/stdin, a pipe", {"headers", "/dev/stdin"}, headers.Out, {true, text, ""}},
      {"a named pipe", {"headers", fifo}, headers.Out, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // The named pipe's writer: it waits for the reader, as a shell's would.
    std::thread writer;
    // Only the named pipe case has the pipe as its last argument. In the other cases the thread
    // object stays empty, which the joinable test after the run allows for.
    if (c.Args.back() == fifo)
      writer = std::thread([&] {
        // Opening a named pipe for writing blocks until a reader opens it. The reader is the
        // command that this thread's parent is about to start, so opening the pipe in the main
        // thread would wait for ever.
        if (std::FILE* f = std::fopen(fifo.c_str(), "wb")) {
          std::fwrite(text.data(), 1, text.size(), f);
          std::fclose(f);
        }
      });
    auto r = RunCli(c.Args, std::chrono::seconds(30), c.In);
    // A thread object that is still joinable when it is destroyed ends the whole test program, so
    // the writer is joined before the expectations and before the next round.
    if (writer.joinable()) writer.join();
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, "");
  }
  EXPECT_FALSE(fs::exists("-")) << "-o - is standard output, not a file";

  // After -- everything is an operand, even what looks like an option.
  auto ended = RunCli({"headers", "--", "--help"});
  // Status 1 and not 0: after the double dash, "--help" is the name of a file, and no such file
  // exists.
  EXPECT_EQ(ended.Status, 1);
  EXPECT_EQ(ended.Err, CliMessage("--help", "No such file or directory"));
  const std::string nothing = dir.File("empty.exe");
  pebuild::WriteBytes(nothing, {});
  // Empty input through a pipe and from an empty file must give the same message. It names
  // "standard input", since the operand "-" would tell the user little.
  for (const ProcessInput& in : {ProcessInput{true, "", ""}, ProcessInput{false, "", nothing}}) {
    auto empty = RunCli({"headers", "-"}, std::chrono::seconds(30), in);
    EXPECT_EQ(empty.Status, 1);
    EXPECT_EQ(empty.Err, CliMessage("standard input", "The file standard input could not be opened."));
  }
  // A device is never read to its end: it may have none.
  const std::string device = "is a terminal or a device, not a file or a pipe";
  // The time limit is part of the check: a command that tried to read this device to its end would
  // never finish.
  auto zero = RunCli({"headers", "/dev/zero"}, std::chrono::seconds(30));
  EXPECT_EQ(zero.Status, 1);
  EXPECT_EQ(zero.Err, CliMessage("/dev/zero", device));
  // The null device would read as empty, but it is refused as a device like the one above, and not
  // reported as a file that could not be opened.
  auto null = RunCli({"listing", "-"}, std::chrono::seconds(30), {false, "", "/dev/null"});
  EXPECT_EQ(null.Status, 1);
  EXPECT_EQ(null.Err, CliMessage("standard input", device));
  // Writing in place needs a file on disk.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"patch", "-", "11000", "RET"}, std::vector<std::string>{"upload", "-", "\\T.exe"}}) {
    // The pipe carries a valid program, so the refusal can only come from the kind of input and
    // not from its content. Both commands have to give the same reason.
    auto r = RunCli(args, std::chrono::seconds(30), {true, text, ""});
    EXPECT_EQ(r.Status, 1) << args[0];
    EXPECT_EQ(r.Err, CliMessage("standard input", "needs a regular file; standard input and pipes can only be read"));
  }
}

// A pipe is read up to QUENFIT_PIPE_LIMIT bytes: a program of exactly that
// size opens, one byte more stops with the reason, and a writer that never
// ends (yes | quenfit-cli headers -) is stopped there too.
TEST(Cli, PipedInputStopsPastItsLimit) {
  TempDir dir;
  const std::string path = dir.File("app.exe");
  const auto bytes = ArmWithImports({0xE1A0F00E, 0xE3A00001});
  pebuild::WriteBytes(path, bytes);
  const std::string text(bytes.begin(), bytes.end());
  // The file's own size serves as the limit, which puts the border exactly between the first two
  // cases, whatever size the builder produces.
  const std::string size = std::to_string(bytes.size());
  auto headers = RunCli({"headers", path});
  ASSERT_EQ(headers.Status, 0);
  // The message names the limit and not the length of the input, which is not known when reading
  // stops. This one belongs to the case whose limit is one byte below the size.
  const std::string tooLong = std::to_string(bytes.size() - 1) +
                              " bytes, the most that is read from a pipe (QUENFIT_PIPE_LIMIT); save it to a file and "
                              "give the file";
  // An empty Limit leaves the variable unset. A value that is not a number has the same effect as
  // none: the default applies, and the small program opens.
  struct Case {
    const char* What;
    std::string Limit;
    ProcessInput In;
    int Status;
    std::string Out, Err;
  } cases[] = {
      {"exactly the limit", size, {true, text, ""}, 0, headers.Out, ""},
      {"one byte over",
       std::to_string(bytes.size() - 1),
       {true, text, ""},
       1,
       "",
       CliMessage("standard input", "is longer than " + tooLong)},
      {"no limit given", "", {true, text, ""}, 0, headers.Out, ""},
      {"not a number: the default", "lots", {true, text, ""}, 0, headers.Out, ""},
      {"a writer without end",
       "1048576",
       {true, "y\n", "", true},
       1,
       "",
       CliMessage("standard input",
                  "is longer than 1048576 bytes, the most that is read from a pipe (QUENFIT_PIPE_LIMIT); save it to a "
                  "file and give the file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> env;
    if (!c.Limit.empty()) env.push_back("QUENFIT_PIPE_LIMIT=" + c.Limit);
    // Calls RunProcess itself in order to hand the extra variable to the child.
    auto r = RunProcess({QUENFIT_CLI_PATH, "headers", "-"}, env, std::chrono::seconds(30), c.In);
    // The writer without end repeats its text for as long as it is read, so the run can finish in
    // time only if the command stops reading at its limit, here 1048576 bytes.
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, c.Err);
  }
  // The default is 4 GiB, 1 more than an unsigned 32-bit number can hold, so the constant and the
  // counts compared with it need a wider type.
  EXPECT_EQ(plat::kDefaultPipeLimit, 4294967296u);
}

TEST(Cli, OutputThatCannotBeWrittenFailsTheCommand) {
  // Writes to this device fail with "No space left on device", which gives a full disk without
  // having to fill one.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string path = dir.File("app.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE1A0F00E}));
  // Covers the row views, the assembler and both kinds of help, since each of these must notice
  // that its output was lost and end with status 1 instead of 0.
  const std::vector<std::vector<std::string>> commands = {
      {"headers", path}, {"sections", path}, {"asm", "11000", "RET"}, {"--help"}, {"listing", "--help"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    // The shell takes the argument after the script as $0, here the program, and the rest as $@.
    // Thanks to exec the program replaces the shell, so the status and the message are its own.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", QUENFIT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunProcess(argv);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, CliMessage("standard output", "No space left on device"));
  }
  // With -o the message names the file given, and the reason is the export's own wording and not
  // the system's.
  auto listing = RunCli({"listing", path, "-o", "/dev/full"});
  EXPECT_EQ(listing.Status, 1);
  EXPECT_EQ(listing.Err, CliMessage("/dev/full", "The export failed"));
  // Told once, by the export, when the listing goes to standard output.
  for (const char* format : {"--format=text", "--format=json"}) {
    auto r =
        RunProcess({"/bin/sh", "-c", "exec \"$0\" listing \"$1\" \"$2\" > /dev/full", QUENFIT_CLI_PATH, path, format});
    EXPECT_EQ(r.Status, 1) << format;
    // Equality is what checks "once": a second message about standard output from the end of the
    // program would make the text longer and fail here.
    EXPECT_EQ(r.Err, CliMessage("standard output", "The export failed")) << format;
  }
}

namespace {
// A parse error is recorded but does not stop the test. The caller gets an empty document, whose
// lookups then fail their own checks.
QJsonDocument ParseJson(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
  return doc;
}

// Treats end as a terminator, not a separator: "a\nb\n" gives a and b, while "a\nb" gives only a,
// because text after the last end is dropped. A last line without its line end therefore shows up
// as a wrong count.
std::vector<std::string> Split(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
    lines.push_back(text.substr(at, next - at));
  return lines;
}

// Reads a JSON address and checks its form on the way: a text with 0x and at least 8 digits, so 10
// characters or more. Small values must be padded, as in 0x00000200.
std::uint64_t HexValue(const QJsonValue& v) {
  const std::string s = v.toString().toStdString();
  EXPECT_EQ(s.rfind("0x", 0), 0u) << s;
  EXPECT_GE(s.size(), 10u) << s;
  return std::strtoull(s.c_str() + 2, nullptr, 16);
}
}  // namespace

// The header fields by name, each with the value its row shows: addresses
// and file positions as hexadecimal texts, other fields as numbers.
TEST(Cli, HeadersJsonHoldsEveryFieldOfTheRows) {
  MainFixture f;
  const std::string path = f.Write("app.exe", ArmWithImports({0xE1A0F00E}));
  const auto r = RunCli({"headers", "--format=json", path});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const QJsonObject doc = ParseJson(r.Out).object();
  EXPECT_EQ(doc["format"].toInt(), 1);
  EXPECT_EQ(doc["file"].toString().toStdString(), path);
  EXPECT_EQ(doc["optional"]["image_base"].toString(), "0x00010000");
  EXPECT_EQ(doc["pe"]["machine"].toInt(), 0x1C0);
  const auto piped = RunCli({"headers", "--format=json", "-"}, std::chrono::seconds(30), {false, "", path});
  EXPECT_EQ(ParseJson(piped.Out)["file"].toString(), "-") << "the operand as given";
  f.Open(path);
  const TBinFile& image = f.Frm.Image();
  // Keyed by name, so a later row with the same name would replace an earlier one. Asking for a
  // name the view does not have gives an empty text, which fails the comparison.
  std::map<std::string, std::string> shown;  // the view's rows by name
  for (const auto& row : f.Frm.Doc().HeaderRows()) shown[row.Name] = row.Value;
  int fields = 0, addresses = 0;
  // The field lists are the link between the two outputs: Key is the name in the JSON, Row the
  // name in the view, Digits the width in the view, and Kind says whether the JSON holds a text or
  // a number.
  for (auto [group, list] :
       {std::pair{"mz", MZFields(image)}, {"pe", FileHeaderFields(image)}, {"optional", OptionalHeaderFields(image)}}) {
    const QJsonObject o = doc[group].toObject();
    for (const auto& field : list) {
      SCOPED_TRACE(field.Key);
      const QJsonValue v = o[field.Key];
      const bool address = field.Kind == TFieldKind::Address;
      // Stops the test if the kind is wrong, because the conversion below would turn such a value
      // into a plain 0 and hide the cause.
      ASSERT_TRUE(address ? v.isString() : v.isDouble());
      const std::uint64_t value = address ? HexValue(v) : static_cast<std::uint64_t>(v.toInteger());
      // Brings the JSON value back to the form of the view, padded to the field's width, so that
      // both outputs are compared as the same text.
      EXPECT_EQ(conv::IntToHex(value, field.Digits), shown[field.Row]);
      ++fields;
      addresses += address;
    }
  }
  // The loop checks only what the lists contain, so a field lost from a list would go unnoticed
  // without these totals: 52 fields, 7 of them addresses.
  EXPECT_EQ(fields, 16 + 7 + 29);
  EXPECT_EQ(addresses, 7);
  const QJsonArray dirs = doc["optional"]["data_directories"].toArray();
  ASSERT_EQ(dirs.size(), 16);
  EXPECT_EQ(dirs[1]["name"].toString(), "Import_Table");
  EXPECT_EQ(conv::IntToHex(HexValue(dirs[1]["address"]), 8), shown["Import_Table_Address"]);
  EXPECT_EQ(conv::IntToHex(static_cast<std::uint64_t>(dirs[1]["size"].toInteger()), 8), shown["Import_Table_Size"]);

  // A file with no PE header: the MZ part only, and the failure.
  auto mzOnly = ArmWithImports({0xE1A0F00E});
  // Position 3C of the MZ header holds the file position of the PE header. The new value lies far
  // beyond the end of this small file, so the MZ part can still be read and the PE part cannot.
  pebuild::Put32(mzOnly, 0x3C, 0x7FFFFFF0);
  const std::string broken = f.Write("mz.exe", mzOnly);
  const auto partial = RunCli({"headers", "--format=json", broken});
  EXPECT_EQ(partial.Status, 1);
  const QJsonObject p = ParseJson(partial.Out).object();
  EXPECT_TRUE(p["mz"].isObject());
  // The key has to be missing altogether, so that a script can tell a header that was not read
  // from one full of zeros.
  EXPECT_FALSE(p.contains("pe"));
}

TEST(Cli, SectionsJsonGroupsImportsByDll) {
  const std::string sample = std::string(QUENFIT_SOURCE_DIR) + "/samples/sample.exe";
  const auto r = RunCli({"sections", "--format=json", sample});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const QJsonObject doc = ParseJson(r.Out).object();
  EXPECT_EQ(doc["format"].toInt(), 1);
  const QJsonArray sections = doc["sections"].toArray();
  ASSERT_EQ(sections.size(), 3);
  const QJsonObject text = sections[0].toObject();
  EXPECT_EQ(text["name"].toString(), ".text");
  EXPECT_EQ(text["virtual_address"].toString(), "0x00001000");
  EXPECT_EQ(text["virtual_size"].toInt(), 88);
  EXPECT_EQ(text["raw_offset"].toString(), "0x00000200");
  EXPECT_EQ(text["raw_size"].toInt(), 88);
  EXPECT_EQ(text["characteristics"].toInteger(), 0x60000020);
  const QJsonArray imports = doc["imports"].toArray();
  ASSERT_EQ(imports.size(), 2);
  EXPECT_EQ(imports[0]["dll"].toString(), "COREDLL.dll");
  EXPECT_EQ(imports[1]["dll"].toString(), "AYGSHELL.dll");
  const QJsonArray functions = imports[0]["functions"].toArray();
  ASSERT_EQ(functions.size(), 3);
  EXPECT_EQ(functions[0]["name"].toString(), "MessageBoxW");
  // The slot is an address in memory with the image base included, and the slots are 4 bytes
  // apart: 1304C for the first function, 13050 for the second.
  EXPECT_EQ(functions[0]["slot"].toString(), "0x0001304C");
  // By ordinal: a number, and no name.
  EXPECT_EQ(functions[1]["ordinal"].toInt(), 1095);
  EXPECT_FALSE(functions[1].toObject().contains("name"));
  EXPECT_EQ(functions[1]["slot"].toString(), "0x00013050");
}

TEST(Cli, ListingRowsInJsonAndTsv) {
  TempDir dir;
  const std::string path = dir.File("app.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE1A0F00E, 0x90909090, 0xEB000010}));
  const auto text = RunCli({"listing", path});
  const auto lines = Split(text.Out, "\r\n");
  ASSERT_EQ(lines.size(), 5u);  // the banner, the titles, three words
  const auto json = RunCli({"listing", "--format=json", path});
  ASSERT_EQ(json.Status, 0) << json.Err;
  const QJsonObject doc = ParseJson(json.Out).object();
  EXPECT_EQ(doc["format"].toInt(), 1);
  const QJsonArray rows = doc["rows"].toArray();
  ASSERT_EQ(rows.size(), 3);
  const QJsonObject sections = ParseJson(RunCli({"sections", "--format=json", path}).Out).object();
  // Takes the section's file position from the sections command, which ties the two outputs
  // together and keeps the builder's layout out of the test.
  const std::uint64_t raw = HexValue(sections["sections"][0]["raw_offset"]);
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const QJsonObject o = rows[i].toObject();
    const std::uint64_t address = HexValue(o["address"]);
    // Rows follow one another by 4 bytes in the file: the third row, i = 2, must be at raw + 8.
    EXPECT_EQ(HexValue(o["offset"]), raw + 4 * static_cast<std::uint64_t>(i)) << "the word's file position";
    // Puts the text row together again from the JSON values, so a column that differs between the
    // formats is found whichever one it is.
    const std::string row = conv::IntToHex(address, 8) + "\t" + o["bytes"].toString().toStdString() + "\t" +
                            o["text"].toString().toStdString() + "\t" + o["comment"].toString().toStdString();
    // The rows start at index 2 because the banner and the titles come first.
    EXPECT_EQ(row, lines[static_cast<std::size_t>(i) + 2]);
  }
  // One row a line, for grep.
  std::size_t starts = 0;
  // Counts the row objects that begin right after a line break. The search goes on one character
  // past each hit, otherwise it would find the same one again without end.
  for (std::size_t at = 0; (at = json.Out.find("\n{\"address\":\"0x", at)) != std::string::npos; ++at) ++starts;
  EXPECT_EQ(starts, 3u) << json.Out;

  // TSV: the lines of the text without the banner, the titles always first.
  const std::string titles = lines[1] + "\n";
  // Starts at index 1 to leave the banner out, and ends the lines with \n where the text has \r\n.
  std::string tsv;
  for (std::size_t i = 1; i < lines.size(); ++i) tsv += lines[i] + "\n";
  // The rows at 11000, 11004 and 11008 are lines[2], lines[3] and lines[4]. A range includes both
  // of its ends, an end left out means the start or the end of the section, and only --no-header
  // drops the titles.
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  } cases[] = {
      {{}, tsv},
      {{"--from=11004", "--to=11004"}, titles + lines[3] + "\n"},
      {{"--from=11008"}, titles + lines[4] + "\n"},
      {{"--to=11004"}, titles + lines[2] + "\n" + lines[3] + "\n"},
      {{"--from=11004", "--to=11004", "--no-header"}, lines[3] + "\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"listing", "--format=tsv", path};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const auto r = RunCli(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, c.Out) << args.back();
  }

  auto bad = RunCli({"listing", "--format=xml", path});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_EQ(bad.Err,
            "quenfit-cli: listing: unknown format 'xml' (text, html, tsv, json)\n"
            "Try 'quenfit-cli listing --help'.\n");
  // Combinations that make no sense together are usage errors, not silently ignored options: a
  // format the command lacks, two different formats, a column choice or --no-header where the
  // format has no use for it, and HTML of two files.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"headers", "--format=tsv", path},
                                               {"listing", "--html", "--format=json", path},
                                               {"listing", "--format=json", "--no-bytes", path},
                                               {"listing", "--no-header", path},
                                               {"listing", "--html", path, path}})
    EXPECT_EQ(RunCli(args).Status, 2) << args[1] << " " << args[2];
  // Naming the same format in both ways is no conflict and has the effect of naming it once.
  EXPECT_EQ(RunCli({"listing", "--html", "--format=html", path}).Out, RunCli({"listing", "--html", path}).Out);
}

// Several files a run: each one's output after a "FILE:" line in text, a
// JSON array of their documents; one that fails leaves the others listed.
TEST(Cli, SeveralFilesInOneRun) {
  TempDir dir;
  const std::string a = dir.File("a.exe"), b = dir.File("b.exe"), missing = dir.File("missing.exe");
  pebuild::WriteBytes(a, ArmWithImports({0xE1A0F00E}));
  pebuild::WriteBytes(b, ArmWithImports({0x90909090, 0xE1A0F00E}));
  for (const std::string cmd : {"headers", "sections", "listing"}) {
    SCOPED_TRACE(cmd);
    const std::string eol = cmd == "listing" ? "\r\n" : "\n";
    // Each file is run alone first; the expected output for several files is then put together
    // from these pieces.
    const auto one = RunCli({cmd, a}), two = RunCli({cmd, b});
    // The missing file stands in the middle, so the run has to report it, go on to b.exe and still
    // end with status 1.
    const auto both = RunCli({cmd, a, missing, b});
    EXPECT_EQ(both.Status, 1);
    if (cmd == "listing") {
      EXPECT_EQ(RunCli({cmd, missing, a}).Out, a + ":" + eol + one.Out) << "no gap before the first listed";
    }
    // The header views show what was read of a file, nothing for a missing
    // one; a listing is of a file that opened.
    const std::string gap = cmd == "listing" ? "" : missing + ":" + eol + eol;
    // Each file gives its name line and its own output, with an empty line between files. For
    // headers the missing file adds its name line, no rows and the empty line; for listing it
    // leaves no trace here.
    EXPECT_EQ(both.Out, a + ":" + eol + one.Out + eol + gap + b + ":" + eol + two.Out);
    // The messages come in the order of the operands and unchanged, as if the files had been run
    // one after another.
    EXPECT_EQ(both.Err, one.Err + CliMessage(missing, "No such file or directory") + two.Err);
    const auto json = RunCli({cmd, "--format=json", a, b});
    ASSERT_EQ(json.Status, 0) << json.Err;
    const QJsonArray docs = ParseJson(json.Out).array();
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs[0]["file"].toString().toStdString(), a);
    EXPECT_EQ(docs[1]["file"].toString().toStdString(), b);
    // An entry of the array must equal the document of a run with that file alone, so a script can
    // handle both with the same code.
    EXPECT_EQ(docs[1].toObject(), ParseJson(RunCli({cmd, "--format=json", b}).Out).object());
  }
}

// Any section through the decoder, and the columns a script may leave out
// or add, in every format that has columns.
TEST(Cli, ListingOfASectionAndItsColumns) {
  const std::string sample = std::string(QUENFIT_SOURCE_DIR) + "/samples/sample.exe";
  const auto data = RunCli({"listing", "--section", ".data", "--format=tsv", sample});
  ASSERT_EQ(data.Status, 0) << data.Err;
  const auto dataLines = Split(data.Out, "\n");
  // 16 bytes are 4 words, and the titles make 5 lines.
  ASSERT_EQ(dataLines.size(), 5u);  // the titles and 16 bytes
  EXPECT_EQ(dataLines[1].substr(0, 9), "00012000\t");
  const auto text = RunCli({"listing", "--section=.text", sample});
  EXPECT_EQ(text.Out, RunCli({"listing", sample}).Out) << "the code section is the default listing";
  // Addresses are hexadecimal with or without the 0x, and both forms may be mixed. 1304C to 13050,
  // ends included, is two words; a text listing of a range has the banner but no titles.
  const auto range = RunCli({"listing", "--section", ".idata", "--from", "1304C", "--to", "0x13050", sample});
  EXPECT_EQ(Split(range.Out, "\r\n").size(), 3u) << range.Out;  // the banner and two words
  const auto none = RunCli({"listing", "--section", ".bss", sample});
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Err, CliMessage(sample, "--section: no section '.bss' (.text, .data, .idata)"));
  // 11000 belongs to .text, so it is outside the section asked for. That is status 3, different
  // from the status 1 of a section that does not exist.
  EXPECT_EQ(RunCli({"listing", "--section", ".data", "--from", "11000", sample}).Status, 3);

  // All rows list the single word at 11004. Its file position is the section's 200 plus its
  // distance from the section's start, 11004 - 11000 = 4, hence 00000204. TSV keeps its titles
  // even for a range, while text and HTML leave them out.
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  } cases[] = {
      {{"--format=tsv", "--no-address", "--no-bytes"}, "Disassembly\tComment\nMOV   R1, #10\t\n"},
      {{"--format=tsv", "--offsets"},
       "Offset\tFile Offset\tBytecode\tDisassembly\tComment\n00011004\t00000204\t1010A0E3\tMOV   R1, #10\t\n"},
      {{"--no-bytes"}, "File exported by Quenfit BETA 0.4\r\n00011004\tMOV   R1, #10\t\r\n"},
      {{"--html", "--no-address", "--offsets"},
       "<HTML><BODY>File exported by Quenfit BETA 0.4<BR> <TABLE>\r\n"
       "<TR><TD>00000204</TD><TD>1010A0E3</TD><TD>MOV   R1, #10</TD><TD></TD></TR>\r\n"
       "</TABLE></BODY></HTML>\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"listing", sample, "--from=11004", "--to=11004"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const auto r = RunCli(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, c.Out) << c.Args.back();
  }
  // The titles row in the chosen columns, as a whole listing has it.
  const auto whole = RunCli({"listing", sample, "--offsets", "--no-bytes"});
  EXPECT_EQ(whole.Out.rfind("File exported by Quenfit BETA 0.4\r\nOffset\tFile Offset\tDisassembly\tComment\r\n"
                            "00011000\t00000200\tMOV   R0, #1\t\r\n",
                            0),
            0u)
      << whole.Out;
}

// -o onto a symbolic link writes the file the link names and keeps the link;
// a header command on a file of another processor says nothing of it.
TEST(Cli, OutputThroughALinkAndNoNewsOnSuccess) {
  TempDir dir;
  const std::string path = dir.File("app.exe");
  pebuild::WriteBytes(path, ArmWithImports({0xE1A0F00E}));
  const std::string target = dir.File("real.txt"), link = dir.File("link.txt");
  pebuild::WriteBytes(target, {'o', 'l', 'd'});
  // The link holds a relative name, which is resolved from the directory of the link. The command
  // must do the same and not look for real.txt in its own working directory.
  fs::create_symlink("real.txt", link);
  const auto r = RunCli({"listing", path, "-o", link});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Writing a new file and renaming it onto the link's name would replace the link by a plain
  // file; this check rules that out.
  EXPECT_TRUE(fs::is_symlink(link));
  const auto written = pebuild::ReadBytes(target);
  EXPECT_EQ(std::string(written.begin(), written.end()), RunCli({"listing", path}).Out);
  const std::string loop = dir.File("loop.txt");
  // A link to itself can never be resolved, so following links has to end with the system's error
  // and not go round for ever.
  fs::create_symlink("loop.txt", loop);
  EXPECT_EQ(RunCli({"listing", path, "-o", loop}).Err, CliMessage(loop, std::strerror(ELOOP)));

  auto x86 = ArmWithImports({0xE1A0F00E});
  // The same change that makes listing refuse the file. The header commands do not decode
  // instructions, so they must succeed without a message.
  pebuild::Put16(x86, 0x84, 0x014C);
  pebuild::WriteBytes(path, x86);
  for (const char* cmd : {"headers", "sections"}) {
    const auto h = RunCli({cmd, path});
    EXPECT_EQ(h.Status, 0) << cmd;
    EXPECT_EQ(h.Err, "") << cmd;
  }
}

TEST(Cli, BashCompletesCommandsOptionsFormatsAndFiles) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  TempDir dir;
  // Only names matter for completion, so two bytes are content enough. The name with a space
  // checks that such a file comes back as one reply and is not split in two.
  pebuild::WriteBytes(dir.File("app.exe"), {'M', 'Z'});
  pebuild::WriteBytes(dir.File("my app.exe"), {'M', 'Z'});
  const std::string sample = std::string(QUENFIT_SOURCE_DIR) + "/samples/sample.exe";
  struct Case {
    // Placed as it is between the parentheses of a shell array, so shell quoting works in it: ''
    // is an empty last word, that is, the cursor after a blank.
    std::string Words;  // the command line so far, the last word being completed
    std::string Reply;  // the replies, | between
  } cases[] = {
      {"li", "listing"},
      {"listing --f", "--format|--from|--full"},
      {"listing --format ''", "text|html|tsv|json"},
      {"listing --format = t", "text|tsv"},
      {"listing --format '='", "text|html|tsv|json"},        // just after the "="
      {"listing --format=t", "--format=text|--format=tsv"},  // "=" not a word break
      {"headers --format ''", "text|json"},
      {"refs --format ''", "text|json"},  // a command with two required operands
      {"patches --format = j", "json"},
      {"listing --from ''", ""},
      {"listing --section ''", ""},  // no file to read them from yet
      {"listing " + sample + " --section ''", ".text|.data|.idata"},
      {"listing " + sample + " --section .i", ".idata"},
      {"listing -o " + dir.File("ap"), dir.File("app.exe")},
      {"patch " + dir.File("a"), dir.File("app.exe")},
      {"headers '" + dir.File("my") + "'", dir.File("my app.exe")},
      {"upload -", "--help|--quiet|-h|-q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Words);
    // Does by hand what bash does on a Tab: fills COMP_WORDS, points COMP_CWORD at the last word
    // and calls the function. IFS is changed only after the call, so the function runs with the
    // normal one; it then joins the replies with | for printing.
    const std::string script = "source '" QUENFIT_SOURCE_DIR
                               "/cli/completion/quenfit-cli.bash'; "
                               "COMP_WORDS=('" QUENFIT_CLI_PATH "' " +
                               c.Words +
                               "); "
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quenfit_cli; IFS='|'; "
                               "echo \"${COMPREPLY[*]}\"";
    auto r = RunProcess({"/bin/bash", "-c", script});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The replies are compared as one text, so their order counts as well as their number; no
    // reply at all is an empty line.
    EXPECT_EQ(r.Out, c.Reply + "\n");
  }
}

// headers and sections never run the listing fill, so a code section too
// large for the memory at hand costs them nothing; the listing either
// streams it or says once that the memory ran out, never aborts.
TEST(Cli, HeaderCommandsDoNotFillAndLackOfMemoryIsOneMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
#endif
  TempDir dir;
  pebuild::PeBuilder b;
  b.AddCode({0xE1A0F00E});
  // 128 MiB, that is 33554432 words of 4 bytes, each of them a row of the listing.
  constexpr std::uint32_t kCode = 128u << 20;
  // Set before Build, so that the header claims the large size although the builder holds only one
  // word of code.
  b.Sections[0].SizeOfRawData = kCode;
  const auto built = b.Build();
  const std::string path = dir.File("big.exe");
  pebuild::WriteBytes(path, built.Bytes);
  // Makes the file as long as its header says. Without this the section would reach past the end
  // of the file, and the test would be about a cut file and not about a large one.
  fs::resize_file(path, built.SectionRawOffsets[0] + kCode);  // sparse: no disk space taken
  const auto run = [&](const std::string& args) {
    // ulimit counts in units of 1024 bytes and applies to the program that exec puts in the
    // shell's place. If the limit cannot be set, && keeps the program from running without it. The
    // "$1" inside args is expanded by the shell to the path.
    return RunProcess(
        {"/bin/sh", "-c", "ulimit -v 450000 && exec \"$0\" " + args + " > /dev/null", QUENFIT_CLI_PATH, path});
  };
  // This program has no imports, so the message is expected from each command here and does not
  // change the status 0 of the header commands.
  const std::string noImports = CliMessage(path, "Could not retrieve all Import Information.");
  for (const char* cmd : {"headers", "sections"}) {
    auto r = run(std::string(cmd) + " \"$1\"");
    EXPECT_EQ(r.Status, 0) << cmd;
    EXPECT_EQ(r.Err, noImports) << cmd;
  }
  auto listing = run("listing \"$1\"");
  // An allocation failure that nobody catches would abort the program, and that shows as death by
  // a signal and not as an exit status.
  EXPECT_FALSE(listing.Signalled) << listing.Err;
  // Success is accepted as well, since streaming the rows may fit within the limit. If the listing
  // fails, the exact text below allows the memory message once and nothing else besides the note
  // about imports.
  if (listing.Status != 0) {
    EXPECT_EQ(listing.Status, 1);
    EXPECT_EQ(listing.Err, noImports + CliMessage(path, "There is not enough memory to go on."));
  }
}
