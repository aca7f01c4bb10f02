// The classic decoder: everyday words, every form once, partial matches,
// branch arithmetic at the edges, and the target it names.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "arm/WordDecoder.h"
#include "base/TextConv.h"

namespace {

// The word of a byte-code text: its bytes in file order, least significant first.
std::uint32_t WordOf(std::string_view byteCode) {
  std::uint32_t word = 0;
  for (int k = 0; k < 4; ++k) word |= conv::HexToUInt32(byteCode.substr(2 * k, 2)) << (8 * k);
  return word;
}

std::string Decode(std::uint32_t word, std::uint64_t address) {
  char buf[disasm::kMaxRowText];
  return std::string(buf, disasm::ClassicDecoder().Decode(word, address, buf).Length);
}

// ---- text conversion ----

// The one offset-text parser: the listing's 8 and 9 digit texts, either case,
// leading zeros free, and no more than a 64-bit number holds.
TEST(TextConv, OffsetTexts) {
  EXPECT_EQ(conv::HexToUInt64("00011000"), 0x11000u);
  EXPECT_EQ(conv::HexToUInt64("100000000"), 0x100000000ull);
  EXPECT_EQ(conv::HexToUInt64("0001a00F"), 0x1A00Fu);
  EXPECT_EQ(conv::HexToUInt64("00000000FFFFFFFFFFFFFFFF"), ~0ull);
  for (const char* bad : {"", "0001100G", " 0011000", "10000000000000000"}) {
    try {
      conv::HexToUInt64(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Text(), std::string("$") + bad);
    }
  }
  EXPECT_EQ(conv::HexDigit(0), '0');
  EXPECT_EQ(conv::HexDigit(15), 'F');
}

// ---- branch arithmetic ----

// The target of a branch's 24-bit word count at the row's address: 32-bit
// arithmetic, at least 5 digits, only the low 32 bits of a nine-digit address.
TEST(Decoder, BranchTargets) {
  struct Case {
    std::uint64_t address;
    std::uint32_t field;
    const char* expected;
  };
  const Case cases[] = {
      {0x11000, 0x000010, "loc_11048"},        {0x11000, 0xFFFFFE, "loc_11000"},  // a branch to itself
      {0x11010, 0xFFFFFA, "loc_11000"},        {0x1000, 0x000000, "loc_01008"},   // at least 5 digits
      {0x200000, 0x000000, "loc_200008"},      {0xFFFFF8, 0x000000, "loc_1000000"},
      {0x7FFFFFF0, 0x000002, "loc_80000000"},  {0x11000, 0x7FFFFF, "loc_2011004"},  // farthest forward
      {0x2011000, 0x800000, "loc_11008"},                                           // farthest back
      {0x0, 0xFFFFFC, "loc_FFFFFFF8"},                                              // back past 0
      {0xFFFFFFF8, 0x000002, "loc_00008"},                                          // forward past 2^32
      {0xFFFFFFFC, 0x000000, "loc_00004"},     {0x100000000, 0x000000, "loc_00008"},
      {0x1FFFFFFF0, 0x000001, "loc_FFFFFFFC"},
  };
  for (const Case& c : cases) {
    char buf[disasm::kMaxRowText];
    const disasm::TDecoded d = disasm::ClassicDecoder().Decode(0xEA000000u | c.field, c.address, buf);
    EXPECT_EQ(std::string(buf, d.Length), std::string("B     ") + c.expected) << std::hex << c.address;
    EXPECT_TRUE(d.HasTarget);
    EXPECT_EQ("loc_" + conv::IntToHex(d.Target, 5), c.expected);
  }
}

// ---- decoder ----

struct WordCase {
  const char* code;
  const char* expected;
  const char* offset = "00011000";
};

void ExpectAll(const std::vector<WordCase>& cases) {
  for (const WordCase& c : cases)
    EXPECT_EQ(Decode(WordOf(c.code), conv::HexToUInt64(c.offset)), c.expected) << c.code << " at " << c.offset;
}

TEST(Decoder, EverydayWords) {
  ExpectAll({
      {"0EF0A0E1", "RET"},
      {"90909090", "NOP"},
      {"00000000", "---"},
      {"0000A0E1", "MOV   R0, R0"},
      {"0108A0E3", "MOV   R0, #1"},  // the rotation is not applied
      {"0A10A003", "MOVEQ R1, #A"},
      {"0C00A0E1", "MOV   R0, R12"},
      {"1F0050E3", "CMP   R0, #1F"},
      {"10009FE5", "LDR   R0, [R15, #10]"},
      {"000091E5", "LDR   R0, [R1]"},
      {"040191E5", "LDR   R0, [R1, #04]"},
      {"1000C1E5", "STRB  R0, [R1, #10]"},
      {"0C20C1E7", "STRB  R2, [R1, R12]"},
      {"B420C1E1", "STRH  R2, [R1, #04]"},
      {"0100C0E1", "STRH  R0, [R0, #01]"},
      {"F620D1E1", "LDRSH R2, [R1, #06]"},
      {"D220D1E1", "LDRSB R2, [R1, #02]"},
      {"04008115", "STRNE  R0, [R1, #04]"},
      {"00008105", "STREQ  R0, [R1]"},
      {"000090E3", "ORRS  R0, R0"},
      {"040081E2", "ADD   R0, R1, #04"},
      {"000081E2", "ADD   R0, R1"},
      {"010490E1", "ORRS  R0, R0, R1, LSL #8"},
      {"210190E1", "ORRS  R0, R0, R1, LSL #8"},
      {"C00FB0E1", "MOVS  R0, R0, ASR #31"},
      {"0C0081E0", "ADD   R0, R1, R12"},
      {"020181E0", "ADD   R0, R1, R2"},
      {"910000E0", "MUL   R0, R1, R0"},
      {"00006042", "RSBMI R0, R0, #00"},
      {"0A0060C0", "RSBGT R0, R0, R10"},
      {"100000EB", "BL    loc_11048"},
      {"FEFFFFEA", "B     loc_11000"},
      {"FAFFFF0A", "BEQ   loc_11000", "00011010"},
      {"000000EA", "B     loc_01008", "00001000"},
      {"0300006A", "???"},
      {"1EFF2FE1", "???"},
      {"00402DE9", "???"},
      {"910020E0", "???"},
      {"08001FE5", "???"},
  });
}

// Each form once, numbered in the order of the decoder's form table, with
// digits that differ from one another and letters in the register and
// immediate positions.
TEST(Decoder, EveryForm) {
  ExpectAll({
      {"F2C3DFE1", "LDRSH R12, [R15, #32]"},      // 1
      {"D1A0D4E1", "LDRSB R10, [R4, #01]"},       // 2
      {"0B4002E0", "AND   R4, R2, R11"},          // 3
      {"9E0D03E0", "MUL   R3, R14, R13"},         // 4
      {"7F00A0E3", "MOV   R0, #7F"},              // 5
      {"05E0A003", "MOVEQ R14, #5"},              // 6
      {"00B0A013", "MOVNE R11, #0"},              // 7
      {"FF20A0A3", "MOVGE R2, #FF"},              // 8
      {"10D0A083", "MOVHI R13, #10"},             // 9
      {"0D10A0E1", "MOV   R1, R13"},              // 10
      {"0E20A001", "MOVEQ R2, R14"},              // 11
      {"0F30A011", "MOVNE R3, R15"},              // 12
      {"3C0053E3", "CMP   R3, #3C"},              // 13
      {"0A005703", "CMPEQ R7, #A"},               // 14
      {"09005CE1", "CMP   R12, R9"},              // 15
      {"A4E09DE5", "LDR   R14, [R13, #A4]"},      // 16
      {"FF50D6E5", "LDRB  R5, [R6, #FF]"},        // 17
      {"08E08DE5", "STR   R14, [R13, #08]"},      // 18
      {"00A0CBE5", "STRB  R10, [R11]"},           // 19
      {"0030C4E7", "STRB  R3, [R4, R0]"},         // 20
      {"BA30C4E1", "STRH  R3, [R4, #0A]"},        // 21
      {"FC708E15", "STRNE  R7, [R14, #FC]"},      // 22
      {"20C08305", "STREQ  R12, [R3, #20]"},      // 23
      {"0A3084E3", "ORR   R3, R4, #0A"},          // 24
      {"00F09FE3", "ORRS  R15, R15"},             // 25
      {"0C7496E1", "ORRS  R7, R6, R12, LSL #8"},  // 26
      {"C91FB3E1", "MOVS  R1, R9, ASR #31"},      // 27
      {"0FD08DE0", "ADD   R13, R13, R15"},        // 28
      {"1CD08DE2", "ADD   R13, R13, #1C"},        // 29
      {"02E04FE0", "SUB   R14, R15, R2"},         // 30
      {"01104DE2", "SUB   R1, R13, #01"},         // 31
      {"0FB01AE2", "ANDS  R11, R10, #0F"},        // 32
      {"FF0005E2", "AND   R0, R5, #FF"},          // 33
      {"08306142", "RSBMI R3, R1, #08"},          // 34
      {"0C6062C0", "RSBGT R6, R2, R12"},          // 35
      {"000000EB", "BL    loc_11008"},            // 36
      {"0100000B", "BLEQ  loc_1100C"},            // 37
      {"FFFFFFEA", "B     loc_11004"},            // 38
      {"0200000A", "BEQ   loc_11010"},            // 39
      {"0300001A", "BNE   loc_11014"},            // 40
      {"040000AA", "BGE   loc_11018"},            // 41
      {"0500008A", "BHI   loc_1101C"},            // 42
      {"060000BA", "BLT   loc_11020"},            // 43
      {"0700003A", "BCC   loc_11024"},            // 44
      {"0800002A", "BCS   loc_11028"},            // 45
      {"0900005A", "BPL   loc_1102C"},            // 46
      {"0A00004A", "BMI   loc_11030"},            // 47
      {"0B00009A", "BLS   loc_11034"},            // 48
      {"0C0000CA", "BGT   loc_11038"},            // 49
      {"0D0000DA", "BLE   loc_1103C"},            // 50
  });
}

// The forms read only their own digits: the rest of the word may be anything.
TEST(Decoder, UnreadDigitsDoNotChangeTheText) {
  ExpectAll({
      {"6F40A0E1", "MOV   R4, R15"},   // MOV Rd, Rm: no shift in bits 11-4
      {"F000A5E3", "MOV   R0, #F0"},   // MOV Rd, #imm: not position 6
      {"0F7F50E3", "CMP   R0, #F"},    // CMP Rn, #imm: not positions 3, 4
      {"8F9F5EE1", "CMP   R14, R15"},  // nor CMP Rn, Rm
      {"7F0000E0", "???"},             // AND Rd, Rn, Rm tests shift 0
      {"000F00E0", "AND   R0, R0, R0"},
      {"9FAF00E0", "MUL   R0, R15, R15"},     // MUL: not position 3
      {"FFFFC1E1", "STRH  R15, [R1, #FF]"},   // STRH: not the shift digit
      {"3F04C7E7", "STRB  R0, [R7, R15]"},    // STRB Rd, [Rn, Rm]: no shift
      {"FFFF9FE5", "LDR   R15, [R15, #FF]"},  // LDR: not position 4
      {"0000B0E1", "MOVS  R0, R0, ASR #31"},  // MOVS ASR: whatever bits 11-4 hold
      {"0000BFE1", "MOVS  R0, R0, ASR #31"},  // and position 6
      {"FF0F90E1", "ORRS  R0, R0, R15, LSL #8"},
      {"0800A0E1", "MOV   R0, R8"},  // a word that differs from RET in one digit
  });
}

TEST(Decoder, PartialMatchesGiveNoForm) {
  ExpectAll({
      {"0000D0E1", "???"},                       // E1 D with shift digit 0
      {"B000D0E1", "???"},                       // the unsigned halfword load: shift digit B
      {"E000D0E1", "???"}, {"100000E0", "???"},  // E0 0 with shift digit 1
      {"9000A0E0", "???"},                       // top E0, op A: no form
      {"0000B0E3", "???"},                       // E3 with op B
      {"000011E5", "???"},                       // a load that subtracts its offset (op 1)
      {"0000B1E5", "???"},                       // a load with write-back (op B)
      {"000091E4", "???"},                       // post-indexed: top E4
      {"0000A0F3", "???"},                       // condition NV
      {"0000A023", "???"},                       // MOVCS: not a form
      {"000081E6", "???"}, {"0000007A", "???"},  // BVC
      {"000000FA", "???"}, {"0000001B", "???"},  // BLNE: calls only always and EQ
      {"000000BB", "???"}, {"0EF0A0E2", "???"}, {"90909091", "???"}, {"00000001", "???"},
  });
}

TEST(Decoder, NineDigitOffsetsWrap) {
  ExpectAll({
      {"000000EA", "B     loc_00008", "100000000"},
      {"FEFFFFEB", "BL    loc_FFFFFFFC", "0FFFFFFFC"},
      {"FCFFFFEA", "B     loc_FFFFFFF8", "100000000"},
  });
}

// On random words and on words built from each form with random other bits,
// the decoder names a target exactly for the branch forms' labels, and its
// texts fit the room the listing gives them.
TEST(Decoder, TargetsAreTheBranchLabels) {
  std::mt19937 rng(20240601);
  const std::uint64_t addresses[] = {0x11000, 0xFFFFFFF0, 0x100000000, 0};
  std::vector<std::uint32_t> words;
  for (int i = 0; i < 200000; ++i) words.push_back(rng());
  // Every top byte and opcode digit with random low bits, all shift digits.
  for (std::uint32_t key = 0; key < 4096; ++key)
    for (std::uint32_t sh = 0; sh < 16; ++sh) words.push_back(key << 20 | (rng() & 0xFFF0Fu) | sh << 4);
  words.push_back(0xE1A0F00E);
  words.push_back(0x90909090);
  words.push_back(0);
  int matched = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    char row[disasm::kMaxRowText];
    const disasm::TDecoded d = disasm::ClassicDecoder().Decode(words[i], addresses[i % 4], row);
    ASSERT_LT(d.Length, 64u) << std::hex << words[i];
    const std::string text(row, d.Length);
    const std::size_t label = text.find("loc_");
    ASSERT_EQ(d.HasTarget, label != std::string::npos) << std::hex << words[i];
    if (d.HasTarget) {
      ASSERT_EQ(conv::IntToHex(d.Target, 5), text.substr(label + 4)) << std::hex << words[i];
    }
    if (text != "???") ++matched;
  }
  // The key sweep reaches every form: 35 top/op pairs of the form table with
  // 16 shift digits (the four forms that test the shift digit with one each),
  // 15 branch tops with 16 op digits.
  EXPECT_GE(matched, (31 * 16 + 4 + 15 * 16 * 16));
}

}  // namespace
