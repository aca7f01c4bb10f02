// Patching against real files: the word on disk, the ".bak" copy, the undo
// record, the refusals of the patch writer, and the CLI's asm and patch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "base/TextConv.h"
#include "document/Patch.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/GridWatch.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"
#include "workspace/MainForm.h"

using pebuild::PeBuilder;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char* kInvalid = "The instruction is invalid or not supported yet.";
constexpr const char* kBackupFailed = "Creating the backup failed.";
// The number's text is quoted behind the "$" that marks it as hex, so an empty offset leaves the
// "$" alone. A bad register number is quoted without it, as in 'X' for RX.
constexpr const char* kEmptyOffset = "'$' is not a valid integer value";
constexpr const char* kNothingToUndo = "There is nothing to undo.";

// Word n of this list is grid row n, at address 0x11000 + 4 * (n - 1). The third is a branch to
// 0x11008 + 8 + 4 * 4 = 0x11020, which lies past the five words. Tests name rows by these
// positions, so a change of order changes what they patch.
const std::vector<std::uint32_t> kWords = {0xE3A00001, 0xE1A0F00E, 0xEA000004, 0xE1500001, 0xE3A0100F};

// Bytes of the file read through a descriptor of its own, not the mapping.
Bytes OnDisk(const std::string& path) { return pebuild::ReadBytes(path); }

// Errors and notices have no title, hence the empty second field; the comparisons cover it as
// well.
FakeMessage Error(const std::string& text) { return {"error", "", text, TMsgIcon::Error}; }
FakeMessage Info(const std::string& text) { return {"info", "", text, TMsgIcon::Information}; }

class Patching : public ::testing::Test {
 protected:
  void SetUp() override {
    // The form is created before it is shown, and the empty path starts it with no file open.
    frm.FormCreate();
    frm.FormShow("");
  }

  // Writes an ARM file with the code words; returns its path.
  std::string Make(const std::string& name, const std::vector<std::uint32_t>& words = kWords,
                   std::uint16_t machine = 0x01C0) {
    PeBuilder b;
    b.Machine = machine;
    b.AddCode(words);
    // built and codeOffset describe the file made last. A test that makes two files has to copy
    // the first one's bytes before the second call.
    built = b.Build();
    const std::string path = dir.File(name);
    EXPECT_TRUE(pebuild::WriteBytes(path, built.Bytes));
    codeOffset = built.SectionRawOffsets[0];
    return path;
  }

  void Open(const std::string& path) {
    win.OpenDialogAnswers.push_back(path);
    frm.Execute(actOpen);
    // A failed ASSERT leaves this helper but not the test that called it. The header check also
    // passes for the file of another machine, which a test below opens on purpose.
    ASSERT_TRUE(frm.Image().HasPEHeader);
    // These files have no imports, so opening one already reports something. Clearing it leaves
    // the tests with the messages of the patch alone.
    win.Messages.clear();
  }

  // Assemble and Revert check that every row they rewrite is shown again.
  void Assemble(int row, const std::string& line) {
    frm.Doc().Grid().SetRow(row);
    // Queued before the command runs, because the prompt takes its answer from this list while the
    // command is at work.
    win.PromptAnswers.push_back(line);
    // Starts after the row is selected and the answer queued, so it covers just the command
    // itself.
    const GridWatch watch(frm.Doc().Grid(), win);
    frm.Execute(actAssembleCMD);
    EXPECT_EQ(watch.Unannounced(), std::vector<std::string>{});
  }
  void Revert() {
    const GridWatch watch(frm.Doc().Grid(), win);
    frm.Execute(actRevert);
    EXPECT_EQ(watch.Unannounced(), std::vector<std::string>{});
  }

  // The file's bytes with the word at row replaced by the byte-code text.
  Bytes With(Bytes bytes, int row, const std::string& code) {
    // Two digits make one byte, written in text order with no swap. For row 2 and "1F10A0E3", k =
    // 1 puts 0x10 at codeOffset + 4 + 1.
    for (int k = 0; k < 4; ++k)
      bytes[codeOffset + 4 * (row - 1) + k] = static_cast<std::uint8_t>(conv::HexToUInt32(code.substr(2 * k, 2)));
    return bytes;
  }

  std::vector<std::string> RowTexts(int row) {
    // The columns are offset, byte code, disassembly and comment; tests use index 2 of the result
    // as the text the prompt offers.
    return {frm.Doc().Grid().Cell(0, row), frm.Doc().Grid().Cell(1, row), frm.Doc().Grid().Cell(2, row),
            frm.Doc().Grid().Cell(3, row)};
  }

