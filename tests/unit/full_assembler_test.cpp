// The full assembler: a table of lines in each instruction class, the round
// trip through the full decoder over real programs and generated words, and
// agreement with the GNU assembler on generated lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arm/Assembler.h"
#include "arm/DecodeContext.h"
#include "arm/WordDecoder.h"
#include "base/TextConv.h"
#include "listing/ImageDecodeContext.h"
#include "pe/BinFile.h"
#include "tests/support/CorpusFiles.h"
#include "tests/support/RunProcess.h"
#include "tests/support/Sanitized.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Decodes through the one shared decoder. Decode reports how many characters it wrote, and the
// string is cut to that length, so leftovers in the buffer never show.
std::string Full(std::uint32_t word, std::uint64_t address) {
  char out[disasm::kMaxRowText];
  return std::string(out, disasm::FullDecoder().Decode(word, address, out).Length);
}

// Lowest byte first, two digits a byte, the form the assembler returns in Code: 0xE3A00001 gives
// "0100A0E3".
std::string ByteCode(std::uint32_t word) {
  char text[8];
  for (int k = 0; k < 4; ++k) conv::PutHex(text + 2 * k, (word >> (8 * k)) & 0xFF, 2);
  return std::string(text, 8);
}

// The inverse of ByteCode. It starts at the last pair of digits, so that pair ends up as the top
// byte: "0100A0E3" is read as E3, A0, 00, 01 and gives 0xE3A00001. It reads eight digits without
// checking the length, so callers rule out an empty Code first.
std::uint32_t WordOf(const std::string& code) {
  std::uint32_t w = 0;
  for (int k = 3; k >= 0; --k)
    w = w << 8 | static_cast<std::uint32_t>(conv::HexValue(code[2 * k]) << 4 | conv::HexValue(code[2 * k + 1]));
  return w;
}

struct Line {
  const char* Text;
  std::uint32_t Word;  // 0 with Refused
  bool Refused = false;
};

// The branch words in the table depend on this address. A branch counts from the row plus 8, so
// BNE to 11058 has the distance 0x11058 - 0x11008 = 0x50, which is 0x14 words, the low bits of
// 0x1A000014.
constexpr const char* kRow = "00011000";

