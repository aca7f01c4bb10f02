// Thumb on Capstone's Thumb mode: its instruction name and operand text in the
// listing's letters; branch targets, PC-relative loads and data words named
// and annotated as the ARM decoder does it.
#include "arm/ThumbDecoder.h"

#include <capstone/capstone.h>

#include <stdexcept>
#include <string_view>

#include "arm/CapstoneText.h"
#include "arm/DecodeContext.h"

namespace disasm {
namespace {
using namespace text;

bool IsBranch(unsigned id) {
  return id == ARM_INS_B || id == ARM_INS_BL || id == ARM_INS_BLX || id == ARM_INS_CBZ || id == ARM_INS_CBNZ;
}

std::uint16_t Halfword(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A hexadecimal or decimal number as Capstone writes it ("0x1a", "26").
bool ParseNumber(std::string_view s, std::uint64_t& value) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' && base == 16 ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  return true;
}

class TThumbDecoder final : public IThumbDecoder {
 public:
  TThumbDecoder(TThumbSet set, const TDecodeContext* context) : set_(set), context_(context) {
    if (cs_open(CS_ARCH_ARM, CS_MODE_THUMB, &handle_) != CS_ERR_OK)
      throw std::runtime_error("Capstone does not open for Thumb");
    insn_ = cs_malloc(handle_);
  }
  ~TThumbDecoder() override {
    cs_free(insn_, 1);
    cs_close(&handle_);
  }
  TThumbDecoder(const TThumbDecoder&) = delete;
  TThumbDecoder& operator=(const TThumbDecoder&) = delete;

  TDecoded Decode(const std::uint8_t* bytes, std::size_t available, std::uint64_t address, char* out,
                  std::size_t& size) const override {
    TWriter w(out);
    TDecoded d;
    size = 2;
    if (context_ && available >= 4 && address % 4 == 0 && context_->IsData(address)) {
      size = 4;
      return PutDataWord(w, context_, Halfword(bytes) | std::uint32_t{Halfword(bytes + 2)} << 16);
    }
    // IT came with Thumb-2: before it the halfword is no instruction, and
    // Capstone, given it, would make the rows after it conditional.
    if (set_ == TThumbSet::Thumb && available >= 2 && bytes[1] == 0xBF && (bytes[0] & 0xF) != 0) {
      w.Put("???");
      d.Length = w.Length();
      return d;
    }
    const std::uint8_t* code = bytes;
    std::size_t left = std::min<std::size_t>(available, 4);
    std::uint64_t at = static_cast<std::uint32_t>(address);
    const bool decoded = left >= 2 && cs_disasm_iter(handle_, &code, &left, &at, insn_);
    // Before Thumb-2 only BL and BLX come in pairs of halfwords.
    if (!decoded || (insn_->size == 4 && ThumbLength(Halfword(bytes), Halfword(bytes + 2), set_) != 4)) {
      w.Put("???");
      d.Length = w.Length();
      return d;
    }
    size = insn_->size;
    PutMnemonic(w);
    const std::size_t padded = w.Length();
    PutOperands(w, d, address);
    if (w.Length() == padded)
      while (w.Length() > 0 && out[w.Length() - 1] == ' ') w.Truncate(w.Length() - 1);
    d.Length = w.Length();
    return d;
  }

 private:
  void PutMnemonic(TWriter& w) const {
    std::string_view name = insn_->mnemonic;
    // Capstone writes the conditions CS and CC as HS and LO; the listing as CS and CC.
    std::string_view wide;
    if (name.size() > 2 && name.substr(name.size() - 2) == ".w") {
      wide = ".W";
      name.remove_suffix(2);
    }
    std::string_view cond;
    if (name.size() > 2 && (name.substr(name.size() - 2) == "hs" || name.substr(name.size() - 2) == "lo")) {
      cond = name.substr(name.size() - 2) == "hs" ? "CS" : "CC";
      name.remove_suffix(2);
    }
    for (char c : name) w.Put(Upper(c));
    w.Put(cond);
    w.Put(wide);
    std::size_t len = name.size() + cond.size() + wide.size();
    do {
      w.Put(' ');
    } while (++len < 6);
  }

  void PutOperands(TWriter& w, TDecoded& d, std::uint64_t address) const {
    std::string_view ops = insn_->op_str;
    if (IsBranch(insn_->id)) {
      // The target is the last operand, an immediate Capstone gives as an address.
      const std::size_t hash = ops.rfind('#');
      std::uint64_t target = 0;
      if (hash != std::string_view::npos && ParseNumber(ops.substr(hash + 1), target)) {
        PutRewrittenOperands(w, ops.substr(0, hash));
        PutTarget(w, context_, static_cast<std::uint32_t>(target));
        d.HasTarget = true;
        d.Target = static_cast<std::uint32_t>(target);
        // BLX calls ARM code, where the import thunks are.
        if (insn_->id == ARM_INS_BLX) PutThunkAnnotation(w, context_, d.Target);
        return;
      }
    }
    PutRewrittenOperands(w, ops);
    // LDR Rd, [PC, #n]: the word at the aligned PC (the instruction's address plus 4) plus n.
    const std::size_t pc = ops.find("[pc, #");
    if (insn_->id == ARM_INS_LDR && pc != std::string_view::npos) {
      std::string_view num = ops.substr(pc + 6);
      const bool minus = !num.empty() && num[0] == '-';
      if (minus) num.remove_prefix(1);
      num = num.substr(0, num.find(']'));
      std::uint64_t offset = 0;
      if (!ParseNumber(num, offset)) return;
      const std::uint64_t base = (address + 4) & ~std::uint64_t{3};
      const std::uint64_t literal = minus ? base - offset : base + offset;
      d.HasTarget = true;
      d.Target = static_cast<std::uint32_t>(literal);
      PutLiteralAnnotation(w, context_, literal);
    }
  }

  TThumbSet set_;
  const TDecodeContext* context_;
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};

}  // namespace

std::unique_ptr<IThumbDecoder> MakeThumbDecoder(TThumbSet set, const TDecodeContext* context) {
  return std::make_unique<TThumbDecoder>(set, context);
}

}  // namespace disasm
