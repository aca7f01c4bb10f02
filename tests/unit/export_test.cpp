// The export dialog: ranges, formats byte for byte, the save prompt, the
// overwrite question and the failures; the listing streamed from the words.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>

#include "base/TextConv.h"
#include "listing/ListingStream.h"
#include "tests/support/FileFaults.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "workspace/ErrorHandler.h"
#include "workspace/ExportForm.h"

namespace {

// The expected output in pieces, one line each: kT for text, kH for HTML, with 0 for the column
// titles and 1 to 3 for the grid rows. The tests join the pieces they expect, line ends included.
const std::string kBanner = "File exported by Quenfit BETA 0.4\r\n";
const std::string kT0 = "Offset\tBytecode\tDisassembly\tComment\r\n";
// The bytecode column is in file order, so the word E1A0F00E reads 0EF0A0E1. The last tab stays
// even when the comment is empty.
const std::string kT1 = "00011000\t0EF0A0E1\tMOV PC, LR\t\r\n";
const std::string kT2 = "00011004\t00000000\tANDEQ R0, R0, R0\ta<b & c\r\n";
const std::string kT3 = "00011008\t78563412\t???\t\r\n";
const std::string kHOpen = "<HTML><BODY>File exported by Quenfit BETA 0.4<BR> <TABLE>\r\n";
const std::string kH0 = "<TR><TH>Offset</TH><TH>Bytecode</TH><TH>Disassembly</TH><TH>Comment</TH></TR>\r\n";
const std::string kH1 = "<TR><TD>00011000</TD><TD>0EF0A0E1</TD><TD>MOV PC, LR</TD><TD></TD></TR>\r\n";
const std::string kH2 = "<TR><TD>00011004</TD><TD>00000000</TD><TD>ANDEQ R0, R0, R0</TD><TD>a<b & c</TD></TR>\r\n";
const std::string kH3 = "<TR><TD>00011008</TD><TD>78563412</TD><TD>?\?\?</TD><TD></TD></TR>\r\n";
const std::string kHClose = "</TABLE></BODY></HTML>\r\n";

// Reads raw bytes, so a CR LF pair arrives as it was written and can be compared.
std::string ReadText(const std::string& path) {
  auto b = pebuild::ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// Three words at 00011000; the disassembly texts are written by hand so the
// expected bytes do not depend on the decoder.
struct ExportFixture : MainFixture {
  // Built before the constructor body opens the file, so the code range is passed as a function
  // that is asked when needed. A value taken here would be that of a document with no file.
  TfrmExport Export{Frm.Doc().Grid(), Win, [this] { return Frm.Doc().CodeRange(); }};

  ExportFixture() {
    Frm.AttachDialogs(nullptr, &Export, nullptr);
    pebuild::PeBuilder b;
    b.AddCode({0xE1A0F00E, 0x00000000, 0x12345678});
    Open(Write("f.exe", b.Build().Bytes));
    // Three words and the title row.
    EXPECT_EQ(Frm.Doc().Grid().RowCount(), 4);
    Frm.Doc().Grid().SetCell(2, 1, "MOV PC, LR");
    Frm.Doc().Grid().SetCell(2, 2, "ANDEQ R0, R0, R0");
    Frm.Doc().Grid().SetCell(2, 3, "???");
    Frm.Doc().Grid().SetCell(3, 2, "a<b & c");
    // The Open may have shown messages. Clearing them lets the tests compare the whole list with
    // what the export alone reported.
    Win.Messages.clear();
  }
  // Ticks the box and runs its handler, as a click in the window would, then fills in both fields.
  // The addresses are hexadecimal text.
  void Range(const char* start, const char* end) {
    Export.cbRange = true;
    Export.cbRangeClick();
    Export.edtStart = start;
    Export.edtEnd = end;
  }
  void Click() {
    RunCommand(Win, [&] { Export.btnExportClick(); });
  }
};

}  // namespace

// The whole listing carries the column titles, a range does not. An address inside a word takes in
// the whole row: 11002 belongs to the word at 11000, and 1100B is the last byte of the one at
// 11008. A reversed range is no error here and gives a file without rows.
TEST(Export, FormatsAndRangesByteForByte) {
  struct Case {
    const char* Name;
    bool Text;
    const char* Start;  // nullptr: the whole listing
    // Not used when Start is null.
    const char* End;
    std::string Want;
  } cases[] = {
      {"whole, text", true, nullptr, nullptr, kBanner + kT0 + kT1 + kT2 + kT3},
      {"whole, HTML", false, nullptr, nullptr, kHOpen + kH0 + kH1 + kH2 + kH3 + kHClose},
      {"code start to last word, text", true, "11000", "11008", kBanner + kT1 + kT2 + kT3},
      {"inside words to the last byte, HTML", false, "11002", "1100B", kHOpen + kH1 + kH2 + kH3 + kHClose},
      {"one row, leading zeros, text", true, "00011004", "11004", kBanner + kT2},
      {"end before start, text", true, "11008", "11000", kBanner},
      {"end before start, HTML", false, "11008", "11000", kHOpen + kHClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ExportFixture t;
    t.Export.radTextFile = c.Text;
    // Nothing in the form switches one format off when the other is set in code, so the tests set
    // both.
    t.Export.radHTML = !c.Text;
    if (c.Start) t.Range(c.Start, c.End);
    const std::string path = t.Dir.File(c.Text ? "out.txt" : "out.html");
    // The answer has to be queued before the click, since the prompt comes up during it.
    t.Win.SaveDialogAnswers.push_back(path);
    t.Click();
    EXPECT_EQ(ReadText(path), c.Want);
    ASSERT_EQ(t.Win.SaveDialogs.size(), 1u);
    const TSaveDialogOptions& options = t.Win.SaveDialogs[0];
    EXPECT_EQ(options.Title, "Export File As");
    EXPECT_EQ(options.Filter, "Text File|*.txt|HTML File|*.html");
    // Counted from 1, in the order of the Filter string.
    EXPECT_EQ(options.FilterIndex, c.Text ? 1 : 2);
    EXPECT_EQ(options.DefaultExt, c.Text ? "txt" : "html");
    EXPECT_EQ(t.Export.lblPath, "Export Location: " + path);
    EXPECT_EQ(t.Win.Messages, (std::vector<FakeMessage>{{"info", "", "The export completed succesfully"}}));
    EXPECT_TRUE(t.Win.ExportDialogClosed);
  }
}

// The text has the banner and all grid rows, 1 + 4 = 5 lines; HTML adds a closing line, which
// makes 6. Both exports run on one fixture, so the form must be usable again after a successful
// export.
TEST(Export, WholeListingLineCounts) {
  ExportFixture t;
  const int rows = t.Frm.Doc().Grid().RowCount();
  for (bool text : {true, false}) {
    t.Export.radTextFile = text;
    t.Export.radHTML = !text;
    const std::string path = t.Dir.File(text ? "n.txt" : "n.html");
    t.Win.SaveDialogAnswers.push_back(path);
    t.Click();
    const std::string s = ReadText(path);
    std::size_t crlf = 0;
    // Steps over both characters of the pair it found before it searches on.
    for (std::size_t p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p + 2)) ++crlf;
    EXPECT_EQ(crlf, static_cast<std::size_t>(text ? 1 + rows : 2 + rows));
    // As many line feeds as pairs means that no line feed stands without its carriage return.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), static_cast<long>(crlf)) << "no bare line feeds";
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
  }
}

// Both fields are checked, the start first, and each can add its own message, so one click may
// report two errors. The code runs from 11000 to 1100B. A prefix or a space makes an address
// invalid, while nine significant digits overflow 32 bits and end the check at once.
TEST(Export, RangeFieldRejections) {
  struct Case {
    const char* Start;
    const char* End;
    std::vector<std::string> Messages;
  } cases[] = {
      {"0x11000", "1100C", {"The address entered is invalid.", "The address is out of range."}},
      {"10FFF", "11 00", {"The address is out of range.", "The address entered is invalid."}},
      {"$11000", "11000", {"The address entered is invalid."}},
      {"1100C", "11000", {"The address is out of range."}},  // code start + CodeSize
      {"80000000", "11000", {"The address is out of range."}},
      {"", "11000", {}},  // an empty field has no message
      {"11000", "", {}},
      {"111111111", "zz", {"'$111111111' is not a valid integer value"}},  // ends before the end field
      {"11000", "000111111111", {"'$000111111111' is not a valid integer value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.Start << "' .. '" << c.End << "'");
    ExportFixture t;
    t.Range(c.Start, c.End);
    // With an answer waiting, a range wrongly let through would really write the file, and the
    // checks below would notice it.
    t.Win.SaveDialogAnswers.push_back(t.Dir.File("never.html"));
    t.Click();
    // The full list in order, so a missing message, an extra one or a swapped pair fails.
    EXPECT_EQ(t.Win.Texts(), c.Messages);
    for (const auto& m : t.Win.Messages) EXPECT_EQ(m.Kind, "error");
    EXPECT_TRUE(t.Win.SaveDialogs.empty()) << "no save prompt";
    EXPECT_FALSE(std::filesystem::exists(t.Dir.File("never.html")));
    // The dialog stays open, so the user can correct the address.
    EXPECT_FALSE(t.Win.ExportDialogClosed);
  }
}

// The box controls whether the fields are used, not what they hold: unticking it disables them and
// keeps their texts for the next time.
TEST(Export, RangeBoxEnablesTheFieldsAndKeepsTheirTexts) {
  ExportFixture t;
  TfrmExport& e = t.Export;
  EXPECT_TRUE(e.radHTML);
  // One check for four flags that all start out false.
  EXPECT_FALSE(e.radTextFile || e.cbRange || e.RangeFieldsEnabled);
  EXPECT_EQ(e.lblPath, "Export Location: ");
  t.Range("11000", "11004");
  EXPECT_TRUE(e.RangeFieldsEnabled);
  e.cbRange = false;
  e.cbRangeClick();
  EXPECT_FALSE(e.RangeFieldsEnabled);
  EXPECT_EQ(e.edtStart, "11000");
  // Unchecked, the fields are not read: the whole listing goes out.
  const std::string path = t.Dir.File("w.html");
  t.Win.SaveDialogAnswers.push_back(path);
  t.Click();
  EXPECT_EQ(ReadText(path), kHOpen + kH0 + kH1 + kH2 + kH3 + kHClose);
}

// HTML is the format chosen at the start and text is off, so clearing HTML leaves none. The form
// must notice this before it asks for a file name.
TEST(Export, NoFormatSelected) {
  ExportFixture t;
  t.Export.radHTML = false;
  t.Click();
  EXPECT_EQ(t.Win.Texts(), std::vector<std::string>{"Please select either Text or HTML"});
  EXPECT_TRUE(t.Win.SaveDialogs.empty());
}

// An empty answer stands for Cancel. The path label changes only once a name has been accepted,
// and the dialog stays open without a message.
TEST(Export, CancelledSavePromptChangesNothing) {
  ExportFixture t;
  t.Win.SaveDialogAnswers.push_back(std::nullopt);
  t.Click();
  EXPECT_EQ(t.Win.SaveDialogs.size(), 1u);
  EXPECT_TRUE(t.Win.Messages.empty());
  EXPECT_EQ(t.Export.lblPath, "Export Location: ");
  EXPECT_FALSE(t.Win.ExportDialogClosed);
}

// The dialog returns the name as typed, and the extension of the chosen format is added
// afterwards. The label shows the name really written.
TEST(Export, NameWithoutExtensionGetsTheDefault) {
  ExportFixture t;
  t.Export.radTextFile = true;
  t.Export.radHTML = false;
  t.Win.SaveDialogAnswers.push_back(t.Dir.File("plain"));
  t.Click();
  EXPECT_EQ(ReadText(t.Dir.File("plain.txt")), kBanner + kT0 + kT1 + kT2 + kT3);
  EXPECT_EQ(t.Export.lblPath, "Export Location: " + t.Dir.File("plain.txt"));
}

// The prompt offers the last name with the extension of the format chosen now;
// a name of the user's own kind stays as it was.
TEST(Export, PromptOffersTheLastNameWithTheChosenFormatsExtension) {
  struct Case {
    const char* Last;
    bool Html;
    // The name in the prompt, in the same folder as Last.
    const char* Offered;
  };
  // The extension is compared without regard to case, and .htm counts as HTML, so it is kept for
  // an HTML export. An unknown one such as .lst stays, and the dot in the folder name my.txt.d is
  // not taken for an extension.
  const Case cases[] = {
      {"out.txt", true, "out.html"}, {"out.TXT", true, "out.html"},          {"out.html", false, "out.txt"},
      {"out.htm", false, "out.txt"}, {"out.htm", true, "out.htm"},           {"out.txt", false, "out.txt"},
      {"out.lst", true, "out.lst"},  {"my.txt.d/out", true, "my.txt.d/out"},
  };
  for (const Case& c : cases) {
    ExportFixture t;
    // Set directly in place of an earlier export, so the case depends on the name alone.
    t.Export.sdExportFileName = t.Dir.File(c.Last);
    t.Export.radTextFile = !c.Html;
    t.Export.radHTML = c.Html;
    // Cancelling is enough: the offered name has been recorded by then and no file is written.
    t.Win.SaveDialogAnswers.push_back(std::nullopt);
    t.Click();
    ASSERT_EQ(t.Win.SaveDialogDefaults.size(), 1u);
    EXPECT_EQ(t.Win.SaveDialogDefaults[0], t.Dir.File(c.Offered)) << c.Last;
  }
  // After a text export, the HTML prompt.
  ExportFixture t;
  t.Export.radTextFile = true;
  t.Export.radHTML = false;
  t.Win.SaveDialogAnswers.push_back(t.Dir.File("listing.txt"));
  t.Click();
  t.Export.radTextFile = false;
  t.Export.radHTML = true;
  t.Win.SaveDialogAnswers.push_back(std::nullopt);
  t.Click();
  ASSERT_EQ(t.Win.SaveDialogDefaults.size(), 2u);
  // Entry 0 belongs to the first export. This is the second prompt, whose name comes from the path
  // accepted before.
  EXPECT_EQ(t.Win.SaveDialogDefaults[1], t.Dir.File("listing.html"));
}

// The same export answered with No and then with Yes, each on a fresh fixture. The question comes
// after the path label is set, so the label shows the chosen path in both runs.
TEST(Export, OverwriteQuestion) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    ExportFixture t;
    const std::string path = t.Dir.File("old.txt");
    const std::string old(500, 'o');  // longer than the export: replacing must empty it
    pebuild::WriteBytes(path, std::vector<std::uint8_t>(old.begin(), old.end()));
    t.Export.radTextFile = true;
    t.Export.radHTML = false;
    t.Win.SaveDialogAnswers.push_back(path);
    // Queued beside the file name, because both questions come up within one click.
    t.Win.ConfirmAnswers.push_back(yes);
    t.Click();
    ASSERT_FALSE(t.Win.Messages.empty());
    EXPECT_EQ(t.Win.Messages[0], (FakeMessage{"confirm", "", "The file specified already exists, overite?"}));
    EXPECT_EQ(t.Export.lblPath, "Export Location: " + path);
    if (yes) {
      // Compares the whole file, so any of the 500 old bytes left behind the shorter export would
      // show.
      EXPECT_EQ(ReadText(path), kBanner + kT0 + kT1 + kT2 + kT3);
      EXPECT_TRUE(t.Win.ExportDialogClosed);
    } else {
      EXPECT_EQ(t.Win.Messages.size(), 1u) << "nothing else is reported";
      EXPECT_EQ(ReadText(path), old);
      EXPECT_FALSE(t.Win.ExportDialogClosed);
    }
  }
}

// The folder "missing" does not exist, so creating the file fails with ENOENT. There is no file to
// overwrite and hence no question: the one message is the error, which names the path and the
// reason.
TEST(Export, FileThatCannotBeCreated) {
  ExportFixture t;
  const std::string path = t.Dir.File("missing/out.html");
  t.Win.SaveDialogAnswers.push_back(path);
  t.Click();
  ASSERT_EQ(t.Win.Messages.size(), 1u);
  EXPECT_EQ(t.Win.Messages[0].Kind, "error");
  EXPECT_NE(t.Win.Messages[0].Text.find(path), std::string::npos);
  EXPECT_NE(t.Win.Messages[0].Text.find(std::strerror(ENOENT)), std::string::npos) << "the system's reason";
  EXPECT_FALSE(t.Win.ExportDialogClosed);
}

// A device in the target's place, here behind a link, is written as it is.
TEST(Export, WriteThatFailsOnAFullDevice) {
  // The device accepts an open and fails writes for want of space, but not all systems have it.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ExportFixture t;
  // Through a link, so the name carries its extension.
  const std::string path = t.Dir.File("full.html");
  // The existence check follows the link to the device, so the overwrite question comes up as for
  // an ordinary file.
  std::filesystem::create_symlink("/dev/full", path);
  t.Win.SaveDialogAnswers.push_back(path);
  t.Win.ConfirmAnswers.push_back(true);
  t.Click();
  EXPECT_EQ(t.Win.Texts(),
            (std::vector<std::string>{"The file specified already exists, overite?", "The export failed"}));
  EXPECT_EQ(t.Win.Messages.back().Kind, "error");
  EXPECT_FALSE(t.Win.ExportDialogClosed);
  // Had the export been written beside the target and moved over it, the link would now be a plain
  // file.
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// A write cut short by the file size limit leaves no part of the export, and
// an earlier file of that name as it was.
TEST(Export, FailedWriteLeavesTheEarlierFileWhole) {
  ExportFixture t;
  const std::string path = t.Dir.File("part.html");
  const std::string earlier(50, 'e');
  // The 50 bytes fit under the limit of 100 set below, while the HTML export of three rows does
  // not.
  pebuild::WriteBytes(path, std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
  t.Win.SaveDialogAnswers.push_back(path);
  t.Win.ConfirmAnswers.push_back(true);
  // The messages and the dialog are checked inside the callback, and the result comes back as the
  // status, with 0 for true.
  const int status = RunWithFileSizeLimit(100, [&] {
    t.Click();
    return t.Win.Texts() ==
               std::vector<std::string>{"The file specified already exists, overite?", "The export failed"} &&
           !t.Win.ExportDialogClosed;
  });
  EXPECT_EQ(status, 0) << "the failure message, the dialog left open";
  EXPECT_EQ(ReadText(path), earlier);
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(t.Dir.Path())) names.insert(e.path().filename().string());
  // The whole folder is compared, so a temporary file left by the failed export would show up as a
  // fourth name. The .ori file is the backup made when the fixture opened f.exe.
  EXPECT_EQ(names, (std::set<std::string>{"f.exe", "f.exe.ori", "part.html"}));
}

// The menu command shows the dialog once, and Cancel closes it without reaching the save prompt.
TEST(Export, CommandsOfTheMainWindow) {
  ExportFixture t;
  t.Frm.Execute(actExport);
  EXPECT_EQ(t.Win.ExportDialogShows, 1);
  t.Export.btnCancelClick();
  EXPECT_TRUE(t.Win.ExportDialogClosed);
  EXPECT_TRUE(t.Win.SaveDialogs.empty());
}

// quenfit-cli listing: the same writer and the same address rules.
namespace {

// The listing of the fixture's file as the window's logic holds it.
std::string InProcess(const std::string& path, TExportFormat format, int first, int last) {
  FakeWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  // Read-only and silent, so the Open makes no backup beside the file and shows no box.
  frm.Open({.Path = path, .ReadOnly = true, .Silent = true});
  // A negative last row stands for the end of the listing, which is known only after the Open.
  if (last < 0) last = frm.Doc().Grid().RowCount() - 1;
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(WriteListing(frm.Doc().Grid(), format, first, last, f));
  std::string s;
  std::rewind(f);
  // Read as int, because a char could not tell the byte FF from the end of the file.
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

// Holds the same three words as ExportFixture but just writes the file, leaving it to the command
// line and to InProcess to open it. The disassembly here comes from the decoder, not from texts
// set by hand.
struct CliFixture {
  TempDir Dir;
  std::string Exe;
  CliFixture() {
    Exe = Dir.File("f.exe");
    pebuild::WriteBytes(Exe, ArmWithImports({0xE1A0F00E, 0x00000000, 0x12345678}));
  }
};

}  // namespace

// Compares the command's output with the window's listing of the same file, which ties the two
// together without fixing the decoder's texts here.
TEST(CliListing, WholeTextAndHtmlRange) {
  CliFixture t;
  ProcessResult text = RunCli({"listing", t.Exe});
  EXPECT_EQ(text.Status, 0) << text.Err;
  EXPECT_EQ(text.Out, InProcess(t.Exe, TExportFormat::Text, 0, -1));
  EXPECT_EQ(text.Out.substr(0, kBanner.size() + kT0.size()), kBanner + kT0);

  // 11006 lies in the word at 11004, row 2, and 1100B is the last byte of row 3, so rows 2 to 3
  // are expected.
  ProcessResult html = RunCli({"listing", t.Exe, "--html", "--from", "11006", "--to", "0001100B"});
  EXPECT_EQ(html.Status, 0) << html.Err;
  EXPECT_EQ(html.Out, InProcess(t.Exe, TExportFormat::Html, 2, 3));
  // The opening line, two rows and the closing line.
  EXPECT_EQ(std::count(html.Out.begin(), html.Out.end(), '\n'), 4);
  EXPECT_EQ(html.Out.substr(0, kHOpen.size()), kHOpen);
  // Row 2 follows the opening line directly: a range has no column titles.
  EXPECT_NE(html.Out.find("\r\n<TR><TD>00011004</TD><TD>00000000</TD><TD>"), std::string::npos);
  EXPECT_EQ(html.Out.substr(html.Out.size() - kHClose.size()), kHClose);

  // Either end alone: up to the end, or from the start.
  EXPECT_EQ(RunCli({"listing", t.Exe, "--from", "11004"}).Out, InProcess(t.Exe, TExportFormat::Text, 2, -1));
  // 11007 is the last byte of row 2. The range starts at row 1 and not at 0, so even an open start
  // leaves the titles out, unlike a listing without any range.
  EXPECT_EQ(RunCli({"listing", t.Exe, "--to", "11007"}).Out, InProcess(t.Exe, TExportFormat::Text, 1, 2));
}

// The streamed listing shows the saved comments on the rows the window's Open
// puts them on: a word's last comment wins, one outside the code is not shown.
TEST(CliListing, SavedCommentsByAddress) {
  CliFixture t;
  // Notes written by hand, with a size and a hash that do not match the program; the comments are
  // shown all the same. 11009 and 1100B both fall in the word at 11008, and 10000 lies before the
  // code.
  pebuild::WriteBytes(t.Exe + ".quenfit", [] {
    const std::string json = R"({"format": "quenfit-notes", "version": 1, "file": {"size": 1, "sha256": "00"},
      "comments": [{"address": "00011004", "text": "word"}, {"address": "00011009", "text": "early"},
                   {"address": "0001100B", "text": "late"}, {"address": "00010000", "text": "outside"}],
      "patches": []})";
    return std::vector<std::uint8_t>(json.begin(), json.end());
  }());
  ProcessResult text = RunCli({"listing", t.Exe});
  EXPECT_EQ(text.Status, 0) << text.Err;
  // The window's Open reads the same notes, so this also compares the two ways of placing comments
  // on rows.
  EXPECT_EQ(text.Out, InProcess(t.Exe, TExportFormat::Text, 0, -1));
  EXPECT_NE(text.Out.find("\tword\r\n"), std::string::npos);
  // Two comments inside one row: the row shows the first, the other stays in the notes.
  EXPECT_NE(text.Out.find("\t???\tearly\r\n"), std::string::npos);
  EXPECT_EQ(text.Out.find("late"), std::string::npos);
  EXPECT_EQ(text.Out.find("outside"), std::string::npos);
  // The TSV rows end in a bare line feed, so the comment is followed by LF without CR.
  ProcessResult tsv = RunCli({"listing", t.Exe, "--format=tsv"});
  EXPECT_NE(tsv.Out.find("\tearly\n"), std::string::npos);
}

// The old content is far longer than the listing, so a file overwritten in place without being
// emptied would keep a tail of it. With -o nothing goes to standard output.
TEST(CliListing, OutputFileIsReplaced) {
  CliFixture t;
  const std::string out = t.Dir.File("l.txt");
  const std::string old(5000, 'o');
  pebuild::WriteBytes(out, std::vector<std::uint8_t>(old.begin(), old.end()));
  ProcessResult r = RunCli({"listing", t.Exe, "-o", out});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(ReadText(out), InProcess(t.Exe, TExportFormat::Text, 0, -1));
}

// Status 3 is for addresses that cannot be read or lie outside the code, 2 for a reversed range.
// Unlike the dialog, the command accepts a 0x prefix and any number of leading zeros:
// 0x00000000011000 draws no complaint. In the second case 80000000 is well formed, so only --to is
// named, as the range is checked after both have been read.
TEST(CliListing, RejectedAddresses) {
  CliFixture t;
  struct Case {
    const char* From;
    const char* To;
    int Status;
    std::string Err;
  } cases[] = {
      // Not an address: named with the option, before the file is read.
      {"$11000", "11008", 3, "quenfit-cli: --from: '$11000' is not a hexadecimal address\n"},
      {"80000000", "11 000", 3, "quenfit-cli: --to: '11 000' is not a hexadecimal address\n"},
      {"111111111", "zz", 3,
       "quenfit-cli: --from: '111111111' is not a hexadecimal address of 32 bits\n"
       "quenfit-cli: --to: 'zz' is not a hexadecimal address\n"},
      {"", "11000", 3, "quenfit-cli: --from: '' is not a hexadecimal address\n"},
      {"0x", "11000", 3, "quenfit-cli: --from: '0x' is not a hexadecimal address\n"},
      {"x11000", "11000", 3, "quenfit-cli: --from: 'x11000' is not a hexadecimal address\n"},
      // Addresses the file's code does not hold.
      {"11000", "0x1100C", 3, CliMessage(t.Exe, "--to '0x1100C': The address is out of range.")},
      {"10FFC", "0x00000000011000", 3, CliMessage(t.Exe, "--from '10FFC': The address is out of range.")},
      // A reversed range is a mistake of the command line.
      {"11008", "11000", 2,
       "quenfit-cli: listing: --from 11008 is after --to 11000\nTry 'quenfit-cli listing --help'.\n"},
  };
  const std::string out = t.Dir.File("kept.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.From << "' .. '" << c.To << "'");
    // Written afresh for each case, so one that damages the file cannot affect the next.
    pebuild::WriteBytes(out, {'k'});
    ProcessResult r = RunCli({"listing", t.Exe, "--from", c.From, "--to", c.To, "-o", out});
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Err, c.Err);
    EXPECT_EQ(ReadText(out), "k") << "a rejected range writes nothing";
  }
}

