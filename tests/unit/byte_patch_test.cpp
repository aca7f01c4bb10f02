// Byte patches anywhere in the file: the readers of hex texts, the mapping of
// addresses to file offsets, the dump rows, and the write with its journal,
// backup, undo and refusals; quenfit-cli hexdump and patch --bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/TextConv.h"
#include "document/BytePatch.h"
#include "tests/support/OpenFixture.h"
#include "tests/support/RunProcess.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Follows byte patches from the hex parsers and the dump format up to the window and the command
// line. BytesFixture writes a small program with one code and one data section; most tests open
// it, patch it by file offset through PatchFileBytes, and compare the file on disk with the built
// image. The journal, the backup and the grid are checked against the same patch. The command line
// test runs its commands one after another on one file, so later checks see the earlier patch.
const std::vector<std::uint32_t> kCode = {0xE3A00001, 0xE1A0F00E, 0xE1500001, 0xE3A0100F};
// Padded with zeros to eight bytes, two whole words, as the journal works in words.
const Bytes kData = {'H', 'e', 'l', 'l', 'o', 0, 0, 0};

// Built keeps the image as first written, which the tests use as the unpatched reference. The
// constructor only writes the file; a test that needs the window calls Open itself. AddCode comes
// before AddData, and the two offset methods depend on that: section 0 is the code, section 1 the
// data.
struct BytesFixture : MainFixture {
  pebuild::Built Built;
  std::string Path;
  BytesFixture() {
    pebuild::PeBuilder b;
    b.AddCode(kCode);
    b.AddData(kData);
    Built = b.Build();
    Path = Dir.File("app.exe");
    pebuild::WriteBytes(Path, Built.Bytes);
  }
  std::uint64_t DataOffset() const { return Built.SectionRawOffsets[1]; }
  std::uint64_t CodeOffset() const { return Built.SectionRawOffsets[0]; }
};

}  // namespace

TEST(HexTexts, BytesAndNumbers) {
  // Space may stand between whole bytes but not inside one, so "9 0" is refused where "90" passes.
  // A text without digits is an error, not an empty result.
  const struct {
    const char* Text;
    bool Ok;
    Bytes Want;
  } bytes[] = {
      {"90", true, {0x90}},
      {"0x9090", true, {0x90, 0x90}},
      {"e1 a0 00 00", true, {0xE1, 0xA0, 0, 0}},
      {"E1A00000", true, {0xE1, 0xA0, 0, 0}},
      {"9", false, {}},
      {"9 0", false, {}},
      {"", false, {}},
      {"  ", false, {}},
      {"0x", false, {}},
      {"GG", false, {}},
      {"90,90", false, {}},
  };
  for (const auto& c : bytes) {
    SCOPED_TRACE(c.Text);
    Bytes got;
    EXPECT_EQ(ParseHexBytes(c.Text, got), c.Ok);
    // The output is compared for accepted texts only; what a refused text leaves in it is not
    // fixed here.
    if (c.Ok) {
      EXPECT_EQ(got, c.Want);
    }
  }
  // Numbers are hexadecimal with or without the prefix. Sixteen digits fill 64 bits; a seventeenth
  // must be refused, not wrapped round. Unlike the byte texts, no space is accepted.
  const struct {
    const char* Text;
    bool Ok;
    std::uint64_t Want;
  } numbers[] = {
      {"400", true, 0x400},
      {"0x400", true, 0x400},
      {"0X1f", true, 0x1F},
      {"FFFFFFFFFFFFFFFF", true, ~0ull},
      {"1FFFFFFFFFFFFFFFF", false, 0},
      {"", false, 0},
      {"0x", false, 0},
      {"-1", false, 0},
      {"12 ", false, 0},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.Text);
    std::uint64_t got = 0;
    EXPECT_EQ(ParseHexNumber(c.Text, got), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(got, c.Want);
    }
  }
}

