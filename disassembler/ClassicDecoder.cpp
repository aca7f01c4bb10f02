// The classic decoder behind the word entry.
// TODO(word path): decode from the word directly instead of through the texts.

#include <cstring>
#include <string_view>

#include "disassembler/Disasm.h"
#include "disassembler/TextConv.h"
#include "disassembler/WordDecoder.h"

namespace disasm {
namespace {

class TClassicDecoder final : public IWordDecoder {
 public:
  TDecoded Decode(std::uint32_t word, std::uint64_t address, char* out) const override {
    char offset[16];
    char bytecode[8];
    const int offLen = address >> 32 ? 9 : 8;
    conv::PutHex(offset, address, offLen);
    for (int k = 0; k < 4; ++k) conv::PutHex(bytecode + 2 * k, (word >> (8 * k)) & 0xFF, 2);
    TDecoded d;
    d.Length = DisassembleWordTo(std::string_view(bytecode, 8), std::string_view(offset, offLen), out);
    // Branch forms: condition field anything, bits 27-25 = 101.
    const std::string_view text(out, d.Length);
    if (((word >> 25) & 7) == 5 && text.find("loc_") != std::string_view::npos) {
      d.HasTarget = true;
      d.Target = static_cast<std::uint32_t>(address + 8 + (std::int64_t(std::int32_t(word << 8)) >> 6));
    }
    return d;
  }
};

}  // namespace

const IWordDecoder& ClassicDecoder() {
  static const TClassicDecoder decoder;
  return decoder;
}

}  // namespace disasm