namespace {
// Runs a writer on a temporary file and returns its bytes. The rewind is needed between writing
// and reading on one stream, as well as to start from the beginning.
std::string Captured(const std::function<bool(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(write(f));
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

// Writes the word as the whole row text and names no target.
struct TWordNamer : disasm::IWordDecoder {
  disasm::TDecoded Decode(std::uint32_t word, std::uint64_t, char* out) const override {
    // Nine characters, "w" and eight digits, for which out must have room. No terminating zero is
    // written: the length goes back in the result.
    const std::string s = "w" + conv::IntToHex(word, 8);
    std::memcpy(out, s.data(), s.size());
    return {s.size(), false, 0};
  }
};
}  // namespace

// The streamed listing has the lines of the filled grid: addresses past 2^32,
// comments looked up by address, any range; another decoder writes its text.
TEST(ListingStream, SameLinesAsTheFilledGrid) {
  // Writes each range twice, once from the cells of the grid and once from the code words, and
  // expects the same bytes. The grid is the reference here, so the random words need no expected
  // texts.
  MainFixture m;
  // A fixed seed, so a failure can be repeated with the same words.
  std::mt19937 rng(3);
  std::vector<std::uint32_t> code = {0xE1A0F00E, 0xEAFFFFFE, 0x00000000, 0xE3A00801};
  for (int i = 0; i < 3000; ++i) code.push_back(rng());
  pebuild::PeBuilder b;
  // Puts the first word at FFFFF000. After 1024 words, or 1000 hexadecimal bytes, the addresses
  // pass 2^32, well within the 3004 words of code.
  b.ImageBase = 0xFFFFE000;
  b.AddCode(code);
  m.Open(m.Write("high.exe", b.Build().Bytes));
  ASSERT_EQ(m.Frm.Doc().Grid().RowCount(), 1 + static_cast<int>(code.size()));
  const TCodeRows words = m.Frm.Doc().ListingRows();
  ASSERT_EQ(words.Count(), code.size());
  // The grid gets its comment by row and the stream by address, so the callback below must give
  // the same text for the address of row 7.
  m.Frm.Doc().Grid().SetCell(3, 7, "a note");
  TListingStreamOptions options;
  options.Comment = [&](std::uint64_t address) {
    return address == words.Layout.Place(7).Address ? std::string_view("a note") : std::string_view();
  };
  const int last = static_cast<int>(code.size());
  for (TExportFormat format : {TExportFormat::Text, TExportFormat::Html})
    for (std::pair<int, int> range : {std::pair{0, last}, {5, 9}, {last, last}, {9, 5}}) {
      // Named copies: clang 14 cannot capture structured bindings in the lambdas below.
      const int first = range.first;
      const int to = range.second;
      SCOPED_TRACE(testing::Message() << first << ".." << to);
      const std::string grid =
          Captured([&](std::FILE* f) { return WriteListing(m.Frm.Doc().Grid(), format, first, to, f); });
      EXPECT_EQ(Captured([&](std::FILE* f) {
                  return WriteListingFromWords(m.Frm.Doc().Grid(), words, format, first, to, options, f);
                }),
                grid);
    }
  // Default options: no comment callback and no decoder set, which must be accepted as well.
  const std::string all = Captured([&](std::FILE* f) {
    return WriteListingFromWords(m.Frm.Doc().Grid(), words, TExportFormat::Text, 0, last, {}, f);
  });
  // The first address past 2^32 takes nine digits and is not cut to eight.
  EXPECT_NE(all.find("\r\n100000000\t"), std::string::npos);

  TWordNamer namer;
  // The options hold a pointer, so the decoder must live as long as they are used.
  options.Decoder = &namer;
  // Row 2 holds EAFFFFFE, shown in file order as FEFFFFEA. The last column carries the decoder's
  // text, the comment is empty because the callback knows row 7 alone, and no titles appear since
  // the range starts after row 0.
  EXPECT_EQ(Captured([&](std::FILE* f) {
              return WriteListingFromWords(m.Frm.Doc().Grid(), words, TExportFormat::Text, 2, 2, options, f);
            }),
            kBanner + "FFFFF004\tFEFFFFEA\twEAFFFFFE\t\r\n");
}
