// The Thumb assembler: a table of lines of each form for both instruction
// sets, and the round trip through the Thumb decoder over every halfword and
// a sample of BL and BLX pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arm/Assembler.h"
#include "arm/DecodeContext.h"
#include "arm/ThumbDecoder.h"
#include "base/TextConv.h"

namespace {

using disasm::TThumbSet;

constexpr const char* kRow = "00011000";

struct Line {
  const char* Text;
  const char* Thumb;             // the code before Thumb-2, "" refused
  const char* Thumb2 = nullptr;  // with Thumb-2; nullptr: as Thumb
};

TEST(ThumbAssembler, EachFormAndItsLimits) {
  const Line lines[] = {
      // moves and compares; before Thumb-2 the older syntax without S
      {"MOVS R0, #1", "0120"},
      {"MOV R0, #1", "0120", ""},
      {"movs r7, #0xFF", "FF27"},
      {"MOVS R0, #100", ""},  // 8 bits
      {"MOVS R8, #1", ""},    // low registers only
      {"MOVS R0, #-1", ""},
      {"MOV R8, R0", "8046"},
      {"MOV R0, R8", "4046"},
      {"MOV PC, LR", "F746"},
      {"MOV R0, R1", "", "0846"},  // unpredictable before ARMv6
      {"MOVS R0, R1", "0800"},
      {"MOVS R0, R8", ""},
      {"CMP R0, #1C", "1C28"},
      {"CMP R0, R1", "8842"},
      {"CMP R8, R1", "8845"},
      {"CMP R0, R15", ""},
      {"CMP R8, #1", ""},
      {"CMPS R0, R1", ""},
      {"CMN R1, R2", "D142"},
      {"TST R7, R0", "0742"},
      // ADD and SUB
      {"ADDS R0, R1, #7", "C81D"},
      {"ADDS R0, R0, #8", "0830"},  // the 8-bit form, written ADDS R0, #8
      {"ADDS R0, R1, #8", ""},
      {"ADDS R0, #FF", "FF30"},
      {"ADD R0, #1", "0130", ""},
      {"SUBS R3, R0, #2", "831E"},
      {"SUBS R0, #C9", "C938"},
      {"SUBS R0, #100", ""},
      {"ADDS R4, R3, R0", "1C18"},
      {"SUBS R0, R2, R3", "D01A"},
      {"ADDS R1, R2", "8918"},
      {"ADD R0, R1", "", "0844"},
      {"ADD R0, R0, R1", "", "0844"},
      {"ADD R0, R1, R0", "", "0844"},
      {"ADDS R0, R0, R1", "4018"},
      {"ADD R2, R5, R1", "6A18", ""},
      {"ADD R8, R1", "8844"},
      {"ADD R0, SP", "6844"},
      {"ADD R0, SP, R0", "6844"},
      {"ADD SP, R0", "8544"},
      {"ADDS R8, R1", ""},
      {"ADD SP, #1C", "07B0"},
      {"ADD SP, SP, #1FC", "7FB0"},
      {"SUB SP, #B4", "ADB0"},
      {"SUB SP, #200", ""},
      {"ADD SP, #2", ""},  // words only
      {"ADD R0, SP, #148", "52A8"},
      {"ADD R0, R13, #3FC", "FFA8"},
      {"ADD R0, SP, #400", ""},
      {"ADD R8, SP, #4", ""},
      {"ADR R0, #174", "5DA0"},
      {"ADD R1, PC, #8", "02A1"},
      {"ADR R0, #2", ""},
      // the ALU operations
      {"ANDS R0, R1", "0840"},
      {"AND R0, R1", "0840", ""},
      {"ANDS R0, R1, R0", "0840"},  // either order where it commutes
      {"SBCS R0, R1, R0", ""},
      {"SUBS R0, R1, R0", "081A"},
      {"SUB R0, R1, R0", "081A", ""},
      {"EORS R2, R3", "5A40"},
      {"LSLS R5, R5", "AD40"},
      {"LSRS R0, R1", "C840"},
      {"ASRS R0, R1", "0841"},
      {"ADCS R2, R3", "5A41"},
      {"SBCS R2, R3", "9A41"},
      {"RORS R2, R3", "DA41"},
      {"RORS R2, R3, #1", ""},
      {"NEGS R0, R1", "4842"},
      {"NEG R0, R1", "4842", ""},
      {"RSBS R0, R1, #0", "4842"},
      {"RSBS R0, R1, #1", ""},
      {"ORRS R0, R1", "0843"},
      {"MULS R1, R4, R1", "6143"},
      {"MULS R1, R1, R4", "6143"},
      {"MUL R1, R4", "6143", ""},
      {"MULS R1, R1", "", "4943"},  // a product into its operand only from ARMv6 on
      {"BICS R0, R1", "8843"},
      {"MVNS R0, R1", "C843"},
      {"ANDS R8, R1", ""},
      // shifts by immediates: LSL 0-31, LSR and ASR 1-32
      {"LSLS R5, R5, #2", "AD00"},
      {"LSLS R0, R1, #1F", "C807"},
      {"LSLS R0, R1, #20", ""},
      {"LSLS R0, R1, #0", "0800"},
      {"LSRS R0, R1, #20", "0808"},
      {"LSRS R0, R1, #0", ""},
      {"ASRS R0, R0, #20", "0010"},
      {"ASRS R2, #3", "D210"},
      // loads and stores
      {"LDR R0, [R7, #4]", "7868"},
      {"LDR R1, [R3]", "1968"},
      {"STR R2, [R3, #7C]", "DA67"},
      {"STR R2, [R3, #80]", ""},
      {"STR R2, [R3, #2]", ""},
      {"LDR R0, [SP, #70]", "1C98"},
      {"STR R0, [R13, #3FC]", "FF90"},
      {"STR R0, [SP]", "0090"},
      {"LDR R0, [PC, #154]", "5548"},
      {"LDR R0, [R15, #0]", "0048"},
      {"STR R0, [PC, #4]", ""},
      {"LDR R0, [PC, #-4]", ""},
      {"LDRB R1, [R1, #3]", "C978"},
      {"STRB R0, [R5, #1F]", "E877"},
      {"STRB R0, [R5, #20]", ""},
      {"LDRH R1, [R1, #6]", "C988"},
      {"STRH R0, [R5, #3E]", "E887"},
      {"STRH R0, [R5, #3]", ""},
      {"LDRB R0, [SP, #4]", ""},
      {"LDR R8, [R0]", ""},
      {"LDR R0, [R8]", ""},
      {"STR R5, [R5, R2]", "AD50"},
      {"LDR R4, [R3, R0]", "1C58"},
      {"STRH R4, [R6, R2]", "B452"},
      {"STRB R3, [R7, R2]", "BB54"},
      {"LDRH R0, [R2, R3]", "D05A"},
      {"LDRB R7, [R2, R3]", "D75C"},
      {"LDRSB R2, [R0, R3]", "C256"},
      {"LDRSH R6, [R3, R3]", "DE5E"},
      {"LDRSH R6, [R3, #2]", ""},
      {"LDR R0, [R1, R8]", ""},
      {"LDR R0, [R1, -R2]", ""},
      {"LDR R0, [R1, #4]!", ""},
      {"LDR R0, [R1], #4", ""},
      {"LDR R0, [R1, R2, LSL #2]", ""},
      // block transfers
      {"PUSH {R4, R14}", "10B5"},
      {"PUSH {R0-R7, LR}", "FFB5"},
      {"PUSH {R1}", "02B4"},
      {"POP {R4, PC}", "10BD"},
      {"POP {R15}", "00BD"},
      {"PUSH {PC}", ""},
      {"POP {LR}", ""},
      {"PUSH {R8}", ""},
      {"PUSH {}", ""},
      {"STM R0!, {R1}", "02C0"},
      {"STMIA R1!, {R4-R7}", "F0C1"},
      {"LDM R0!, {R1, R2}", "06C8"},
      {"LDM R0, {R0, R1}", "03C8"},
      {"LDM R0!, {R0, R1}", ""},
      {"LDM R0, {R1}", ""},
      // branches: PC is the row's address + 4
      {"B loc_11004", "00E0"},
      {"B loc_11000", "FEE7"},
      {"B 11802", "FFE3"},
      {"B 11804", "", "00F0 00BC"},
      {"B 10804", "00E4"},
      {"B loc_11806", "", "00F0 01BC"},  // beyond 2 KB: B.W with Thumb-2
      {"B.W loc_11004", "", "00F0 00B8"},
      {"B loc_11001", ""},  // odd
      {"BEQ loc_1100E", "05D0"},
      {"BCS loc_11102", "7FD2"},
      {"BHS loc_11102", "7FD2"},
      {"BLO loc_10F04", "80D3"},
      {"BLS loc_11008", "02D9"},
      {"BLE loc_11106", "", "40F3 8180"},
      {"BNE.W loc_11004", "", "40F0 0080"},
      {"BAL loc_11004", "00E0"},
      {"BL loc_11004", "00F000F8"},
      {"BL loc_11000", "FFF7FEFF"},
      {"BL loc_411002", "FFF3FFFF"},      // the farthest forward before Thumb-2
      {"BL loc_411004", "", "00F000F0"},  // Thumb-2 reaches 16 MB
      {"BL loc_FFC11004", "00F400F8"},
      {"BLX loc_11004", "00F000E8"},
      {"BLX loc_11008", "00F002E8"},
      {"BLX loc_11006", ""},  // ARM code is word-aligned
      {"BL.N loc_11004", ""},
      {"BX LR", "7047"},
      {"BX R8", "4047"},
      {"BLX R0", "8047"},
      {"BLX R14", "F047"},
      {"BLX PC", ""},
      {"BLEQ loc_11004", ""},
      {"BXS R0", ""},
      // the rest
      {"SVC #8B", "8BDF"},
      {"SWI #1", "01DF"},
      {"BKPT #FF", "FFBE"},
      {"SVC #100", ""},
      {"NOP", "C046"},
      {"NOP R0", ""},
      {"DCW 46C0", "C046"},
      {"DCW 0x1234", "3412"},
      {"DCW 10000", ""},
      {"DCD 0001A2C4", "C4A20100"},
      {"", ""},
      {"MOVS", ""},
      {"MOVS R0, #1, #2", ""},
      {"ADD.W R0, R1, R2", ""},
      {"CBZ R0, loc_11004", ""},
      {"UXTB R0, R1", ""},
      {"MOVEQ R0, #1", ""},
      {"LDR R0, [R1", ""},
  };
  for (const Line& l : lines) {
    for (const TThumbSet set : {TThumbSet::Thumb, TThumbSet::Thumb2}) {
      std::string expected = set == TThumbSet::Thumb2 && l.Thumb2 ? l.Thumb2 : l.Thumb;
      expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
      SCOPED_TRACE(std::string(l.Text) + (set == TThumbSet::Thumb ? " (Thumb)" : " (Thumb-2)"));
      const armasm::TAssembly a = armasm::AssembleThumb(l.Text, kRow, set);
      EXPECT_EQ(a.Code, expected) << a.Message;
      EXPECT_EQ(a.Message.empty(), !expected.empty());
    }
  }
}

TEST(ThumbAssembler, RefusalsSayWhyAndRowsNeedTheirAddress) {
  for (const char* line : {"LDR R0, =5", "ldr r1, =loc_11000"}) {
    const armasm::TAssembly a = armasm::AssembleThumb(line, kRow, TThumbSet::Thumb);
    EXPECT_EQ(a.Code, "");
    EXPECT_EQ(a.Message, armasm::kMsgLiteralLoad) << line;
  }
  EXPECT_EQ(armasm::AssembleThumb("MOVS R0, #100", kRow, TThumbSet::Thumb).Message, armasm::kMsgInvalidInstruction);
  EXPECT_THROW(armasm::AssembleThumb("B 11008", "", TThumbSet::Thumb), EConvertError);
  EXPECT_THROW(armasm::AssembleThumb("BL 11008", "0001100G", TThumbSet::Thumb2), EConvertError);
  EXPECT_EQ(armasm::AssembleThumb("MOVS R0, #1", "", TThumbSet::Thumb).Code, "0120");
  // 33-bit row addresses branch within their low 32 bits.
  EXPECT_EQ(armasm::AssembleThumb("B loc_00004", "100000000", TThumbSet::Thumb).Code, "00E0");
  // A Thumb row through the one entry the listing calls.
  EXPECT_EQ(armasm::Assemble("MOV R0, #1", kRow, armasm::TInstructionSet::Thumb).Code, "0120");
  EXPECT_EQ(armasm::Assemble("MOV R0, #1", kRow, armasm::TInstructionSet::Thumb2).Code, "");
  EXPECT_EQ(armasm::Assemble("B.W loc_11004", kRow, armasm::TInstructionSet::Thumb2).Code, "00F000B8");
  EXPECT_EQ(armasm::Assemble("MOV R0, #1", kRow, armasm::TInstructionSet::Full).Code, "0100A0E3");
}

// Targets by the names the Thumb listing shows: a function's, sub_, a label.
TEST(ThumbAssembler, NamedTargets) {
  disasm::TDecodeContext context;
  context.AddName(0x12000, "WinMain");
  context.AddName(0x11100, "Loop");
  context.AddName(0x13000, "Twice");
  context.AddName(0x14000, "TWICE");
  const armasm::TNameLookup names = [&](std::string_view n) { return context.AddressOfName(n); };
  const struct {
    const char* Text;
    const char* Code;
  } lines[] = {
      {"BL WinMain", "00F0FEFF"}, {"bl winmain", "00F0FEFF"}, {"BL sub_12000", "00F0FEFF"},
      {"BNE Loop", "7ED1"},       {"B Loop", "7EE0"},         {"BLX WinMain", "00F0FEEF"},
      {"BL twice", ""},  // two names read so
      {"BL Other", ""},
  };
  for (const auto& l : lines)
    EXPECT_EQ(armasm::AssembleThumb(l.Text, kRow, TThumbSet::Thumb, names).Code, l.Code) << l.Text;
  EXPECT_EQ(armasm::AssembleThumb("BL WinMain", kRow, TThumbSet::Thumb).Code, "");  // no names known
}

// What the decoder writes for a halfword, without annotations.
struct Reader {
  explicit Reader(TThumbSet set) : Decoder(disasm::MakeThumbDecoder(set, nullptr)) {}
  std::string Text(const std::vector<std::uint8_t>& bytes, std::uint64_t at) const {
    char out[disasm::kMaxRowText];
    std::size_t size = 0;
    const auto d = Decoder->Decode(bytes.data(), bytes.size(), at, out, size);
    if (size != bytes.size()) return "???";
    return std::string(armasm::InstructionText(std::string(out, d.Length)));
  }
  std::unique_ptr<disasm::IThumbDecoder> Decoder;
};

std::vector<std::uint8_t> Bytes(const std::string& code) {
  std::vector<std::uint8_t> b;
  for (std::size_t k = 0; k + 1 < code.size(); k += 2)
    b.push_back(static_cast<std::uint8_t>(conv::HexValue(code[k]) << 4 | conv::HexValue(code[k + 1])));
  return b;
}

// The mnemonics of the forms this assembler knows, as the decoder writes them.
bool Supported(const std::string& text) {
  static const char* const kNames[] = {
      "MOVS", "MOV",  "CMP",  "CMN",  "TST",  "ADDS",  "ADD",   "SUBS", "SUB",  "ADR", "LSLS", "LSRS", "ASRS", "RORS",
      "ANDS", "EORS", "ADCS", "SBCS", "ORRS", "BICS",  "MVNS",  "RSBS", "MULS", "B",   "BEQ",  "BNE",  "BCS",  "BCC",
      "BMI",  "BPL",  "BVS",  "BVC",  "BHI",  "BLS",   "BGE",   "BLT",  "BGT",  "BLE", "BL",   "BLX",  "BX",   "STR",
      "LDR",  "STRB", "LDRB", "STRH", "LDRH", "LDRSB", "LDRSH", "PUSH", "POP",  "STM", "LDM",  "SVC",  "BKPT"};
  const std::string m = text.substr(0, text.find(' '));
  for (const char* n : kNames)
    if (m == n) return true;
  return false;
}

struct Sweep {
  std::uint64_t Forms = 0, Same = 0, Alias = 0;
  std::map<std::string, std::uint64_t> Refused;  // by mnemonic
  std::vector<std::string> Faults;
};

// Every halfword the decoder reads as a known form assembles from its text
// to itself, or to one that reads the same.
Sweep SweepHalfwords(TThumbSet set) {
  const Reader reader(set);
  Sweep s;
  for (std::uint32_t hw = 0; hw < 0x10000; ++hw) {
    const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(hw), static_cast<std::uint8_t>(hw >> 8)};
    const std::uint64_t at = 0x11000 + 2 * (hw & 1);  // both alignments of the PC-relative forms
    const std::string text = reader.Text(bytes, at);
    if (!Supported(text)) continue;
    ++s.Forms;
    char row[9];
    conv::PutHex(row, at, 8);
    const armasm::TAssembly a = armasm::AssembleThumb(text, std::string(row, 8), set);
    const std::string code = conv::IntToHex(hw & 0xFF, 2) + conv::IntToHex(hw >> 8, 2);
    if (a.Code == code) {
      ++s.Same;
    } else if (a.Code.empty()) {
      ++s.Refused[text.substr(0, text.find(' '))];
    } else if (reader.Text(Bytes(a.Code), at) == text) {
      ++s.Alias;
    } else if (s.Faults.size() < 20) {
      s.Faults.push_back(code + " \"" + text + "\" gave " + a.Code);
    }
  }
  return s;
}