TEST(HexDump, RowsFullAndShort) {
  // Holds the edges of the printable range: 0x20 and '~' (0x7E) appear as themselves, 0x7F and
  // 0xFF as dots.
  const std::uint8_t b[16] = {'M', 'Z', 0x90, 0, 0x7F, 0x20, '~', 0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(HexDumpRow(0, b, 16), "00000000  4D 5A 90 00 7F 20 7E FF  61 62 63 64 65 66 67 68  MZ... ~.abcdefgh");
  // A short row is padded so that its text starts in the same column as that of a full one.
  EXPECT_EQ(HexDumpRow(0x1234, b, 3), "00001234  4D 5A 90                                          MZ.");
  // Eight digits are the minimum width: an offset beyond 32 bits gets a ninth and is not cut.
  EXPECT_EQ(HexDumpRow(0x100000000ull, b, 1).substr(0, 11), "100000000  ");
}

TEST(BytePatch, AddressesOffsetsAndSections) {
  BytesFixture f;
  f.Open(f.Path);
  const TBinFile& image = f.Frm.Image();
  const std::uint64_t base = image.ImageBase();
  const std::uint32_t dataRva = image.Sections[1].VirtualAddress;
  struct Case {
    std::uint64_t Address;
    bool Mapped;
    std::uint64_t Offset;
    const char* Section;
  };
  // The two refused addresses lie just outside: one below the image base, and the first one after
  // the data section's raw bytes.
  const Case cases[] = {
      {base, true, 0, "headers"},
      {base + image.CodeRVA, true, f.CodeOffset(), ".text"},
      {base + dataRva + 4, true, f.DataOffset() + 4, ".data"},
      {base - 1, false, 0, ""},
      {base + dataRva + image.Sections[1].SizeOfRawData, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Address);
    std::uint64_t offset = 0, back = 0;
    ASSERT_EQ(AddressToFileOffset(image, c.Address, offset), c.Mapped);
    if (!c.Mapped) continue;
    EXPECT_EQ(offset, c.Offset);
    EXPECT_EQ(SectionAtOffset(image, offset), c.Section);
    // The way back must give the very address the offset came from.
    ASSERT_TRUE(FileOffsetToAddress(image, offset, back));
    EXPECT_EQ(back, c.Address);
  }
}

TEST(BytePatch, ADataStringChangedJournalledAndUndone) {
  BytesFixture f;
  f.Open(f.Path);
  f.Win.Messages.clear();
  // The second byte of "Hello", so the patch starts inside a word. The third argument of the call
  // below is what the file must hold there beforehand.
  const std::uint64_t at = f.DataOffset() + 1;
  ASSERT_TRUE(f.Frm.PatchFileBytes(at, {'E', 'L', 'P'}, {'e', 'l', 'l'}));
  Bytes want = f.Built.Bytes;
  want[at] = 'E', want[at + 1] = 'L', want[at + 2] = 'P';
  EXPECT_EQ(pebuild::ReadBytes(f.Path), want);
  EXPECT_EQ(pebuild::ReadBytes(f.Path + ".bak"), f.Built.Bytes);
  EXPECT_TRUE(f.Win.Messages.empty());
  // The journal holds whole words: the one at the string's start.
  ASSERT_EQ(f.Frm.Doc().Notes().Patches().size(), 1u);
  const TPatchEntry& e = f.Frm.Doc().Notes().Patches()[0];
  EXPECT_EQ(e.Kind, "bytes");
  // The patch covers bytes 1 to 3 of the word, but the entry starts at byte 0: "Hell" (48656C6C)
  // becomes "HELP" (48454C50).
  EXPECT_EQ(e.Address, f.Frm.Image().ImageBase() + f.Frm.Image().Sections[1].VirtualAddress);
  EXPECT_EQ(e.Before, "48656C6C");
  EXPECT_EQ(e.After, "48454C50");

  f.Frm.Execute(actRevert);
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Built.Bytes);
  f.Frm.Execute(actRedo);
  EXPECT_EQ(pebuild::ReadBytes(f.Path), want);
  f.Frm.Execute(actRevert);
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Built.Bytes);
  // The one patch is already undone, so this attempt only brings the message and adds nothing to
  // the journal.
  f.Frm.Execute(actRevert);
  EXPECT_EQ(f.Win.Messages.back().Text, kMsgNothingToUndo);
  // Undo and redo do not remove entries; each adds one of its own.
  std::vector<std::string> kinds;
  for (const auto& p : f.Frm.Doc().Notes().Patches()) kinds.push_back(p.Kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"bytes", "undo", "redo", "undo"}));
}

