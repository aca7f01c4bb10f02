// The Thumb decoder against Capstone's own texts: every halfword, a million
// random 32-bit pairs, and the forms whose texts the listing writes itself
// (branch labels, literal annotations).
#include <gtest/gtest.h>

#include <capstone/capstone.h>

#include <cctype>
#include <random>
#include <string>

#include "arm/Assembler.h"
#include "arm/DecodeContext.h"
#include "arm/ThumbDecoder.h"
#include "tests/support/Sanitized.h"

namespace {

struct TDecodedRow {
  std::string Text;
  std::size_t Size = 0;
};

TDecodedRow Ours(const disasm::IThumbDecoder& d, const std::uint8_t* bytes, std::size_t n, std::uint64_t at) {
  char out[disasm::kMaxRowText];
  std::size_t size = 0;
  const auto r = d.Decode(bytes, n, at, out, size);
  return {std::string(out, r.Length), size};
}

// Our text in Capstone's spelling: lower case, its register names, branch
// labels as the immediate address, CS/CC as HS/LO.
std::string AsCapstone(std::string text) {
  std::string mnemonic = text.substr(0, text.find(' '));
  std::string ops = mnemonic.size() < text.size() ? text.substr(text.find_first_not_of(' ', mnemonic.size())) : "";
  for (auto& c : mnemonic) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string wide;
  if (mnemonic.size() > 2 && mnemonic.compare(mnemonic.size() - 2, 2, ".w") == 0) {
    wide = ".w";
    mnemonic.resize(mnemonic.size() - 2);
  }
  // Read apart, outside IT blocks, only branches carry a condition.
  if (mnemonic == "bcs") mnemonic = "bhs";
  if (mnemonic == "bcc") mnemonic = "blo";
  std::string out;
  static const char* const kAlias[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                         "r8", "sb", "sl", "fp", "ip", "sp", "lr", "pc"};
  for (std::size_t i = 0; i < ops.size();) {
    if (ops.compare(i, 4, "loc_") == 0) {
      std::size_t j = i + 4;
      while (j < ops.size() && std::isxdigit(static_cast<unsigned char>(ops[j]))) ++j;
      std::string digits = ops.substr(i + 4, j - i - 4);
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
      for (auto& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += "#" + digits;
      i = j;
    } else if (ops[i] == 'R' && i + 1 < ops.size() && std::isdigit(static_cast<unsigned char>(ops[i + 1])) &&
               (i == 0 || !std::isalnum(static_cast<unsigned char>(ops[i - 1])))) {
      std::size_t j = i + 1;
      int r = 0;
      while (j < ops.size() && std::isdigit(static_cast<unsigned char>(ops[j]))) r = r * 10 + (ops[j++] - '0');
      out += r < 16 ? kAlias[r] : "r?";
      i = j;
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(ops[i++])));
    }
  }
  return ops.empty() ? mnemonic + wide : mnemonic + wide + " " + out;
}

// Capstone's text with its numbers as the listing writes them (no 0x).
std::string CapstoneText(const cs_insn* insn) {
  std::string ops = insn->op_str, out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops.compare(i, 2, "0x") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(ops[i - 1])))) {
      ++i;
      continue;
    }
    out += ops[i];
  }
  return ops.empty() ? std::string(insn->mnemonic) : std::string(insn->mnemonic) + " " + out;
}

class Thumb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cs_open(CS_ARCH_ARM, CS_MODE_THUMB, &cs_), CS_ERR_OK);
    insn_ = cs_malloc(cs_);
  }
  void TearDown() override {
    cs_free(insn_, 1);
    cs_close(&cs_);
  }
  // Capstone's reading of the bytes on a fresh state, or false.
  bool Reference(const std::uint8_t* bytes, std::size_t n, std::uint64_t at) {
    const std::uint8_t* p = bytes;
    std::size_t left = n;
    std::uint64_t a = at;
    return cs_disasm_iter(cs_, &p, &left, &a, insn_);
  }
  void Compare(const disasm::IThumbDecoder& d, disasm::TThumbSet set, const std::uint8_t* b, std::uint64_t at,
               std::uint64_t& compared) {
    const TDecodedRow ours = Ours(d, b, 4, at);
    const bool known = Reference(b, 4, at);
    // Before Thumb-2 a pair is BL (its second halfword 11111...) or BLX (11101...).
    const unsigned second = (b[3] << 8 | b[2]) >> 11;
    const bool pairAllowed = set == disasm::TThumbSet::Thumb2 || (insn_->id == ARM_INS_BL && second == 0x1F) ||
                             (insn_->id == ARM_INS_BLX && second == 0x1D);
    if (!known || (insn_->size == 4 && !pairAllowed)) {
      ASSERT_EQ(ours.Text, "???") << std::hex << int(b[1]) << int(b[0]);
      ASSERT_EQ(ours.Size, 2u);
      return;
    }
    ASSERT_EQ(ours.Size, insn_->size);
    ASSERT_EQ(AsCapstone(std::string(armasm::InstructionText(ours.Text))), CapstoneText(insn_)) << ours.Text;
    ++compared;
  }
  csh cs_ = 0;
  cs_insn* insn_ = nullptr;
};

