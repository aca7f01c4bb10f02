// The listing's rows against Capstone's own reading of their bytes: ARM rows
// in Capstone's ARM mode, Thumb rows in its Thumb mode. The texts are compared
// as tokens, allowing the listing's spelling: R0-R15 for Capstone's register
// names, hexadecimal without its prefix and with leading zeros, CS/CC for
// HS/LO, a move with a shift for Capstone's LSL/LSR/ASR/ROR/RRX, ADD/SUB Rd,
// R15 for its ADR, an immediate's value for Capstone's "#imm, #rotation",
// decimal shift amounts in ARM rows, "[Rn]!" for "[Rn, #0]!", labels and
// names for its branch addresses, nothing of the annotation after " ; ", and
// "???" for an IT before Thumb-2 (machine 01C2), which has none.
#pragma once

#include <capstone/capstone.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "arm/ThumbDecoder.h"

namespace reference {

inline bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Tokens: words, "#" numbers (with their sign and digits as written), single
// punctuation characters.
inline std::vector<std::string> Tokens(const std::string& ops) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ops.size();) {
    const char c = ops[i];
    std::size_t j = i + 1;
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '#') {
      if (j < ops.size() && ops[j] == '-') ++j;
      while (j < ops.size() && IsWordChar(ops[j])) ++j;
    } else if (IsWordChar(c)) {
      while (j < ops.size() && IsWordChar(ops[j])) ++j;
    }
    out.push_back(ops.substr(i, j - i));
    i = j;
  }
  return out;
}

// A number's digits in lower case without a 0x prefix or leading zeros.
inline std::string Digits(std::string digits) {
  digits = Lower(digits);
  if (digits.rfind("0x", 0) == 0) digits.erase(0, 2);
  const std::size_t first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? (digits.empty() ? 0 : digits.size() - 1) : first);
  return digits;
}
// "#n" or "#-n" as hexadecimal digits; a word that is a number, its digits.
inline std::string Number(const std::string& token) {
  if (token.empty() || token[0] != '#') return token.rfind("0x", 0) == 0 ? Digits(token) : token;
  const bool negative = token.size() > 1 && token[1] == '-';
  return (negative ? "#-" : "#") + Digits(token.substr(negative ? 2 : 1));
}
// The value of Capstone's number: hexadecimal after 0x, else decimal.
inline bool CapstoneValue(const std::string& token, std::uint64_t& value) {
  if (token.size() < 2 || token[0] != '#' || !std::isdigit(static_cast<unsigned char>(token[1]))) return false;
  const std::string t = Lower(token.substr(1));
  value = t.rfind("0x", 0) == 0 ? std::stoull(t.substr(2), nullptr, 16) : std::stoull(t, nullptr, 10);
  return true;
}
inline std::string HexToken(std::uint64_t value) {
  static const char kHex[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "#" + digits;
}

struct TCanonical {
  std::string Mnemonic;
  std::vector<std::string> Operands;
  std::string Text() const {
    std::string s = Mnemonic;
    for (const auto& t : Operands) s += " " + t;
    return s;
  }
};

// Both spellings of the conditions CS and CC as the listing's.
inline std::string ConditionsAsListed(std::string mnemonic) {
  for (auto [from, to] : {std::pair{"hs", "cs"}, {"lo", "cc"}})
    for (std::size_t at; (at = mnemonic.find(from)) != std::string::npos;) mnemonic.replace(at, 2, to);
  return mnemonic;
}

inline std::string RegisterToken(const std::string& t) {
  static const char* const kAliases[][2] = {{"sb", "r9"},  {"sl", "r10"}, {"fp", "r11"}, {"ip", "r12"},
                                            {"sp", "r13"}, {"lr", "r14"}, {"pc", "r15"}};
  for (const auto& a : kAliases)
    if (t == a[0]) return a[1];
  return t;
}
inline bool IsShift(const std::string& t) { return t == "lsl" || t == "lsr" || t == "asr" || t == "ror"; }
inline bool IsRegister(const std::string& t) {
  return t.size() > 1 && t[0] == 'r' && std::isdigit(static_cast<unsigned char>(t[1]));
}

// The listing's text: the mnemonic, and the operands up to the annotation.
inline TCanonical Listed(const std::string& text) {
  std::string body = text.substr(0, text.find(" ; "));
  while (!body.empty() && body.back() == ' ') body.pop_back();
  if (body == "RET") body = "MOV R15, R14";
  if (body == "---") body = "ANDEQ R0, R0, R0";  // the zero word
  const std::size_t space = body.find(' ');
  TCanonical c;
  c.Mnemonic = ConditionsAsListed(Lower(body.substr(0, space)));
  if (space != std::string::npos) c.Operands = Tokens(body.substr(space));
  for (auto& t : c.Operands) {
    t = Lower(t);
    if (t.rfind("loc_", 0) == 0 || t.rfind("sub_", 0) == 0) t = "#" + t.substr(4);
    t = Number(t);
  }
  return c;
}

inline bool IsDataProcessing(const std::string& m) {
  static const char* const kOps[] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
                                     "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn"};
  for (const char* op : kOps)
    if (m.rfind(op, 0) == 0) return true;
  return false;
}

