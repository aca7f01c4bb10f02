// The operand formatters and the decoder: everyday words, every form
// once, partial matches, branch arithmetic at the edges, lowercase texts, and
// the word path against the text path.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "arm/Disasm.h"
#include "arm/DisasmDetail.h"
#include "arm/WordDecoder.h"
#include "base/TextConv.h"
#include "pe/BinFile.h"

namespace {

using disasm::DisassembleWord;

// The byte-code text of a word: its bytes in file order, least significant first.
std::string ByteCode(std::uint32_t word) {
  std::string s(8, '0');
  for (int k = 0; k < 4; ++k) conv::PutHex(s.data() + 2 * k, (word >> (8 * k)) & 0xFF, 2);
  return s;
}

std::string TextPath(std::string_view byteCode, std::string_view offset) {
  char buf[disasm::kMaxDisasmText];
  return std::string(buf, disasm::detail::DisassembleTextTo(byteCode, offset, buf));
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

// ---- formatters ----

TEST(Formatters, BranchTarget) {
  struct Case {
    const char* offset;
    const char* field;
    const char* expected;
  };
  const Case cases[] = {
      {"00011000", "000010", "loc_11048"},
      {"00011000", "FFFFFE", "loc_11000"},  // a branch to itself
      {"00011010", "FFFFFA", "loc_11000"},
      {"00001000", "000000", "loc_01008"},  // at least 5 digits
      {"00200000", "000000", "loc_200008"},
      {"00FFFFF8", "000000", "loc_1000000"},
      {"7FFFFFF0", "000002", "loc_80000000"},
      {"00011000", "7FFFFF", "loc_2011004"},   // farthest forward
      {"02011000", "800000", "loc_11008"},     // farthest back
      {"00000000", "FFFFFC", "loc_FFFFFFF8"},  // back past 0
      {"FFFFFFF8", "000002", "loc_00008"},     // forward past 2^32
      {"FFFFFFFC", "000000", "loc_00004"},
      {"100000000", "000000", "loc_00008"},  // nine-digit address: only 32 bits count
      {"1FFFFFFF0", "000001", "loc_FFFFFFFC"},
      {"00011000", "ffffff", "loc_11004"},  // a parse, not a comparison
      {"0001a000", "000000", "loc_1A008"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(disasm::FormatBranchTarget(c.offset, c.field), c.expected) << c.offset << " " << c.field;
}

TEST(Formatters, RegisterFormsPrintDecimalRegistersAndHexImmediates) {
  EXPECT_EQ(disasm::FormatRegImm("0", "01"), "R0, #1");
  EXPECT_EQ(disasm::FormatRegImm("C", "FF"), "R12, #FF");
  EXPECT_EQ(disasm::FormatRegImm("3", "00"), "R3, #0");
  EXPECT_EQ(disasm::FormatRegImm("F", "0a"), "R15, #A");
  EXPECT_EQ(disasm::FormatRegReg("0", "E"), "R0, R14");
  EXPECT_EQ(disasm::FormatRegReg("9", "a"), "R9, R10");
}

TEST(Formatters, RegRegOperand) {
  struct Case {
    const char* third;
    bool bracketed, reg, keepZero;
    const char* expected;
  };
  const Case cases[] = {
      {"04", true, false, false, "R0, [R1, #04]"}, {"00", true, false, false, "R0, [R1]"},
      {"C", false, true, false, "R0, R1, R12"},    {"0", false, true, false, "R0, R1, R0"},  // "0" is not "00"
      {"0", true, true, false, "R0, [R1, R0]"},    {"00", false, false, false, "R0, R1"},
      {"00", false, false, true, "R0, R1, #00"},   {"1c", false, false, false, "R0, R1, #1c"},  // digits as they stand
  };
  for (const Case& c : cases)
    EXPECT_EQ(disasm::FormatRegRegOperand("0", "1", c.third, c.bracketed, c.reg, c.keepZero), c.expected) << c.third;
}

TEST(Formatters, RegRegShift) {
  EXPECT_EQ(disasm::FormatRegRegShift("0", "0", "1", ", LSL #8"), "R0, R0, R1, LSL #8");
  EXPECT_EQ(disasm::FormatRegRegShift("0", "1", "x", "ASR #31"), "R0, R1, ASR #31");
  EXPECT_EQ(disasm::FormatRegRegShift("D", "E", "F", ""), "R13, R14, R15");
}

TEST(Formatters, NonHexTextsRaiseTheConversionError) {
  EXPECT_THROW(disasm::FormatRegImm("G", "01"), EConvertError);
  EXPECT_THROW(disasm::FormatRegImm("0", "0Z"), EConvertError);
  EXPECT_THROW(disasm::FormatRegReg("0", ""), EConvertError);
  EXPECT_THROW(disasm::FormatRegRegOperand("0", "1", "Q", false, true, false), EConvertError);
  EXPECT_THROW(disasm::FormatRegRegShift("0", "1", "y", ""), EConvertError);
  EXPECT_THROW(disasm::FormatBranchTarget("0001100G", "000000"), EConvertError);
  EXPECT_THROW(disasm::FormatBranchTarget("00011000", "00 000"), EConvertError);
  EXPECT_THROW(disasm::FormatBranchTarget("", "000000"), EConvertError);
  try {
    disasm::FormatRegImm("G", "01");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'$G' is not a valid integer value");
  }
  // An immediate copied unchanged is not parsed.
  EXPECT_EQ(disasm::FormatRegRegOperand("0", "1", "zz", false, false, false), "R0, R1, #zz");
}

// ---- decoder ----

struct WordCase {
  const char* code;
  const char* expected;
  const char* offset = "00011000";
};

void ExpectAll(const std::vector<WordCase>& cases) {
  for (const WordCase& c : cases) {
    EXPECT_EQ(DisassembleWord(c.code, c.offset), c.expected) << c.code << " at " << c.offset;
    EXPECT_EQ(TextPath(c.code, c.offset), c.expected) << "text path: " << c.code << " at " << c.offset;
  }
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
      {"0ef0a0e1", "???"},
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

TEST(Decoder, LowercaseLettersMatchOnlyInUntestedPositions) {
  ExpectAll({
      {"0ef0a0e1", "???"},
      {"0EF0a0E1", "???"},  // op a
      {"0000A0e1", "???"},  // top e1
      {"f620D1E1", "???"},  // shift digit f
      {"d220D1E1", "???"},
      {"0c00A0E1", "MOV   R0, R12"},  // Rm c
      {"00e0A0E1", "MOV   R14, R0"},
      {"1f0050E3", "CMP   R0, #1F"},         // #imm is parsed
      {"1f009FE5", "LDR   R0, [R15, #1f]"},  // #lo stands as it is
      {"b4a0C1E1", "STRH  R10, [R1, #04]"},
      {"f4a0C1E1", "STRH  R10, [R1, #04]"},
      {"b0c0C1E1", "STRH  R12, [R1]"},
      {"0ef0A0E1", "MOV   R15, R14"},   // not the word RET, but MOV Rd, Rm
      {"feffffEA", "B     loc_11000"},  // the branch field is parsed
      {"000000EA", "B     loc_1A008", "0001a000"},
  });
}

TEST(Decoder, NineDigitOffsetsWrap) {
  ExpectAll({
      {"000000EA", "B     loc_00008", "100000000"},
      {"FEFFFFEB", "BL    loc_FFFFFFFC", "0FFFFFFFC"},
      {"FCFFFFEA", "B     loc_FFFFFFF8", "100000000"},
  });
}

TEST(Decoder, TextsOutsideTheListingsShape) {
  // Shorter texts have no pieces; longer ones are none of the three whole words.
  ExpectAll({
      {"", "???"},
      {"0EF0A0E", "???"},
      {"0EF0A0E1 ", "MOV   R15, R14"},
      {"0000A0E10", "MOV   R0, R0"},
  });
  // A non-hex character where a formatter parses it.
  EXPECT_THROW(DisassembleWord("0G00A0E3", "00011000"), EConvertError);
  EXPECT_THROW(DisassembleWord("000000EA", "0001100G"), EConvertError);
  EXPECT_EQ(DisassembleWord("0G0000E2", "00011000"), "AND   R0, R0, #0G");
  EXPECT_EQ(DisassembleWord("00000057", "zzzz"), "???");  // offset read by branches only
}

// The word entry, the text entry on uppercase texts and the text path agree:
// on random words, and on words built from each form with random other bits.
// The word entry names a target exactly for the branch forms' labels.
TEST(Decoder, WordPathAgreesWithTextPath) {
  std::mt19937 rng(20240601);
  const char* offsets[] = {"00011000", "FFFFFFF0", "100000000", "00000000"};
  std::vector<std::uint32_t> words;
  for (int i = 0; i < 200000; ++i) words.push_back(rng());
  // Every top byte and opcode digit with random low bits, all shift digits.
  for (std::uint32_t key = 0; key < 4096; ++key)
    for (std::uint32_t sh = 0; sh < 16; ++sh) words.push_back(key << 20 | (rng() & 0xFFF0Fu) | sh << 4);
  words.push_back(0xE1A0F00E);
  words.push_back(0x90909090);
  words.push_back(0);
  int matched = 0;
  char buf[disasm::kMaxDisasmText];
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string code = ByteCode(words[i]);
    const char* off = offsets[i % 4];
    const std::size_t len = disasm::DisassembleWordTo(code, off, buf);
    ASSERT_LT(len, disasm::kMaxDisasmText);
    const std::string viaWord(buf, len);
    ASSERT_EQ(viaWord, TextPath(code, off)) << code;
    char row[disasm::kMaxRowText];
    const disasm::TDecoded d = disasm::ClassicDecoder().Decode(words[i], conv::HexToUInt64(off), row);
    ASSERT_EQ(std::string(row, d.Length), viaWord) << code;
    const std::size_t label = viaWord.find("loc_");
    ASSERT_EQ(d.HasTarget, label != std::string::npos) << code;
    if (d.HasTarget) {
      ASSERT_EQ(conv::IntToHex(d.Target, 5), viaWord.substr(label + 4)) << code;
    }
    if (viaWord != "???") ++matched;
  }
  // The key sweep reaches every form: 35 top/op pairs of the form table with
  // 16 shift digits (the four forms that test the shift digit with one each),
  // 15 branch tops with 16 op digits.
  EXPECT_GE(matched, (31 * 16 + 4 + 15 * 16 * 16));
}

}  // namespace
