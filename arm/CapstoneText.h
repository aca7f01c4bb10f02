// The listing's style for Capstone's texts, shared by the ARM and the Thumb
// decoder: a writer into a row's fixed buffer, and Capstone's operand text in
// the listing's letters.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "arm/DisasmDetail.h"
#include "arm/WordDecoder.h"

namespace disasm {
class TDecodeContext;
}

namespace disasm::text {

inline constexpr char kHex[] = "0123456789ABCDEF";

// Writes into a fixed buffer; texts that would not fit are cut.
class TWriter {
 public:
  explicit TWriter(char* out) : begin_(out), p_(out) {}
  void Put(std::string_view s) {
    const std::size_t n = std::min(s.size(), Room());
    if (n == 0) return;  // an empty view may have no data at all
    std::memcpy(p_, s.data(), n);
    p_ += n;
  }
  void Put(char c) {
    if (Room() > 0) *p_++ = c;
  }
  void Hex(std::uint32_t v, int minDigits) {
    char buf[8];
    int n = 0;
    do {
      buf[n++] = kHex[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n < minDigits) buf[n++] = '0';
    while (n > 0) Put(buf[--n]);
  }
  void Decimal(unsigned v) {
    if (v >= 10) Decimal(v / 10);
    Put(static_cast<char>('0' + v % 10));
  }
  void Reg(unsigned r) {
    Put('R');
    Decimal(r);
  }
  void Sep() { Put(", "); }
  void Label(std::uint32_t target) {
    char buf[16];
    Put(std::string_view(buf, static_cast<std::size_t>(detail::PutBranchLabel(buf, target) - buf)));
  }
  std::size_t Length() const { return static_cast<std::size_t>(p_ - begin_); }
  void Truncate(std::size_t length) { p_ = begin_ + std::min(length, Length()); }

 private:
  std::size_t Room() const { return kMaxRowText - Length(); }
  char* begin_;
  char* p_;
};

// ASCII only: Capstone's texts are, and the locale's functions cost a call each.
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Capstone's own operand text, in the listing's letters: registers R0 to R15,
// hexadecimal without its prefix, capitals. For the classes whose texts the
// classic decoder never shows (multiplies, coprocessor and status registers,
// SVC, the ARMv5TE additions, ...).
inline void PutRewrittenOperands(TWriter& w, std::string_view text) {
  struct Alias {
    std::string_view name;
    std::string_view reg;
  };
  static constexpr Alias kAliases[] = {{"sb", "R9"},  {"sl", "R10"}, {"fp", "R11"}, {"ip", "R12"},
                                       {"sp", "R13"}, {"lr", "R14"}, {"pc", "R15"}};
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsWordChar(text[i])) {
      w.Put(text[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && IsWordChar(text[j])) ++j;
    std::string_view token = text.substr(i, j - i);
    i = j;
    if (token.size() > 2 && token[0] == '0' && token[1] == 'x') token.remove_prefix(2);
    bool done = false;
    for (const Alias& a : kAliases) {
      if (token == a.name) {
        w.Put(a.reg);
        done = true;
      }
    }
    if (done) continue;
    for (char c : token) w.Put(Upper(c));
  }
}

// What the context says of the addresses a row refers to; context may be
// null. A branch target: its name when it has one, sub_ at a function's start,
// else its loc_ label.
void PutTarget(TWriter& w, const TDecodeContext* context, std::uint32_t target);
// " ; =" and what value is the address of (an import's slot, a named
// address, a function, a string); false, writing nothing, when it is none.
bool PutValueAnnotation(TWriter& w, const TDecodeContext* context, std::uint32_t value);
// A PC-relative load of the word at literal: what its value is the address
// of, else " ; =" and the value; nothing when the word is not in the view.
void PutLiteralAnnotation(TWriter& w, const TDecodeContext* context, std::uint64_t literal);
// " ; " and the import that a thunk at target jumps to, if it is one.
void PutThunkAnnotation(TWriter& w, const TDecodeContext* context, std::uint32_t target);
// A data word of the code bytes (a literal, a slot's address): DCD, its
// value and what it is the address of.
TDecoded PutDataWord(TWriter& w, const TDecodeContext* context, std::uint32_t word);

}  // namespace disasm::text