// Capstone's text in the listing's terms.
inline TCanonical Reference(const cs_insn& insn, bool arm) {
  TCanonical c;
  c.Mnemonic = ConditionsAsListed(insn.mnemonic);
  c.Operands = Tokens(insn.op_str);
  std::vector<std::string>& ops = c.Operands;
  for (auto& t : ops) t = RegisterToken(Lower(t));
  if (arm) {
    // A move by a shifted register is listed as MOV ..., LSL #n.
    for (const char* shift : {"lsl", "lsr", "asr", "ror", "rrx"}) {
      if (c.Mnemonic.rfind(shift, 0) != 0) continue;
      c.Mnemonic = "mov" + c.Mnemonic.substr(3);
      if (std::string(shift) == "rrx") {
        ops.insert(ops.end(), {",", "rrx"});
      } else if (ops.size() >= 5) {
        ops.insert(ops.end() - 1, shift);
      }
    }
    // ADR Rd, #n: the addition to or subtraction from R15 it is.
    if (c.Mnemonic.rfind("adr", 0) == 0 && ops.size() == 3) {
      const bool negative = ops[2].rfind("#-", 0) == 0;
      c.Mnemonic = (negative ? "sub" : "add") + c.Mnemonic.substr(3);
      if (negative) ops[2] = "#" + ops[2].substr(2);
      ops.insert(ops.begin() + 2, {"r15", ","});
    }
    // An immediate with a rotation other than its smallest one: "#imm, #rot"; the listing shows its value.
    std::uint64_t imm = 0, rot = 0;
    if (IsDataProcessing(c.Mnemonic) && ops.size() >= 3 && CapstoneValue(ops[ops.size() - 3], imm) &&
        ops[ops.size() - 2] == "," && CapstoneValue(ops.back(), rot) && imm < 256 && rot < 32) {
      const std::uint32_t v = static_cast<std::uint32_t>(imm), r = static_cast<std::uint32_t>(rot);
      ops.resize(ops.size() - 2);
      ops.back() = HexToken(r == 0 ? v : (v >> r | v << (32 - r)));
    }
    // "[Rn, #0]!": the listing leaves the zero offset out.
    for (std::size_t k = 0; k + 4 < ops.size(); ++k) {
      if (ops[k] == "[" && ops[k + 2] == "," && ops[k + 3] == "#0" && ops[k + 4] == "]" && k + 5 < ops.size() &&
          ops[k + 5] == "!")
        ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(k) + 2, ops.begin() + static_cast<std::ptrdiff_t>(k) + 4);
    }
  }
  for (auto& t : ops) t = Number(t);
  return c;
}

inline bool IsBranch(const std::string& mnemonic) {
  return mnemonic[0] == 'b' || mnemonic.rfind("cbz", 0) == 0 || mnemonic.rfind("cbnz", 0) == 0;
}

// Whether the listing's text says what Capstone says; why tells the two.
inline bool SameInstruction(const std::string& listed, const cs_insn& insn, bool arm, std::string& why) {
  const TCanonical ours = Listed(listed), theirs = Reference(insn, arm);
  bool same = ours.Mnemonic == theirs.Mnemonic && ours.Operands.size() == theirs.Operands.size();
  for (std::size_t k = 0; same && k < ours.Operands.size(); ++k) {
    const std::string &a = ours.Operands[k], &b = theirs.Operands[k];
    // A branch target the listing names (an export, a label) for Capstone's address.
    const bool named = IsBranch(ours.Mnemonic) && b[0] == '#' &&
                       (std::isalpha(static_cast<unsigned char>(a[0])) || a[0] == '_') && !IsRegister(a);
    // The ARM listing's shift amounts are decimal.
    bool decimalShift = false;
    if (arm && k > 0 && IsShift(ours.Operands[k - 1]) && a.size() > 1 && a[0] == '#') {
      const std::string digits = a.substr(1);
      decimalShift = digits.find_first_not_of("0123456789") == std::string::npos &&
                     HexToken(std::stoull(digits, nullptr, 10)) == b;
    }
    same = a == b || named || decimalShift;
  }
  if (!same) why = "listed \"" + listed + "\" as " + ours.Text() + ", Capstone: " + theirs.Text();
  return same;
}

