#include "arm/Assembler.h"

#include <cstdint>
#include <optional>

#include "base/TextConv.h"

namespace armasm {

namespace {

struct TOperands {
  std::string Mnemonic;
  std::string_view First;
  std::string_view Second;
  int Commas = 0;  // in the operand text
};

// Only the space separates the mnemonic; commas separate the operands, and an
// empty field still counts as a field. Fields after the second are not read:
// a line that has them is refused, never assembled without them.
TOperands SplitLine(std::string_view s) {
  TOperands ops;
  const std::size_t space = s.find(' ');
  ops.Mnemonic = std::string(s.substr(0, space));
  const std::string_view rest = space == std::string_view::npos ? std::string_view{} : conv::Trim(s.substr(space + 1));
  for (char c : rest) ops.Commas += c == ',';
  const std::size_t c1 = rest.find(',');
  ops.First = conv::Trim(rest.substr(0, c1));
  if (c1 != std::string_view::npos) {
    std::string_view after = rest.substr(c1 + 1);
    ops.Second = conv::Trim(after.substr(0, after.find(',')));
  }
  return ops;
}

// A hexadecimal number of at most 8 significant digits, or nothing.
std::optional<std::uint32_t> ReadHex(std::string_view text) {
  if (!conv::IsHexDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    value = value * 16 + static_cast<unsigned>(conv::HexValue(c));
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The row address is the listing's own offset text, which has 9 digits for
// addresses past 4 GB; branch arithmetic keeps its low 32 bits.
std::uint32_t ReadRowAddress(std::string_view text) { return static_cast<std::uint32_t>(conv::HexToUInt64(text)); }

// The register number: the text after the "R" up to a further "R", through
// the general integer parse, whose conversion error ends the assembling.
std::int32_t ReadRegister(std::string_view operand) {
  std::string_view number = operand.substr(1);
  return conv::StrToInt(number.substr(0, number.find('R')));
}

bool RegisterInRange(std::int32_t r) { return r >= 0 && r <= 14; }

// Text after a further "R" is not read: R1R2 is no register of this assembler.
bool ReadWhole(std::string_view operand) { return operand.find('R', 1) == std::string_view::npos; }

std::string Hex(std::uint32_t value, int digits) { return conv::IntToHex(value, digits); }

// The branch field in file order: bytes LL MM HH of the 24-bit word offset.
std::string BranchField(std::uint32_t target, std::uint32_t row) {
  const auto d = static_cast<std::int32_t>(target - row);
  const std::int32_t q = d / 4;  // truncates toward zero
  const auto field = static_cast<std::uint32_t>(q - 2) & 0xFFFFFFu;
  const std::string h = Hex(field, 6);
  return h.substr(4, 2) + h.substr(2, 2) + h.substr(0, 2);
}

struct TNamedCode {
  const char* Mnemonic;
  const char* Code;
};

// The top byte of each branch, in byte-code text order.
constexpr TNamedCode kBranches[] = {
    {"B", "EA"},   {"BEQ", "0A"}, {"BNE", "1A"}, {"BCS", "2A"}, {"BCC", "3A"},
    {"BMI", "4A"}, {"BPL", "5A"}, {"BHI", "8A"}, {"BLS", "9A"}, {"BGE", "AA"},
    {"BLT", "BA"}, {"BGT", "CA"}, {"BLE", "DA"}, {"BL", "EB"},  {"BLEQ", "0B"},
};

// The last four digits of the byte-code text of MOV with an immediate.
constexpr TNamedCode kMovImm[] = {{"MOV", "A0E3"}, {"MOVEQ", "A003"}, {"MOVGE", "A0A3"}, {"MOVHI", "A083"}};
constexpr TNamedCode kCmpImm[] = {{"CMP", "E3"}, {"CMPEQ", "03"}};
constexpr TNamedCode kMovReg[] = {{"MOV", "A0E1"}, {"MOVEQ", "A001"}, {"MOVNE", "A011"}};
constexpr TNamedCode kCmpReg[] = {{"CMP", "E1"}};

template <std::size_t N>
const char* Find(const TNamedCode (&table)[N], const std::string& mnemonic) {
  for (const TNamedCode& e : table)
    if (mnemonic == e.Mnemonic) return e.Code;
  return nullptr;
}

}  // namespace

std::string AssembleLine(std::string_view line, std::string_view rowAddress) {
  const std::string text(conv::Trim(conv::UpperAscii(line)));
  const TOperands ops = SplitLine(text);
  const std::string& m = ops.Mnemonic;

  if (ops.First.empty() && ops.Second.empty()) {
    if (ops.Commas != 0) return "";
    if (m == "RET") return "0EF0A0E1";
    if (m == "NOP") return "0000A0E1";  // MOV R0, R0
    return "";
  }

  if (!ops.First.empty() && ops.Second.empty()) {
    std::string_view target = ops.First;
    if (target.substr(0, 4) == "LOC_") target.remove_prefix(4);
    const auto t = ReadHex(target);
    if (!t || ops.Commas != 0) return "";
    const std::uint32_t a = ReadRowAddress(rowAddress);
    const char* top = Find(kBranches, m);
    if (!top) return "";
    return BranchField(*t, a) + top;
  }

  if (ops.First.starts_with('R') && ops.Second.starts_with('R')) {
    // Both numbers are read before either is range-tested.
    const std::int32_t r = ReadRegister(ops.First);
    const std::int32_t s = ReadRegister(ops.Second);
    if (!RegisterInRange(r) || !RegisterInRange(s)) return "";
    if (ops.Commas != 1 || !ReadWhole(ops.First) || !ReadWhole(ops.Second)) return "";
    const std::string rd = Hex(static_cast<std::uint32_t>(r), 1);
    const std::string rs = Hex(static_cast<std::uint32_t>(s), 1);
    if (const char* tail = Find(kMovReg, m)) return "0" + rs + rd + "0" + tail;
    if (const char* top = Find(kCmpReg, m)) return "0" + rs + "005" + rd + top;
    return "";
  }

  if (ops.First.starts_with('R') && !ops.Second.empty()) {
    const std::int32_t r = ReadRegister(ops.First);
    std::string_view immText = ops.Second;
    if (immText.starts_with('#')) immText.remove_prefix(1);
    const auto imm = ReadHex(immText);
    if (!RegisterInRange(r) || !imm || *imm > 0xFF) return "";
    if (ops.Commas != 1 || !ReadWhole(ops.First)) return "";
    const std::string rd = Hex(static_cast<std::uint32_t>(r), 1);
    const std::string ii = Hex(*imm, 2);
    if (const char* tail = Find(kMovImm, m)) return ii + rd + "0" + tail;
    if (const char* top = Find(kCmpImm, m)) return ii + "005" + rd + top;
    return "";
  }

  return "";
}

}  // namespace armasm