TEST(FullAssembler, EveryInstructionClass) {
  // Immediates are hexadecimal even without 0x: #100 is 0x100, encoded as 01 rotated. Shift
  // amounts are decimal, so LSL #24 puts 24 in the shift field, and so is the pair of value and
  // rotation in MSR SPSR_F, #35, #30 (0x23, rotated by 30).
  const Line lines[] = {
      // data processing: conditions, S, every shifter operand, rotated immediates as values
      {"MOV R3, R7, LSL #24", 0xE1A03C07},
      {"mov r0, #0x1", 0xE3A00001},
      {"mov r0, #100", 0xE3A00C01},
      {"MOV R0, #C0000003", 0xE3A0010F},
      {"mov r0, #101", 0, true},  // no rotation gives it
      {"mvn r0, #0", 0xE3E00000},
      {"movne r0, #1", 0x13A00001},
      {"MOVS R0, R0, ASR #31", 0xE1B00FC0},
      {"MOV R2, R0, LSR #32", 0xE1A02020},
      {"MOV R0, R0, RRX", 0xE1A00060},
      {"MOV R2, R3, ROR R1", 0xE1A02173},
      {"MOV R2, R3, ROR #32", 0, true},
      {"MOV R2, R3, LSL #32", 0, true},
      {"MOV R2, R3, LSL #0", 0xE1A02003},
      {"ADD R0, R2, R3, LSL R2", 0xE0820213},
      {"ADDSEQ R0, R1, #FF000000", 0x029104FF},
      {"SUB R0, R15, #10", 0xE24F0010},
      {"RSC R2, R1, R3", 0xE0E12003},
      {"CMP R0, R1, LSL #2", 0xE1500101},
      {"cmp r0, #-1", 0, true},  // 0xFFFFFFFF: no rotation gives it
      {"CMN R0, #1", 0xE3700001},
      {"TEQ R0, R1", 0xE1300001},
      {"BIC R0, R0, #80000000", 0xE3C00102},
      {"ADD R0, R1", 0, true},  // R0 + R1 or R1 + 0: not certain
      {"MOV R0, R1, R2", 0, true},
      {"MOV R0", 0, true},
      {"MOVX R0, R1", 0, true},
      {"MOVSS R0, R1", 0, true},
      {"MOV R16, R1", 0, true},
      {"MOV R0, R1 ; note", 0, true},
      // registers and numbers: SP, LR, PC, 0x, #-n
      {"mov pc, lr", 0xE1A0F00E},
      {"MOV SP, R12", 0xE1A0D00C},
      {"ldr r0, [sp, #-0x10]", 0xE51D0010},
      // multiplies
      {"MUL R0, R1, R2", 0xE0000291},
      {"MULS R0, R1, R2", 0xE0100291},
      {"MLA R1, R2, R3, R0", 0xE0210392},
      {"UMULL R0, R1, R2, R3", 0xE0810392},
      {"SMLALNE R0, R1, R2, R3", 0x10E10392},
      {"UMULLSLS R9, R0, R0, R0", 0x90909090},
      {"SMLABT R3, R1, R2, R0", 0xE10302C1},
      {"SMULWB R0, R0, R0", 0xE12000A0},
      {"SMLALBB R0, R0, R0, R0", 0xE1400080},
      {"SMULTT R1, R2, R3", 0xE16103E2},
      // loads and stores, every addressing mode
      {"LDR R0, [R1]", 0xE5910000},
      {"LDR R0, [R1, #FFF]", 0xE5910FFF},
      {"LDR R0, [R1, #1000]", 0, true},
      {"LDR R0, [R1, #-04]!", 0xE5310004},
      {"LDR R0, [R1], #04", 0xE4910004},
      {"LDR R0, [R1, #-0]", 0xE5110000},  // a negative zero is an encoding of its own
      {"LDR R0, [R1, -R2, LSL #2]", 0xE7110102},
      {"LDR R0, [R1, R2, LSR #2]!", 0xE7B10122},
      {"LDR R0, [R1], R2, LSL #2", 0xE6910102},
      {"LDR R0, [R1, R2, RRX]", 0xE7910062},
      {"LDR R0, [R1, R2, LSL R3]", 0, true},
      {"LDR R0, [R1], #4, #4", 0, true},
      {"LDRBEQ R0, [R1]", 0x05D10000},
      {"STRNE R0, [R1, #04]", 0x15810004},
      {"LDRT R0, [R1], -R2", 0xE6310002},
      {"LDRT R0, [R1, #4]", 0, true},
      {"STRH R0, [R1, -R2]", 0xE10100B2},
      {"STRH R0, [R0], #-0F", 0xE04000BF},
      {"LDRSH R0, [R1, #02]!", 0xE1F100F2},
      {"LDRSH R0, [R1, #100]", 0, true},
      {"LDRSB R0, [R1, R2, LSL #1]", 0, true},
      {"LDRSBGT R0, [R1]", 0xC1D100D0},
      {"STRD R2, R3, [R3, #08]", 0xE1C320F8},
      {"LDRD R2, R3, [R3, #-08]!", 0xE16320D8},
      {"STRD R0, R1, [R2], -R3", 0xE00200F3},
      {"LDRD R0, R2, [R0]", 0, true},  // not a pair
      {"ldr r0, =5", 0, true},
      // block transfers, PUSH and POP
      {"PUSH {R4, LR}", 0xE92D4010},
      {"push {r4-r7, lr}", 0xE92D40F0},
      {"POP {R4, PC}", 0xE8BD8010},
      {"POP {R0}", 0xE49D0004},
      {"PUSH {R0}", 0xE52D0004},
      {"STMDB R13!, {R0}", 0xE92D0001},
      {"LDMFD SP!, {R0-R3}^", 0xE8FD000F},
      {"STMFD SP!, {R0, R1}", 0xE92D0003},
      {"LDMIB R13!, {R15}", 0xE9BD8000},
      {"LDMDBEQ R0, {R0, R1}", 0x09100003},
      {"STM R0!, {R0-R15}", 0xE8A0FFFF},
      {"LDM R0, {}", 0, true},
      {"LDM R0, {R3-R1}", 0, true},
      // branches, interworking, exceptions
      {"BNE loc_11058", 0x1A000014},
      {"b 10FF0", 0xEAFFFFFA},
      {"BL 0x12000", 0xEB0003FE},
      {"B 11002", 0, true},    // not a word away
      {"B 4011008", 0, true},  // out of reach
      {"BLX 1100A", 0xFB000000},
      {"BLX loc_11008", 0xFA000000},
      {"BLXEQ 11008", 0, true},  // the immediate form has no condition
      {"bx lr", 0xE12FFF1E},
      {"BLX R3", 0xE12FFF33},
      {"SVC #123456", 0xEF123456},
      {"swi 0", 0xEF000000},
      {"SVC #1000000", 0, true},
      {"BKPT #1234", 0xE1212374},
      // status registers, ARMv5TE additions, swaps, hints
      {"MRS R0, CPSR", 0xE10F0000},
      {"MRS R0, APSR", 0xE10F0000},
      {"MRS R0, SPSR", 0xE14F0000},
      {"MSR CPSR_FC, R0", 0xE129F000},
      {"MSR APSR_NZCVQ, #F0000000", 0xE328F20F},
      {"MSR SPSR_FS, R1", 0xE16CF001},
      {"MSR CPSR_CC, R1", 0, true},
      {"MSR SPSR, R1", 0, true},  // no field, or control and flags: not certain
      {"MSR SPSR_F, #35, #30", 0xE368FF23},
      {"CLZ R0, R2", 0xE16F0F12},
      {"QADD R0, R0, R1", 0xE1010050},
      {"QDSUB R0, R0, R0", 0xE1600050},
      {"SWPB R0, R2, [R1]", 0xE1410092},
      {"PLD [R0, #04]", 0xF5D0F004},
      {"PLD [R0], #04", 0, true},
      // coprocessors
      {"MRC P15, #0, R0, C1, C0, #0", 0xEE110F10},
      {"mcr p15, #0, r0, c7, c10, #4", 0xEE070F9A},
      {"MRC P14, #0, APSR_NZCV, C0, C1, #0", 0xEE10FE11},
      {"MCR P14, #0, APSR_NZCV, C0, C1, #0", 0, true},
      {"CDP P0, #0, C0, C0, C0, #0", 0xEE000000},
      {"LDC P1, C0, [R0, #-40]", 0xED100110},
      {"LDC P1, C0, [R1], #10", 0xECB10104},
      {"LDC P1, C0, [R1], {4}", 0xEC910104},
      {"STCLLS P2, C3, [R4, #-10]!", 0x9D643204},
      {"LDC P1, C0, [R0, #2]", 0, true},  // words only
      {"MCRR P0, #0, R0, R1, C0", 0xEC410000},
      {"MRRC P0, #0, R0, R1, C0", 0xEC510000},
      {"MCR2 P0, #0, R0, C0, C0, #0", 0xFE000010},
      {"LDC2 P0, C0, [R0]", 0xFD900000},
      // whole words the listing names
      {"NOP", 0xE1A00000},
      {"RET", 0xE1A0F00E},
      {"---", 0x00000000},
      {"", 0, true},
      {"NOP R0", 0, true},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.Text);
    const armasm::TAssembly a = armasm::AssembleFull(l.Text, kRow);
    if (l.Refused) {
      // A refusal has two halves: no code and a reason. Checking only one would let a refused line
      // come back with no explanation, or with a word beside its message.
      EXPECT_EQ(a.Code, "");
      EXPECT_FALSE(a.Message.empty());
    } else {
      // If a line is refused unexpectedly, Code is empty and the message printed here tells why.
      EXPECT_EQ(a.Code, ByteCode(l.Word)) << a.Message;
    }
  }
}

