// The Thumb assembler: the 16-bit forms of ARMv4T and ARMv5TE, the BL and BLX
// pairs, and with Thumb-2 the 32-bit B, B<cond> and BL, written as the Thumb
// listing writes them (unified syntax: ADDS, MOVS). Before Thumb-2 the older
// syntax is read too where it is certain: there the 16-bit data processing
// forms always set the flags, so MOV R0, #1 is MOVS R0, #1; but MOV R0, R1
// names the high registers' MOV as well, and is refused. With Thumb-2 a name
// without S means an instruction that keeps the flags, which no 16-bit form
// of them is outside IT, and is refused. A code is given out only when the Thumb decoder reads it as the
// same instruction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arm/Assembler.h"
#include "arm/AssemblerText.h"
#include "arm/ThumbDecoder.h"
#include "base/TextConv.h"

namespace armasm {
namespace thumb {
namespace {

using namespace detail;
using disasm::TThumbSet;

// One halfword, or a pair of them (First is the one at the lower address).
struct TCode {
  uint32_t First = 0;
  bool Pair = false;
  uint32_t Second = 0;
};
using Code = std::optional<TCode>;

Code Half(uint32_t h) { return TCode{h, false, 0}; }
Code Pair(uint32_t first, uint32_t second) { return TCode{first, true, second}; }

struct TLine {
  std::string_view Name;  // without S, condition and width
  bool S = false;
  bool Wide = false, Narrow = false;
  uint32_t Cond = 14;
  TItems Ops;
  TThumbSet Set = TThumbSet::Thumb;
  std::string_view RowAddress, Text, Typed;
  const TNameLookup* Names = nullptr;
};

constexpr bool Low(unsigned r) { return r < 8; }

// The 16-bit data processing forms set the flags: spelt with S, or before
// Thumb-2 also without.
bool FlagsSpelt(const TLine& l) { return l.S || l.Set == TThumbSet::Thumb; }

std::optional<unsigned> RegAt(const TLine& l, std::size_t i) { return Reg(l.Ops[i]); }
std::optional<unsigned> LowAt(const TLine& l, std::size_t i) {
  const auto r = RegAt(l, i);
  return r && Low(*r) ? r : std::nullopt;
}
// An immediate operand "#n" at item i.
std::optional<uint32_t> ImmAt(const TLine& l, std::size_t i, uint32_t max) {
  if (!l.Ops[i].starts_with('#')) return std::nullopt;
  return Field(l.Ops[i], max);
}
// An immediate of at most max that is a multiple of scale, as its field.
std::optional<uint32_t> ScaledAt(const TLine& l, std::size_t i, uint32_t max, uint32_t scale) {
  const auto v = ImmAt(l, i, max);
  if (!v || *v % scale != 0) return std::nullopt;
  return *v / scale;
}

// The register-to-register operations of format 010000: Rdn, Rm.
enum : uint32_t { kAnd, kEor, kLsl, kLsr, kAsr, kAdc, kSbc, kRor, kTst, kNeg, kCmp, kCmn, kOrr, kMul, kBic, kMvn };

Code Alu(uint32_t op, unsigned rdn, unsigned rm) {
  if (!Low(rdn) || !Low(rm)) return std::nullopt;
  return Half(0x4000 | op << 6 | rm << 3 | rdn);
}

// AND, EOR, ADC, SBC, ORR, BIC, MVN, ROR and the register shifts: Rd, Rm, or
// Rd, Rd, Rm (either order for the commutative ones).
Code AluForm(const TLine& l, uint32_t op, bool commutative) {
  if (!FlagsSpelt(l)) return std::nullopt;
  const auto rd = RegAt(l, 0), a = RegAt(l, 1), b = RegAt(l, 2);
  if (l.Ops.Count == 2 && rd && a) return Alu(op, *rd, *a);
  if (l.Ops.Count != 3 || !rd || !a || !b) return std::nullopt;
  if (*rd == *a) return Alu(op, *rd, *b);
  if (commutative && *rd == *b) return Alu(op, *rd, *a);
  return std::nullopt;
}

// LSL, LSR, ASR Rd, Rm, #n (or Rd, #n): LSL 0-31, LSR and ASR 1-32 (32 as 0);
// with a register amount the ALU form.
Code Shift(const TLine& l, uint32_t type, uint32_t aluOp) {
  const std::size_t last = l.Ops.Count - 1;
  if (l.Ops.Count < 2 || !l.Ops[last].starts_with('#')) return AluForm(l, aluOp, false);
  if (!FlagsSpelt(l) || l.Ops.Count > 3) return std::nullopt;
  const auto rd = LowAt(l, 0), rm = LowAt(l, last - 1);
  const auto n = ImmAt(l, last, 32);
  if (!rd || !rm || !n) return std::nullopt;
  if (type == 0 ? *n > 31 : *n == 0) return std::nullopt;
  return Half(type << 11 | (*n & 31) << 6 | *rm << 3 | *rd);
}

Code Move(const TLine& l) {
  if (l.Ops.Count != 2) return std::nullopt;
  const auto rd = RegAt(l, 0);
  if (!rd) return std::nullopt;
  if (const auto imm = ImmAt(l, 1, 0xFF)) {
    if (!FlagsSpelt(l) || !Low(*rd)) return std::nullopt;
    return Half(0x2000 | *rd << 8 | *imm);
  }
  const auto rm = RegAt(l, 1);
  if (!rm) return std::nullopt;
  const bool low = Low(*rd) && Low(*rm);
  if (l.S) return low ? Half(*rm << 3 | *rd) : std::nullopt;  // LSLS #0
  // Before ARMv6 the high registers' form with two low ones is unpredictable
  // (the older syntax meant ADDS Rd, Rm, #0 by this line: not certain).
  if (low && l.Set == TThumbSet::Thumb) return std::nullopt;
  return Half(0x4600 | (*rd & 8) << 4 | *rm << 3 | (*rd & 7));
}

Code Compare(const TLine& l) {
  if (l.S || l.Ops.Count != 2) return std::nullopt;
  const auto rn = RegAt(l, 0);
  if (!rn) return std::nullopt;
  if (const auto imm = ImmAt(l, 1, 0xFF)) return Low(*rn) ? Half(0x2800 | *rn << 8 | *imm) : std::nullopt;
  const auto rm = RegAt(l, 1);
  if (!rm) return std::nullopt;
  if (Low(*rn) && Low(*rm)) return Alu(kCmp, *rn, *rm);
  if (*rn == 15 || *rm == 15) return std::nullopt;  // unpredictable
  return Half(0x4500 | (*rn & 8) << 4 | *rm << 3 | (*rn & 7));
}

// ADD Rdn, Rm of the high registers: no flags; before ARMv6 one of them high.
Code AddHigh(const TLine& l, unsigned rdn, unsigned rm) {
  if (l.S || (l.Set == TThumbSet::Thumb && Low(rdn) && Low(rm))) return std::nullopt;
  if (rdn == 15 && rm == 15) return std::nullopt;
  return Half(0x4400 | (rdn & 8) << 4 | rm << 3 | (rdn & 7));
}

// ADD and SUB: immediates of 3 and 8 bits, the SP and PC forms, registers.
Code AddSub(const TLine& l, bool add) {
  const std::size_t n = l.Ops.Count;
  if (n != 2 && n != 3) return std::nullopt;
  const auto rd = RegAt(l, 0), rn = n == 3 ? RegAt(l, 1) : rd;
  if (!rd || !rn) return std::nullopt;
  if (l.Ops[n - 1].starts_with('#')) {
    if (*rd == 13 && *rn == 13) {  // ADD SP, #n; SUB SP, #n
      const auto imm = ScaledAt(l, n - 1, 0x1FC, 4);
      if (l.S || !imm) return std::nullopt;
      return Half((add ? 0xB000 : 0xB080) | *imm);
    }
    if (n == 3 && add && (*rn == 13 || *rn == 15)) {  // ADD Rd, SP, #n; ADD Rd, PC, #n (ADR)
      const auto imm = ScaledAt(l, 2, 0x3FC, 4);
      if (l.S || !imm || !Low(*rd)) return std::nullopt;
      return Half((*rn == 13 ? 0xA800 : 0xA000) | *rd << 8 | *imm);
    }
    const auto imm = ImmAt(l, n - 1, 0xFF);
    if (!FlagsSpelt(l) || !imm || !Low(*rd) || !Low(*rn)) return std::nullopt;
    if (n == 3 && *imm <= 7) return Half((add ? 0x1C00 : 0x1E00) | *imm << 6 | *rn << 3 | *rd);
    if (*rd != *rn) return std::nullopt;
    return Half((add ? 0x3000 : 0x3800) | *rd << 8 | *imm);
  }
  const auto rm = RegAt(l, n - 1);
  if (!rm) return std::nullopt;
  const bool low = Low(*rd) && Low(*rn) && Low(*rm);
  // The three low registers' form sets the flags. Without S, ADD Rd, Rd, Rm
  // and ADD Rd, Rm, Rd name the high registers' form, which keeps them.
  const bool high = add && !l.S && (*rd == *rn || (n == 3 && *rd == *rm));
  if (low && FlagsSpelt(l) && !high) return Half((add ? 0x1800 : 0x1A00) | *rm << 6 | *rn << 3 | *rd);
  if (!add) return std::nullopt;
  if (*rd == *rn) return AddHigh(l, *rd, *rm);
  if (n == 3 && *rd == *rm) return AddHigh(l, *rd, *rn);
  return std::nullopt;
}

// NEG Rd, Rm; RSB Rd, Rm, #0.
Code Negate(const TLine& l) {
  if (!FlagsSpelt(l)) return std::nullopt;
  const auto rd = RegAt(l, 0), rm = RegAt(l, 1);
  if (!rd || !rm) return std::nullopt;
  if (l.Ops.Count == 3 ? ImmAt(l, 2, 0) != 0u : l.Ops.Count != 2) return std::nullopt;
  return Alu(kNeg, *rd, *rm);
}

// MUL Rd, Rm (Rd := Rd * Rm), as the decoder writes it MULS Rd, Rm, Rd, or
// Rd, Rd, Rm.
Code Multiply(const TLine& l) {
  if (!FlagsSpelt(l)) return std::nullopt;
  const auto rd = RegAt(l, 0), a = RegAt(l, 1), b = RegAt(l, 2);
  std::optional<unsigned> rm;
  if (l.Ops.Count == 2 && rd && a) rm = a;
  if (l.Ops.Count == 3 && rd && a && b) rm = *b == *rd ? a : *a == *rd ? b : std::nullopt;
  if (!rm) return std::nullopt;
  // Before ARMv6 a product into its own operand is unpredictable.
  if (l.Set == TThumbSet::Thumb && *rm == *rd) return std::nullopt;
  return Alu(kMul, *rd, *rm);
}

// Loads and stores: [Rn, #n], [Rn], [Rn, Rm], [SP, #n], [PC, #n].
struct TTransferForm {
  std::string_view Name;
  uint32_t Imm;       // the immediate form's bits, 0 for none
  uint32_t Scale;     // of the immediate
  uint32_t Register;  // the register offset form's bits
};
constexpr TTransferForm kTransfers[] = {
    {"STR", 0x6000, 4, 0x5000},  {"LDR", 0x6800, 4, 0x5800},  {"STRB", 0x7000, 1, 0x5400}, {"LDRB", 0x7800, 1, 0x5C00},
    {"STRH", 0x8000, 2, 0x5200}, {"LDRH", 0x8800, 2, 0x5A00}, {"LDRSB", 0, 1, 0x5600},     {"LDRSH", 0, 1, 0x5E00},
};

Code Transfer(const TLine& l, const TTransferForm& f) {
  if (l.S || l.Ops.Count != 2) return std::nullopt;
  const auto rd = LowAt(l, 0);
  const auto t = Address(l.Ops, 1);
  if (!rd || !t || !t->Pre || t->WriteBack || !t->Up || !t->ShiftText.empty()) return std::nullopt;
  if (t->RegisterOffset) {
    if (!Low(t->Rn) || !Low(t->Rm)) return std::nullopt;
    return Half(f.Register | t->Rm << 6 | t->Rn << 3 | *rd);
  }
  if (t->Imm % f.Scale != 0 || f.Imm == 0) return std::nullopt;
  const uint32_t field = t->Imm / f.Scale;
  const bool word = f.Scale == 4;
  if (word && (t->Rn == 13 || (t->Rn == 15 && f.Name == "LDR"))) {
    if (field > 0xFF) return std::nullopt;
    const uint32_t base = t->Rn == 15 ? 0x4800 : f.Imm == 0x6800 ? 0x9800 : 0x9000;
    return Half(base | *rd << 8 | field);
  }
  if (!Low(t->Rn) || field > 0x1F) return std::nullopt;
  return Half(f.Imm | field << 6 | t->Rn << 3 | *rd);
}

// PUSH {R0-R7, LR}, POP {R0-R7, PC}.
Code PushPop(const TLine& l, bool push) {
  if (l.S || l.Ops.Count != 1) return std::nullopt;
  const auto mask = RegisterList(l.Ops[0]);
  const uint32_t extra = push ? 1u << 14 : 1u << 15;
  if (!mask || *mask == 0 || (*mask & ~(0xFFu | extra)) != 0) return std::nullopt;
  return Half((push ? 0xB400 : 0xBC00) | (*mask & extra ? 0x100 : 0) | (*mask & 0xFF));
}

// STM Rn!, {list}; LDM Rn!, {list}, or LDM Rn, {list} with Rn in it.
Code Multiple(const TLine& l, bool load) {
  if (l.S || l.Ops.Count != 2) return std::nullopt;
  std::string_view base = l.Ops[0];
  const bool writeBack = base.ends_with('!');
  if (writeBack) base = Strip(base.substr(0, base.size() - 1));
  const auto rn = Reg(base);
  const auto mask = RegisterList(l.Ops[1]);
  if (!rn || !Low(*rn) || !mask || *mask == 0 || *mask > 0xFF) return std::nullopt;
  if (writeBack != !(load && (*mask >> *rn & 1))) return std::nullopt;
  return Half((load ? 0xC800 : 0xC000) | *rn << 8 | *mask);
}

// The distance of a branch target from the row's PC (its address + 4), or
// for BLX from that PC rounded down to a word.
std::optional<std::int64_t> Distance(const TLine& l, bool toArm) {
  if (l.S || l.Ops.Count != 1) return std::nullopt;
  const auto t = TargetAddress(l.Ops[0], l.Text, l.Typed, *l.Names);
  if (!t) return std::nullopt;
  uint32_t pc = RowAddress(l.RowAddress) + 4;
  if (toArm) pc &= ~3u;
  return static_cast<std::int32_t>(*t - pc);
}

// The 32-bit branches' offset fields: S, J1, J2, imm10 (or imm6 and the
// condition for B<cond>.W) and imm11.
Code LongBranch(std::int64_t d, uint32_t second) {
  const uint32_t v = static_cast<uint32_t>(d);
  const uint32_t s = v >> 24 & 1, i1 = v >> 23 & 1, i2 = v >> 22 & 1;
  const uint32_t j1 = (i1 ^ s) ^ 1, j2 = (i2 ^ s) ^ 1;
  return Pair(0xF000 | s << 10 | (v >> 12 & 0x3FF), second | j1 << 13 | j2 << 11 | (v >> 1 & 0x7FF));
}

bool InRange(std::int64_t d, int bits) { return d >= -(std::int64_t{1} << bits) && d < (std::int64_t{1} << bits); }

Code Branch(const TLine& l) {
  const auto d = Distance(l, false);
  if (!d || *d % 2 != 0) return std::nullopt;
  const bool thumb2 = l.Set == TThumbSet::Thumb2;
  if (l.Wide && !thumb2) return std::nullopt;
  if (l.Cond == 14) {
    if (!l.Wide && InRange(*d, 11)) return Half(0xE000 | (static_cast<uint32_t>(*d) >> 1 & 0x7FF));
    if (!thumb2 || l.Narrow || !InRange(*d, 24)) return std::nullopt;
    return LongBranch(*d, 0x9000);
  }
  if (!l.Wide && InRange(*d, 8)) return Half(0xD000 | l.Cond << 8 | (static_cast<uint32_t>(*d) >> 1 & 0xFF));
  if (!thumb2 || l.Narrow || !InRange(*d, 20)) return std::nullopt;
  const uint32_t v = static_cast<uint32_t>(*d);
  return Pair(0xF000 | (v >> 20 & 1) << 10 | l.Cond << 6 | (v >> 12 & 0x3F),
              0x8000 | (v >> 18 & 1) << 13 | (v >> 19 & 1) << 11 | (v >> 1 & 0x7FF));
}

// BL label; BLX label (to ARM code) and BLX Rm. Before Thumb-2 the pairs
// reach 4 MB either way.
Code Call(const TLine& l, bool exchange) {
  if (exchange && l.Ops.Count == 1) {
    if (const auto rm = RegAt(l, 0)) return *rm == 15 || l.S ? std::nullopt : Half(0x4780 | *rm << 3);
  }
  if (l.Narrow) return std::nullopt;
  const auto d = Distance(l, exchange);
  if (!d || *d % (exchange ? 4 : 2) != 0 || !InRange(*d, l.Set == TThumbSet::Thumb ? 22 : 24)) return std::nullopt;
  return LongBranch(*d, exchange ? 0xC000 : 0xD000);
}

Code Encode(const TLine& l) {
  const std::string_view m = l.Name;
  const std::size_t n = l.Ops.Count;
  if (l.Wide && m != "B") return std::nullopt;
  if (m == "B") return Branch(l);
  if (l.Cond != 14) return std::nullopt;
  if (m == "BL" || m == "BLX") return Call(l, m == "BLX");
  if (m == "BX") {
    const auto rm = n == 1 ? RegAt(l, 0) : std::nullopt;
    return rm && !l.S ? Half(0x4700 | *rm << 3) : std::nullopt;
  }
  if (m == "MOV") return Move(l);
  if (m == "CMP") return Compare(l);
  if (m == "ADD" || m == "SUB") return AddSub(l, m == "ADD");
  if (m == "ADR") {
    const auto rd = LowAt(l, 0);
    const auto imm = n == 2 ? ScaledAt(l, 1, 0x3FC, 4) : std::nullopt;
    return rd && imm && !l.S ? Half(0xA000 | *rd << 8 | *imm) : std::nullopt;
  }
  if (m == "LSL") return Shift(l, 0, kLsl);
  if (m == "LSR") return Shift(l, 1, kLsr);
  if (m == "ASR") return Shift(l, 2, kAsr);
  if (m == "ROR") return AluForm(l, kRor, false);
  if (m == "AND") return AluForm(l, kAnd, true);
  if (m == "EOR") return AluForm(l, kEor, true);
  if (m == "ADC") return AluForm(l, kAdc, true);
  if (m == "ORR") return AluForm(l, kOrr, true);
  if (m == "SBC") return AluForm(l, kSbc, false);
  if (m == "BIC") return AluForm(l, kBic, false);
  if (m == "MVN") return n == 2 ? AluForm(l, kMvn, false) : std::nullopt;
  if (m == "NEG" || m == "RSB") return Negate(l);
  if (m == "MUL") return Multiply(l);
  if (m == "TST" || m == "CMN") {
    const auto rn = RegAt(l, 0), rm = RegAt(l, 1);
    return rn && rm && n == 2 && !l.S ? Alu(m == "TST" ? kTst : kCmn, *rn, *rm) : std::nullopt;
  }
  for (const TTransferForm& f : kTransfers)
    if (m == f.Name) return Transfer(l, f);
  if (m == "PUSH" || m == "POP") return PushPop(l, m == "PUSH");
  if (m == "STM" || m == "STMIA" || m == "STMEA") return Multiple(l, false);
  if (m == "LDM" || m == "LDMIA" || m == "LDMFD") return Multiple(l, true);
  if (m == "SVC" || m == "SWI" || m == "BKPT") {
    const auto imm = n == 1 ? ImmAt(l, 0, 0xFF) : std::nullopt;
    return imm && !l.S ? Half((m == "BKPT" ? 0xBE00 : 0xDF00) | *imm) : std::nullopt;
  }
  if (m == "NOP") return n == 0 && !l.S ? Half(0x46C0) : std::nullopt;  // MOV R8, R8
  return std::nullopt;
}

// The names that take S: the data processing ones.
constexpr std::string_view kFlagNames[] = {"MOV", "ADD", "SUB", "LSL", "LSR", "ASR", "ROR", "AND", "EOR",
                                           "ADC", "ORR", "SBC", "BIC", "MVN", "NEG", "RSB", "MUL"};
// Every name Encode knows, whole.
constexpr std::string_view kNames[] = {
    "B",     "BL",    "BLX",  "BX",  "CMP", "CMN",   "TST",   "ADR", "STR",   "LDR",   "STRB", "LDRB", "STRH", "LDRH",
    "LDRSB", "LDRSH", "PUSH", "POP", "STM", "STMIA", "STMEA", "LDM", "LDMIA", "LDMFD", "SVC",  "SWI",  "BKPT", "NOP"};

Code AssembleCode(std::string_view text, std::string_view typed, std::string_view rowAddress, TThumbSet set,
                  const TNameLookup& names) {
  std::size_t space = 0;
  while (space < text.size() && !IsBlank(text[space])) ++space;
  TLine l;
  l.Ops = Split(text.substr(space));
  if (!l.Ops.Ok) return std::nullopt;
  l.Set = set;
  l.RowAddress = rowAddress;
  l.Text = text;
  l.Typed = typed;
  l.Names = &names;
  std::string_view m = text.substr(0, space);
  if (m.ends_with(".W") || m.ends_with(".N")) {
    (m.back() == 'W' ? l.Wide : l.Narrow) = true;
    m.remove_suffix(2);
  }
  bool known = false;
  for (std::string_view name : kNames) known = known || m == name;
  for (std::string_view name : kFlagNames) {
    if (m == name) known = true;
    if (!known && m.size() == name.size() + 1 && m.starts_with(name) && m.back() == 'S') {
      known = l.S = true;
      m.remove_suffix(1);
    }
  }
  // B<cond>: BLS is B and LS, BL alone the call.
  if (!known && m.size() > 1 && m[0] == 'B') {
    const auto cond = Condition(m.substr(1));
    if (!cond) return std::nullopt;
    l.Cond = *cond;
    m = "B";
    known = true;
  }
  if (!known) return std::nullopt;
  l.Name = m;
  return Encode(l);
}

std::string CodeText(const TCode& c) { return FileOrder(c.First, 2) + (c.Pair ? FileOrder(c.Second, 2) : ""); }

// The Thumb decoder's reading of a code, without annotations; "???" when it
// reads the bytes as an instruction of another length.
std::string Reading(const std::string& code, std::string_view rowAddress, TThumbSet set) {
  thread_local const auto thumb = disasm::MakeThumbDecoder(TThumbSet::Thumb, nullptr);
  thread_local const auto thumb2 = disasm::MakeThumbDecoder(TThumbSet::Thumb2, nullptr);
  const bool addressed = conv::IsHexDigits(rowAddress) && rowAddress.size() <= 16;
  const std::vector<std::uint8_t> bytes = CodeBytes(code);
  char out[disasm::kMaxRowText];
  std::size_t size = 0;
  const auto& decoder = set == TThumbSet::Thumb ? *thumb : *thumb2;
  const auto d = decoder.Decode(bytes.data(), bytes.size(), addressed ? conv::HexToUInt64(rowAddress) : 0, out, size);
  if (size != bytes.size()) return "???";
  return std::string(out, d.Length);
}

}  // namespace
}  // namespace thumb

TAssembly AssembleThumb(std::string_view line, std::string_view rowAddress, disasm::TThumbSet set,
                        const TNameLookup& names) {
  const auto data = [](std::string_view text) -> std::optional<std::string> {
    if (const auto h = detail::DataValue(text, "DCW"); h && *h <= 0xFFFF) return detail::FileOrder(*h, 2);
    if (const auto w = detail::DataValue(text, "DCD")) return detail::FileOrder(*w, 4);
    return std::nullopt;
  };
  const auto encode = [&](std::string_view text, std::string_view typed,
                          const TNameLookup& known) -> std::optional<std::string> {
    if (const auto code = thumb::AssembleCode(text, typed, rowAddress, set, known)) return thumb::CodeText(*code);
    return std::nullopt;
  };
  const auto read = [&](const std::string& code) { return thumb::Reading(code, rowAddress, set); };
  return detail::Checked(line, names, data, encode, read);
}

}  // namespace armasm
