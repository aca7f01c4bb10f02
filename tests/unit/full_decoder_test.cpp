// The full decoder: its texts for every instruction class, its agreement with
// the classic decoder wherever the classic text is right, and the annotations
// that the open file's bytes and imports give.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "arm/DecodeContext.h"
#include "arm/WordDecoder.h"
#include "base/TextConv.h"
#include "listing/ImageDecodeContext.h"
#include "pe/BinFile.h"
#include "tests/support/CorpusFiles.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const disasm::IWordDecoder& decoder, std::uint32_t word, std::uint64_t address = 0x11000) {
  char out[disasm::kMaxRowText];
  return std::string(out, decoder.Decode(word, address, out).Length);
}
std::string Full(std::uint32_t word, std::uint64_t address = 0x11000) {
  return Text(disasm::FullDecoder(), word, address);
}
std::string Classic(std::uint32_t word, std::uint64_t address = 0x11000) {
  return Text(disasm::ClassicDecoder(), word, address);
}

struct Case {
  std::uint32_t word;
  const char* expected;
};

TEST(FullDecoder, EveryInstructionClass) {
  const Case cases[] = {
      // data processing: every operation, S, conditions, rotated immediates
      {0xE0200001, "EOR   R0, R0, R1"},
      {0xE0300001, "EORS  R0, R0, R1"},
      {0xE0A00000, "ADC   R0, R0, R0"},
      {0xE2500001, "SUBS  R0, R0, #01"},
      {0xE0C12003, "SBC   R2, R1, R3"},
      {0xE0E12003, "RSC   R2, R1, R3"},
      {0xE3C00102, "BIC   R0, R0, #80000000"},
      {0xE1E00001, "MVN   R0, R1"},
      {0xE3E00000, "MVN   R0, #0"},
      {0xE3100001, "TST   R0, #1"},
      {0xE1300001, "TEQ   R0, R1"},
      {0xE3700001, "CMN   R0, #1"},
      {0xE3A01C9C, "MOV   R1, #9C00"},
      {0xE3A00801, "MOV   R0, #10000"},
      {0xE28004FF, "ADD   R0, R0, #FF000000"},
      {0xE2810000, "ADD   R0, R1, #00"},
      {0xE28F0010, "ADD   R0, R15, #10"},
      {0xE24F0010, "SUB   R0, R15, #10"},
      {0x03A01001, "MOVEQ R1, #1"},
      {0x6A000000, "BVS   loc_11008"},
      {0x73A01001, "MOVVC R1, #1"},
      // shifts by immediate and by register; the shift names of a move stay a move
      {0xE0600102, "RSB   R0, R0, R2, LSL #2"},
      {0xE0820213, "ADD   R0, R2, R3, LSL R2"},
      {0xE1A02103, "MOV   R2, R3, LSL #2"},
      {0xE1A021A3, "MOV   R2, R3, LSR #3"},
      {0xE1A02020, "MOV   R2, R0, LSR #32"},
      {0xE1A02153, "MOV   R2, R3, ASR R1"},
      {0xE1B00FC0, "MOVS  R0, R0, ASR #31"},
      {0xE1A00060, "MOV   R0, R0, RRX"},
      {0xE1A02173, "MOV   R2, R3, ROR R1"},
      // loads and stores: offsets both ways, pre- and post-indexed, write-back
      {0xE5910FFF, "LDR   R0, [R1, #FFF]"},
      {0xE5110FFF, "LDR   R0, [R1, #-FFF]"},
      {0xE5310004, "LDR   R0, [R1, #-04]!"},
      {0xE4910004, "LDR   R0, [R1], #04"},
      {0xE4D00000, "LDRB  R0, [R0], #00"},
      {0xE7910002, "LDR   R0, [R1, R2]"},
      {0xE7110102, "LDR   R0, [R1, -R2, LSL #2]"},
      {0xE7B10122, "LDR   R0, [R1, R2, LSR #2]!"},
      {0xE6910102, "LDR   R0, [R1], R2, LSL #2"},
      {0xE7910062, "LDR   R0, [R1, R2, RRX]"},
      {0xE6310002, "LDRT  R0, [R1], -R2"},
      {0x05D10000, "LDRBEQ R0, [R1]"},
      {0x15810004, "STRNE  R0, [R1, #04]"},
      {0x05010004, "STREQ  R0, [R1, #-04]"},
      {0xE51F0008, "LDR   R0, [R15, #-08]"},
      // halfword, signed and doubleword transfers
      {0xE1D000B0, "LDRH  R0, [R0]"},
      {0xE19100B2, "LDRH  R0, [R1, R2]"},
      {0xE10100B2, "STRH  R0, [R1, -R2]"},
      {0xE08000B2, "STRH  R0, [R0], R2"},
      {0xE14000BF, "STRH  R0, [R0, #-0F]"},
      {0xE04000BF, "STRH  R0, [R0], #-0F"},
      {0xE1F100F2, "LDRSH R0, [R1, #02]!"},
      {0xE0D100F6, "LDRSH R0, [R1], #06"},
      {0xC1D100D0, "LDRSBGT R0, [R1]"},
      {0xE1C100D0, "LDRD  R0, R1, [R1]"},
      {0xE1C320F8, "STRD  R2, R3, [R3, #08]"},
      // block transfers
      {0xE92D4010, "PUSH  {R4, R14}"},
      {0xE8BD8010, "POP   {R4, R15}"},
      {0xE92D000F, "PUSH  {R0, R1, R2, R3}"},
      {0xE8900003, "LDM   R0, {R0, R1}"},
      {0xE8A00003, "STM   R0!, {R0, R1}"},
      {0xE9100003, "LDMDB R0, {R0, R1}"},
      {0xE9BD8000, "LDMIB R13!, {R15}"},
      {0xE8D00003, "LDM   R0, {R0, R1}^"},
      // multiplies
      {0xE0000291, "MUL   R0, R1, R2"},
      {0xE0100291, "MULS  R0, R1, R2"},
      {0xE0210392, "MLA   R1, R2, R3, R0"},
      {0xE0810392, "UMULL R0, R1, R2, R3"},
      {0xE0C10392, "SMULL R0, R1, R2, R3"},
      {0xE0A10392, "UMLAL R0, R1, R2, R3"},
      {0xE0E10392, "SMLAL R0, R1, R2, R3"},
      {0xE1600080, "SMULBB R0, R0, R0"},
      {0xE10302C1, "SMLABT R3, R1, R2, R0"},
      {0xE12000A0, "SMULWB R0, R0, R0"},
      {0xE1400080, "SMLALBB R0, R0, R0, R0"},
      // branches, calls, interworking, ARMv5TE extras
      {0x1B000010, "BLNE  loc_11048"},
      {0xEAFFFFFE, "B     loc_11000"},
      {0xFA000000, "BLX   loc_11008"},
      {0xFB000000, "BLX   loc_1100A"},
      {0xE12FFF1E, "BX    R14"},
      {0x012FFF1E, "BXEQ  R14"},
      {0xE12FFF33, "BLX   R3"},
      {0xE16F0F12, "CLZ   R0, R2"},
      {0xE1010050, "QADD  R0, R0, R1"},
      {0xE1600050, "QDSUB R0, R0, R0"},
      {0xF5D0F004, "PLD   [R0, #04]"},
      {0xE1200070, "BKPT  #0"},
      {0xEF000000, "SVC   #0"},
      {0xEF123456, "SVC   #123456"},
      {0xE1010092, "SWP   R0, R2, [R1]"},
      {0xE1410092, "SWPB  R0, R2, [R1]"},
      // status registers and the system coprocessor
      {0xE10F0000, "MRS   R0, APSR"},
      {0xE129F000, "MSR   CPSR_FC, R0"},
      {0xEE110F10, "MRC   P15, #0, R0, C1, C0, #0"},
      {0xEE070F9A, "MCR   P15, #0, R0, C7, C10, #4"},
      // whole words both decoders name, and words that are no instruction
      {0xE1A0F00E, "RET"},
      {0x00000000, "---"},
      {0x90909090, "UMULLSLS R9, R0, R0, R0"},
      {0xE6000010, "???"},
      {0xF0000000, "???"},
      {0xEC000000, "???"},
  };
  for (const Case& c : cases) EXPECT_EQ(Full(c.word), c.expected) << std::hex << c.word;
}