TEST(FullAssembler, LiteralLoadsAreRefusedAsNoInstruction) {
  for (const char* line : {"LDR R0, =5", "ldreq r1, =0x12345678", "LDR R2, =loc_11000"}) {
    const armasm::TAssembly a = armasm::AssembleFull(line, kRow);
    EXPECT_EQ(a.Code, "");
    EXPECT_EQ(a.Message, armasm::kMsgLiteralLoad) << line;
  }
  // The special message belongs to loads with an = operand only: an ordinary load is accepted with
  // an empty message, and = in a MOV is just an invalid instruction.
  EXPECT_EQ(armasm::AssembleFull("LDR R0, [R1]", kRow).Message, "");
  EXPECT_EQ(armasm::AssembleFull("MOV R0, =1", kRow).Message, armasm::kMsgInvalidInstruction);
}

TEST(FullAssembler, BranchesNeedTheRowAddress) {
  // The row address is read only when the instruction needs it. A branch with an empty or
  // malformed address throws instead of returning a message, while a MOV with the same address
  // text assembles normally.
  EXPECT_THROW(armasm::AssembleFull("B 11008", ""), EConvertError);
  EXPECT_EQ(armasm::AssembleFull("MOV R0, #1", "").Code, "0100A0E3");
  EXPECT_EQ(armasm::AssembleFull("MOV R0, #1", "0001100G").Code, "0100A0E3");
  EXPECT_THROW(armasm::AssembleFull("BL 11008", "0001100G"), EConvertError);
  // 33-bit row addresses branch within their low 32 bits, as the listing reads them.
  EXPECT_EQ(armasm::AssembleFull("B loc_00008", "100000000").Code, "000000EA");
  // The row plus 8 wraps to 4 in 32 bits, which is the target itself, so the offset field is 0 and
  // only the condition and opcode byte, 0A, is left.
  EXPECT_EQ(armasm::AssembleFull("BEQ loc_00004", "FFFFFFFC").Code, "0000000A");
}

