// The classic decoder behind the word entry.

#include "arm/DisasmDetail.h"
#include "arm/WordDecoder.h"

namespace disasm {
namespace {

class TClassicDecoder final : public IWordDecoder {
 public:
  TDecoded Decode(std::uint32_t word, std::uint64_t address, char* out) const override {
    return detail::DecodeClassic(word, address, out);
  }
};

}  // namespace

const IWordDecoder& ClassicDecoder() {
  static const TClassicDecoder decoder;
  return decoder;
}

}  // namespace disasm
