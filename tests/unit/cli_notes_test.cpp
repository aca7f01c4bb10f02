// quenfit-cli's comment, refs and patches commands, and the notes in listing
// and patch, as a table run in order on one file.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>

#include "base/TextConv.h"
#include "platform/TextCodec.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"

namespace {
// Checks comments, references and the patch journal as seen by quenfit-cli, with the window as the
// reference. The window opens the file first to supply the expected row texts and is closed; then
// a table of commands builds up notes step by step, each row working on what the earlier ones
// saved. After that the JSON outputs are turned back into text rows and compared with the plain
// outputs, and the window reopens the file to find the same notes. The last part damages the notes
// file and checks that it is not overwritten.
constexpr std::uint32_t kRet = 0xE1A0F00E;
// "café Пр 😀" in UTF-8: two-, three- and four-byte sequences.
constexpr const char* kUtf8 = "caf\xC3\xA9 \xD0\x9F\xD1\x80 \xF0\x9F\x98\x80";
// Rows count from 1, so At(1) is 0x11000 and At(5) is 0x11010. Row 0 would wrap in the unsigned
// conversion.
std::uint32_t At(int row) { return 0x11000u + 4u * static_cast<std::uint32_t>(row - 1); }
}  // namespace

TEST(CliNotes, CommentRefsAndPatchesInOrder) {
  MainFixture f;
  const std::string file =
      f.Write("app.exe", ArmWithImports({ArmBranch(At(1), At(5), true), ArmBranch(At(2), At(5)), kRet, kRet,
                                         ArmBranch(At(5), 0x20000), kRet, ArmBranch(At(7), At(5)), kRet}));
  // The texts the window shows for the referring rows.
  f.Open(file);
  // Joins the grid's address and text columns with a TAB, which is the form refs prints.
  auto row = [&](int r) { return f.Frm.Doc().Grid().Cell(0, r) + "\t" + f.Frm.Doc().Grid().Cell(2, r) + "\n"; };
  // The three rows that branch to row 5. The texts are copied here, before the table patches row
  // 7.
  const std::string refs5 = row(1) + row(2) + row(7);
  const std::string notes = file + ".quenfit";
  // The commands run with the window closed. The grid's cells are still read further down, by
  // row() and the JSON checks, so closing must leave them filled.
  f.Frm.FormClose();

  // Without the "~", Out has to match in full, and an empty one means no output. Err is compared
  // in full in each row.
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Out;  // "~text": the output contains text
    std::string Err;
  };
  // The order carries the meaning. The comment on 11004 is refused when its text ends in a lone E9
  // byte, and the listings after it must still show the earlier one. An address inside a word
  // counts as that word, so 0x1101F stores at 1101C. The patch at 11018 replaces row 7's branch,
  // FCFFFFEA: four words back from 11020, which is 11010. That is why refs lists three rows before
  // it and two after.
  const Case cases[] = {
      {{"comment", file, "11008", "loop head"}, 0, "00011008\tloop head\n", ""},
      {{"comment", file, "0x1101F", "last word"}, 0, "0001101C\tlast word\n", ""},
      {{"listing", file, "--format=tsv"}, 0, "~00011008\t0EF0A0E1\tRET\tloop head\n", ""},
      {{"comment", file, "11004", kUtf8}, 0, "00011004\t" + std::string(kUtf8) + "\n", ""},
      {{"comment", file, "11004", "caf\xE9"}, 1, "", CliMessage("caf\xE9", plat::kMsgNotLocaleText)},
      {{"comment", file, "11014", "say \"hi\" \\ now"}, 0, "00011014\tsay \"hi\" \\ now\n", ""},
      {{"listing", file, "--from=11004", "--to=11004"}, 0, "~\t" + std::string(kUtf8) + "\r\n", ""},
      {{"listing", file, "--format=tsv", "--from=11004", "--to=11004"}, 0, "~\t" + std::string(kUtf8) + "\n", ""},
      {{"listing", file}, 0, "~\tlast word\r\n", ""},
      {{"refs", file, "11010"}, 0, refs5, ""},
      {{"refs", file, "11013"}, 0, refs5, ""},  // inside the word
      {{"refs", file, "11000"}, 0, "", ""},
      {{"refs", file, "20000"}, 3, "", CliMessage(file, "ADDR '20000': The address is out of range.")},
      {{"refs", file}, 2, "", "quenfit-cli: refs: missing ADDR\nTry 'quenfit-cli refs --help'.\n"},
      {{"comment", file, "11008"}, 0, "00011008\t\n", ""},  // removed
      {{"comment", file, "0x1100A", "again", "--format=json"},
       0,
       "{\"format\":1,\"file\":\"" + file + "\",\"address\":\"0x00011008\",\"comment\":\"again\"}\n",
       ""},
      {{"comment", file, "11008"}, 0, "00011008\t\n", ""},
      {{"comment", file, "11008", "a", "b"},
       2,
       "",
       "quenfit-cli: comment: unexpected operand 'b'\nTry 'quenfit-cli comment --help'.\n"},
      {{"comment", "-", "11008", "x"},
       1,
       "",
       CliMessage("standard input", "needs a regular file; standard input and pipes can only be read")},
      {{"patches", file}, 0, "", ""},
      {{"patch", file, "11018", "mov r0, r0"}, 0, "00011018\tFCFFFFEA\t0000A0E1\n", ""},
      {{"patches", file}, 0, "~\t00011018\tFCFFFFEA\t0000A0E1\tassemble\tmov r0, r0\n", ""},
      {{"refs", file, "11010"}, 0, row(1) + row(2), ""},
      {{"patches", file, "--format=xml"},
       2,
       "",
       "quenfit-cli: patches: unknown format 'xml' (text, json)\nTry 'quenfit-cli patches --help'.\n"},
      {{"patches", f.Dir.File("missing.exe")},
       1,
       "",
       CliMessage(f.Dir.File("missing.exe"), "No such file or directory")},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.Args) line += a + " ";
    SCOPED_TRACE(line);
    const auto r = RunCli(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    if (!c.Out.empty() && c.Out[0] == '~')
      EXPECT_NE(r.Out.find(c.Out.substr(1)), std::string::npos) << r.Out;
    else
      EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, c.Err);
  }

  // JSON: the listing's row fields for refs, the journal's for patches.
  const auto refsDoc =
      QJsonDocument::fromJson(QByteArray::fromStdString(RunCli({"refs", file, "11010", "--format=json"}).Out));
  EXPECT_EQ(refsDoc["format"].toInt(), 1);
  const QJsonArray refs = refsDoc["rows"].toArray();
  // Row 7 was patched in the table, which leaves rows 1 and 2.
  ASSERT_EQ(refs.size(), 2);
  EXPECT_EQ(refs[1]["address"].toString(), "0x00011004");
  EXPECT_EQ(refs[1]["offset"].toString(), "0x00000204");  // the word's place in the file
  EXPECT_EQ(refs[1]["bytes"].toString(), QString::fromStdString(f.Frm.Doc().Grid().Cell(1, 2)));
  const auto patchesDoc =
      QJsonDocument::fromJson(QByteArray::fromStdString(RunCli({"patches", file, "--format=json"}).Out));
  EXPECT_EQ(patchesDoc["file"].toString().toStdString(), file);
  const QJsonArray patches = patchesDoc["patches"].toArray();
  // One patch command ran in the table; the comments are not part of the journal.
  ASSERT_EQ(patches.size(), 1);
  const QJsonObject p = patches[0].toObject();
  EXPECT_EQ(p["address"].toString(), "0x00011018");
  EXPECT_EQ(p["after"].toString(), "0000A0E1");
  EXPECT_EQ(p["kind"].toString(), "assemble");
  EXPECT_TRUE(p["revertable"].toBool());
  // Read back, both hold the default output's rows.
  std::string refsBack, patchesBack;
  // mid(2) drops the 0x that the JSON puts before addresses and the plain output does not.
  for (const QJsonValue& v : refs)
    refsBack += v["address"].toString().mid(2).toStdString() + "\t" + v["text"].toString().toStdString() + "\n";
  EXPECT_EQ(refsBack, RunCli({"refs", file, "11010"}).Out);
  // The names stand in the order of the plain output's columns, since the joined text is compared
  // as a whole. Only the address has a prefix to drop.
  for (const char* field : {"time", "address", "before", "after", "kind", "line"})
    patchesBack += (patchesBack.empty() ? "" : "\t") +
                   (field == std::string("address") ? p[field].toString().mid(2) : p[field].toString()).toStdString();
  EXPECT_EQ(patchesBack + "\n", RunCli({"patches", file}).Out);

  // The listing's JSON holds the text listing's rows of the same range, the
  // saved comments decoded from the locale's encoding.
  const auto text = RunCli({"listing", file, "--from", "0x11004", "--to", "1101F"});
  // The same range as the text listing above, with the options swapped and joined by "=", so
  // neither order nor form may change the result.
  const auto json = RunCli({"listing", file, "--format=json", "--to=1101F", "--from=11004"});
  ASSERT_EQ(json.Status, 0) << json.Err;
  const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out))["rows"].toArray();
  // The text listing begins with this line and ends its lines with CR LF, so the rebuilt text
  // needs both to match.
  std::string fromJson = "File exported by Quenfit BETA 0.4\r\n";
  for (const QJsonValue& v : rows) {
    const QJsonObject o = v.toObject();
    fromJson += o["address"].toString().mid(2).toStdString() + "\t" + o["bytes"].toString().toStdString() + "\t" +
                o["text"].toString().toStdString() + "\t" + o["comment"].toString().toUtf8().toStdString() + "\r\n";
  }
  // 1101F falls in the word at 1101C, so the range runs from 11004 to 1101C: seven words.
  EXPECT_EQ(rows.size(), 7);
  EXPECT_EQ(fromJson, text.Out);
  EXPECT_EQ(rows[0]["comment"].toString(), QString::fromUtf8(kUtf8));
  // The fifth row of the range is 11004 + 16 = 11014, where the table put this comment.
  EXPECT_EQ(rows[4]["comment"].toString(), "say \"hi\" \\ now");
  // The fields in the columns' order, for a reader of the raw text.
  EXPECT_NE(json.Out.find("[\n{\"address\":\"0x00011004\",\"offset\":\"0x00000204\",\"bytes\":\""), std::string::npos)
      << json.Out;

  // The window finds what the commands left.
  f.Open(file);
  // Column 3 is the comment. Row 8 is 1101C, row 2 is 11004, and row 3 is 11008, whose comment the
  // table removed last.
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 8), "last word");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 2), kUtf8);
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(3, 3), "");
  EXPECT_EQ(f.Frm.Doc().Notes().Patches().size(), 1u);

  // Notes that cannot be read: comment fails and leaves them, listing goes on.
  { std::ofstream(notes, std::ios::trunc) << "{"; }
  const std::string why = "The notes file " + notes +
                          " is damaged or not a notes file. It is left as it is, and comments are not saved for this "
                          "file.";
  auto bad = RunCli({"comment", file, "11008", "x"});
  // The two commands differ on purpose: comment could not save and fails, while listing can do
  // without the notes, so it prints the same message and still ends with 0.
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(bad.Err, CliMessage(file, why));
  auto listing = RunCli({"listing", file});
  EXPECT_EQ(listing.Status, 0);
  EXPECT_EQ(listing.Err, CliMessage(file, why));
  std::ifstream in(notes);
  // The single brace must still be there, as neither command may replace a notes file it could not
  // read.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{");
}