// The full listing's own texts: data words as DCD, branches to functions by
// their sub_ label or their name.
TEST(FullAssembler, DataWordsAndNamedTargets) {
  // Two of the names differ only in case. An exact spelling picks its own one, but a spelling that
  // matches neither exactly could mean both and has to be refused.
  disasm::TDecodeContext context;
  context.AddName(0x12000, "WinMain");
  context.AddName(0x13000, "ERR_load_CRYPTO_strings");
  context.AddName(0x14000, "ERR_load_crypto_strings");
  // The lookup holds a reference to the context, so the context must outlive each call that uses
  // it.
  const armasm::TNameLookup names = [&](std::string_view n) { return context.AddressOfName(n); };
  struct NamedLine {
    const char* Text;
    const char* Code;  // "" refused
  } lines[] = {
      {"DCD   00103CB4", "B43C1000"},
      {"dcd 0x1", "01000000"},
      {"DCD -1", ""},
      {"DCD 1, 2", ""},
      {"BL    sub_12000", "FE0300EB"},
      {"BL    WinMain", "FE0300EB"},
      {"bl winmain", "FE0300EB"},  // one name reads so in capitals
      {"BL    ERR_load_CRYPTO_strings", "FE0700EB"},
      {"BL    ERR_load_crypto_strings", "FE0B00EB"},
      {"BL    err_load_crypto_strings", ""},  // two names read so
      {"BL    Other", ""},
  };
  // From row 11000 the call to 12000 covers 0x12000 - 0x11008 = 0xFF8 bytes, or 0x3FE words, hence
  // FE0300EB. The label and the name of the same function must give the same code.
  for (const NamedLine& l : lines) EXPECT_EQ(armasm::AssembleFull(l.Text, kRow, names).Code, l.Code) << l.Text;
  EXPECT_EQ(armasm::AssembleFull("BL WinMain", kRow).Code, "");  // no names known
}

TEST(FullAssembler, TheInstructionOfARowLeavesItsAnnotation) {
  // The blank before the semicolon goes with the annotation, while the padding after the mnemonic
  // stays. RoundTrip::Check relies on this to turn a listed row back into a line it can assemble.
  EXPECT_EQ(armasm::InstructionText("BL    loc_12708 ; COREDLL.dll#685"), "BL    loc_12708");
  EXPECT_EQ(armasm::InstructionText("LDR   R0, [R15, #38] ; =0001A2C4"), "LDR   R0, [R15, #38]");
  EXPECT_EQ(armasm::InstructionText("MOV   R0, R1"), "MOV   R0, R1");
}