TEST(FullDecoder, TargetsOfBranchesAndPcRelativeLoads) {
  struct TargetCase {
    std::uint32_t word;
    std::uint64_t address;
    bool hasTarget;
    std::uint32_t target;
  };
  const TargetCase cases[] = {
      {0xEB000004, 0x11014, true, 0x1102C},  // BL
      {0xEAFFFFFE, 0x11000, true, 0x11000},  // B to itself
      {0x0A000000, 0xFFFFFFFC, true, 0x4},   // past 2^32: wraps
      {0xEB000000, 0x100000000, true, 0x8},  // a 33-bit row address
      {0xE59F2010, 0x11000, true, 0x11018},  // LDR R2, [R15, #10]
      {0xE51F0008, 0x11000, true, 0x11000},  // LDR R0, [R15, #-8]
      {0xE5DF2010, 0x11000, false, 0},       // a byte load is no literal
      {0xE12FFF1E, 0x11000, false, 0},      {0xE1A0F00E, 0x11000, false, 0},
  };
  for (const TargetCase& c : cases) {
    char out[disasm::kMaxRowText];
    const disasm::TDecoded d = disasm::FullDecoder().Decode(c.word, c.address, out);
    EXPECT_EQ(d.HasTarget, c.hasTarget) << std::hex << c.word;
    if (c.hasTarget) {
      EXPECT_EQ(d.Target, c.target) << std::hex << c.word;
    }
  }
  // The label names the same address as Target.
  EXPECT_EQ(Full(0x0A000000, 0xFFFFFFFC), "BEQ   loc_00004");
  EXPECT_EQ(Full(0xEB000000, 0x100000000), "BL    loc_00008");
}