// Capstone's readings of rows one after another. Thumb rows are read both on
// a state that never met an IT (each row alone) and in order (the conditions
// an IT gives the rows after it); a row agrees with either reading.
class TCapstone {
 public:
  TCapstone() {
    Open(CS_MODE_ARM, arm_, armInsn_);
    Open(CS_MODE_THUMB, alone_, aloneInsn_);
    Open(CS_MODE_THUMB, inOrder_, inOrderInsn_);
  }
  ~TCapstone() {
    Close(arm_, armInsn_);
    Close(alone_, aloneInsn_);
    Close(inOrder_, inOrderInsn_);
  }
  TCapstone(const TCapstone&) = delete;
  TCapstone& operator=(const TCapstone&) = delete;

  // The next Thumb row starts a run of its own (after ARM code or data).
  void ThumbRunStarts() {
    Close(inOrder_, inOrderInsn_);
    Open(CS_MODE_THUMB, inOrder_, inOrderInsn_);
  }

  // Checks one instruction row: text as the listing shows it, size its bytes.
  // thumb2: the row may be any 32-bit Thumb-2 form (machine 01C4); before
  // Thumb-2, only a BL or BLX pair is. "???" where Capstone reads nothing.
  bool Agrees(const std::string& text, const std::uint8_t* bytes, std::size_t size, std::size_t available,
              std::uint64_t address, bool thumb, bool thumb2, std::string& why) {
    if (!thumb) {
      const bool known = Read(arm_, armInsn_, bytes, 4, address);
      if (!known) return Unknown(text, size == 4, why);
      return size == 4 && SameInstruction(text, *armInsn_, true, why);
    }
    const bool alone = Read(alone_, aloneInsn_, bytes, available, address);
    const bool inOrder = Read(inOrder_, inOrderInsn_, bytes, available, address);
    const bool agrees = ThumbAgrees(text, bytes, size, available, thumb2, alone, inOrder, why);
    if (alone && aloneInsn_->id == ARM_INS_IT) {  // never carry an IT's state to the rows after it
      Close(alone_, aloneInsn_);
      Open(CS_MODE_THUMB, alone_, aloneInsn_);
    }
    return agrees;
  }

 private:
  bool ThumbAgrees(const std::string& text, const std::uint8_t* bytes, std::size_t size, std::size_t available,
                   bool thumb2, bool alone, bool inOrder, std::string& why) const {
    // The length the first halfword gives: 4 for Thumb-2's 32-bit first
    // halves; before Thumb-2 only for a BL or BLX pair with its ARMv5 suffix
    // (Capstone reads the Thumb-2 J bits' pairs too).
    const std::uint16_t first = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    const std::uint16_t second = available >= 4 ? static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8) : 0;
    const std::size_t length =
        available >= 4
            ? disasm::ThumbLength(first, second, thumb2 ? disasm::TThumbSet::Thumb2 : disasm::TThumbSet::Thumb)
            : 2;
    const bool pairAllowed =
        thumb2 || (alone && (aloneInsn_->id == ARM_INS_BL || aloneInsn_->id == ARM_INS_BLX) && length == 4);
    if (!alone || (aloneInsn_->size == 4 && !pairAllowed)) return Unknown(text, size == length, why);
    // IT came with Thumb-2: before it the listing reads no instruction there.
    if (!thumb2 && aloneInsn_->id == ARM_INS_IT) return Unknown(text, size == 2, why);
    if (size != aloneInsn_->size) {
      why = "a row of " + std::to_string(size) + " bytes, Capstone reads " + std::to_string(aloneInsn_->size);
      return false;
    }
    if (SameInstruction(text, *aloneInsn_, false, why)) return true;
    std::string alsoWhy;
    return inOrder && inOrderInsn_->size == size && SameInstruction(text, *inOrderInsn_, false, alsoWhy);
  }
  static void Open(cs_mode mode, csh& h, cs_insn*& insn) {
    if (cs_open(CS_ARCH_ARM, mode, &h) != CS_ERR_OK) h = 0;
    insn = h ? cs_malloc(h) : nullptr;
  }
  static void Close(csh& h, cs_insn*& insn) {
    if (insn) cs_free(insn, 1);
    if (h) cs_close(&h);
    insn = nullptr;
  }
  static bool Read(csh h, cs_insn* insn, const std::uint8_t* bytes, std::size_t n, std::uint64_t address) {
    const std::uint8_t* p = bytes;
    std::size_t left = n;
    std::uint64_t at = address;
    return h && insn && cs_disasm_iter(h, &p, &left, &at, insn);
  }
  static bool Unknown(const std::string& text, bool sizeRight, std::string& why) {
    if (text == "???" && sizeRight) return true;
    why = "listed \"" + text + "\" where Capstone reads no instruction";
    return false;
  }

  csh arm_ = 0, alone_ = 0, inOrder_ = 0;
  cs_insn *armInsn_ = nullptr, *aloneInsn_ = nullptr, *inOrderInsn_ = nullptr;
};

}  // namespace reference