// Mnemonics of later architectures, VFP and NEON, which the decoder names and
// this instruction set does not hold.
bool LaterArchitecture(const std::string& text) {
  // Names without a condition suffix; the end of the function strips the suffix and looks again.
  // The set is built once, on the first call, and is only read after that, so the worker threads
  // can share it.
  static const std::set<std::string> kBases = {
      "MOVW",    "MOVT",   "UXTB",    "UXTH",    "UXTB16", "UXTAB",  "UXTAH",  "UXTAB16", "SXTB",    "SXTH",
      "SXTB16",  "SXTAB",  "SXTAH",   "SXTAB16", "SSAT",   "USAT",   "SSAT16", "USAT16",  "PKHBT",   "PKHTB",
      "SBFX",    "UBFX",   "BFI",     "BFC",     "REV",    "REV16",  "REVSH",  "RBIT",    "SEL",     "USAD8",
      "USADA8",  "MLS",    "UMAAL",   "SDIV",    "UDIV",   "SMMUL",  "SMMULR", "SMMLA",   "SMMLAR",  "SMMLS",
      "SMMLSR",  "SMLAD",  "SMLADX",  "SMLSD",   "SMLSDX", "SMUAD",  "SMUADX", "SMUSD",   "SMUSDX",  "SMLALD",
      "SMLALDX", "SMLSLD", "SMLSLDX", "LDREX",   "LDREXB", "LDREXH", "LDREXD", "STREX",   "STREXB",  "STREXH",
      "STREXD",  "CLREX",  "RFEDA",   "RFEDB",   "RFEIA",  "RFEIB",  "SRSDA",  "SRSDB",   "SRSIA",   "SRSIB",
      "HVC",     "UDF",    "HINT",    "NOP",     "YIELD",  "WFE",    "WFI",    "SEV",     "SEVL",    "DBG",
      "DMB",     "DSB",    "ISB",     "PLI",     "PLDW",   "CPS",    "CPSIE",  "CPSID",   "SETEND",  "SMC",
      "ERET",    "LDRHT",  "LDRSHT",  "LDRSBT",  "STRHT",  "CRC32B", "CRC32H", "CRC32W",  "CRC32CB", "CRC32CH",
      "CRC32CW", "LDA",    "LDAB",    "LDAH",    "STL",    "STLB",   "STLH",   "LDAEX",   "STLEX",   "SETPAN",
      "SSAX",    "SASX",   "UASX",    "USAX",    "QASX",   "QSAX",   "SHASX",  "SHSAX",   "UQASX",   "UQSAX",
      "UHASX",   "UHSAX",
  };
  // These count only with an 8 or 16 after the prefix. QADD alone is an ARMv5TE instruction that
  // the assembler must accept, and QADD16 is a later one. The search for the digits starts at
  // index 4 because no prefix here is shorter than that.
  static const char* const kParallel[] = {"SADD",  "SSUB",  "QADD",  "QSUB",  "SHADD", "SHSUB", "UADD",
                                          "USUB",  "UQADD", "UQSUB", "UHADD", "UHSUB", "QASX",  "QSAX",
                                          "SHASX", "SHSAX", "UQASX", "UQSAX", "UHASX", "UHSAX"};
  // The mnemonic runs to the first blank; a text without one is taken whole.
  std::string m = text.substr(0, text.find(' '));
  // Banked registers of the virtualization extensions: MRS R3, R11_USR.
  if ((m.starts_with("MRS") || m.starts_with("MSR")) && text.find("_USR") != std::string::npos) return true;
  // Other banked registers are told by the mode in their name. Plain CPSR and SPSR forms contain
  // none of these, so a refusal of them still counts as a fault.
  for (const char* mode : {"_FIQ", "_IRQ", "_SVC", "_ABT", "_UND", "_MON", "_HYP"})
    if ((m.starts_with("MRS") || m.starts_with("MSR")) && text.find(mode) != std::string::npos) return true;
  // Whole families by prefix; the table of accepted lines above has no mnemonic that starts this
  // way.
  if (m.starts_with('V') || m.starts_with("FLDM") || m.starts_with("FSTM") || m.starts_with("AES") ||
      m.starts_with("SHA"))
    return true;
  for (const char* p : kParallel)
    if (m.starts_with(p) && (m.find("8", 4) != std::string::npos || m.find("16", 4) != std::string::npos)) return true;
  // The whole name comes before any stripping: MLS ends in LS like a condition, and cut down to M
  // it would not be found.
  if (kBases.count(m)) return true;
  static const char* const kConds[] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                                       "HI", "LS", "GE", "LT", "GT", "LE", "HS", "LO"};
  // Tries the name without its condition, so UXTBNE is looked up as UXTB. Both spellings of the
  // carry conditions, CS/CC and HS/LO, are covered.
  for (const char* c : kConds)
    if (m.size() > 2 && m.ends_with(c) && kBases.count(m.substr(0, m.size() - 2))) return true;
  // False means that the assembler is expected to know the instruction, so Check reports a refusal
  // of it as a fault.
  return false;
}

// The decoder's text of a word assembles to that word, or, where two words
// read the same (bits the text does not show), to one that reads the same.
// One per thread, with its own decoder.
struct RoundTrip {
  // Without a context the decoder has no function names to print. A test that supplies a context
  // must set Names from the same one, or the names in the text could not be resolved on the way
  // back.
  std::unique_ptr<disasm::IWordDecoder> Decoder = disasm::MakeFullDecoder(nullptr);
  armasm::TNameLookup Names;
  // Each word counted in Words ends in exactly one of the other four counters or in a call to
  // Fault, so a gap between Words and their sum is the number of faults, even beyond those kept in
  // the list.
  std::uint64_t Words = 0, Same = 0, Alias = 0, Later = 0, Ambiguous = 0;
  std::vector<std::string> Faults;