  TempDir dir;
  FakeWindow win;
  // Declared after dir and win, so it is destroyed before them: the form works with the window and
  // may still have a file of that directory open.
  TfrmMain frm{win};
  pebuild::Built built;
  // A position in the file, not an address in memory.
  std::uint32_t codeOffset = 0;
};

TEST_F(Patching, AssembleWritesTheWordToDiskAndKeepsABackup) {
  const std::string path = Make("app.exe");
  Open(path);
  // A comment in the row, to show that the patch rewrites the byte code and the disassembly but
  // leaves this column alone.
  frm.Doc().Grid().SetCell(3, 2, "my note");
  const auto before = RowTexts(2);

  // Constants are hex: 1f gives the word 0xE3A0101F, on disk 1F 10 A0 E3. The leading blanks are
  // there to show that the row keeps the line as typed.
  Assemble(2, "  mov r1, #1f");

  ASSERT_EQ(win.Prompts.size(), 1u);
  EXPECT_EQ(win.Prompts[0].Title, "Assemble");
  EXPECT_EQ(win.Prompts[0].Prompt,
            "Please enter a string in ARM assembler.\rPlease use hex values for constants and addresses for now (:");
  EXPECT_EQ(win.Prompts[0].Default, before[2]);
  EXPECT_TRUE(win.Messages.empty());

  // On disk while the file is still open and mapped; no other byte changed.
  EXPECT_EQ(OnDisk(path), With(built.Bytes, 2, "1F10A0E3"));
  EXPECT_EQ(OnDisk(path + ".bak"), built.Bytes);
  EXPECT_EQ(OnDisk(path + ".ori"), built.Bytes);

  // The line exactly as confirmed; offset and comment stay.
  EXPECT_EQ(RowTexts(2), (std::vector<std::string>{"00011004", "1F10A0E3", "  mov r1, #1f", "my note"}));
  // The record holds what the row showed before the patch, which is what an undo has to write
  // back.
  EXPECT_EQ(frm.Doc().UndoRecord().Offset, "00011004");
  EXPECT_EQ(frm.Doc().UndoRecord().ByteCode, "0EF0A0E1");
  EXPECT_EQ(frm.Doc().UndoRecord().Disassembly, before[2]);
}

TEST_F(Patching, UndoRestoresFileAndRowAndASecondHasNothingToUndo) {
  const std::string path = Make("app.exe");
  Open(path);
  const auto before = RowTexts(3);

  // Row 3 is at 0x11008 and a branch counts from eight bytes further on: (0x11000 - 0x11010) / 4 =
  // -4, stored as FFFFFC and read on disk as FC FF FF, then 1A for the condition.
  Assemble(3, "bne loc_11000");
  ASSERT_EQ(OnDisk(path), With(built.Bytes, 3, "FCFFFF1A"));

  Revert();
  EXPECT_EQ(OnDisk(path), built.Bytes);
  EXPECT_EQ(RowTexts(3), before);
  EXPECT_TRUE(win.Messages.empty());

  // The first undo used up the record, so this one must report that and leave the file, the row
  // and the backup as they are.
  Revert();
  EXPECT_EQ(OnDisk(path), built.Bytes);
  EXPECT_EQ(RowTexts(3), before);
  EXPECT_EQ(win.Messages, std::vector<FakeMessage>{Info(kNothingToUndo)});
  // Undo makes no backup of its own: ".bak" still holds the file before the patch.
  EXPECT_EQ(OnDisk(path + ".bak"), built.Bytes);
}

TEST_F(Patching, TwoPatchesAndOneUndoLeaveTheFirst) {
  const std::string path = Make("app.exe");
  Open(path);
  Assemble(1, "RET");
  Assemble(1, "nop");
  // The file between the two patches. The second patch takes its backup from this state and its
  // undo returns to it.
  const Bytes first = With(built.Bytes, 1, "0EF0A0E1");
  EXPECT_EQ(OnDisk(path), With(built.Bytes, 1, "0000A0E1"));
  // The ".bak" is replaced by the latest patch, while the ".ori" checked at the end still holds
  // the bytes from before both.
  EXPECT_EQ(OnDisk(path + ".bak"), first);

  // There is one undo record, not a list: the second patch replaced the first one's, so the file
  // goes back one step and row 1 shows RET as it was typed.
  Revert();
  EXPECT_EQ(OnDisk(path), first);
  EXPECT_EQ(frm.Doc().Grid().Cell(1, 1), "0EF0A0E1");
  EXPECT_EQ(frm.Doc().Grid().Cell(2, 1), "RET");
  EXPECT_EQ(OnDisk(path + ".ori"), built.Bytes);
}