// ---- agreement with the classic decoder ----

// A form of the classic decoder: its fixed bits, the operand bits it reads, and
// the fixed bits its text stands for (a shift it always prints, the halfword
// marker it does not test).
struct Form {
  std::uint32_t value;
  std::uint32_t read;
};

constexpr std::uint32_t kDNLo = 0x000FF0FF, kDNM = 0x000FF00F, kDNHw = 0x000FFF0F, kDLo = 0x0000F0FF, kDM = 0x0000F00F,
                        kNLo = 0x000F00FF, kNM = 0x000F000F, kNSM = 0x000F0F0F, kBranch = 0x00FFFFFF;

const Form kForms[] = {
    {0xE1D000F0, kDNHw},   {0xE1D000D0, kDNHw},   {0xE0000000, kDNM},    {0xE0000090, kNSM},
    {0xE3A00000, kDLo},    {0x03A00000, kDLo},    {0x13A00000, kDLo},    {0xA3A00000, kDLo},
    {0x83A00000, kDLo},    {0xE1A00000, kDM},     {0x01A00000, kDM},     {0x11A00000, kDM},
    {0xE3500000, kNLo},    {0x03500000, kNLo},    {0xE1500000, kNM},     {0xE5900000, kDNLo},
    {0xE5D00000, kDNLo},   {0xE5800000, kDNLo},   {0xE5C00000, kDNLo},   {0xE7C00000, kDNM},
    {0xE1C000B0, kDNHw},  // STRH: the halfword marker the text stands for
    {0x15800000, kDNLo},   {0x05800000, kDNLo},   {0xE3800000, kDNLo},   {0xE3900000, kDNLo},
    {0xE1900400, kDNM},  // ORRS ..., LSL #8
    {0xE1B00FC0, kDM},   // MOVS ..., ASR #31
    {0xE0800000, kDNM},    {0xE2800000, kDNLo},   {0xE0400000, kDNM},    {0xE2400000, kDNLo},
    {0xE2100000, kDNLo},   {0xE2000000, kDNLo},   {0x42600000, kDNLo},   {0xC0600000, kDNM},
    {0xEB000000, kBranch}, {0x0B000000, kBranch}, {0xEA000000, kBranch}, {0x0A000000, kBranch},
    {0x1A000000, kBranch}, {0xAA000000, kBranch}, {0x8A000000, kBranch}, {0xBA000000, kBranch},
    {0x3A000000, kBranch}, {0x2A000000, kBranch}, {0x5A000000, kBranch}, {0x4A000000, kBranch},
    {0x9A000000, kBranch}, {0xCA000000, kBranch}, {0xDA000000, kBranch},
};