void Report(const Sweep& s, const char* what) {
  for (const std::string& f : s.Faults) ADD_FAILURE() << f;
  std::string refused;
  for (const auto& [m, n] : s.Refused) refused += " " + m + " " + std::to_string(n);
  std::printf("%s: %llu halfwords of the known forms, %llu the same, %llu an alias; refused:%s\n", what,
              static_cast<unsigned long long>(s.Forms), static_cast<unsigned long long>(s.Same),
              static_cast<unsigned long long>(s.Alias), refused.c_str());
}

// The refusals are the halfwords whose reading is unpredictable: PC in the
// high registers' CMP, ADD PC, PC, BLX PC and, before ARMv6, the high
// registers' ADD and MOV of two low ones and a product into its own operand.
// The aliases are CMP of two low registers in the high registers' form and
// BX with bits the decoder does not show.
TEST(ThumbAssembler, EveryHalfwordAssemblesBack) {
  const struct {
    TThumbSet Set;
    std::map<std::string, std::uint64_t> Refused;
  } sets[] = {
      {TThumbSet::Thumb, {{"ADD", 65}, {"BLX", 1}, {"CMP", 31}, {"MOV", 64}, {"MULS", 8}}},
      {TThumbSet::Thumb2, {{"ADD", 1}, {"BLX", 1}, {"CMP", 31}}},
  };
  for (const auto& c : sets) {
    const Sweep s = SweepHalfwords(c.Set);
    Report(s, c.Set == TThumbSet::Thumb ? "Thumb" : "Thumb-2");
    EXPECT_GT(s.Forms, 56000u);
    EXPECT_EQ(s.Refused, c.Refused);
    EXPECT_EQ(s.Alias, 64u + 112u);
  }
}

