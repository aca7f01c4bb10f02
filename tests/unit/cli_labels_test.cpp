// quenfit-cli's labels and label commands, and the names in listing --full,
// as a table run in order on one file.
#include <gtest/gtest.h>

#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"
#include "workspace/Analysis.h"

namespace {
// Runs the label, labels and listing commands of quenfit-cli on one generated file and compares
// status, output and error text. What one command saves is what the later ones read, so the rows
// of the table depend on their order and cannot be moved freely.
constexpr std::uint32_t kRet = 0xE1A0F00E;
}  // namespace

TEST(CliLabels, LabelLabelsAndTheFullListingInOrder) {
  MainFixture f;
  // 11000 calls 11010 twice; 11010 returns.
  const std::string file =
      f.Write("app.exe",
              ArmWithImports({ArmBranch(0x11000, 0x11010, true), ArmBranch(0x11004, 0x11010, true), kRet, kRet, kRet}));
  // Without a prefix, Out must match exactly, so an empty one means that nothing was printed. Err
  // is compared exactly in each row.
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Out;  // "~text": the output contains text; "!text": it does not
    std::string Err;
  };
  // The path goes in unescaped, so it must hold no character that JSON would escape.
  const std::string json = "{\"format\":1,\"file\":\"" + file + "\",";
  // The refusal of WinMain at 11000 needs the earlier row that gave the name to 11010, and the row
  // that removes loop sets up the list of one after it. In the listing, 020000EB is the word
  // EB000002 in file order: the branch counts words from 11008, and 11010 is two further.
  const Case cases[] = {
      {{"labels", file}, 0, "", ""},
      {{"listing", file, "--full", "--format=tsv"}, 0, "~00011000\t020000EB\tBL    sub_11010\t\n", ""},
      {{"label", file, "11010", "WinMain"}, 0, "00011010\tWinMain\n", ""},
      {{"label", file, "11012", "WinMain"}, 0, "00011010\tWinMain\n", ""},  // inside its word, the same name
      {{"label", file, "11000", "WinMain"}, 1, "", CliMessage(file, MsgLabelTaken("WinMain", 0x11010))},
      {{"label", file, "11000", "2nd"}, 1, "", CliMessage(file, kMsgLabelChars)},
      {{"label", file, "20000", "far"}, 3, "", CliMessage(file, "ADDR '20000': The address is out of range.")},
      {{"label", file, "11004", "loop", "--format=json"},
       0,
       json + "\"address\":\"0x00011004\",\"name\":\"loop\"}\n",
       ""},
      {{"listing", file, "--full", "--format=tsv"}, 0, "~00011000\t020000EB\tBL    WinMain\t\n", ""},
      {{"listing", file, "--format=tsv"}, 0, "!WinMain", ""},  // the classic listing has no names
      {{"labels", file}, 0, "00011004\tloop\n00011010\tWinMain\n", ""},
      {{"labels", file, "--format=tsv"}, 0, "Address\tName\n00011004\tloop\n00011010\tWinMain\n", ""},
      {{"labels", file, "--format=json"},
       0,
       json + "\"labels\":[\n{\"address\":\"0x00011004\",\"name\":\"loop\"},\n{\"address\":\"0x00011010\",\"name\":"
              "\"WinMain\"}\n]}\n",
       ""},
      {{"label", file, "11004"}, 0, "00011004\t\n", ""},  // removed
      {{"labels", file}, 0, "00011010\tWinMain\n", ""},
      {{"labels", file, "--format=xml"},
       2,
       "",
       "quenfit-cli: labels: unknown format 'xml' (text, tsv, json)\nTry 'quenfit-cli labels --help'.\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.Args) line += a + " ";
    SCOPED_TRACE(line);
    const auto r = RunCli(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    if (!c.Out.empty() && c.Out[0] == '~')
      EXPECT_NE(r.Out.find(c.Out.substr(1)), std::string::npos) << r.Out;
    else if (!c.Out.empty() && c.Out[0] == '!')
      EXPECT_EQ(r.Out.find(c.Out.substr(1)), std::string::npos) << r.Out;
    else
      EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, c.Err);
  }
}