TEST(BytePatch, BytesInTheCodeRewriteTheirRows) {
  BytesFixture f;
  f.Open(f.Path);
  // Two bytes across the words of rows 2 and 3.
  ASSERT_TRUE(f.Frm.PatchFileBytes(f.CodeOffset() + 7, {0xE3, 0x00}));
  // Words are stored low byte first: row 2, E1A0F00E, is 0E F0 A0 E1 in the file. Offset 7 is its
  // last byte, E1, which becomes E3; offset 8 is row 3's first byte, 01, which becomes 00.
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 2), "0EF0A0E3");
  EXPECT_EQ(f.Frm.Doc().Grid().Cell(1, 3), "000050E1");
  // One call, but it touches two words, and each word gets its own entry.
  EXPECT_EQ(f.Frm.Doc().Notes().Patches().size(), 2u);
}

TEST(BytePatch, RefusalsWriteNothing) {
  BytesFixture f;
  f.Open(f.Path);
  const std::uint64_t size = f.Built.Bytes.size();
  struct Case {
    const char* Name;
    std::uint64_t Offset;
    Bytes Write, Expected;
    const char* Message;
  };
  // In the second case the first byte would still fit, yet the patch is refused as a whole. The
  // third expects 'X' where the file has 'H'.
  const Case cases[] = {
      {"past the end", size, {1}, {}, kMsgBytesOutside},
      {"across the end", size - 1, {1, 2}, {}, kMsgBytesOutside},
      {"not what is shown", f.DataOffset(), {1}, {'X'}, kMsgFileChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    f.Win.Messages.clear();
    EXPECT_FALSE(f.Frm.PatchFileBytes(c.Offset, c.Write, c.Expected));
    ASSERT_EQ(f.Win.Messages.size(), 1u);
    EXPECT_EQ(f.Win.Messages[0].Text, c.Message);
  }
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Built.Bytes);
  // A refused patch must not get as far as making the backup.
  EXPECT_FALSE(fs::exists(f.Path + ".bak"));
  EXPECT_TRUE(f.Frm.Doc().Notes().Patches().empty());

  // The dialog's answer has to be queued before the action that asks for it.
  f.Win.OpenDialogAnswers.push_back(f.Path);
  f.Frm.Execute(actOpenReadOnly);
  f.Win.Messages.clear();
  EXPECT_FALSE(f.Frm.PatchFileBytes(f.DataOffset(), {1}));
  EXPECT_EQ(f.Win.Messages.at(0).Text, kMsgOpenReadOnly);
  EXPECT_EQ(pebuild::ReadBytes(f.Path), f.Built.Bytes);
}