  std::string Text(std::uint32_t word, std::uint64_t at) const {
    char out[disasm::kMaxRowText];
    return std::string(out, Decoder->Decode(word, at, out).Length);
  }
  void Fault(std::string what) {
    // Keeps the first 20 so that one broken instruction class does not flood the output. Later
    // faults are dropped here but still show as the gap in the counters.
    if (Faults.size() < 20) Faults.push_back(std::move(what));
  }
  // Decodes the word, cuts the annotation, assembles the text at the same address and compares.
  // The address has to be the same in both directions because branch texts hold absolute targets
  // while the words hold distances.
  void Check(std::uint32_t word, std::uint64_t at) {
    const std::string row = Text(word, at);
    const std::string text(armasm::InstructionText(row));
    // Words the decoder cannot name have no text to assemble and are left out even of Words.
    if (text == "???") return;
    ++Words;
    // The hint of later architectures; NOP assembles to MOV R0, R0.
    if (text == "NOP") {
      ++Later;
      return;
    }
    // Eight digits, or nine once the address passes 32 bits, as in 100000000. The buffer has no
    // room for a terminator, so the length is passed along to the string.
    char digits[9];
    conv::PutHex(digits, at, at >> 32 ? 9 : 8);
    const armasm::TAssembly a = armasm::AssembleFull(text, std::string(digits, at >> 32 ? 9 : 8), Names);
    // MSR to no field at all reads "MSR SPSR, R0", which other assemblers
    // take for the control and flags fields: refused as not certain.
    if (a.Code.empty() && text.starts_with("MSR") && text.find(" SPSR,") != std::string::npos) {
      ++Ambiguous;
      return;
    }
    // No code came back. That is accepted only for an instruction of a later architecture;
    // otherwise it becomes a fault.
    if (a.Code.empty()) {
      if (LaterArchitecture(text))
        ++Later;
      else
        Fault(ByteCode(word) + " \"" + text + "\" refused");
      return;
    }
    // A different word is still right if it decodes to the same row. The comparison uses the full
    // row with its annotation, not the shortened text, so a changed target or literal value cannot
    // pass as an alias.
    const std::uint32_t back = WordOf(a.Code);
    if (back == word) {
      ++Same;
    } else if (Text(back, at) == row) {
      ++Alias;
    } else {
      Fault(ByteCode(word) + " \"" + text + "\" gave " + a.Code + " \"" + Text(back, at) + "\"");
    }
  }
  // Merges the result of another thread once that thread is done. The limit of 20 applies to each
  // part, so four merged parts can bring up to 80 faults.
  void Add(const RoundTrip& o) {
    Words += o.Words, Same += o.Same, Alias += o.Alias, Later += o.Later, Ambiguous += o.Ambiguous;
    Faults.insert(Faults.end(), o.Faults.begin(), o.Faults.end());
  }
  // The workers only collect faults; they become test failures here, after the merge. The counters
  // are printed even when everything passed.
  void Report(const char* what) const {
    for (const std::string& f : Faults) ADD_FAILURE() << f;
    std::printf("%s: %llu decoded, %llu the same word, %llu an alias, %llu of later architectures, %llu not certain\n",
                what, static_cast<unsigned long long>(Words), static_cast<unsigned long long>(Same),
                static_cast<unsigned long long>(Alias), static_cast<unsigned long long>(Later),
                static_cast<unsigned long long>(Ambiguous));
  }
};

// The words with their row addresses, checked on four threads.
RoundTrip CheckAll(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& words) {
  constexpr std::size_t kThreads = 4;
  // One result per thread, created before the threads start. Each thread writes only to its own
  // element, so no lock is needed and the vector never moves under them.
  std::vector<RoundTrip> parts(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Thread t takes words t, t + 4, t + 8 and so on, which covers each index once without any
      // shared counter.
      for (std::size_t i = t; i < words.size(); i += kThreads) parts[t].Check(words[i].first, words[i].second);
    });
  // The threads refer to parts and words in this frame, so they have to finish before the results
  // are read and before the function returns.
  for (auto& th : threads) th.join();
  RoundTrip all;
  for (const RoundTrip& p : parts) all.Add(p);
  return all;
}

// Every row as the window's full listing shows it (functions' names, DCD for
// data words, annotations), through the file's own analysis.
TEST(FullAssembler, EveryRowOfTheCorpusAssemblesBack) {
  std::vector<fs::path> files;
  for (const char* folder : {"arm", "arm-msvc"}) {
    const fs::path dir = fs::path(QUENFIT_CORPUS_DIR) / folder;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << QUENFIT_CORPUS_DIR;
    // Under the sanitizers, every kCorpusSampleStep-th program.
    const auto programs = corpus::Programs(dir);
    for (std::size_t i = 0; i < programs.size(); i += kCorpusSampleStep) files.push_back(programs[i]);
  }
  // Work is split by whole program here, not by word, because names and data words come from an
  // analysis of the whole file.
  constexpr std::size_t kThreads = 4;
  std::vector<RoundTrip> parts(kThreads);
  std::vector<std::uint64_t> listed(kThreads), rows(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t f = t; f < files.size(); f += kThreads) {
        TBinFile img;
        // A file that cannot be opened or parsed is passed over without a failure. The minimum
        // counts at the end catch the case where too many drop out.
        if (!img.OpenFileReadOnly(files[f].string()) || !img.ReadHeaders() || !img.ReadSections()) continue;
        img.ReadImports();
        img.FindCodeSection();
        const std::uint32_t count = img.MappedCodeWords();
        if (count == 0) continue;
        ++listed[t];
        // Lives for one program only. The decoder and the lookup set below both point to it.
        disasm::TDecodeContext context;
        FillAnalysedContext(img, context);
        RoundTrip& rt = parts[t];
        rt.Decoder = disasm::MakeFullDecoder(&context);
        rt.Names = [&context](std::string_view name) { return context.AddressOfName(name); };
        const std::uint8_t* code = img.MappedView + img.CodeOffset;
        for (std::uint32_t i = 0; i < count; ++i) {
          // Words are stored lowest byte first. The last byte is widened to unsigned before the
          // shift, so a value of 0x80 or more does not land in the sign bit of an int.
          const std::uint32_t w =
              code[4 * i] | code[4 * i + 1] << 8 | code[4 * i + 2] << 16 | std::uint32_t{code[4 * i + 3]} << 24;
          ++rows[t];
          // The 4ull makes the sum 64 bits wide, so a row past four gigabytes keeps its ninth
          // digit instead of wrapping to a low address.
          rt.Check(w, img.CodeStart() + 4ull * i);
        }
        // The context goes away at the end of this pass while rt stays, so the decoder and lookup
        // that point to it are replaced first.
        rt.Decoder = disasm::MakeFullDecoder(nullptr);
        rt.Names = {};
      }
    });
  for (auto& th : threads) th.join();
  RoundTrip rt;
  std::uint64_t programs = 0, words = 0;
  for (std::size_t t = 0; t < kThreads; ++t) {
    rt.Add(parts[t]);
    programs += listed[t];
    words += rows[t];
  }
  rt.Report("corpus");
  // These floors keep the test from passing with next to nothing checked. With a step of 1 they
  // ask for more than 120 programs, 450000 words and 375000 exact matches; a larger step lowers
  // them.
  EXPECT_GT(programs, 120u / kCorpusSampleStep);
  EXPECT_GT(words, 1800000u / kCorpusSampleStep / 4);
  EXPECT_GT(rt.Same, 1500000u / kCorpusSampleStep / 4);
}

