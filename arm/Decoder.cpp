// The classic decoder: three whole words and a fixed table of instruction
// forms, each written by one emitter from its operands.
// - A code word (the word entry, the listing's path) is looked up by its top
//   12 bits, and the shift digit where a form tests it, and its operands are
//   the word's fields.
// - A byte-code text of 8 uppercase hex digits is that word. Any other text
//   is matched against the same forms character by character, exactly and
//   case-sensitively, and its operands are the digit texts cut out of it,
//   parsed as the formatters parse them.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "arm/Disasm.h"
#include "arm/DisasmDetail.h"
#include "arm/WordDecoder.h"
#include "base/TextConv.h"

namespace disasm {
namespace {

enum class Fmt : std::uint8_t { RegImm, RegReg, Operand, Shift, Branch };

// Pieces of the byte-code text, by the positions they are cut from.
enum class Piece : std::uint8_t { None, N, D, S, M, Lo, Hw };

enum : std::uint8_t { kBracketed = 1, kRegister = 2, kKeepZero = 4 };

struct Form {
  char top[3];       // positions 7, 8
  char op;           // position 5; 0: not tested
  char sh;           // position 1; 0: not tested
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
  std::string_view text;
  std::uint32_t word;
  std::string_view result;
};
constexpr WholeWord kWholeWords[] = {
    {"0EF0A0E1", 0xE1A0F00Eu, "RET"},
    {"90909090", 0x90909090u, "NOP"},
    {"00000000", 0x00000000u, "---"},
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

// A form's operands, from a word or from a text.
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

// The operands from the word's fields. address: read by branches only.
template <class Address>
void WordOperands(const Form& f, std::uint32_t word, Address address, Operands& o) {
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
      o.target = detail::BranchTarget(address(), word);
      break;
  }
}

// The operands from the digit texts cut out of text (at least 8 characters),
// parsed in the order the formatters parse them.
void TextOperands(const Form& f, std::string_view text, std::string_view offsetText, Operands& o) {
  auto piece = [&](Piece k) -> std::string_view {
    switch (k) {
      case Piece::N:
        return text.substr(5, 1);
      case Piece::D:
        return text.substr(2, 1);
      case Piece::S:
        return text.substr(3, 1);
      case Piece::M:
        return text.substr(1, 1);
      case Piece::Lo:
        return text.substr(0, 2);
      case Piece::Hw:
      case Piece::None:
        break;
    }
    o.digits[0] = text[3];
    o.digits[1] = text[1];
    return std::string_view(o.digits, 2);
  };
  if (f.fmt == Fmt::Branch) {
    const std::uint64_t offset = conv::HexToUInt64(offsetText);
    const char bf[6] = {text[4], text[5], text[2], text[3], text[0], text[1]};
    o.target = detail::BranchTarget(offset, static_cast<std::uint32_t>(conv::HexToUInt64(std::string_view(bf, 6))));
    return;
  }
  o.reg[0] = detail::DigitValue(piece(f.a));
  if (f.fmt == Fmt::RegImm) {
    o.imm = detail::DigitValue(piece(f.b));
    return;
  }
  o.reg[1] = detail::DigitValue(piece(f.b));
  if (f.fmt == Fmt::Operand) {
    if (f.flags & kRegister) {
      o.third = {detail::TThird::Reg, detail::DigitValue(piece(f.c)), {}};
    } else {
      const std::string_view digits = piece(f.c);
      if (digits != "00" || (f.flags & kKeepZero)) o.third = {detail::TThird::Imm, 0, digits};
    }
  } else if (f.fmt == Fmt::Shift) {
    o.hasThirdReg = f.c != Piece::None;
    if (o.hasThirdReg) o.reg[2] = detail::DigitValue(piece(f.c));
  }
}

// The form of a word, or nullptr; whole words are found by the caller.
const Form* FormOfWord(std::uint32_t word) {
  std::uint8_t hit = kLookup.byTop[word >> 20];
  if (hit & kGroup) hit = kLookup.byShift[hit & ~kGroup][(word >> 4) & 0xF];
  return hit ? &kForms[hit - 1] : nullptr;
}

template <class Address>
std::size_t DecodeWordTo(std::uint32_t word, Address address, char* out, const Form** found = nullptr) {
  for (const WholeWord& w : kWholeWords)
    if (word == w.word) return PutWhole(out, w.result);
  const Form* f = FormOfWord(word);
  if (!f) return PutWhole(out, kNoMatch);
  if (found) *found = f;
  Operands o;
  WordOperands(*f, word, address, o);
  return Emit(*f, o, out);
}

// The word of 8 uppercase hex digits in file order, or false for any other
// text. Eight characters at once: each byte must be 0-9 or A-F.
inline bool UpperHexWord(const char* text, std::uint32_t& word) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    std::uint64_t x;
    std::memcpy(&x, text, 8);
    if (x & kHigh) return false;
    // Per byte (all below 0x80, so no carries between bytes): the high bit of
    // x + (0x80 - k) is set when the byte is at least k.
    const std::uint64_t ge0 = x + kOnes * (0x80 - '0');
    const std::uint64_t gt9 = x + kOnes * (0x80 - '9' - 1);
    const std::uint64_t geA = x + kOnes * (0x80 - 'A');
    const std::uint64_t gtF = x + kOnes * (0x80 - 'F' - 1);
    const std::uint64_t letter = geA & ~gtF & kHigh;
    const std::uint64_t valid = (ge0 & ~gt9 & kHigh) | letter;
    if (valid != kHigh) return false;
    const std::uint64_t nib = (x & kOnes * 0x0F) + (letter >> 7) * 9;
    // Byte 2k becomes digit 2k (high) and digit 2k+1 (low): the file's byte k.
    const std::uint64_t t = (nib << 4) | (nib >> 8);
    word = static_cast<std::uint32_t>((t & 0xFF) | ((t >> 8) & 0xFF00) | ((t >> 16) & 0xFF0000) |
                                      ((t >> 24) & 0xFF000000));
    return true;
  } else {
    std::uint32_t w = 0;
    for (int k = 0; k < 8; ++k) {
      const char c = text[k];
      if (c >= 'a') return false;  // lowercase is no digit of the word
      const int v = conv::HexValue(c);
      if (v < 0) return false;
      w |= static_cast<std::uint32_t>(v) << (k & 1 ? 4 * (k - 1) : 4 * (k + 1));
    }
    word = w;
    return true;
  }
}

}  // namespace