TEST_F(Thumb, EveryHalfwordReadsAsCapstoneReadsIt) {
  std::uint64_t compared = 0;
  const auto d = disasm::MakeThumbDecoder(disasm::TThumbSet::Thumb, nullptr);
  for (std::uint32_t hw = 0; hw < 0x10000; ++hw) {
    // The second halfword of a pair: a BL's second half, so that pairs decode too.
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(hw), static_cast<std::uint8_t>(hw >> 8), 0x00, 0xF8};
    // IT changes the texts of what follows; both sides read without one.
    if ((hw & 0xFF00) == 0xBF00 && (hw & 0xF) != 0) continue;
    Compare(*d, disasm::TThumbSet::Thumb, b, 0x11000, compared);
  }
  EXPECT_GT(compared, 60000u);
}

TEST_F(Thumb, RandomThumb2PairsReadAsCapstoneReadsThem) {
  std::mt19937 rng(20261225);
  const int count = kCorpusSampleStep > 1 ? 100000 : 1000000;  // the sanitizers are slower
  std::uint64_t compared = 0;
  const auto d = disasm::MakeThumbDecoder(disasm::TThumbSet::Thumb2, nullptr);
  for (int i = 0; i < count; ++i) {
    // A first halfword of a 32-bit form (11101, 11110, 11111) and any second one.
    const std::uint32_t first = 0xE800u | (rng() % 0x1800u), second = rng() & 0xFFFFu;
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                               static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(second >> 8)};
    if (((first >> 8) & 0xFF) == 0xBF) continue;
    Compare(*d, disasm::TThumbSet::Thumb2, b, 0x401000 + 2 * (i % 1000), compared);
  }
  EXPECT_GT(compared, static_cast<std::uint64_t>(count) / 2);
}

// Before Thumb-2 a pair is one instruction only as BL or BLX with the J bits
// of the older ranges; the rows' layout and the decoder both say so.
TEST_F(Thumb, PairsBeforeThumb2AreBlAndBlxAlone) {
  const auto d = disasm::MakeThumbDecoder(disasm::TThumbSet::Thumb, nullptr);
  std::mt19937 rng(7);
  for (std::uint32_t first = 0xE800; first < 0x10000; first += 3) {
    for (std::uint32_t top = 0; top < 32; ++top) {
      const std::uint32_t second = top << 11 | (rng() & 0x7FF);
      const std::uint8_t b[4] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                                 static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(second >> 8)};
      const bool pair = Reference(b, 4, 0x11000) && insn_->size == 4 &&
                        ((insn_->id == ARM_INS_BL && top == 0x1F) || (insn_->id == ARM_INS_BLX && top == 0x1D));
      const std::size_t expected = pair ? 4 : 2;
      ASSERT_EQ(Ours(*d, b, 4, 0x11000).Size, expected) << std::hex << first << " " << second;
      ASSERT_EQ(disasm::ThumbLength(static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(second),
                                    disasm::TThumbSet::Thumb),
                expected)
          << std::hex << first << " " << second;
    }
  }
}

// IT is Thumb-2's: before it, its halfword is no instruction and leaves the
// rows after it as they are; with Thumb-2 it makes them conditional.
TEST(ThumbDecoder, ItOnlyWithThumb2) {
  const std::uint8_t itNe[2] = {0x18, 0xBF}, bmi[2] = {0x43, 0xD4}, movs[2] = {0x01, 0x20};
  char out[disasm::kMaxRowText];
  std::size_t size = 0;
  const auto text = [&](const disasm::IThumbDecoder& d, const std::uint8_t* b, std::uint64_t at) {
    return std::string(out, d.Decode(b, 2, at, out, size).Length);
  };
  const auto v5 = disasm::MakeThumbDecoder(disasm::TThumbSet::Thumb, nullptr);
  EXPECT_EQ(text(*v5, itNe, 0x11000), "???");
  EXPECT_EQ(text(*v5, bmi, 0x11002), "BMI   loc_1108C");
  const auto v7 = disasm::MakeThumbDecoder(disasm::TThumbSet::Thumb2, nullptr);
  EXPECT_EQ(text(*v7, itNe, 0x11000), "IT    NE");
  EXPECT_EQ(text(*v7, movs, 0x11002), "MOVNE R0, #1");
}