TEST_F(Patching, UndoRestoresThePatchedRowNotTheSelectedOne) {
  const std::string path = Make("app.exe");
  Open(path);
  const auto rowA = RowTexts(4);
  const auto rowB = RowTexts(2);
  Assemble(4, "CMP R3, R4");

  // Moves the selection away from the patched row. The undo must find its row through the recorded
  // offset, and it must not move the selection back.
  frm.Doc().Grid().SetRow(2);
  Revert();
  EXPECT_EQ(OnDisk(path), built.Bytes);
  EXPECT_EQ(RowTexts(4), rowA);
  EXPECT_EQ(RowTexts(2), rowB);
  EXPECT_EQ(frm.Doc().Grid().Row(), 2);
}

TEST_F(Patching, RejectedLinesChangeNothing) {
  const std::string path = Make("app.exe");
  Open(path);
  const auto before = RowTexts(2);
  struct Case {
    std::optional<std::string> Answer;  // nullopt: the prompt is cancelled
    std::vector<FakeMessage> Messages;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {"MOV R0, #100", {Error(kInvalid)}},
      {"ldr r0, [r1]", {Error(kInvalid)}},
      {"MOV R0, RX", {Error("'X' is not a valid integer value")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer.value_or("(cancelled)"));
    win.Messages.clear();
    frm.Doc().Grid().SetRow(2);
    win.PromptAnswers.push_back(c.Answer);
    // Runs the command directly because the Assemble helper takes a plain string and cannot pass a
    // cancelled prompt.
    frm.Execute(actAssembleCMD);
    EXPECT_EQ(win.Messages, c.Messages);
    EXPECT_EQ(OnDisk(path), built.Bytes);
    // The line is assembled before the backup is made, so a refused one leaves no ".bak" behind.
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    EXPECT_EQ(RowTexts(2), before);
    EXPECT_TRUE(frm.Doc().UndoRecord().Offset.empty());
  }
}

TEST_F(Patching, BackupThatCannotBeWrittenIsReportedAndThePatchGoesOn) {
  const std::string path = Make("app.exe");
  Open(path);
  // A folder in the backup's place: the copy fails even for root.
  std::filesystem::create_directory(path + ".bak");
  Assemble(1, "MOV R2, R3");
  // The failed backup is reported but does not stop the patch. The undo record is still filled in,
  // so the change can be taken back without a ".bak".
  EXPECT_EQ(win.Messages, std::vector<FakeMessage>{Error(kBackupFailed)});
  EXPECT_EQ(OnDisk(path), With(built.Bytes, 1, "0320A0E1"));
  EXPECT_EQ(frm.Doc().Grid().Cell(1, 1), "0320A0E1");
  EXPECT_EQ(frm.Doc().UndoRecord().Offset, "00011000");
}

TEST_F(Patching, NonArmFileHasNoRowAddress) {
  // With another machine type the file opens without a listing, so row 1 is the blank row and its
  // offset is an empty text.
  const std::string path = Make("x86.exe", kWords, 0x014C);
  Open(path);
  const auto before = RowTexts(1);

  // A branch needs the row address: the assembler fails before the backup.
  Assemble(1, "B 11008");
  EXPECT_EQ(win.Messages, std::vector<FakeMessage>{Error(kEmptyOffset)});
  EXPECT_FALSE(std::filesystem::exists(path + ".bak"));

  // Any other form assembles; the backup is made, then the write fails.
  win.Messages.clear();
  Assemble(1, "RET");
  EXPECT_EQ(win.Messages, std::vector<FakeMessage>{Error(kEmptyOffset)});
  EXPECT_TRUE(std::filesystem::exists(path + ".bak"));
  EXPECT_EQ(OnDisk(path), built.Bytes);
  EXPECT_EQ(RowTexts(1), before);
  // The record stays empty when the write fails; otherwise an undo would try to restore a row that
  // was not patched.
  EXPECT_TRUE(frm.Doc().UndoRecord().Offset.empty());
}

TEST_F(Patching, UndoWithAnEmptyRecord) {
  const std::string path = Make("app.exe");
  Open(path);
  const auto before = RowTexts(1);
  Revert();
  EXPECT_EQ(win.Messages, std::vector<FakeMessage>{Info(kNothingToUndo)});
  EXPECT_EQ(OnDisk(path), built.Bytes);
  EXPECT_EQ(RowTexts(1), before);
}

TEST_F(Patching, UndoAfterOpeningAnotherFileWritesNothing) {
  const std::string pathA = Make("a.exe");
  // Copied now, because the next Make replaces built.
  const Bytes bytesA = built.Bytes;
  const std::string pathB = Make("b.exe", {0xE3A00002, 0xE3A00003});
  const Bytes bytesB = built.Bytes;
  Open(pathA);
  Assemble(1, "NOP");
  const Bytes patchedA = OnDisk(pathA);
  // Without a real change to the first file, the check that it stays patched would prove nothing.
  ASSERT_NE(patchedA, bytesA);

  // Opening a file drops the undo record. Both files have a row at 00011000, so a record that
  // survived would put the first file's word into the second.
  Open(pathB);
  const auto before = RowTexts(1);
  Revert();
  EXPECT_EQ(win.Messages, std::vector<FakeMessage>{Info(kNothingToUndo)});
  EXPECT_EQ(OnDisk(pathB), bytesB);
  EXPECT_EQ(OnDisk(pathA), patchedA);
  EXPECT_EQ(RowTexts(1), before);
}

// The prompt offers the row's disassembly; confirming it unchanged rewrites the
// same word (a branch included), yet makes a backup and replaces the record.
TEST_F(Patching, ConfirmingTheDefaultRewritesTheSameWord) {
  const std::string path = Make("app.exe");
  Open(path);
  for (int row = 1; row <= static_cast<int>(kWords.size()); ++row) {
    SCOPED_TRACE(row);
    // Removed for each row, so that the check further down sees the backup of this patch and not
    // the previous one.
    std::filesystem::remove(path + ".bak");
    const auto before = RowTexts(row);
    // The disassembly must assemble back to the same word. For the branch in row 3 that includes a
    // target outside the listing.
    Assemble(row, before[2]);
    EXPECT_TRUE(win.Messages.empty());
    EXPECT_EQ(OnDisk(path), built.Bytes);
    EXPECT_TRUE(std::filesystem::exists(path + ".bak"));
    EXPECT_EQ(RowTexts(row), before);
    EXPECT_EQ(frm.Doc().UndoRecord().Offset, before[0]);
  }
}

// The patch writer on its own: what it refuses, it does not touch.
class PatchWriter : public ::testing::Test {
 protected:
  // A code section whose header claims 64 KB in a file that holds far less.
  void SetUp() override {
    PeBuilder b;
    b.AddCode({0x11111111, 0x22222222});
    // Set before Build, so the header is written with the false size while the section still holds
    // two words.
    b.Sections[0].SizeOfRawData = 0x10000;
    built = b.Build();
    path = dir.File("short.exe");
    ASSERT_TRUE(pebuild::WriteBytes(path, built.Bytes));
  }
  bool Load(TBinFile& image, bool writable) {
    if (!(writable ? image.OpenFile(path) : image.OpenFileReadOnly(path))) return false;
    // The steps build on one another: the sections are read after the headers, and the code
    // section is looked for among them. Without the last one, CodeOffset and CodeSize would not
    // describe the code.
    image.ReadHeaders();
    image.ReadSections();
    image.FindCodeSection();
    return true;
  }

  TempDir dir;
  pebuild::Built built;
  std::string path;
};

TEST_F(PatchWriter, WritesOnlyInsideTheCodeAndTheFile) {
  TBinFile image;
  ASSERT_TRUE(Load(image, true));
  ASSERT_EQ(image.CodeSize, 0x10000u);
  const std::uint64_t start = image.CodeStart();
  // The tighter of the two limits. The header allows 0x10000 bytes of code, but the mapping ends
  // where the file does, so this count decides which words can be written.
  const std::uint64_t inFile = image.MappedSize() - image.CodeOffset;  // code bytes the file holds
  ASSERT_LT(inFile, image.CodeSize);
  auto hex = [](std::uint64_t a) { return conv::IntToHex(a, 8); };

  struct Case {
    std::uint64_t Address;
    TPatchResult Result;
  };
  // Addresses on both sides of each limit. start - 1 would still touch three code bytes, and start
  // + inFile - 3 needs one byte past the end of the file. start + CodeSize - 4 fits the header's
  // claim but not the file. 0xFFFFFFFF plus four would overflow 32 bits.
  const Case refused[] = {
      {start - 4, TPatchResult::OutsideCode},
      {start - 1, TPatchResult::OutsideCode},
      {start + inFile - 3, TPatchResult::OutsideCode},  // straddles the end of the file
      {start + inFile, TPatchResult::OutsideCode},
      {start + image.CodeSize - 4, TPatchResult::OutsideCode},
      {start + image.CodeSize, TPatchResult::OutsideCode},
      {0xFFFFFFFF, TPatchResult::OutsideCode},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(hex(c.Address));
    EXPECT_EQ(PatchWord(image, hex(c.Address), "0EF0A0E1"), c.Result);
    EXPECT_EQ(OnDisk(path), built.Bytes);
  }

  // The last whole word the file holds, and the first one.
  EXPECT_EQ(PatchWord(image, hex(start + inFile - 4), "0EF0A0E1"), TPatchResult::Written);
  // The digits go to disk in the order they are written, so this text becomes the bytes 01 02 03
  // 04.
  EXPECT_EQ(PatchWord(image, hex(start), "01020304"), TPatchResult::Written);
  // Both accepted writes are applied to one copy. The last whole word ends at the end of the file,
  // so it is found from expected.end(), and the first from CodeOffset.
  Bytes expected = built.Bytes;
  const std::uint8_t ret[] = {0x0E, 0xF0, 0xA0, 0xE1};
  std::copy(ret, ret + 4, expected.end() - 4);
  const std::uint8_t first[] = {0x01, 0x02, 0x03, 0x04};
  std::copy(first, first + 4, expected.begin() + image.CodeOffset);
  EXPECT_EQ(OnDisk(path), expected);
}

TEST_F(PatchWriter, MalformedTextsRaiseBeforeAnyWrite) {
  TBinFile image;
  ASSERT_TRUE(Load(image, true));
  const std::string start = conv::IntToHex(image.CodeStart(), 8);
  struct Case {
    std::string Offset, Code, Message;
  };
  // The code is converted two digits at a time, so the message quotes just the pair that failed:
  // "G1" in the third case, and an empty fourth pair where the text stops after six digits.
  const Case cases[] = {
      {"", "0EF0A0E1", kEmptyOffset},
      {"1100G", "0EF0A0E1", "'$1100G' is not a valid integer value"},
      {start, "0EF0A0G1", "'$G1' is not a valid integer value"},
      {start, "0EF0A0", "'$' is not a valid integer value"},
      {start, "", "'$' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Offset + " / " + c.Code);
    try {
      PatchWord(image, c.Offset, c.Code);
      // Reached only when the call returns instead of throwing, which would otherwise let the case
      // pass unnoticed.
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), c.Message);
    }
    // The whole text is converted before the first byte is written. Otherwise "0EF0A0G1" would
    // leave three new bytes in the file.
    EXPECT_EQ(OnDisk(path), built.Bytes);
  }
}