// The 32-bit forms over random offsets at both alignments: BL and BLX, and
// with Thumb-2 B.W and B<cond>.W.
TEST(ThumbAssembler, PairsAssembleBack) {
  std::mt19937 rng(20261225);
  for (const TThumbSet set : {TThumbSet::Thumb, TThumbSet::Thumb2}) {
    const Reader reader(set);
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t r = rng();
      std::uint32_t first = 0xF000 | (r & 0x7FF), second = r >> 11 & 0x7FF;
      const int kind = set == TThumbSet::Thumb ? i % 2 : i % 4;
      // BL, BLX (an even offset), and with Thumb-2 the J bits of any value.
      const std::uint32_t jbits = set == TThumbSet::Thumb ? 0x2800 : (r >> 22 & 1) << 13 | (r >> 23 & 1) << 11;
      if (kind == 0) second |= 0xD000 | jbits;
      if (kind == 1) second = (second & ~1u) | 0xC000 | jbits;
      if (kind == 2) second |= 0x9000 | jbits;
      if (kind == 3) {  // B<cond>.W: conditions EQ to LE
        first = (first & ~0x3C0u) | ((r >> 24) % 14) << 6;
        second |= 0x8000 | jbits;
      }
      const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                                               static_cast<std::uint8_t>(second),
                                               static_cast<std::uint8_t>(second >> 8)};
      const std::uint64_t at = i % 3 == 0 ? 0xFFFFF000u + 2 * (i & 1) : 0x401000 + 2 * (i % 8);
      const std::string text = reader.Text(bytes, at);
      ASSERT_NE(text, "???") << std::hex << first << " " << second;
      char row[9];
      conv::PutHex(row, at, 8);
      const armasm::TAssembly a = armasm::AssembleThumb(text, std::string(row, 8), set);
      char code[9];
      conv::PutHex(code, static_cast<std::uint64_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3], 8);
      ASSERT_EQ(a.Code, std::string(code, 8)) << text << " at " << row;
    }
  }
}

}  // namespace