// Classic texts that are not the instruction although every bit of the word
// shows in them: "NOP"; a zero immediate of a three-operand form dropped ("ADD
// R0, R1" for ADD R0, R1, #0); a shift or a halfword marker that the text
// always prints and the word may not hold.
bool ClassicTextIsWrong(std::uint32_t word, const std::string& classic) {
  const unsigned op = (word >> 21) & 0xF;
  const bool twoOperands = op == 13 || op == 15 || (op >= 8 && op <= 11);
  if (((word >> 25) & 7) == 1 && (word & 0xFF) == 0 && !twoOperands) return true;
  if (classic.ends_with(", LSL #8")) return (word & 0xFF0) != 0x400;
  if (classic.ends_with("ASR #31")) return (word & 0xFF0) != 0xFC0;
  if (classic.starts_with("STRH")) return (word & 0xF0) != 0xB0;
  return classic == "NOP";
}

// Spreads the bits of n over the set bits of mask.
std::uint32_t Deposit(std::uint32_t n, std::uint32_t mask) {
  std::uint32_t out = 0;
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1)
    if (mask & bit) {
      if (n & 1) out |= bit;
      n >>= 1;
    }
  return out;
}

TEST(FullDecoder, AgreesWithEveryClassicForm) {
  ASSERT_EQ(std::size(kForms), 50u);
  std::mt19937 rng(11);
  for (const Form& f : kForms) {
    std::vector<std::uint32_t> fields = {0, f.read};
    for (int r = 0; r < 16; ++r) fields.push_back(Deposit(0x11111111u * r, f.read));  // every register
    for (int k = 0; k < 1500; ++k) fields.push_back(rng() & f.read);
    int checked = 0;
    for (std::uint32_t field : fields) {
      const std::uint32_t word = f.value | field;
      const std::string classic = Classic(word);
      ASSERT_NE(classic, "???") << std::hex << word;
      if (ClassicTextIsWrong(word, classic)) continue;
      EXPECT_EQ(Full(word), classic) << std::hex << word;
      ++checked;
    }
    EXPECT_GT(checked, 1000) << std::hex << f.value;
  }
}

TEST(FullDecoder, DiffersWhereTheClassicTextIsWrong) {
  const Case cases[] = {
      {0xE3A00801, "MOV   R0, #10000"},          // classic: the rotation dropped
      {0xE1A00100, "MOV   R0, R0, LSL #2"},      // the shift dropped
      {0xE5910104, "LDR   R0, [R1, #104]"},      // bits 11-8 of the offset dropped
      {0xE1900000, "ORRS  R0, R0, R0"},          // the LSL #8 it always prints
      {0xE1C00030, "BIC   R0, R0, R0, LSR R0"},  // STRH without the halfword marker
      {0xE2810000, "ADD   R0, R1, #00"},         // the zero immediate dropped
  };
  for (const Case& c : cases) {
    EXPECT_NE(Classic(c.word), c.expected) << std::hex << c.word;
    EXPECT_EQ(Full(c.word), c.expected) << std::hex << c.word;
  }
}

// Over the real programs: every word whose classic text shows every set bit of
// the word (clearing any of them changes the text) reads the same in both.
TEST(FullDecoder, AgreesWithTheClassicDecoderOverTheCorpus) {
  const fs::path dir = fs::path(QUENFIT_CORPUS_DIR) / "arm";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
  std::uint64_t compared = 0, files = 0;
  for (const auto& file : corpus::Programs(dir)) {
    TBinFile img;
    if (!img.OpenFileReadOnly(file.string()) || !img.ReadHeaders() || !img.ReadSections()) continue;
    img.FindCodeSection();
    const std::uint32_t words = img.MappedCodeWords();
    if (words == 0) continue;
    ++files;
    const std::uint8_t* code = img.MappedView + img.CodeOffset;
    for (std::uint32_t i = 0; i < words; ++i) {
      const std::uint32_t w =
          code[4 * i] | code[4 * i + 1] << 8 | code[4 * i + 2] << 16 | std::uint32_t{code[4 * i + 3]} << 24;
      const std::uint64_t at = img.CodeStart() + 4ull * i;
      const std::string classic = Classic(w, at);
      if (classic == "???" || ClassicTextIsWrong(w, classic)) continue;
      bool everyBitShows = true;
      for (std::uint32_t rest = w; rest != 0 && everyBitShows; rest &= rest - 1)
        everyBitShows = Classic(w & ~(rest & -rest), at) != classic;
      if (!everyBitShows) continue;
      ASSERT_EQ(Full(w, at), classic) << file.filename() << " word " << std::hex << w << " at " << at;
      ++compared;
    }
  }
  EXPECT_GT(files, 100u);
  EXPECT_GT(compared, 100000u);
}

}  // namespace

