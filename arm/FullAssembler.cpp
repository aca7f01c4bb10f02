// The full assembler: the ARMv4 to ARMv5TE instruction set, written as the full
// listing writes it (registers R0-R15, hexadecimal immediates, decimal shift
// amounts, "loc_" labels), with the usual alternatives (SP, LR, PC, 0x, SWI,
// the stack names of the block transfers). A line assembles only when every
// part of it is encoded; the word is then read back by the full decoder, and
// only a word that reads as the same instruction again is given out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arm/Assembler.h"
#include "arm/AssemblerText.h"
#include "arm/WordDecoder.h"
#include "base/TextConv.h"

namespace armasm {
namespace {

using namespace detail;
using Word = std::optional<uint32_t>;

// ---- the text ----

// "P15" and "C7" of the coprocessor instructions.
std::optional<unsigned> Numbered(std::string_view s, char letter) {
  if (s.size() < 2 || s.size() > 3 || s[0] != letter) return std::nullopt;
  unsigned n = 0;
  for (char c : s.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (s.size() == 3 && s[1] == '0') return std::nullopt;
  return n <= 15 ? std::optional<unsigned>(n) : std::nullopt;
}

// The 8-bit value rotated right by an even amount that gives v, with the
// smallest rotation (the standard one), as bits 11-0.
std::optional<uint32_t> RotatedImmediate(uint32_t v) {
  for (uint32_t rot = 0; rot < 16; ++rot) {
    const uint32_t back = rot == 0 ? v : (v << (2 * rot) | v >> (32 - 2 * rot));
    if (back <= 0xFF) return rot << 8 | back;
  }
  return std::nullopt;
}

// "LSL #2", "ASR R3", "RRX" as bits 11-4 of a register operand.
Word Shift(std::string_view s, bool registerShiftAllowed) {
  if (s == "RRX") return 3u << 5;
  const std::size_t space = s.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  static constexpr std::string_view kNames[] = {"LSL", "LSR", "ASR", "ROR"};
  uint32_t type = 4;
  for (uint32_t t = 0; t < 4; ++t)
    if (s.substr(0, space) == kNames[t]) type = t;
  if (s.substr(0, space) == "ASL") type = 0;
  if (type == 4) return std::nullopt;
  const std::string_view amount = Strip(s.substr(space + 1));
  if (const auto rs = Reg(amount)) {
    if (!registerShiftAllowed) return std::nullopt;
    return *rs << 8 | type << 5 | 1u << 4;
  }
  if (!amount.starts_with('#')) return std::nullopt;
  const auto n = Number(amount, /*decimal=*/true);
  if (!n || n->Negative) return std::nullopt;
  const uint32_t a = n->Magnitude;
  // LSL 0-31; LSR and ASR 1-32 (32 is written as 0); ROR 1-31.
  if (type == 0 && a <= 31) return a << 7;
  if ((type == 1 || type == 2) && a >= 1 && a <= 32) return (a & 31) << 7 | type << 5;
  if (type == 3 && a >= 1 && a <= 31) return a << 7 | type << 5;
  return std::nullopt;
}

// ---- the mnemonic ----

enum class K {
  Dp,
  Mul,
  Mla,
  MulLong,
  SmlaXY,
  SmulXY,
  SmlalXY,
  Q,
  Clz,
  Swp,
  Mrs,
  Msr,
  Bx,
  Blx,
  Branch,
  Svc,
  Bkpt,
  Single,
  Extra,
  Pair,
  Block,
  Push,
  Pop,
  Pld,
  Cdp,
  McrMrc,
  Mcrr,
  LdcStc,
  Word,  // a whole word without operands
};

enum : unsigned { kS = 1, kCond = 2, kMode = 4, kL = 8, kCompare = 16, kMove = 32, kT = 64 };

struct TEntry {
  std::string_view Name;
  K Kind;
  uint32_t Bits;  // the fixed bits, condition field clear
  unsigned Flags;
};

constexpr TEntry kEntries[] = {
    {"AND", K::Dp, 0x0u << 21, kS | kCond},
    {"EOR", K::Dp, 0x1u << 21, kS | kCond},
    {"SUB", K::Dp, 0x2u << 21, kS | kCond},
    {"RSB", K::Dp, 0x3u << 21, kS | kCond},
    {"ADD", K::Dp, 0x4u << 21, kS | kCond},
    {"ADC", K::Dp, 0x5u << 21, kS | kCond},
    {"SBC", K::Dp, 0x6u << 21, kS | kCond},
    {"RSC", K::Dp, 0x7u << 21, kS | kCond},
    {"TST", K::Dp, 0x8u << 21 | 1u << 20, kCond | kCompare},
    {"TEQ", K::Dp, 0x9u << 21 | 1u << 20, kCond | kCompare},
    {"CMP", K::Dp, 0xAu << 21 | 1u << 20, kCond | kCompare},
    {"CMN", K::Dp, 0xBu << 21 | 1u << 20, kCond | kCompare},
    {"ORR", K::Dp, 0xCu << 21, kS | kCond},
    {"MOV", K::Dp, 0xDu << 21, kS | kCond | kMove},
    {"BIC", K::Dp, 0xEu << 21, kS | kCond},
    {"MVN", K::Dp, 0xFu << 21, kS | kCond | kMove},
    {"MUL", K::Mul, 0x00000090, kS | kCond},
    {"MLA", K::Mla, 0x00200090, kS | kCond},
    {"UMULL", K::MulLong, 0x00800090, kS | kCond},
    {"UMLAL", K::MulLong, 0x00A00090, kS | kCond},
    {"SMULL", K::MulLong, 0x00C00090, kS | kCond},
    {"SMLAL", K::MulLong, 0x00E00090, kS | kCond},
    {"SMLABB", K::SmlaXY, 0x01000080, kCond},
    {"SMLATB", K::SmlaXY, 0x010000A0, kCond},
    {"SMLABT", K::SmlaXY, 0x010000C0, kCond},
    {"SMLATT", K::SmlaXY, 0x010000E0, kCond},
    {"SMLAWB", K::SmlaXY, 0x01200080, kCond},
    {"SMLAWT", K::SmlaXY, 0x012000C0, kCond},
    {"SMULWB", K::SmulXY, 0x012000A0, kCond},
    {"SMULWT", K::SmulXY, 0x012000E0, kCond},
    {"SMLALBB", K::SmlalXY, 0x01400080, kCond},
    {"SMLALTB", K::SmlalXY, 0x014000A0, kCond},
    {"SMLALBT", K::SmlalXY, 0x014000C0, kCond},
    {"SMLALTT", K::SmlalXY, 0x014000E0, kCond},
    {"SMULBB", K::SmulXY, 0x01600080, kCond},
    {"SMULTB", K::SmulXY, 0x016000A0, kCond},
    {"SMULBT", K::SmulXY, 0x016000C0, kCond},
    {"SMULTT", K::SmulXY, 0x016000E0, kCond},
    {"QADD", K::Q, 0x01000050, kCond},
    {"QSUB", K::Q, 0x01200050, kCond},
    {"QDADD", K::Q, 0x01400050, kCond},
    {"QDSUB", K::Q, 0x01600050, kCond},
    {"CLZ", K::Clz, 0x016F0F10, kCond},
    {"SWP", K::Swp, 0x01000090, kCond},
    {"SWPB", K::Swp, 0x01400090, kCond},
    {"MRS", K::Mrs, 0x010F0000, kCond},
    {"MSR", K::Msr, 0x0120F000, kCond},
    {"BX", K::Bx, 0x012FFF10, kCond},
    {"BLX", K::Blx, 0x012FFF30, kCond},
    {"B", K::Branch, 0x0A000000, kCond},
    {"BL", K::Branch, 0x0B000000, kCond},
    {"SVC", K::Svc, 0x0F000000, kCond},
    {"SWI", K::Svc, 0x0F000000, kCond},
    {"BKPT", K::Bkpt, 0xE1200070, 0},
    {"LDR", K::Single, 0x04100000, kCond},
    {"STR", K::Single, 0x04000000, kCond},
    {"LDRB", K::Single, 0x04500000, kCond},
    {"STRB", K::Single, 0x04400000, kCond},
    {"LDRT", K::Single, 0x04300000, kCond | kT},
    {"STRT", K::Single, 0x04200000, kCond | kT},
    {"LDRBT", K::Single, 0x04700000, kCond | kT},
    {"STRBT", K::Single, 0x04600000, kCond | kT},
    {"LDRH", K::Extra, 0x001000B0, kCond},
    {"STRH", K::Extra, 0x000000B0, kCond},
    {"LDRSB", K::Extra, 0x001000D0, kCond},
    {"LDRSH", K::Extra, 0x001000F0, kCond},
    {"LDRD", K::Pair, 0x000000D0, kCond},
    {"STRD", K::Pair, 0x000000F0, kCond},
    {"LDM", K::Block, 0x08100000, kCond | kMode},
    {"STM", K::Block, 0x08000000, kCond | kMode},
    {"PUSH", K::Push, 0, kCond},
    {"POP", K::Pop, 0, kCond},
    {"PLD", K::Pld, 0xF550F000, 0},
    {"CDP", K::Cdp, 0x0E000000, kCond},
    {"CDP2", K::Cdp, 0xFE000000, 0},
    {"MCR", K::McrMrc, 0x0E000010, kCond},
    {"MRC", K::McrMrc, 0x0E100010, kCond},
    {"MCR2", K::McrMrc, 0xFE000010, 0},
    {"MRC2", K::McrMrc, 0xFE100010, 0},
    {"MCRR", K::Mcrr, 0x0C400000, kCond},
    {"MRRC", K::Mcrr, 0x0C500000, kCond},
    {"MCRR2", K::Mcrr, 0xFC400000, 0},
    {"MRRC2", K::Mcrr, 0xFC500000, 0},
    {"LDC", K::LdcStc, 0x0C100000, kCond | kL},
    {"STC", K::LdcStc, 0x0C000000, kCond | kL},
    {"LDC2", K::LdcStc, 0xFC100000, kL},
    {"STC2", K::LdcStc, 0xFC000000, kL},
    {"NOP", K::Word, 0xE1A00000, 0},
    {"RET", K::Word, 0xE1A0F00E, 0},
    {"---", K::Word, 0x00000000, 0},
};

struct TSuffix {
  uint32_t Cond = 0xE;
  bool S = false;
  bool L = false;
  uint32_t Mode = 1;  // P and U of a block transfer: IA
};

// What follows the name: the block mode, S, L and the condition, in that order.
std::optional<TSuffix> Suffix(std::string_view rest, unsigned flags, bool load) {
  TSuffix sfx;
  if (flags & kMode) {
    // P and U: DA 00, IA 01, DB 10, IB 11; the stack names depend on the direction.
    struct ModeName {
      std::string_view Name;
      uint32_t Load, Store;
    };
    static constexpr ModeName kModes[] = {{"IA", 1, 1}, {"IB", 3, 3}, {"DA", 0, 0}, {"DB", 2, 2},
                                          {"FD", 1, 2}, {"ED", 3, 0}, {"FA", 0, 3}, {"EA", 2, 1}};
    for (const ModeName& m : kModes)
      if (rest.starts_with(m.Name)) {
        sfx.Mode = load ? m.Load : m.Store;
        rest.remove_prefix(2);
        break;
      }
  }
  if ((flags & kS) && rest.starts_with('S')) {
    sfx.S = true;
    rest.remove_prefix(1);
  }
  if ((flags & kL) && rest.starts_with('L') && (rest.size() == 1 || Condition(rest.substr(1)))) {
    sfx.L = true;
    rest.remove_prefix(1);
  }
  if (rest.empty()) return sfx;
  if (!(flags & kCond)) return std::nullopt;
  const auto c = Condition(rest);
  if (!c) return std::nullopt;
  sfx.Cond = *c;
  return sfx;
}

// ---- the operand forms ----

struct TContext {
  const TItems& Ops;
  TSuffix Sfx;
  std::string_view RowAddress;
  const TNameLookup& Names;
  std::string_view Text, Typed;  // the line in capitals and as typed, of one length
  uint32_t Cond() const { return Sfx.Cond << 28; }
};

std::optional<unsigned> RegAt(const TItems& ops, std::size_t i) { return Reg(ops[i]); }

// The second operand of data processing, from item i on: bits 25 and 11-0.
Word ShifterOperand(const TItems& ops, std::size_t i) {
  if (ops.Count == i + 1 && !Reg(ops[i])) {
    const auto n = Number(ops[i]);
    if (!n) return std::nullopt;
    const uint32_t value = n->Negative ? 0u - n->Magnitude : n->Magnitude;
    const auto imm = RotatedImmediate(value);
    if (!imm) return std::nullopt;
    return 1u << 25 | *imm;
  }
  const auto rm = RegAt(ops, i);
  if (!rm) return std::nullopt;
  if (ops.Count == i + 1) return *rm;
  if (ops.Count != i + 2) return std::nullopt;
  const auto shift = Shift(ops[i + 1], true);
  if (!shift) return std::nullopt;
  return *shift | *rm;
}

Word DataProcessing(const TContext& c, const TEntry& e) {
  const TItems& ops = c.Ops;
  uint32_t w = c.Cond() | e.Bits | (c.Sfx.S ? 1u << 20 : 0);
  std::size_t next = 0;
  if (!(e.Flags & kCompare)) {
    const auto rd = RegAt(ops, next++);
    if (!rd) return std::nullopt;
    w |= *rd << 12;
  }
  if (!(e.Flags & kMove)) {
    const auto rn = RegAt(ops, next++);
    if (!rn) return std::nullopt;
    w |= *rn << 16;
  }
  // ADD R0, R1 is refused: its reading (R0 + R1, or R1 + 0) is not certain.
  if (ops.Count <= next) return std::nullopt;
  const Word op2 = ShifterOperand(ops, next);
  if (!op2) return std::nullopt;
  return w | *op2;
}

// Registers at items 0..n-1, exactly n operands.
template <std::size_t N>
bool Regs(const TItems& ops, std::array<unsigned, N>& r) {
  if (ops.Count != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    const auto v = RegAt(ops, i);
    if (!v) return false;
    r[i] = *v;
  }
  return true;
}

Word Multiply(const TContext& c, const TEntry& e) {
  const uint32_t w = c.Cond() | e.Bits | (c.Sfx.S ? 1u << 20 : 0);
  switch (e.Kind) {
    case K::Mul: {  // MUL Rd, Rm, Rs
      std::array<unsigned, 3> r{};
      if (!Regs(c.Ops, r)) return std::nullopt;
      return w | r[0] << 16 | r[2] << 8 | r[1];
    }
    case K::Mla: {  // MLA Rd, Rm, Rs, Rn
      std::array<unsigned, 4> r{};
      if (!Regs(c.Ops, r)) return std::nullopt;
      return w | r[0] << 16 | r[3] << 12 | r[2] << 8 | r[1];
    }
    case K::MulLong:    // UMULL RdLo, RdHi, Rm, Rs
    case K::SmlalXY: {  // SMLALxy RdLo, RdHi, Rm, Rs
      std::array<unsigned, 4> r{};
      if (!Regs(c.Ops, r)) return std::nullopt;
      return w | r[1] << 16 | r[0] << 12 | r[3] << 8 | r[2];
    }
    case K::SmlaXY: {  // SMLAxy, SMLAWy Rd, Rm, Rs, Rn
      std::array<unsigned, 4> r{};
      if (!Regs(c.Ops, r)) return std::nullopt;
      return w | r[0] << 16 | r[3] << 12 | r[2] << 8 | r[1];
    }
    case K::SmulXY: {  // SMULxy, SMULWy Rd, Rm, Rs
      std::array<unsigned, 3> r{};
      if (!Regs(c.Ops, r)) return std::nullopt;
      return w | r[0] << 16 | r[2] << 8 | r[1];
    }
    case K::Q: {  // QADD Rd, Rm, Rn
      std::array<unsigned, 3> r{};
      if (!Regs(c.Ops, r)) return std::nullopt;
      return w | r[2] << 16 | r[0] << 12 | r[1];
    }
    case K::Clz: {
      std::array<unsigned, 2> r{};
      if (!Regs(c.Ops, r)) return std::nullopt;
      return w | r[0] << 12 | r[1];
    }
    default:
      return std::nullopt;
  }
}

uint32_t AddressBits(const TTransfer& t) {
  return (t.Pre ? 1u << 24 : 0) | (t.Up ? 1u << 23 : 0) | (t.WriteBack ? 1u << 21 : 0) | t.Rn << 16;
}

// LDR, STR, LDRB, STRB and their T forms, PLD (no Rd).
Word SingleTransfer(const TContext& c, const TEntry& e, bool hasRd) {
  const TItems& ops = c.Ops;
  uint32_t w = c.Cond() | e.Bits;
  std::size_t at = 0;
  if (hasRd) {
    const auto rd = RegAt(ops, 0);
    if (!rd) return std::nullopt;
    w |= *rd << 12;
    at = 1;
  }
  auto t = Address(ops, at);
  if (!t) return std::nullopt;
  if (e.Flags & kT) {  // post-indexed only; [Rn] is [Rn], #0
    if (t->WriteBack || (t->Pre && !t->Bare)) return std::nullopt;
    t->Pre = false;
  }
  if (!hasRd && (!t->Pre || t->WriteBack)) return std::nullopt;
  w |= AddressBits(*t);
  if (t->RegisterOffset) {
    uint32_t shift = 0;
    if (!t->ShiftText.empty()) {
      const Word s = Shift(t->ShiftText, false);
      if (!s) return std::nullopt;
      shift = *s;
    }
    return w | 1u << 25 | shift | t->Rm;
  }
  if (t->Imm > 0xFFF) return std::nullopt;
  return w | t->Imm;
}

// LDRH, STRH, LDRSB, LDRSH; LDRD and STRD with their register pair.
Word ExtraTransfer(const TContext& c, const TEntry& e, bool pair) {
  const TItems& ops = c.Ops;
  const auto rd = RegAt(ops, 0);
  if (!rd) return std::nullopt;
  std::size_t at = 1;
  if (pair) {
    // The pair is a register and the next one (an even first one is the
    // rule; the decoder reads odd ones too).
    const auto second = RegAt(ops, 1);
    if (!second || *second != ((*rd + 1) & 15)) return std::nullopt;
    at = 2;
  }
  const auto t = Address(ops, at);
  if (!t || !t->ShiftText.empty()) return std::nullopt;
  // Post-indexed with write-back is another instruction.
  if (!t->Pre && t->WriteBack) return std::nullopt;
  const uint32_t w = c.Cond() | e.Bits | *rd << 12 | AddressBits(*t);
  if (t->RegisterOffset) return w | t->Rm;
  if (t->Imm > 0xFF) return std::nullopt;
  return w | 1u << 22 | (t->Imm & 0xF0) << 4 | (t->Imm & 0xF);
}

Word BlockTransfer(const TContext& c, const TEntry& e) {
  const TItems& ops = c.Ops;
  if (ops.Count != 2) return std::nullopt;
  std::string_view base = ops[0];
  const bool writeBack = base.ends_with('!');
  if (writeBack) base = Strip(base.substr(0, base.size() - 1));
  const auto rn = Reg(base);
  std::string_view list = ops[1];
  const bool user = list.ends_with('^');
  if (user) list = Strip(list.substr(0, list.size() - 1));
  const auto mask = RegisterList(list);
  if (!rn || !mask || *mask == 0) return std::nullopt;
  return c.Cond() | e.Bits | c.Sfx.Mode << 23 | (user ? 1u << 22 : 0) | (writeBack ? 1u << 21 : 0) | *rn << 16 | *mask;
}

// PUSH and POP: several registers by STMDB/LDMIA R13!, one by STR/LDR with
// write-back, as the decoder names them.
Word PushPop(const TContext& c, bool push) {
  if (c.Ops.Count != 1) return std::nullopt;
  const auto mask = RegisterList(c.Ops[0]);
  if (!mask || *mask == 0) return std::nullopt;
  if ((*mask & (*mask - 1)) == 0) {
    unsigned r = 0;
    while (!(*mask >> r & 1u)) ++r;
    return c.Cond() | (push ? 0x052D0004u : 0x049D0004u) | r << 12;
  }
  return c.Cond() | (push ? 0x092D0000u : 0x08BD0000u) | *mask;
}

// The distance of a branch target from the row address + 8, in bytes.
std::optional<std::int64_t> BranchDistance(std::string_view target, const TContext& c) {
  const auto t = TargetAddress(target, c.Text, c.Typed, c.Names);
  if (!t) return std::nullopt;
  return static_cast<std::int32_t>(*t - RowAddress(c.RowAddress) - 8u);
}

Word Branch(const TContext& c, const TEntry& e) {
  if (c.Ops.Count != 1) return std::nullopt;
  const auto d = BranchDistance(c.Ops[0], c);
  if (!d || *d % 4 != 0 || *d < -(std::int64_t{1} << 25) || *d >= (std::int64_t{1} << 25)) return std::nullopt;
  return c.Cond() | e.Bits | (static_cast<uint32_t>(*d / 4) & 0xFFFFFF);
}

Word Blx(const TContext& c, const TEntry& e) {
  if (c.Ops.Count != 1) return std::nullopt;
  if (const auto rm = RegAt(c.Ops, 0)) return c.Cond() | e.Bits | *rm;
  // To Thumb code: halfword targets, unconditional.
  if (c.Sfx.Cond != 0xE) return std::nullopt;
  const auto d = BranchDistance(c.Ops[0], c);
  if (!d || *d % 2 != 0 || *d < -(std::int64_t{1} << 25) || *d >= (std::int64_t{1} << 25)) return std::nullopt;
  const auto field = static_cast<uint32_t>(*d >> 2) & 0xFFFFFF;
  return 0xFA000000u | (*d & 2 ? 1u << 24 : 0) | field;
}

// CPSR_FC, SPSR_F, APSR_NZCVQ: bit 22 and the field mask of MSR.
Word StatusFields(std::string_view s) {
  if (s == "APSR_NZCVQ") return 8u << 16;
  if (s == "APSR_G") return 4u << 16;
  if (s == "APSR_NZCVQG") return 12u << 16;
  uint32_t w = 0;
  if (s.starts_with("SPSR"))
    w = 1u << 22;
  else if (!s.starts_with("CPSR"))
    return std::nullopt;
  s.remove_prefix(4);
  // A bare name is refused: the listing writes it for no field at all, other
  // assemblers read it as the control and flags fields.
  if (!s.starts_with('_') || s.size() == 1) return std::nullopt;
  uint32_t mask = 0;
  for (char f : s.substr(1)) {
    const uint32_t bit = f == 'C' ? 1 : f == 'X' ? 2 : f == 'S' ? 4 : f == 'F' ? 8 : 0;
    if (bit == 0 || (mask & bit)) return std::nullopt;
    mask |= bit;
  }
  return w | mask << 16;
}

Word StatusRegister(const TContext& c, const TEntry& e) {
  const TItems& ops = c.Ops;
  if (e.Kind == K::Mrs) {
    if (ops.Count != 2) return std::nullopt;
    const auto rd = RegAt(ops, 0);
    const std::string_view psr = ops[1];
    if (!rd || (psr != "APSR" && psr != "CPSR" && psr != "SPSR")) return std::nullopt;
    return c.Cond() | e.Bits | (psr == "SPSR" ? 1u << 22 : 0) | *rd << 12;
  }
  if (ops.Count == 3) {
    // "#35, #30": the byte and the rotation in decimal, as the decoder writes
    // an immediate whose rotation is not the standard one.
    const Word fields = StatusFields(ops[0]);
    const auto imm = Number(ops[1], true), rot = Number(ops[2], true);
    if (!fields || !imm || !rot || !ops[1].starts_with('#') || !ops[2].starts_with('#') || imm->Negative ||
        rot->Negative || imm->Magnitude > 0xFF || rot->Magnitude > 30 || rot->Magnitude % 2 != 0)
      return std::nullopt;
    return c.Cond() | e.Bits | 1u << 25 | *fields | rot->Magnitude / 2 << 8 | imm->Magnitude;
  }
  if (ops.Count != 2) return std::nullopt;
  const Word fields = StatusFields(ops[0]);
  if (!fields) return std::nullopt;
  if (const auto rm = RegAt(ops, 1)) return c.Cond() | e.Bits | *fields | *rm;
  const auto n = Number(ops[1]);
  if (!n) return std::nullopt;
  const auto imm = RotatedImmediate(n->Negative ? 0u - n->Magnitude : n->Magnitude);
  if (!imm) return std::nullopt;
  return c.Cond() | e.Bits | 1u << 25 | *fields | *imm;
}

Word Coprocessor(const TContext& c, const TEntry& e) {
  const TItems& ops = c.Ops;
  const uint32_t cond = (e.Bits >> 28) == 0xF ? 0 : c.Cond();
  const auto cp = Numbered(ops[0], 'P');
  if (!cp) return std::nullopt;
  const uint32_t w = cond | e.Bits | *cp << 8;
  switch (e.Kind) {
    case K::Cdp: {  // CDP Pn, #opc1, CRd, CRn, CRm{, #opc2}
      if (ops.Count != 5 && ops.Count != 6) return std::nullopt;
      const auto opc1 = Field(ops[1], 15), crd = Numbered(ops[2], 'C'), crn = Numbered(ops[3], 'C'),
                 crm = Numbered(ops[4], 'C');
      const auto opc2 = ops.Count == 6 ? Field(ops[5], 7) : std::optional<uint32_t>(0);
      if (!opc1 || !crd || !crn || !crm || !opc2) return std::nullopt;
      return w | *opc1 << 20 | *crn << 16 | *crd << 12 | *opc2 << 5 | *crm;
    }
    case K::McrMrc: {  // MCR Pn, #opc1, Rd, CRn, CRm{, #opc2}
      if (ops.Count != 5 && ops.Count != 6) return std::nullopt;
      const auto opc1 = Field(ops[1], 7), crn = Numbered(ops[3], 'C'), crm = Numbered(ops[4], 'C');
      // MRC to R15 sets the flags.
      const bool flags = ops[2] == "APSR_NZCV" && (e.Bits >> 20 & 1);
      const auto rd = flags ? std::optional<unsigned>(15) : RegAt(ops, 2);
      const auto opc2 = ops.Count == 6 ? Field(ops[5], 7) : std::optional<uint32_t>(0);
      if (!opc1 || !rd || !crn || !crm || !opc2) return std::nullopt;
      return w | *opc1 << 21 | *crn << 16 | *rd << 12 | *opc2 << 5 | *crm;
    }
    case K::Mcrr: {  // MCRR Pn, #opc, Rd, Rn, CRm
      if (ops.Count != 5) return std::nullopt;
      const auto opc = Field(ops[1], 15), crm = Numbered(ops[4], 'C');
      const auto rd = RegAt(ops, 2), rn = RegAt(ops, 3);
      if (!opc || !rd || !rn || !crm) return std::nullopt;
      return w | *rn << 16 | *rd << 12 | *opc << 4 | *crm;
    }
    case K::LdcStc: {  // LDC Pn, CRd, [Rn, #off]{!} / [Rn], #off / [Rn], {option}
      if (ops.Count < 3) return std::nullopt;
      const auto crd = Numbered(ops[1], 'C');
      if (!crd) return std::nullopt;
      uint32_t bits = w | (c.Sfx.L ? 1u << 22 : 0) | *crd << 12;
      const std::string_view option = ops[3];
      if (ops.Count == 4 && option.starts_with('{') && option.ends_with('}')) {
        const auto a = Bracketed(ops[2]);
        const auto rn = a ? Reg(a->Inner) : std::nullopt;
        const auto value = Field(Strip(option.substr(1, option.size() - 2)), 0xFF);
        if (!rn || a->WriteBack || !value) return std::nullopt;
        return bits | 1u << 23 | *rn << 16 | *value;
      }
      const auto t = Address(c.Ops, 2);
      if (!t || t->RegisterOffset || t->Imm % 4 != 0 || t->Imm > 0x3FC) return std::nullopt;
      bits |= AddressBits(*t) | t->Imm / 4;
      if (!t->Pre) bits |= 1u << 21;  // post-indexed always writes back
      return bits;
    }
    default:
      return std::nullopt;
  }
}

Word Encode(const TContext& c, const TEntry& e) {
  const TItems& ops = c.Ops;
  switch (e.Kind) {
    case K::Dp:
      return DataProcessing(c, e);
    case K::Mul:
    case K::Mla:
    case K::MulLong:
    case K::SmlaXY:
    case K::SmulXY:
    case K::SmlalXY:
    case K::Q:
    case K::Clz:
      return Multiply(c, e);
    case K::Swp: {  // SWP Rd, Rm, [Rn]
      if (ops.Count != 3) return std::nullopt;
      const auto rd = RegAt(ops, 0), rm = RegAt(ops, 1);
      const auto a = Bracketed(ops[2]);
      const auto rn = a && !a->WriteBack ? Reg(a->Inner) : std::nullopt;
      if (!rd || !rm || !rn) return std::nullopt;
      return c.Cond() | e.Bits | *rn << 16 | *rd << 12 | *rm;
    }
    case K::Mrs:
    case K::Msr:
      return StatusRegister(c, e);
    case K::Bx: {
      if (ops.Count != 1) return std::nullopt;
      const auto rm = RegAt(ops, 0);
      if (!rm) return std::nullopt;
      return c.Cond() | e.Bits | *rm;
    }
    case K::Blx:
      return Blx(c, e);
    case K::Branch:
      return Branch(c, e);
    case K::Svc: {
      if (ops.Count != 1) return std::nullopt;
      const auto imm = Field(ops[0], 0xFFFFFF);
      if (!imm) return std::nullopt;
      return c.Cond() | e.Bits | *imm;
    }
    case K::Bkpt: {
      const auto imm = ops.Count == 1 ? Field(ops[0], 0xFFFF) : std::nullopt;
      if (!imm) return std::nullopt;
      return e.Bits | (*imm & 0xFFF0) << 4 | (*imm & 0xF);
    }
    case K::Single:
      return SingleTransfer(c, e, true);
    case K::Pld:
      return SingleTransfer(c, e, false);
    case K::Extra:
      return ExtraTransfer(c, e, false);
    case K::Pair:
      return ExtraTransfer(c, e, true);
    case K::Block:
      return BlockTransfer(c, e);
    case K::Push:
    case K::Pop:
      return PushPop(c, e.Kind == K::Push);
    case K::Cdp:
    case K::McrMrc:
    case K::Mcrr:
    case K::LdcStc:
      return Coprocessor(c, e);
    case K::Word:
      if (ops.Count != 0) return std::nullopt;
      return e.Bits;
  }
  return std::nullopt;
}

// The decoder's reading of a word, without annotations.
std::string Reading(uint32_t word, std::uint64_t address) {
  thread_local const auto decoder = disasm::MakeFullDecoder(nullptr);
  char out[disasm::kMaxRowText];
  return std::string(out, decoder->Decode(word, address, out).Length);
}

Word AssembleWord(std::string_view text, std::string_view typed, std::string_view rowAddress,
                  const TNameLookup& names) {
  std::size_t space = 0;
  while (space < text.size() && !IsBlank(text[space])) ++space;
  const std::string_view mnemonic = text.substr(0, space);
  const TItems ops = Split(text.substr(space));
  if (!ops.Ok) return std::nullopt;
  // The longest name that the rest of the mnemonic fits.
  const TEntry* best = nullptr;
  TSuffix sfx;
  for (const TEntry& e : kEntries) {
    if (mnemonic.empty() || mnemonic[0] != e.Name[0]) continue;
    if (!mnemonic.starts_with(e.Name) || (best && best->Name.size() >= e.Name.size())) continue;
    const auto s = Suffix(mnemonic.substr(e.Name.size()), e.Flags, (e.Bits >> 20 & 1) != 0);
    if (!s) continue;
    best = &e;
    sfx = *s;
  }
  if (!best) return std::nullopt;
  return Encode(TContext{ops, sfx, rowAddress, names, text, typed}, *best);
}

}  // namespace

TAssembly AssembleFull(std::string_view line, std::string_view rowAddress, const TNameLookup& names) {
  const auto data = [](std::string_view text) -> std::optional<std::string> {
    if (const auto value = DataValue(text, "DCD")) return FileOrder(*value, 4);
    return std::nullopt;
  };
  const auto encode = [&](std::string_view text, std::string_view typed,
                          const TNameLookup& known) -> std::optional<std::string> {
    if (const Word word = AssembleWord(text, typed, rowAddress, known)) return FileOrder(*word, 4);
    return std::nullopt;
  };
  const auto read = [&](const std::string& code) {
    // Only a branch reads the row address, and it has read it already.
    const bool addressed = conv::IsHexDigits(rowAddress) && rowAddress.size() <= 16;
    const std::vector<std::uint8_t> b = CodeBytes(code);
    const uint32_t word = b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return Reading(word, addressed ? conv::HexToUInt64(rowAddress) : 0);
  };
  return Checked(line, names, data, encode, read);
}

std::string_view InstructionText(std::string_view rowText) { return rowText.substr(0, rowText.find(" ; ")); }

TAssembly Assemble(std::string_view line, std::string_view rowAddress, TInstructionSet set, const TNameLookup& names) {
  if (set == TInstructionSet::Full) return AssembleFull(line, rowAddress, names);
  if (set == TInstructionSet::Thumb || set == TInstructionSet::Thumb2)
    return AssembleThumb(line, rowAddress,
                         set == TInstructionSet::Thumb ? disasm::TThumbSet::Thumb : disasm::TThumbSet::Thumb2, names);
  TAssembly result;
  result.Code = AssembleLine(line, rowAddress);
  if (result.Code.empty()) result.Message = kMsgInvalidInstruction;
  return result;
}

}  // namespace armasm