TEST(ThumbDecoder, BranchesAndLiteralsInTheListingsStyle) {
  std::vector<std::uint8_t> code(0x40, 0);
  const auto put = [&](std::size_t at, std::uint32_t word) {
    for (int k = 0; k < 4; ++k) code[at + k] = static_cast<std::uint8_t>(word >> (8 * k));
  };
  disasm::TDecodeContext context;
  put(0x20, 0x0001A2C4);  // a literal
  put(0x24, 0x00013000);  // an import slot's address
  put(0x28, 0x00011008);  // a data word: a function's address
  put(0x2C, 0x00012345);  // a string's address
  put(0x30, 0xE59FC000);  // an ARM thunk: LDR R12, [R15, #0]; LDR R15, [R12]; its slot's address
  put(0x34, 0xE59CF000);
  put(0x38, 0x00013000);
  put(0x3C, 0x0001101C);  // a named address
  context.SetBytes(0x11000, code.data(), code.size());
  context.AddImportSlot(0x13000, "COREDLL.dll!MessageBoxW");
  context.MarkFunctionStart(0x11008);
  context.MarkFunctionStart(0x11016);  // a Thumb function between two words
  context.AddName(0x1101C, "Worker");
  context.MarkData(0x11028);
  context.StringAnnotation = [](std::uint64_t at) { return at == 0x12345 ? std::string("=\"Hi\"") : std::string(); };
  const auto d = disasm::MakeThumbDecoder(disasm::TThumbSet::Thumb, &context);
  const struct {
    std::vector<std::uint8_t> Bytes;
    std::uint64_t At;
    const char* Text;
    std::size_t Size;
    std::uint32_t Target;  // 0: none
  } cases[] = {
      {{0x01, 0x20}, 0x11000, "MOVS  R0, #1", 2, 0},
      {{0xFE, 0xE7}, 0x11004, "B     loc_11004", 2, 0x11004},
      {{0x01, 0xD0}, 0x11008, "BEQ   loc_1100E", 2, 0x1100E},
      {{0x00, 0xD2}, 0x11008, "BCS   loc_1100C", 2, 0x1100C},
      {{0x00, 0xF0, 0x02, 0xF8}, 0x11010, "BL    loc_11018", 4, 0x11018},
      {{0x70, 0x47}, 0x11000, "BX    R14", 2, 0},
      {{0x10, 0xB5}, 0x11000, "PUSH  {R4, R14}", 2, 0},
      {{0x03, 0x48}, 0x11010, "LDR   R0, [R15, #C] ; =0001A2C4", 2, 0x11020},
      {{0x04, 0x49}, 0x11012, "LDR   R1, [R15, #10] ; =COREDLL.dll!MessageBoxW", 2, 0x11024},
      {{0xC0, 0x46}, 0x11000, "MOV   R8, R8", 2, 0},
      {{0x00, 0xF8, 0x00, 0xBF}, 0x11000, "???", 2, 0},  // a Thumb-2 store before Thumb-2
      {{0xFF, 0xF3, 0xFF, 0xD7}, 0x11000, "???", 2, 0},  // a Thumb-2 BL's range
      // Names and annotations as the ARM rows have them.
      {{0x02, 0xE0}, 0x11000, "B     sub_11008", 2, 0x11008},
      {{0x09, 0xE0}, 0x11000, "B     sub_11016", 2, 0x11016},
      {{0x00, 0xF0, 0x04, 0xF8}, 0x11010, "BL    Worker", 4, 0x1101C},
      {{0x00, 0xF0, 0x0E, 0xE8}, 0x11012, "BLX   loc_11030 ; COREDLL.dll!MessageBoxW", 4, 0x11030},
      {{0x06, 0x4A}, 0x11010, "LDR   R2, [R15, #18] ; =\"Hi\"", 2, 0x1102C},
      {{0x0A, 0x4B}, 0x11010, "LDR   R3, [R15, #28] ; =Worker", 2, 0x1103C},
      {{0x08, 0x10, 0x01, 0x00}, 0x11028, "DCD   00011008 ; =sub_11008", 4, 0x11008},
      {{0x08, 0x10}, 0x11028, "ASRS  R0, R1, #20", 2, 0},  // two bytes are no data word
  };
  for (const auto& c : cases) {
    char out[disasm::kMaxRowText];
    std::size_t size = 0;
    const auto r = d->Decode(c.Bytes.data(), c.Bytes.size(), c.At, out, size);
    EXPECT_EQ(std::string(out, r.Length), c.Text);
    EXPECT_EQ(size, c.Size) << c.Text;
    EXPECT_EQ(r.HasTarget, c.Target != 0) << c.Text;
    if (c.Target) {
      EXPECT_EQ(r.Target, c.Target) << c.Text;
    }
  }
  // Fewer bytes than the form needs: no instruction.
  const std::uint8_t one[] = {0x00};
  char out[disasm::kMaxRowText];
  std::size_t size = 0;
  EXPECT_EQ(std::string(out, d->Decode(one, 1, 0x11000, out, size).Length), "???");
}

}  // namespace