// ---- annotations ----

// A program with two imports (one by name, one by ordinal), a thunk for each
// in the compilers' shape, calls through them, direct slot loads and literals.
class Annotations : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kCode = 0x11000;  // the code section's address
  enum Row : std::uint32_t {
    kCallByName,
    kCallByOrdinal,
    kTailCall,
    kPlainCall,
    kSlotLoad,
    kOrdinalSlotLoad,
    kLiteral,
    kOutside,
    kNearMiss,
    kNotAThunk,
    kRet,
    kThunkName,
    kThunkNameJump,
    kThunkNameSlot,
    kThunkOrd,
    kThunkOrdJump,
    kThunkOrdSlot,
    kNearThunk,
    kNearThunkJump,
    kNearThunkSlot,
    kPoolName,
    kPoolOrd,
    kPoolValue,
    kRows
  };
  static std::uint32_t Branch(std::uint32_t top, Row from, Row to) {
    return top << 24 | (((static_cast<std::int32_t>(to) - static_cast<std::int32_t>(from) - 2)) & 0xFFFFFF);
  }
  static std::uint32_t PcLoad(unsigned rd, Row from, Row to) {
    const std::int32_t offset = 4 * (static_cast<std::int32_t>(to) - static_cast<std::int32_t>(from)) - 8;
    return (offset >= 0 ? 0xE59F0000u : 0xE51F0000u) | rd << 12 | static_cast<std::uint32_t>(std::abs(offset));
  }
  std::vector<std::uint32_t> Code(std::uint32_t slotName, std::uint32_t slotOrd) const {
    std::vector<std::uint32_t> c(kRows, 0xE1A00000u);
    c[kCallByName] = Branch(0xEB, kCallByName, kThunkName);
    c[kCallByOrdinal] = Branch(0xEB, kCallByOrdinal, kThunkOrd);
    c[kTailCall] = Branch(0xEA, kTailCall, kThunkName);
    c[kPlainCall] = Branch(0xEB, kPlainCall, kRet);
    c[kSlotLoad] = PcLoad(0, kSlotLoad, kPoolName);
    c[kOrdinalSlotLoad] = PcLoad(1, kOrdinalSlotLoad, kPoolOrd);
    c[kLiteral] = PcLoad(2, kLiteral, kPoolValue);
    c[kOutside] = 0xE51F3FFC;  // LDR R3, [R15, #-FFC]: before the code, in no section
    c[kNearMiss] = Branch(0xEB, kNearMiss, kNearThunk);
    c[kNotAThunk] = Branch(0xEB, kNotAThunk, kThunkNameJump);  // into the thunk's second word
    c[kRet] = 0xE1A0F00E;
    for (auto [at, slot] : {std::pair{kThunkName, slotName}, {kThunkOrd, slotOrd}, {kNearThunk, slotName}}) {
      c[at] = 0xE59FC000;      // LDR R12, [R15]
      c[at + 1] = 0xE59CF000;  // LDR R15, [R12]
      c[at + 2] = slot;
    }
    c[kNearThunkJump] = 0xE593F000;  // LDR R15, [R3]: another register
    c[kPoolName] = slotName;
    c[kPoolOrd] = slotOrd + 4;  // the next import: an ordinal no table names
    c[kPoolValue] = 0x0001A2C4;
    return c;
  }
  void SetUp() override {
    pebuild::PeBuilder b;
    b.Imports.push_back({"COREDLL.dll", {"CreateFileW", "#858", "#4000"}, true});
    b.AddCode(Code(0, 0));
    // The slots' addresses are known once the layout is; the code's size fixes it.
    const std::string probe = Dir.File("probe.exe");
    ASSERT_TRUE(pebuild::WriteBytes(probe, b.Build().Bytes));
    {
      TBinFile img;
      ASSERT_TRUE(img.OpenFileReadOnly(probe) && img.ReadHeaders() && img.ReadSections() && img.ReadImports());
      ASSERT_EQ(img.ImportTables.size(), 1u);
      Slot = img.ImageBase() + img.ImportTables[0].FirstThunk;
    }
    b.Sections.clear();
    b.AddCode(Code(Slot, Slot + 4));
    const std::string path = Dir.File("a.exe");
    ASSERT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
    ASSERT_TRUE(Image.OpenFileReadOnly(path) && Image.ReadHeaders() && Image.ReadSections() && Image.ReadImports());
    Image.FindCodeSection();
    ASSERT_EQ(Image.CodeStart(), kCode);
    FillAnalysedContext(Image, Context);
    Decoder = disasm::MakeFullDecoder(&Context);
  }
  std::string Row(Row r) const {
    std::uint32_t word = 0;
    EXPECT_TRUE(Context.ReadWord(kCode + 4 * r, word));
    return Text(*Decoder, word, kCode + 4 * r);
  }
  TempDir Dir;
  TBinFile Image;
  disasm::TDecodeContext Context;
  std::unique_ptr<disasm::IWordDecoder> Decoder;
  std::uint32_t Slot = 0;
};

