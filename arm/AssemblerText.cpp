/*
 * Parses assembly text into registers, numbers, addresses and register lists, and gates what the
 * assemblers hand out. Checked strips and capitalises a line, offers it to the data callback, then
 * to the encoder, and keeps a code only if the decoder's text for it encodes to the same code
 * again. The parsers match names in capitals only, so they depend on that first step. They return
 * nullopt for a bad form, while Split clears Ok. The views they return point into the caller's
 * text, which must outlive them.
 */
#include "arm/AssemblerText.h"

#include "base/TextConv.h"

namespace armasm::detail {

std::string_view Strip(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

TItems Split(std::string_view text) {
  TItems ops;
  text = Strip(text);
  if (text.empty()) return ops;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text counts as a last comma, so the final operand is stored by the same path.
    // "R0, [R1, #4]" gives two items, because the inner comma is met at depth 1.
    const char c = i < text.size() ? text[i] : ',';
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    // Scanning goes on after a nesting error, so Items may be filled although Ok is false; callers
    // must test Ok before they use them.
    if (depth < 0 || depth > 1) ops.Ok = false;
    if (c != ',' || depth != 0) continue;
    if (ops.Count == ops.Items.size()) {
      ops.Ok = false;
      return ops;
    }
    const std::string_view item = Strip(text.substr(start, i - start));
    if (item.empty()) ops.Ok = false;
    ops.Items[ops.Count++] = item;
    start = i + 1;
  }
  if (depth != 0) ops.Ok = false;
  return ops;
}

std::optional<unsigned> Reg(std::string_view s) {
  if (s == "SP") return 13;
  if (s == "LR") return 14;
  if (s == "PC") return 15;
  if (s.size() < 2 || s.size() > 3 || s[0] != 'R') return std::nullopt;
  unsigned n = 0;
  for (char c : s.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (s.size() == 3 && s[1] == '0') return std::nullopt;  // R01 is no register name
  return n <= 15 ? std::optional<unsigned>(n) : std::nullopt;
}

std::optional<TNumber> Number(std::string_view s, bool decimal) {
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  TNumber n;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    n.Negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The prefix comes after "#" and the sign, so "#-0X10" gives Negative with Magnitude 16. It also
  // overrides decimal.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'X') {
    s.remove_prefix(2);
    decimal = false;
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const int d = decimal ? (c >= '0' && c <= '9' ? c - '0' : -1) : conv::HexValue(c);
    if (d < 0) return std::nullopt;
    v = v * (decimal ? 10 : 16) + static_cast<unsigned>(d);
    // Testing after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit value cannot overflow however long the text is.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  n.Magnitude = static_cast<uint32_t>(v);
  return n;
}

// An unsigned field of at most `max`.
std::optional<uint32_t> Field(std::string_view s, uint32_t max) {
  const auto n = Number(s);
  // The sign is refused even on zero: "#-0" is not a field value.
  if (!n || n->Negative || n->Magnitude > max) return std::nullopt;
  return n->Magnitude;
}

std::optional<uint32_t> Condition(std::string_view s) {
  // The index in the table is the condition's code, so the order matters: "GE" gives 10.
  static constexpr std::string_view kNames[] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                                                "HI", "LS", "GE", "LT", "GT", "LE", "AL"};
  for (uint32_t c = 0; c < 15; ++c)
    if (s == kNames[c]) return c;
  if (s == "HS") return 2;
  if (s == "LO") return 3;
  return std::nullopt;
}

std::optional<TAddress> Bracketed(std::string_view item) {
  TAddress a;
  if (item.ends_with('!')) {
    a.WriteBack = true;
    item = Strip(item.substr(0, item.size() - 1));
  }
  if (!item.starts_with('[') || !item.ends_with(']')) return std::nullopt;
  a.Inner = item.substr(1, item.size() - 2);
  return a;
}

std::optional<TTransfer> Address(const TItems& ops, std::size_t at) {
  const auto a = Bracketed(ops[at]);
  if (!a) return std::nullopt;
  const TItems inner = Split(a->Inner);
  if (!inner.Ok || inner.Count == 0) return std::nullopt;
  TTransfer t;
  const auto rn = Reg(inner[0]);
  if (!rn) return std::nullopt;
  t.Rn = *rn;
  std::string_view offset, shift;
  if (inner.Count > 1) {  // [Rn, offset{, shift}]{!}
    if (ops.Count != at + 1 || inner.Count > 3) return std::nullopt;
    // An index past Count yields an empty view, so a missing shift reads as empty text.
    offset = inner[1];
    shift = inner[2];
    t.WriteBack = a->WriteBack;
  } else if (ops.Count > at + 1) {  // [Rn], offset{, shift}
    // The post-indexed form refuses "!" and leaves WriteBack false; Pre = false alone marks it.
    if (a->WriteBack || ops.Count > at + 3) return std::nullopt;
    t.Pre = false;
    offset = ops[at + 1];
    shift = ops[at + 2];
  } else {  // [Rn] or [Rn]!
    t.WriteBack = a->WriteBack;
    t.Bare = true;
    return t;
  }
  std::string_view reg = offset;
  bool negative = false;
  if (reg.starts_with('-') || reg.starts_with('+')) {
    negative = reg.front() == '-';
    reg = Strip(reg.substr(1));
  }
  // The register is tried before the immediate: "-R2" gives Rm 2 with Up false. The shift is
  // passed on unparsed, for the caller to check.
  if (const auto rm = Reg(reg)) {
    t.RegisterOffset = true;
    t.Rm = *rm;
    t.Up = !negative;
    t.ShiftText = shift;
    return t;
  }
  // An immediate needs its "#" and takes no shift. "#-0" ends with Up false and Imm 0, which keeps
  // it distinct from "#0".
  if (!shift.empty() || !offset.starts_with('#')) return std::nullopt;
  const auto n = Number(offset);
  if (!n) return std::nullopt;
  t.Up = !n->Negative;
  t.Imm = n->Magnitude;
  return t;
}

// {R0, R4-R7, LR} as a 16-bit mask.
std::optional<uint32_t> RegisterList(std::string_view item) {
  if (!item.starts_with('{') || !item.ends_with('}')) return std::nullopt;
  std::string_view rest = item.substr(1, item.size() - 2);
  uint32_t mask = 0;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view one = Strip(rest.substr(0, comma));
    const std::size_t dash = one.find('-');
    const auto lo = Reg(Strip(one.substr(0, dash)));
    const auto hi = dash == std::string_view::npos ? lo : Reg(Strip(one.substr(dash + 1)));
    // An empty part, as in "{}" or "{R0,}", fails here because Reg finds no register in it.
    // "R4-R7" sets the bits 0x00F0; a descending range is refused, and a repeated register just
    // sets its bit again.
    if (!lo || !hi || *hi < *lo) return std::nullopt;
    for (unsigned r = *lo; r <= *hi; ++r) mask |= 1u << r;
    if (comma == std::string_view::npos) return mask;
    rest.remove_prefix(comma + 1);
  }
}