TEST_F(PatchWriter, RefusesAReadOnlyImage) {
  TBinFile image;
  ASSERT_TRUE(Load(image, false));
  EXPECT_FALSE(image.IsWritable());
  // The address and the code are both valid, so the way the file was opened is the one reason left
  // to refuse. An image with nothing open gives the same answer.
  EXPECT_EQ(PatchWord(image, conv::IntToHex(image.CodeStart(), 8), "0EF0A0E1"), TPatchResult::ReadOnly);
  EXPECT_EQ(OnDisk(path), built.Bytes);

  TBinFile closed;  // nothing open, nothing mapped
  EXPECT_EQ(PatchWord(closed, "00011000", "0EF0A0E1"), TPatchResult::ReadOnly);
}

// quenfit-cli asm and patch.

TEST(CliAsm, PrintsTheByteCodeOrTheReason) {
  TempDir dir;
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Out, Err;
  };
  // Worked example for the first case: (0x12000 - 0x11008) / 4 = 0x3FE, so the word is 0xEB0003FE,
  // printed as FE0300EB. Leading zeros in the address do not count, so thirteen digits pass in the
  // last case, while nine significant ones do not fit 32 bits.
  const Case cases[] = {
      {{"asm", "00011000", "bl loc_12000"}, 0, "FE0300EB\n", ""},
      {{"asm", "00011000", "mov r1, #1f"}, 0, "1F10A0E3\n", ""},
      {{"asm", "0x11000", "bl 12000"}, 0, "FE0300EB\n", ""},
      {{"asm", "00011000", "MOV R0, #100"}, 3, "", CliMessage("MOV R0, #100", kInvalid)},
      {{"asm", "00011000", "MOV R0, RX"}, 3, "", CliMessage("MOV R0, RX", "'X' is not a valid integer value")},
      // The row address is checked even where the line would not need it.
      {{"asm", "zz", "RET"}, 3, "", CliMessage("zz", "The address entered is invalid.")},
      {{"asm", "0x", "B 11008"}, 3, "", CliMessage("0x", "The address entered is invalid.")},
      {{"asm", "", "B 11008"}, 3, "", "quenfit-cli: The address entered is invalid.\n"},
      {{"asm", "111111111", "B 11008"}, 3, "", CliMessage("111111111", "'$111111111' is not a valid integer value")},
      {{"asm", "0000000011000", "B 11008"}, 0, "000000EA\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    const ProcessResult r = RunCli(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, c.Err);
  }
  // A missing argument gives status 2, apart from the 3 used for a line or address that is
  // refused.
  EXPECT_EQ(RunCli({"asm", "00011000"}).Status, 2);
}