namespace detail {

std::size_t DisassembleTextTo(std::string_view byteCode, std::string_view offsetText, char* out) {
  // Shorter texts have no pieces to cut; the listing never passes one.
  if (byteCode.size() < 8) return PutWhole(out, kNoMatch);
  for (const WholeWord& w : kWholeWords)
    if (byteCode == w.text) return PutWhole(out, w.result);
  for (const Form& f : kForms) {
    if (byteCode[6] != f.top[0] || byteCode[7] != f.top[1]) continue;
    if (f.op && byteCode[4] != f.op) continue;
    if (f.sh && byteCode[0] != f.sh) continue;
    Operands o;
    TextOperands(f, byteCode, offsetText, o);
    return Emit(f, o, out);
  }
  return PutWhole(out, kNoMatch);
}

}  // namespace detail

std::size_t DisassembleWordTo(std::string_view byteCode, std::string_view offsetText, char* out) {
  std::uint32_t word;
  if (byteCode.size() != 8 || !UpperHexWord(byteCode.data(), word))
    return detail::DisassembleTextTo(byteCode, offsetText, out);
  return DecodeWordTo(
      word, [offsetText] { return conv::HexToUInt64(offsetText); }, out);
}

std::string DisassembleWord(std::string_view byteCode, std::string_view offsetText) {
  char buf[kMaxDisasmText];
  return std::string(buf, DisassembleWordTo(byteCode, offsetText, buf));
}

namespace detail {

TDecoded DecodeClassic(std::uint32_t word, std::uint64_t address, char* out) {
  TDecoded d;
  const Form* f = nullptr;
  d.Length = DecodeWordTo(
      word, [address] { return address; }, out, &f);
  if (f && f->fmt == Fmt::Branch) {
    d.HasTarget = true;
    d.Target = BranchTarget(address, word);
  }
  return d;
}

}  // namespace detail

}  // namespace disasm