TEST_F(Annotations, CallsThroughThunksNameTheirImport) {
  // Calls reach functions, named by their address.
  EXPECT_EQ(Row(kCallByName), "BL    sub_1102C ; COREDLL.dll!CreateFileW");
  // By ordinal: named by the table the program ships.
  EXPECT_EQ(Row(kCallByOrdinal), "BL    sub_11038 ; COREDLL.dll!MessageBoxW");
  EXPECT_EQ(Row(kTailCall), "B     sub_1102C ; COREDLL.dll!CreateFileW");
  EXPECT_EQ(Row(kPlainCall), "BL    sub_11028");
  EXPECT_EQ(Row(kNearMiss), "BL    sub_11044");  // the jump goes through another register
  EXPECT_EQ(Row(kNotAThunk), "BL    sub_11030");
  // The thunk's own words: the load names the slot it reads.
  EXPECT_EQ(Row(kThunkName), "LDR   R12, [R15] ; =COREDLL.dll!CreateFileW");
  EXPECT_EQ(Row(kThunkNameJump), "LDR   R15, [R12]");
}

TEST_F(Annotations, PcRelativeLoadsShowTheWordOrTheSlotTheyRead) {
  EXPECT_EQ(Row(kSlotLoad), "LDR   R0, [R15, #38] ; =COREDLL.dll!CreateFileW");
  EXPECT_EQ(Row(kOrdinalSlotLoad), "LDR   R1, [R15, #38] ; =COREDLL.dll#4000");
  EXPECT_EQ(Row(kLiteral), "LDR   R2, [R15, #38] ; =0001A2C4");
  EXPECT_EQ(Row(kOutside), "LDR   R3, [R15, #-FFC]");
  // A literal that is the code section's last word still lies in the file
  // (the bytes alone: in the image that word is a literal, listed as data).
  disasm::TDecodeContext bytesOnly;
  bytesOnly.SetBytes(kCode, Image.MappedView + Image.CodeOffset, 4 * kRows);
  const auto decoder = disasm::MakeFullDecoder(&bytesOnly);
  char out[disasm::kMaxRowText];
  const std::uint64_t last = kCode + 4 * (kRows - 1);
  EXPECT_EQ(std::string(out, decoder->Decode(0xE51F0008, last, out).Length), "LDR   R0, [R15, #-08] ; =0001A2C4");
  EXPECT_EQ(std::string(out, decoder->Decode(0xE51F0004, last, out).Length), "LDR   R0, [R15, #-04]");
  // The literals themselves are data: their value, and what it is the address of.
  EXPECT_EQ(Row(kPoolName), "DCD   " + conv::IntToHex(Slot, 8) + " ; =COREDLL.dll!CreateFileW");
  EXPECT_EQ(Row(kPoolValue), "DCD   0001A2C4");
  // Without a context the decoder gives the bare texts.
  EXPECT_EQ(Full(0xE59FC000, kCode + 4 * kThunkName), "LDR   R12, [R15]");
}

