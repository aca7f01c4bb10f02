// The full decoder: Capstone finds the instruction and its name; the operands
// are written in the listing's own style, so that every word the classic
// decoder shows correctly reads the same in both. Operands of the classes
// whose texts must agree with the classic decoder (data processing, loads and
// stores, block transfers, branches) come from the word's bits; the rest is
// Capstone's operand text in the listing's letters. Capstone's operand
// details are off: they would double its time per word.

#include <capstone/capstone.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "arm/CapstoneText.h"
#include "arm/DecodeContext.h"
#include "arm/DisasmDetail.h"
#include "arm/WordDecoder.h"

namespace disasm {
namespace {
using namespace text;

constexpr unsigned Bits(std::uint32_t w, int hi, int lo) { return (w >> lo) & ((1u << (hi - lo + 1)) - 1); }
constexpr bool Bit(std::uint32_t w, int b) { return (w >> b) & 1u; }

// Immediate operands of data processing: the two-operand forms print the bare
// value, the three-operand forms and offsets at least two digits.
enum : int { kPlainDigits = 1, kOperandDigits = 2 };

// ", LSL #2", ", ASR R3", ", RRX" of a register operand in bits 11-4; nothing
// for LSL #0.
void PutShift(TWriter& w, std::uint32_t word) {
  static constexpr std::string_view kNames[] = {"LSL", "LSR", "ASR", "ROR"};
  const unsigned type = Bits(word, 6, 5);
  if (Bit(word, 4)) {
    w.Sep();
    w.Put(kNames[type]);
    w.Put(' ');
    w.Reg(Bits(word, 11, 8));
    return;
  }
  unsigned amount = Bits(word, 11, 7);
  if (amount == 0) {
    if (type == 0) return;
    if (type == 3) {
      w.Put(", RRX");
      return;
    }
    amount = 32;
  }
  w.Sep();
  w.Put(kNames[type]);
  w.Put(" #");
  w.Decimal(amount);
}

void PutSignedOffset(TWriter& w, bool up, std::uint32_t value) {
  w.Put(up ? "#" : "#-");
  w.Hex(value, kOperandDigits);
}

// The address of a load or store: [Rn], [Rn, #n]!, [Rn], -Rm, LSL #2, ...
// offset() writes the offset operand after its comma.
template <typename Offset>
void PutAddress(TWriter& w, std::uint32_t word, bool omitZeroOffset, Offset offset) {
  const bool pre = Bit(word, 24), writeBack = Bit(word, 21);
  w.Put('[');
  w.Reg(Bits(word, 19, 16));
  if (pre) {
    if (!omitZeroOffset) {
      w.Sep();
      offset();
    }
    w.Put(']');
    if (writeBack) w.Put('!');
  } else {
    w.Put("], ");
    offset();
  }
}

// Word and byte loads and stores, PLD.
void PutSingleTransfer(TWriter& w, std::uint32_t word, bool hasRd) {
  const bool up = Bit(word, 23);
  if (hasRd) {
    w.Reg(Bits(word, 15, 12));
    w.Sep();
  }
  if (!Bit(word, 25)) {
    const std::uint32_t imm = Bits(word, 11, 0);
    PutAddress(w, word, imm == 0 && up, [&] { PutSignedOffset(w, up, imm); });
  } else {
    PutAddress(w, word, false, [&] {
      if (!up) w.Put('-');
      w.Reg(Bits(word, 3, 0));
      PutShift(w, word);
    });
  }
}

// Halfword, signed and doubleword loads and stores.
void PutExtraTransfer(TWriter& w, std::uint32_t word, bool pair) {
  const bool up = Bit(word, 23);
  const unsigned rd = Bits(word, 15, 12);
  w.Reg(rd);
  w.Sep();
  if (pair) {
    w.Reg((rd + 1) & 15);
    w.Sep();
  }
  if (Bit(word, 22)) {
    const std::uint32_t imm = Bits(word, 11, 8) << 4 | Bits(word, 3, 0);
    PutAddress(w, word, imm == 0 && up, [&] { PutSignedOffset(w, up, imm); });
  } else {
    PutAddress(w, word, false, [&] {
      if (!up) w.Put('-');
      w.Reg(Bits(word, 3, 0));
    });
  }
}

void PutRegisterList(TWriter& w, std::uint32_t list) {
  w.Put('{');
  bool first = true;
  for (unsigned r = 0; r < 16; ++r) {
    if (!Bit(list, static_cast<int>(r))) continue;
    if (!first) w.Sep();
    w.Reg(r);
    first = false;
  }
  w.Put('}');
}

// Data processing: MOV/MVN Rd, op2; TST/TEQ/CMP/CMN Rn, op2; others Rd, Rn, op2.
void PutDataProcessing(TWriter& w, std::uint32_t word) {
  const unsigned opcode = Bits(word, 24, 21);
  const bool compare = opcode >= 8 && opcode <= 11;
  const bool move = opcode == 13 || opcode == 15;
  if (!compare) {
    w.Reg(Bits(word, 15, 12));
    w.Sep();
  }
  if (!move) {
    w.Reg(Bits(word, 19, 16));
    w.Sep();
  }
  if (Bit(word, 25)) {
    const unsigned rot = 2 * Bits(word, 11, 8);
    const std::uint32_t imm = Bits(word, 7, 0);
    const std::uint32_t value = rot == 0 ? imm : (imm >> rot | imm << (32 - rot));
    w.Put('#');
    w.Hex(value, compare || move ? kPlainDigits : kOperandDigits);
  } else {
    w.Reg(Bits(word, 3, 0));
    PutShift(w, word);
  }
}

class TFullDecoder final : public IWordDecoder {
 public:
  explicit TFullDecoder(const TDecodeContext* context) : context_(context) {
    if (cs_open(CS_ARCH_ARM, CS_MODE_ARM, &handle_) != CS_ERR_OK)
      throw std::runtime_error("Capstone does not open for ARM");
    insn_ = cs_malloc(handle_);
  }
  ~TFullDecoder() override {
    cs_free(insn_, 1);
    cs_close(&handle_);
  }
  TFullDecoder(const TFullDecoder&) = delete;
  TFullDecoder& operator=(const TFullDecoder&) = delete;