TEST(CliBytes, HexdumpAndPatchBytes) {
  BytesFixture f;
  const std::string data = conv::IntToHex(f.DataOffset(), 1);
  // Both ends name the same offset and one byte is expected, so --to is inclusive. One is given
  // with the 0x prefix and one without.
  ProcessResult r = RunCli({"hexdump", f.Path, "--from", "0x" + data, "--to", data});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, HexDumpRow(f.DataOffset(), f.Built.Bytes.data() + f.DataOffset(), 1) + "\n");

  // Any file: one that is no program is dumped without a word about it.
  const std::string text = f.Write("notes.txt", {'h', 'i', '\n'});
  r = RunCli({"hexdump", text});
  EXPECT_EQ(r.Status, 0);
  // The text column starts at position 60: ten for the offset, 48 for the hex field and two
  // spaces. The part printed so far is 18 long, which leaves 42.
  EXPECT_EQ(r.Out, "00000000  68 69 0A" + std::string(42, ' ') + "hi.\n");
  EXPECT_EQ(r.Err, "");

  r = RunCli({"patch", f.Path, "--offset", data, "--bytes", "4A"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, conv::IntToHex(f.DataOffset(), 8) + "\t48\t4A\n");
  r = RunCli({"patches", f.Path});
  // The patch printed one byte, 48 to 4A, while the journal lists the whole word around it.
  EXPECT_NE(r.Out.find("\t48656C6C\t4A656C6C\tbytes\t"), std::string::npos) << r.Out;
  EXPECT_TRUE(fs::exists(f.Path + ".ori") && fs::exists(f.Path + ".bak"));

  struct Case {
    std::vector<std::string> Args;
    int Status;
  };
  const Case refused[] = {
      {{"patch", f.Path, "--offset", data, "--bytes", "4"}, 3},
      {{"patch", f.Path, "--offset", data, "11000", "--bytes", "41"}, 2},
      {{"patch", f.Path, "--offset", data}, 2},
      {{"patch", f.Path, "1", "--bytes", "41"}, 3},
      {{"hexdump", f.Path, "--from", "zz"}, 2},
  };
  // Taken after the successful patch, since the file no longer equals Built. The refused commands
  // must leave this state as it is.
  const Bytes now = pebuild::ReadBytes(f.Path);
  for (const Case& c : refused) {
    // Reads the third and fourth arguments, so a row in this table needs at least four.
    SCOPED_TRACE(c.Args[2] + " " + c.Args[3]);
    EXPECT_EQ(RunCli(c.Args).Status, c.Status);
  }
  EXPECT_EQ(pebuild::ReadBytes(f.Path), now);
}

TEST(BytePatch, PatchedRowsAndBytesAreMarkedUntilTheNextOpen) {
  BytesFixture f;
  f.Open(f.Path);
  f.Frm.Doc().Grid().SetRow(2);
  f.Win.PromptAnswers.push_back("MOV R2, R3");
  f.Frm.Execute(actAssembleCMD);
  ASSERT_TRUE(f.Frm.PatchFileBytes(f.DataOffset() + 2, {'X'}));
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(f.Frm.RowPatchedSinceOpen(row), row == 2) << row;
  // Assembling marks the whole word, offsets 4 to 7, even though the last byte is E1 both before
  // and after: marks follow what was written, not what differs. The byte patch marks its single
  // byte and not the neighbours.
  const struct {
    std::uint64_t Offset;
    bool Patched;
  } bytes[] = {{f.CodeOffset() + 3, false}, {f.CodeOffset() + 4, true},  {f.CodeOffset() + 7, true},
               {f.CodeOffset() + 8, false}, {f.DataOffset() + 1, false}, {f.DataOffset() + 2, true},
               {f.DataOffset() + 3, false}};
  for (const auto& b : bytes) EXPECT_EQ(f.Frm.BytePatched(b.Offset), b.Patched) << b.Offset;

  // The Patches window's entry selects its row.
  f.Frm.Doc().Grid().SetRow(4);
  f.Frm.PatchChosen(0);
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 2);
  f.Frm.PatchChosen(1);  // the data's word has no listing row: the row stays
  EXPECT_EQ(f.Frm.Doc().Grid().Row(), 2);

  f.Open(f.Path);
  EXPECT_FALSE(f.Frm.RowPatchedSinceOpen(2));
  EXPECT_FALSE(f.Frm.BytePatched(f.DataOffset() + 2));
}