// A thunk is exactly an unconditional LDR Rx, [R15, #n] with Rx not R15 (which
// would be a jump of its own), then an unconditional LDR R15, [Rx], the
// literal holding a slot's address. Anything else only looks like one.
TEST(DecodeContext, ThunkShapes) {
  constexpr std::uint64_t kAt = 0x11000, kSlot = 0x20000;
  const struct {
    const char* name;
    std::uint32_t load, jump, literal;
    bool thunk;
  } cases[] = {
      {"the compilers' shape", 0xE59FC000, 0xE59CF000, kSlot, true},
      {"another register", 0xE59F3000, 0xE593F000, kSlot, true},
      {"a conditional load", 0x059FC000, 0xE59CF000, kSlot, false},
      {"a conditional jump", 0xE59FC000, 0x059CF000, kSlot, false},
      {"the load is a jump of its own", 0xE59FF000, 0xE59FF000, kSlot, false},
      {"the jump through another register", 0xE59FC000, 0xE593F000, kSlot, false},
      {"the jump with an offset", 0xE59FC000, 0xE59CF004, kSlot, false},
      {"a literal that is no slot", 0xE59FC000, 0xE59CF000, kSlot + 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t bytes[12];
    for (int w = 0; w < 3; ++w) {
      const std::uint32_t word = w == 0 ? c.load : w == 1 ? c.jump : c.literal;
      for (int k = 0; k < 4; ++k) bytes[4 * w + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    disasm::TDecodeContext context;
    context.SetBytes(kAt, bytes, sizeof bytes);
    context.AddImportSlot(kSlot, "COREDLL.dll!Sleep");
    const std::string* name = context.ThunkImportAt(kAt);
    EXPECT_EQ(name ? *name : "", c.thunk ? "COREDLL.dll!Sleep" : "");
  }
}

namespace {

// The listing's decoder decodes blocks ahead; whatever order the rows are
// asked in, and whatever word a row holds now, it answers as the plain one.
TEST(FullListingDecoder, AnswersAsThePlainDecoderInAnyOrder) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> bytes(4 * 40001 + 2);  // blocks, a short last one, and two stray bytes
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  const std::uint64_t base = 0xFFFF0000;  // the view passes 2^32
  disasm::TDecodeContext context;
  context.SetBytes(base, bytes.data(), bytes.size());
  context.AddImportSlot(0x12345678, "COREDLL.dll!Sleep");
  const auto plain = disasm::MakeFullDecoder(&context);
  const auto listing = disasm::MakeFullListingDecoder(&context);
  auto same = [&](std::uint32_t word, std::uint64_t at) {
    char a[disasm::kMaxRowText], b[disasm::kMaxRowText];
    const disasm::TDecoded x = plain->Decode(word, at, a), y = listing->Decode(word, at, b);
    ASSERT_EQ(std::string(a, x.Length), std::string(b, y.Length)) << std::hex << word << " at " << at;
    ASSERT_EQ(x.HasTarget, y.HasTarget);
    ASSERT_EQ(x.Target, y.Target);
  };
  auto wordAt = [&](std::uint64_t at) {
    std::uint32_t w = 0;
    context.ReadWord(at, w);
    return w;
  };
  for (std::uint64_t i = 0; i < 40001; ++i) same(wordAt(base + 4 * i), base + 4 * i);
  for (int k = 0; k < 2000; ++k) {
    const std::uint64_t at = base + 4 * (rng() % 40001);
    same(wordAt(at), at);
    same(wordAt(at) ^ 0x00100000u, at);  // a row patched since: not the view's word
  }
  same(0xE92D4010, base - 4);          // before the view
  same(0xE92D4010, base + 4 * 40001);  // after it
  same(wordAt(base + 4), base + 5);    // not on a word of the view
}

}  // namespace