  TDecoded Decode(std::uint32_t word, std::uint64_t address, char* out) const override;

 private:
  void PutMnemonic(TWriter& w, std::uint32_t word) const;
  void PutOperands(TWriter& w, std::uint32_t word, TDecoded& d, std::uint64_t address) const;
  void PutAnnotation(TWriter& w, std::uint32_t word, TDecoded& d, std::uint64_t address) const;

  const TDecodeContext* context_;
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};

TDecoded TFullDecoder::Decode(std::uint32_t word, std::uint64_t address, char* out) const {
  TWriter w(out);
  TDecoded d;
  if (context_ && context_->IsData(address)) return PutDataWord(w, context_, word);
  // The whole-word names that both decoders give.
  if (word == 0xE1A0F00Eu || word == 0) {
    w.Put(word == 0 ? "---" : "RET");
    d.Length = w.Length();
    return d;
  }
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                 static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
  const std::uint8_t* code = bytes;
  std::size_t size = sizeof bytes;
  std::uint64_t at = static_cast<std::uint32_t>(address);
  if (!cs_disasm_iter(handle_, &code, &size, &at, insn_)) {
    w.Put("???");
    d.Length = w.Length();
    return d;
  }
  PutMnemonic(w, word);
  const std::size_t padded = w.Length();
  PutOperands(w, word, d, address);
  if (w.Length() == padded) {  // no operands: no padding either
    while (w.Length() > 0 && out[w.Length() - 1] == ' ') w.Truncate(w.Length() - 1);
  }
  PutAnnotation(w, word, d, address);
  d.Length = w.Length();
  return d;
}

void TFullDecoder::PutMnemonic(TWriter& w, std::uint32_t word) const {
  std::string_view name = insn_->mnemonic;
  std::size_t skip = 0;
  // Capstone names a move with a shift after its shift, and an addition to
  // R15 "ADR"; the listing keeps the instruction's own name.
  switch (insn_->id) {
    case ARM_INS_ASR:
    case ARM_INS_LSL:
    case ARM_INS_LSR:
    case ARM_INS_ROR:
    case ARM_INS_RRX:
      w.Put("MOV");
      skip = 3;
      break;
    case ARM_INS_ADR:
      w.Put(Bits(word, 24, 21) == 2 ? "SUB" : "ADD");
      skip = 3;
      break;
    default:
      break;
  }
  // Capstone writes the conditions CS and CC as HS and LO.
  const unsigned cond = Bits(word, 31, 28);
  const std::size_t condAt = cond == 2 ? name.rfind("hs") : cond == 3 ? name.rfind("lo") : std::string_view::npos;
  for (std::size_t i = skip; i < name.size(); ++i) {
    if (i == condAt) {
      w.Put(cond == 2 ? "CS" : "CC");
      ++i;
      continue;
    }
    w.Put(Upper(name[i]));
  }
  // STRNE and STREQ keep the wider field the classic listing gives them.
  const std::size_t width = (name == "strne" || name == "streq") ? 7 : 6;
  std::size_t len = name.size();
  do {
    w.Put(' ');
  } while (++len < width);
}

void TFullDecoder::PutOperands(TWriter& w, std::uint32_t word, TDecoded& d, std::uint64_t address) const {
  const unsigned id = insn_->id;
  const unsigned cls = Bits(word, 27, 25);
  const bool conditional = Bits(word, 31, 28) != 0xF;
  // The space of MRS, MSR, BX, CLZ and the other miscellaneous instructions.
  const bool misc = Bits(word, 24, 23) == 2 && !Bit(word, 20);

  if (id == ARM_INS_PUSH || id == ARM_INS_POP) {  // STMDB/LDMIA R13!, or one register's STR/LDR
    PutRegisterList(w, cls == 4 ? Bits(word, 15, 0) : 1u << Bits(word, 15, 12));
    return;
  }
  if (cls == 5) {  // B, BL; BLX to Thumb code
    const std::uint32_t offset = (Bits(word, 23, 0) ^ 0x800000u) - 0x800000u;
    std::uint32_t target = static_cast<std::uint32_t>(address) + 8u + (offset << 2);
    if (!conditional && Bit(word, 24)) target += 2;
    PutTarget(w, context_, target);
    d.HasTarget = true;
    d.Target = target;
    return;
  }
  if (cls == 4 && conditional) {  // LDM, STM
    w.Reg(Bits(word, 19, 16));
    if (Bit(word, 21)) w.Put('!');
    w.Sep();
    PutRegisterList(w, Bits(word, 15, 0));
    if (Bit(word, 22)) w.Put('^');
    return;
  }
  if (cls == 2 || (cls == 3 && !Bit(word, 4))) {
    switch (id) {
      case ARM_INS_LDR:
      case ARM_INS_LDRB:
      case ARM_INS_LDRT:
      case ARM_INS_LDRBT:
      case ARM_INS_STR:
      case ARM_INS_STRB:
      case ARM_INS_STRT:
      case ARM_INS_STRBT:
        PutSingleTransfer(w, word, true);
        return;
      case ARM_INS_PLD:
        PutSingleTransfer(w, word, false);
        return;
      default:
        break;
    }
  }
  if (cls == 0 && Bit(word, 7) && Bit(word, 4) && Bits(word, 6, 5) != 0) {
    switch (id) {
      case ARM_INS_LDRH:
      case ARM_INS_LDRSH:
      case ARM_INS_LDRSB:
      case ARM_INS_STRH:
      case ARM_INS_LDRHT:
      case ARM_INS_LDRSHT:
      case ARM_INS_LDRSBT:
      case ARM_INS_STRHT:
        PutExtraTransfer(w, word, false);
        return;
      case ARM_INS_LDRD:
      case ARM_INS_STRD:
        PutExtraTransfer(w, word, true);
        return;
      default:
        break;
    }
  }
  const bool dataProcessing = conditional && !misc && (cls == 1 || (cls == 0 && !(Bit(word, 7) && Bit(word, 4))));
  if (dataProcessing) {
    PutDataProcessing(w, word);
    return;
  }
  PutRewrittenOperands(w, insn_->op_str);
}

void TFullDecoder::PutAnnotation(TWriter& w, std::uint32_t word, TDecoded& d, std::uint64_t address) const {
  std::uint64_t literal = 0;
  unsigned rd = 0;
  if (insn_->id == ARM_INS_LDR && PcRelativeLoad(word, address, literal, rd)) {
    d.HasTarget = true;
    d.Target = static_cast<std::uint32_t>(literal);
    PutLiteralAnnotation(w, context_, literal);
    return;
  }
  if (d.HasTarget && (insn_->id == ARM_INS_B || insn_->id == ARM_INS_BL)) PutThunkAnnotation(w, context_, d.Target);
}

}  // namespace

const IWordDecoder& FullDecoder() {
  static const TFullDecoder decoder(nullptr);
  return decoder;
}

std::unique_ptr<IWordDecoder> MakeFullDecoder(const TDecodeContext* context) {
  return std::make_unique<TFullDecoder>(context);
}

}  // namespace disasm