std::optional<uint32_t> TargetAddress(std::string_view target, std::string_view text, std::string_view typed,
                                      const TNameLookup& names) {
  if (names) {
    // The pointer difference is valid only while target is a view into text, and the offset fits
    // typed only while both have the same length. Names are tried first, so a name such as FACE
    // wins over its reading as hexadecimal.
    const auto at = static_cast<std::size_t>(target.data() - text.data());
    if (const auto named = names(typed.substr(at, target.size()))) return static_cast<uint32_t>(*named);
  }
  if (target.starts_with("LOC_") || target.starts_with("SUB_"))
    target.remove_prefix(4);
  else if (target.starts_with('#'))
    target.remove_prefix(1);
  const auto t = Number(target);
  if (!t || t->Negative) return std::nullopt;
  return t->Magnitude;
}

// The cast drops what lies above 32 bits: "100001000" gives 0x1000.
uint32_t RowAddress(std::string_view rowAddress) { return static_cast<uint32_t>(conv::HexToUInt64(rowAddress)); }

std::optional<uint32_t> DataValue(std::string_view text, std::string_view directive) {
  // The blank after the directive is required, so "DCDX 1" is no DCD line; the size test keeps the
  // index in range.
  if (!text.starts_with(directive) || text.size() <= directive.size() || !IsBlank(text[directive.size()]))
    return std::nullopt;
  const auto n = Number(Strip(text.substr(directive.size() + 1)));
  if (!n || n->Negative) return std::nullopt;
  return n->Magnitude;
}

std::string FileOrder(uint32_t value, int bytes) {
  std::string code(2 * static_cast<std::size_t>(bytes), '0');
  // The lowest byte goes first: 0xE1A00001 with 4 bytes gives "0100A0E1". More than 4 bytes would
  // shift by the full width of value, which is undefined.
  for (int k = 0; k < bytes; ++k) conv::PutHex(code.data() + 2 * k, (value >> (8 * k)) & 0xFF, 2);
  return code;
}

std::vector<std::uint8_t> CodeBytes(std::string_view code) {
  std::vector<std::uint8_t> bytes(code.size() / 2);
  for (std::size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<std::uint8_t>(conv::HexValue(code[2 * k]) << 4 | conv::HexValue(code[2 * k + 1]));
  return bytes;
}

TAssembly Checked(std::string_view line, const TNameLookup& names, const TDataLine& data, const TEncoder& encode,
                  const TReader& read) {
  const std::string_view typed = Strip(line);
  const std::string text = conv::UpperAscii(typed);
  TAssembly result;
  if (const auto code = data(text)) {
    result.Code = *code;
    return result;
  }
  if (text.starts_with("LDR") && text.find('=') != std::string::npos) {
    result.Message = kMsgLiteralLoad;
    return result;
  }
  if (const auto code = encode(text, typed, names)) {
    // The reading's own targets are labels: no names.
    const std::string reading = conv::UpperAscii(InstructionText(read(*code)));
    // Codes are compared, not texts, so another spelling passes: SP typed and R13 read back give
    // the same code. A reading that does not encode yields nullopt, which never equals a code.
    if (reading != "???" && encode(reading, reading, {}) == code) {
      result.Code = *code;
      return result;
    }
  }
  result.Message = kMsgInvalidInstruction;
  return result;
}

}  // namespace armasm::detail