TEST(FullAssembler, GeneratedWordsAssembleBack) {
  // The seed is fixed and the sequence of mt19937 is set by the C++ standard, so a failing word
  // turns up again on the next run.
  std::mt19937 rng(22);
  // The step is squared here, so a sampled run shrinks much faster than in the corpus test: a step
  // of 10 would leave 20000 words.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> words(2000000 / (kCorpusSampleStep * kCorpusSampleStep));
  for (auto& [word, at] : words) {
    word = static_cast<std::uint32_t>(rng());
    // Row addresses are multiples of 4 from 0x11000 to 0x410FFC, so branches are tried from varied
    // places.
    at = 0x11000 + 4ull * (rng() % 0x100000);
  }
  const RoundTrip rt = CheckAll(words);
  rt.Report("generated");
  // Measured against the words generated, not the words decoded: unreadable words, aliases and
  // later instructions all count against the three quarters.
  EXPECT_GT(rt.Same, words.size() * 3 / 4);
}

}  // namespace

namespace {

// A tool on PATH, or "".
std::string OnPath(const std::string& name) {
  // An unset PATH is treated as empty: the loop runs once, finds an empty entry and returns "".
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // The last directory has no colon after it, so its end is the end of the string. With "/a:/b"
    // the entries are 0 to 2 and 3 to 5; start then becomes 6 and the loop stops.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    std::error_code ec;
    // Empty entries are skipped. The error code overload reports an unreadable directory as no
    // match instead of throwing.
    if (end > start && fs::is_regular_file(candidate, ec)) return candidate.string();
    start = end + 1;
  }
  return "";
}

// The listing's text in the GNU assembler's spelling: hexadecimal immediates
// get their 0x; shift amounts are decimal in both.
std::string GnuSpelling(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out += c;
    // Numbers follow a # or open the option braces of a coprocessor load, as in {4}. A register
    // list starts with R, which is no hex digit, and stays as it is.
    const bool number = c == '#' || (c == '{' && i + 1 < text.size() && conv::HexValue(text[i + 1]) >= 0);
    if (!number) continue;
    // Looks back over the blank to the three letters before the #. In LSL #24 the amount is
    // already decimal, and 0x24 would turn it into 36.
    const bool shift = i >= 4 && (text.compare(i - 4, 3, "LSL") == 0 || text.compare(i - 4, 3, "LSR") == 0 ||
                                  text.compare(i - 4, 3, "ASR") == 0 || text.compare(i - 4, 3, "ROR") == 0);
    if (shift) continue;
    // The sign has to come before the prefix: #-04 becomes #-0x04. The index moves on because the
    // minus is already copied.
    if (i + 1 < text.size() && text[i + 1] == '-') {
      out += '-';
      ++i;
    }
    out += "0x";
  }
  return out;
}

}  // namespace