TEST(CliPatch, PatchesTheRowOfTheAddress) {
  TempDir dir;
  PeBuilder b;
  b.AddCode(kWords);
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW"}, true});  // so the Open has nothing to say
  const auto built = b.Build();
  const std::uint32_t code = built.SectionRawOffsets[0];
  const std::string path = dir.File("app.exe");
  ASSERT_TRUE(pebuild::WriteBytes(path, built.Bytes));

  // An address inside a word selects that word's row.
  const ProcessResult r = RunCli({"patch", path, "11006", "ret"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  // The output is the row's address, the old bytes and the new ones. Row 2 already holds RET, so
  // both are the same and the file does not change.
  EXPECT_EQ(r.Out, "00011004\t0EF0A0E1\t0EF0A0E1\n");
  const ProcessResult r2 = RunCli({"patch", path, "11008", "B 11000"});
  EXPECT_EQ(r2.Status, 0) << r2.Err;
  // From 0x11008 back to 0x11000 is (0x11000 - 0x11010) / 4 = -4, so the new word is 0xEAFFFFFC.
  EXPECT_EQ(r2.Out, "00011008\t040000EA\tFCFFFFEA\n");
  Bytes expected = built.Bytes;
  const std::uint8_t branch[] = {0xFC, 0xFF, 0xFF, 0xEA};
  // The third word, eight bytes into the code; the first patch needs no entry here because it
  // rewrote the same bytes.
  std::copy(branch, branch + 4, expected.begin() + code + 8);
  EXPECT_EQ(OnDisk(path), expected);
  EXPECT_EQ(OnDisk(path + ".ori"), built.Bytes);
  EXPECT_EQ(OnDisk(path + ".bak"), built.Bytes);  // the file before the latest patch

  struct Case {
    std::string Addr, Line;
    std::string Err;
  };
  // Five words end at 0x11000 + 0x14, so 11014 is the first address past the code and 0x10FFC the
  // last word before it. Address errors name the ADDR argument, while errors in the line carry
  // just the assembler's message.
  const Case rejected[] = {
      {"11014", "RET", CliMessage(path, "ADDR '11014': The address is out of range.")},
      {"0x10FFC", "RET", CliMessage(path, "ADDR '0x10FFC': The address is out of range.")},
      {"1100X", "RET", CliMessage(path, "ADDR '1100X': The address entered is invalid.")},
      {"11000", "MOV R0, #100", CliMessage(path, kInvalid)},
      {"11000", "MOV R0, RX", CliMessage(path, "'X' is not a valid integer value")},
  };
  for (const Case& c : rejected) {
    SCOPED_TRACE(c.Addr + " " + c.Line);
    const ProcessResult bad = RunCli({"patch", path, c.Addr, c.Line});
    EXPECT_EQ(bad.Status, 3);
    EXPECT_EQ(bad.Out, "");
    EXPECT_EQ(bad.Err, c.Err);
    // The file stays as the two accepted patches left it.
    EXPECT_EQ(OnDisk(path), expected);
  }
}

}  // namespace
