// The classic decoder: three whole words and a fixed table of instruction
// forms, each written by one emitter from its operands. A word is looked up by
// its top 12 bits, and the shift digit (bits 7-4) where a form tests it; its
// operands are the word's fields.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "arm/DisasmDetail.h"
#include "arm/WordDecoder.h"
#include "base/TextConv.h"

namespace disasm {
namespace {

enum class Fmt : std::uint8_t { RegImm, RegReg, Operand, Shift, Branch };

// The word's fields: registers Rn, Rd, Rs, Rm; the low byte; the halfword
// offset (bits 11-8 and 3-0).
enum class Piece : std::uint8_t { None, N, D, S, M, Lo, Hw };

enum : std::uint8_t { kBracketed = 1, kRegister = 2, kKeepZero = 4 };

struct Form {
  char top[3];       // bits 31-24, as hex digits
  char op;           // bits 23-20; 0: not tested
  char sh;           // bits 7-4; 0: not tested
  char mnemonic[8];  // padded, so the word path copies it whole
  Fmt fmt;
  Piece a = Piece::None, b = Piece::None, c = Piece::None;
  std::uint8_t flags = 0;
  std::string_view shift = {};
};

constexpr Form kForms[] = {
    {"E1", 'D', 'F', "LDRSH ", Fmt::Operand, Piece::D, Piece::N, Piece::Hw, kBracketed},
    {"E1", 'D', 'D', "LDRSB ", Fmt::Operand, Piece::D, Piece::N, Piece::Hw, kBracketed},
    {"E0", '0', '0', "AND   ", Fmt::Operand, Piece::D, Piece::N, Piece::M, kRegister},
    {"E0", '0', '9', "MUL   ", Fmt::Operand, Piece::N, Piece::M, Piece::S, kRegister},
    {"E3", 'A', 0, "MOV   ", Fmt::RegImm, Piece::D, Piece::Lo},
    {"03", 'A', 0, "MOVEQ ", Fmt::RegImm, Piece::D, Piece::Lo},
    {"13", 'A', 0, "MOVNE ", Fmt::RegImm, Piece::D, Piece::Lo},
    {"A3", 'A', 0, "MOVGE ", Fmt::RegImm, Piece::D, Piece::Lo},
    {"83", 'A', 0, "MOVHI ", Fmt::RegImm, Piece::D, Piece::Lo},
    {"E1", 'A', 0, "MOV   ", Fmt::RegReg, Piece::D, Piece::M},
    {"01", 'A', 0, "MOVEQ ", Fmt::RegReg, Piece::D, Piece::M},
    {"11", 'A', 0, "MOVNE ", Fmt::RegReg, Piece::D, Piece::M},
    {"E3", '5', 0, "CMP   ", Fmt::RegImm, Piece::N, Piece::Lo},
    {"03", '5', 0, "CMPEQ ", Fmt::RegImm, Piece::N, Piece::Lo},
    {"E1", '5', 0, "CMP   ", Fmt::RegReg, Piece::N, Piece::M},
    {"E5", '9', 0, "LDR   ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo, kBracketed},
    {"E5", 'D', 0, "LDRB  ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo, kBracketed},
    {"E5", '8', 0, "STR   ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo, kBracketed},
    {"E5", 'C', 0, "STRB  ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo, kBracketed},
    {"E7", 'C', 0, "STRB  ", Fmt::Operand, Piece::D, Piece::N, Piece::M, kBracketed | kRegister},
    {"E1", 'C', 0, "STRH  ", Fmt::Operand, Piece::D, Piece::N, Piece::Hw, kBracketed},
    {"15", '8', 0, "STRNE  ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo, kBracketed},
    {"05", '8', 0, "STREQ  ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo, kBracketed},
    {"E3", '8', 0, "ORR   ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo},
    {"E3", '9', 0, "ORRS  ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo},
    {"E1", '9', 0, "ORRS  ", Fmt::Shift, Piece::D, Piece::N, Piece::M, 0, ", LSL #8"},
    {"E1", 'B', 0, "MOVS  ", Fmt::Shift, Piece::D, Piece::M, Piece::None, 0, "ASR #31"},
    {"E0", '8', 0, "ADD   ", Fmt::Operand, Piece::D, Piece::N, Piece::M, kRegister},
    {"E2", '8', 0, "ADD   ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo},
    {"E0", '4', 0, "SUB   ", Fmt::Operand, Piece::D, Piece::N, Piece::M, kRegister},
    {"E2", '4', 0, "SUB   ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo},
    {"E2", '1', 0, "ANDS  ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo},
    {"E2", '0', 0, "AND   ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo},
    {"42", '6', 0, "RSBMI ", Fmt::Operand, Piece::D, Piece::N, Piece::Lo, kKeepZero},
    {"C0", '6', 0, "RSBGT ", Fmt::Operand, Piece::D, Piece::N, Piece::M, kRegister},
    // Branches and calls: the top byte alone.
    {"EB", 0, 0, "BL    ", Fmt::Branch},
    {"0B", 0, 0, "BLEQ  ", Fmt::Branch},
    {"EA", 0, 0, "B     ", Fmt::Branch},
    {"0A", 0, 0, "BEQ   ", Fmt::Branch},
    {"1A", 0, 0, "BNE   ", Fmt::Branch},
    {"AA", 0, 0, "BGE   ", Fmt::Branch},
    {"8A", 0, 0, "BHI   ", Fmt::Branch},
    {"BA", 0, 0, "BLT   ", Fmt::Branch},
    {"3A", 0, 0, "BCC   ", Fmt::Branch},
    {"2A", 0, 0, "BCS   ", Fmt::Branch},
    {"5A", 0, 0, "BPL   ", Fmt::Branch},
    {"4A", 0, 0, "BMI   ", Fmt::Branch},
    {"9A", 0, 0, "BLS   ", Fmt::Branch},
    {"CA", 0, 0, "BGT   ", Fmt::Branch},
    {"DA", 0, 0, "BLE   ", Fmt::Branch},
};
constexpr int kFormCount = static_cast<int>(std::size(kForms));

constexpr std::size_t MnemonicLength(const Form& f) { return std::char_traits<char>::length(f.mnemonic); }

// The word path writes register operands from one digit and immediates from
// the two digits of the low byte or the halfword offset, as the table has them.
constexpr bool FormsFitTheWordPath() {
  auto reg = [](Piece p) { return p == Piece::N || p == Piece::D || p == Piece::S || p == Piece::M; };
  for (const Form& f : kForms) {
    const std::size_t len = MnemonicLength(f);
    if (len != 6 && len != 7) return false;
    switch (f.fmt) {
      case Fmt::RegImm:
        if (!reg(f.a) || f.b != Piece::Lo) return false;
        break;
      case Fmt::RegReg:
        if (!reg(f.a) || !reg(f.b)) return false;
        break;
      case Fmt::Operand:
        if (!reg(f.a) || !reg(f.b)) return false;
        if ((f.flags & kRegister) ? !reg(f.c) : (f.c != Piece::Lo && f.c != Piece::Hw)) return false;
        break;
      case Fmt::Shift:
        if (!reg(f.a) || !reg(f.b) || (f.c != Piece::None && !reg(f.c)) || f.shift.size() > 16) return false;
        break;
      case Fmt::Branch:
        break;
    }
  }
  return true;
}
static_assert(FormsFitTheWordPath());
static_assert(kFormCount == 50);
static_assert(kFormCount < 0x80, "form numbers share a byte with the group mark");

// The whole words, tested before any form.
struct WholeWord {
  std::uint32_t word;
  std::string_view result;
};
constexpr WholeWord kWholeWords[] = {
    {0xE1A0F00Eu, "RET"},
    {0x90909090u, "NOP"},
    {0x00000000u, "---"},
};

constexpr std::string_view kNoMatch = "???";

constexpr int Nibble(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

constexpr bool FormMatchesKey(const Form& f, unsigned key) {
  const unsigned top = static_cast<unsigned>(Nibble(f.top[0]) << 4 | Nibble(f.top[1]));
  if ((key >> 4) != top) return false;
  return !f.op || static_cast<unsigned>(Nibble(f.op)) == (key & 0xF);
}

// The word path's lookup: by bits 31-20, the number of the first form that
// matches plus one (0: none), or kGroup | g when the answer depends on the
// shift digit, then kByShift[g][shift digit] holds it.
constexpr std::uint8_t kGroup = 0x80;
constexpr int kMaxGroups = 4;
struct Lookup {
  std::array<std::uint8_t, 4096> byTop{};
  std::array<std::array<std::uint8_t, 16>, kMaxGroups> byShift{};
};

constexpr Lookup kLookup = [] {
  Lookup t{};
  int groups = 0;
  for (unsigned key = 0; key < 4096; ++key) {
    // The forms of these bits 31-20, in table order.
    int candidates[kFormCount] = {};
    int count = 0;
    for (int i = 0; i < kFormCount; ++i)
      if (FormMatchesKey(kForms[i], key)) candidates[count++] = i;
    std::array<std::uint8_t, 16> found{};
    bool same = true;
    for (unsigned sh = 0; sh < 16; ++sh) {
      for (int k = 0; k < count; ++k) {
        const Form& f = kForms[candidates[k]];
        if (!f.sh || static_cast<unsigned>(Nibble(f.sh)) == sh) {
          found[sh] = static_cast<std::uint8_t>(candidates[k] + 1);
          break;
        }
      }
      if (found[sh] != found[0]) same = false;
    }
    if (same) {
      t.byTop[key] = found[0];
    } else {
      if (groups == kMaxGroups) throw "too many shift-digit groups";
      t.byShift[groups] = found;
      t.byTop[key] = static_cast<std::uint8_t>(kGroup | groups++);
    }
  }
  return t;
}();

std::size_t PutWhole(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

// A form's operands.
struct Operands {
  std::uint32_t reg[3] = {};
  bool hasThirdReg = false;  // the shift form's third register
  std::uint32_t imm = 0;     // the register-immediate form's value
  detail::TThird third;      // the operand form's third operand
  char digits[2] = {};       // immediate digits that third.imm may point at
  std::uint32_t target = 0;  // the branch target
};

// The one emitter of every form: mnemonic, then the operands by its writer.
std::size_t Emit(const Form& f, const Operands& o, char* out) {
  char* p = out;
  std::memcpy(p, f.mnemonic, 8);
  p += MnemonicLength(f);
  switch (f.fmt) {
    case Fmt::RegImm:
      p = detail::PutRegImm(p, o.reg[0], o.imm);
      break;
    case Fmt::RegReg:
      p = detail::PutRegReg(p, o.reg[0], o.reg[1]);
      break;
    case Fmt::Operand:
      p = detail::PutRegRegOperand(p, o.reg[0], o.reg[1], o.third, f.flags & kBracketed);
      break;
    case Fmt::Shift:
      p = detail::PutRegRegShift(p, o.reg[0], o.reg[1], o.hasThirdReg ? &o.reg[2] : nullptr, f.shift);
      break;
    case Fmt::Branch:
      p = detail::PutBranchLabel(p, o.target);
      break;
  }
  return static_cast<std::size_t>(p - out);
}

// An immediate of two digits as the operand form writes it: dropped when
// "00" unless the form keeps zero.
void SetImmDigits(const Form& f, Operands& o) {
  if (o.digits[0] != '0' || o.digits[1] != '0' || (f.flags & kKeepZero))
    o.third = {detail::TThird::Imm, 0, std::string_view(o.digits, 2)};
}

// The operands from the word's fields.
void WordOperands(const Form& f, std::uint32_t word, std::uint64_t address, Operands& o) {
  auto reg = [word](Piece k) -> std::uint32_t {
    switch (k) {
      case Piece::N:
        return (word >> 16) & 0xF;
      case Piece::D:
        return (word >> 12) & 0xF;
      case Piece::S:
        return (word >> 8) & 0xF;
      default:
        return word & 0xF;  // Piece::M
    }
  };
  o.reg[0] = reg(f.a);
  o.reg[1] = reg(f.b);
  switch (f.fmt) {
    case Fmt::RegImm:
      o.imm = word & 0xFF;
      break;
    case Fmt::RegReg:
      break;
    case Fmt::Operand:
      if (f.flags & kRegister) {
        o.third = {detail::TThird::Reg, reg(f.c), {}};
      } else {
        const unsigned v = f.c == Piece::Lo ? (word & 0xFF) : (((word >> 4) & 0xF0) | (word & 0xF));
        std::memcpy(o.digits, conv::kHexPairs.data() + 2 * v, 2);
        SetImmDigits(f, o);
      }
      break;
    case Fmt::Shift:
      o.hasThirdReg = f.c != Piece::None;
      if (o.hasThirdReg) o.reg[2] = reg(f.c);
      break;
    case Fmt::Branch:
      o.target = detail::BranchTarget(address, word);
      break;
  }
}

// The form of a word, or nullptr; whole words are found by the caller.
const Form* FormOfWord(std::uint32_t word) {
  std::uint8_t hit = kLookup.byTop[word >> 20];
  if (hit & kGroup) hit = kLookup.byShift[hit & ~kGroup][(word >> 4) & 0xF];
  return hit ? &kForms[hit - 1] : nullptr;
}

std::size_t DecodeWordTo(std::uint32_t word, std::uint64_t address, char* out, const Form*& found) {
  for (const WholeWord& w : kWholeWords)
    if (word == w.word) return PutWhole(out, w.result);
  const Form* f = FormOfWord(word);
  if (!f) return PutWhole(out, kNoMatch);
  found = f;
  Operands o;
  WordOperands(*f, word, address, o);
  return Emit(*f, o, out);
}

}  // namespace

namespace detail {

TDecoded DecodeClassic(std::uint32_t word, std::uint64_t address, char* out) {
  TDecoded d;
  const Form* f = nullptr;
  d.Length = DecodeWordTo(word, address, out, f);
  if (f && f->fmt == Fmt::Branch) {
    d.HasTarget = true;
    d.Target = BranchTarget(address, word);
  }
  return d;
}

}  // namespace detail

}  // namespace disasm