// The GNU assembler (a test tool only) encodes the same lines to the same
// words. Lines it refuses (forms it calls unpredictable) are left out, and
// must be few.
TEST(FullAssembler, AgreesWithTheGnuAssemblerOnGeneratedLines) {
  const std::string as = OnPath("arm-none-eabi-as"), objcopy = OnPath("arm-none-eabi-objcopy");
  if (as.empty() || objcopy.empty()) GTEST_SKIP() << "arm-none-eabi-as is not installed (binutils-arm-none-eabi)";
  std::mt19937 rng(2222);
  std::vector<std::string> texts;
  std::vector<std::uint32_t> ours;
  // Draws until 20000 lines have passed the filters below, so the number of lines does not depend
  // on how many random words are usable.
  while (texts.size() < 20000) {
    const std::uint32_t word = static_cast<std::uint32_t>(rng());
    const std::string text = Full(word, 0);
    // Branch labels need symbols; the whole-word names and the decimal
    // immediate pairs are the listing's own.
    if (text == "???" || text == "RET" || text == "---" || text == "NOP" || LaterArchitecture(text) ||
        text.find("loc_") != std::string::npos)
      continue;
    // It refuses most uses of R15 as unpredictable, and it scales the offsets
    // of coprocessor 9 by two, for an instruction of later architectures.
    if (text.find("R15") != std::string::npos || text.find("APSR_NZCV,") != std::string::npos ||
        ((text.starts_with("LDC") || text.starts_with("STC")) && text.find(" P9,") != std::string::npos))
      continue;
    // The same address 0 the text was decoded at.
    const armasm::TAssembly a = armasm::AssembleFull(text, "00000000");
    if (a.Code.empty() || (text.starts_with("MSR") && std::count(text.begin(), text.end(), '#') == 2)) continue;
    // texts and ours grow together, so one index names a line and the word we gave it.
    texts.push_back(text);
    ours.push_back(WordOf(a.Code));
  }
  TempDir dir;
  // Assembles the chosen texts in one go, adds the indices of those with an error to refused, and
  // returns whether the tool succeeded. The indices refer to texts, not to positions in the source
  // file.
  auto run = [&](const std::vector<std::size_t>& lines, std::set<std::size_t>& refused) {
    std::ofstream s(dir.File("x.s"));
    s << ".syntax unified\n.arm\n";
    for (std::size_t i : lines) s << GnuSpelling(texts[i]) << "\n";
    // Closed before the tool starts, so that everything buffered is in the file it reads.
    s.close();
    const ProcessResult r = RunProcess({as, "-march=armv5te", "-mfpu=softvfp", "-o", dir.File("x.o"), dir.File("x.s")});
    std::istringstream err(r.Err);
    for (std::string line; std::getline(err, line);) {
      const std::size_t colon = line.find(".s:");
      // Warnings are ignored. The heading "x.s: Assembler messages:" also contains ".s:" but has
      // no number after it, and std::stoul would throw on it.
      if (colon == std::string::npos || line.find("Error") == std::string::npos) continue;
      const std::size_t number = std::stoul(line.substr(colon + 3));
      if (number >= 3 && number - 3 < lines.size()) refused.insert(lines[number - 3]);
    }
    return r.Status == 0;
  };
  std::vector<std::size_t> lines(texts.size());
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = i;
  std::set<std::size_t> refused;
  // One error is enough to leave no object file, so the rest is assembled again without the
  // refused lines. This second run has to succeed. From then on lines has gaps, and position k in
  // the output belongs to texts[lines[k]].
  if (!run(lines, refused)) {
    std::vector<std::size_t> kept;
    for (std::size_t i : lines)
      if (!refused.count(i)) kept.push_back(i);
    lines = kept;
    std::set<std::size_t> again;
    ASSERT_TRUE(run(lines, again)) << again.size() << " more refused";
  }
  // Fewer than 400 of the 20000. More would mean that the comparison below skips too much.
  EXPECT_LT(refused.size(), texts.size() / 50);
  ASSERT_EQ(RunProcess({objcopy, "-O", "binary", "-j", ".text", dir.File("x.o"), dir.File("x.bin")}).Status, 0);
  std::ifstream bin(dir.File("x.bin"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(bin)), {});
  // One word for each line and nothing between them. Otherwise every word after the extra or
  // missing one would be compared with the wrong text.
  ASSERT_EQ(bytes.size(), 4 * lines.size());
  int differ = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Read as unsigned bytes; a plain char of 0x80 or more could be negative and spread its sign
    // over the word.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * k);
    const std::uint32_t gnu = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
    // Every difference is counted, but only the first 20 are reported; each of those fails the
    // test.
    if (gnu != ours[lines[k]] && ++differ <= 20)
      ADD_FAILURE() << texts[lines[k]] << ": ours " << ByteCode(ours[lines[k]]) << ", GNU " << ByteCode(gnu);
  }
  std::printf("GNU assembler: %zu lines, %zu refused by it, %d differ\n", texts.size(), refused.size(), differ);
}
